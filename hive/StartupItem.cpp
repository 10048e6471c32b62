#include "StartupItem.h"

#include "AnsiCodec.h"
#include "ItemRecord.h"

QString startupEntry(TTBase& db, bool hiveOpen, const QString& wantedId) {
    std::string key;
    TStringList rec;
    if (wantedId.isEmpty() || !hiveOpen || !toStore(wantedId, key) || key.empty() || !db.NameExists(key) ||
        db.ReadRecord(key, &rec) != 0)
        return {};
    return AnsiCodec::fromAnsi(db.GetFieldLine(&rec, "DENOM", 0)) + QLatin1Char('\t') + wantedId;
}
