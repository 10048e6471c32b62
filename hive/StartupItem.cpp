/*
 * Answers two questions at start: how the item asked for reads as a card-list entry, and which
 * file on the command line is to be opened.
 */
#include "StartupItem.h"

#include "AnsiCodec.h"
#include "ItemRecord.h"

#include <QFileInfo>

QString startupEntry(TTBase& db, bool hiveOpen, const QString& wantedId) {
    std::string key;
    TStringList rec;
    // The tests stop at the first failure, so the hive is asked only when it is open and the
    // identifier gives a key.
    if (wantedId.isEmpty() || !hiveOpen || !toStore(wantedId, key) || key.empty() || !db.NameExists(key) ||
        db.ReadRecord(key, &rec) != 0)
        return {};
    return AnsiCodec::fromAnsi(db.GetFieldLine(&rec, "DENOM", 0)) + QLatin1Char('\t') + wantedId;
}

QString startFileOf(const QStringList& arguments) {
    QString file;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if ((arguments[i].endsWith(QLatin1String(".klg"), Qt::CaseInsensitive) ||
             arguments[i].endsWith(QLatin1String(".kap"), Qt::CaseInsensitive) ||
             arguments[i].endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) &&
            QFileInfo(arguments[i]).isFile())
            file = QFileInfo(arguments[i]).absoluteFilePath();
    return file;
}
