// Helpers of the saved-list, transfer and protection tests.
#pragma once

#include "WindowTestSupport.h"

#include <QTemporaryDir>
#include <sys/resource.h>
#include <csignal>

// Items PA0010001... with a name and two keywords each.
inline QList<TestItem> numberedItems(int first, int count, const QString& prefix = QStringLiteral("Elem")) {
    QList<TestItem> out;
    for (int i = first; i < first + count; ++i) {
        const QString counter = QStringLiteral("%1").arg(i, 4, 36, QLatin1Char('0')).toUpper();
        out.append(TestItem{QStringLiteral("PA001") + counter, prefix + QStringLiteral(" %1").arg(i),
                            {QStringLiteral("kulcs%1").arg(i % 7), QStringLiteral("közös")},
                            QStringLiteral("Képek"), QStringLiteral("f%1.bmp").arg(i), {QStringLiteral("Leírás")}});
    }
    return out;
}

// A hive filled in one batch (fast for thousands of items).
inline void makeBigHive(const QString& file, const QList<TestItem>& items) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    QString error;
    ASSERT_TRUE(HiveFiles::createHive(db, file, &error)) << error.toStdString();
    std::vector<TStringList> recs;
    for (const TestItem& it : items) recs.push_back(itemLines(it));
    db.AppendRecords(recs);
}

// The store's own verdict on a hive's files.
inline QStringList hiveProblems(const QString& file) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    db.SetDataName(HiveFiles::storeName(HiveFiles::dataNameOf(file)));
    HiveFiles::attachHiveIndexes(db, false, false);
    TStringList problems;
    db.Check(problems);
    QStringList out;
    for (const auto& p : problems) out << QString::fromStdString(p);
    return out;
}

// While alive, no file of this process may grow beyond `bytes`: a write past
// it fails as on a full disk (the signal it would raise is ignored).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit l = m_old;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

inline QByteArray fileBytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
