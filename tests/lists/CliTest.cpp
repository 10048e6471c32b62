// The command-line tool never prints a hive's passwords.
#include "HiveRights.h"
#include "ListsTestSupport.h"

#include <QProcess>

TEST(HiveCli, GetHidesThePasswords) {
    QTemporaryDir d;
    const QString hive = d.path() + "/h.kap";
    makeHive(hive, numberedItems(1, 1));
    {
        // The block destroys the store object before the tool starts, so the tool opens a hive
        // that this process no longer holds.
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        ASSERT_TRUE(HiveFiles::openHive(db, hive, "A001").ok);
        ASSERT_TRUE(HiveRights::writePasswords(db, "LátniTitok", "ÍrniTitok"));
        ASSERT_TRUE(HiveRights::writeCopyright(db, {"Szerző: Kovács"}));
    }
    // Hiding must not depend on how the record's name is typed.
    for (const char* name : {"_RIGHTS", "_rights"}) {
        QProcess p;
        p.start(testBinDir() + "/kalvor-hive", {"get", hive, name});
        ASSERT_TRUE(p.waitForFinished(30000));
        // Joins both output streams, so a password in an error message would be noticed too.
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        // Both passwords end in "Titok", so one search covers the two.
        EXPECT_FALSE(out.contains("Titok")) << out.toStdString();
        EXPECT_TRUE(out.contains("(set, not shown)")) << out.toStdString();
        EXPECT_TRUE(out.contains("Szerző: Kovács")) << out.toStdString();  // the note is no secret
    }
}
