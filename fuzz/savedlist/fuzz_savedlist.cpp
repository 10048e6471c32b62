// Saved lists of any bytes: the reader takes only lists (a ".kap" hive line,
// text bytes), the opening plan never makes a file, and neither ever fails
// without saying why.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

#include "SavedList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString file = dir.path() + "/lista.klg";
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    SavedList list;
    TSavedListFailure failure = slNone;
    if (SavedList::read(file, list, nullptr, &failure)) {
        if (!list.hiveFile.endsWith(QLatin1String(".kap"), Qt::CaseInsensitive)) std::abort();
        for (const QString& e : list.entries)
            for (QChar c : e)
                if (c.unicode() < 0x20 && c != QLatin1Char('\t')) std::abort();
    } else if (failure == slNone) {
        std::abort();
    }
    const THiveOpenPlan plan = planHiveOpen(file, 2, QString());
    if (plan.action == THiveOpenPlan::Refused && plan.failure == slNone) std::abort();
    // Nothing but the list itself lies in the folder: no hive was made.
    if (QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).size() != 1) std::abort();
    return 0;
}
