/*
 * Creates, opens and mends hives on real files in temporary folders, and reads, writes and plans
 * the opening of saved lists, which name a hive in their first line and hold card entries below
 * it. A store gets applyStoreDesign before it is handed to createHive or openHive; the tests then
 * compare the returned result with the store's state and with the files on disk. For lists,
 * planHiveOpen turns a file, a mode and the hive open now into an action, and relocateListHive
 * alters a MissingHive plan once another hive is shown.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>

#include "AppContext.h"
#include "HiveFiles.h"
#include "HiveTestSupport.h"
#include "ItemRecord.h"
#include "KeywordFile.h"
#include "SavedList.h"

namespace {
// A record is a flat list in which a tag is followed by its value, or by three values after
// $PROPS. The value of #NAME is the name under which ReadRecord finds the record later.
TStringList item(const std::string& id, const std::string& name, const std::string& key) {
    return {"#NAME", id, "$DENOM", name, "$KEYS", key, "$PROPS", "L", id + ".txt", "202401010000"};
}
// A changed inode shows that the name now belongs to another file, which equal contents would
// hide. st starts zeroed, so a file that is not there gives 0 and not a chance value.
ino_t inodeOf(const std::string& f) {
    struct stat st {};
    ::stat(f.c_str(), &st);
    return st.st_ino;
}
}  // namespace

TEST(HiveFiles, CreateMakesTheWholeFileSet) {
    TempDir dir;
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    QString error;
    // Neither sub nor deeper exists and .xyz is not a hive's extension: createHive has to make the
    // folders and put its own extensions in place of the given one.
    ASSERT_TRUE(HiveFiles::createHive(db, q(dir / "sub/deeper/h.xyz"), &error)) << error.toStdString();
    for (const char* ext : {".kap", ".ka1", ".ka2", ".ka3", ".tdp", ".key"})
        EXPECT_TRUE(fileExists(dir / (std::string("sub/deeper/h") + ext))) << ext;
    EXPECT_EQ(readBytes(dir / "sub/deeper/h.key"), "");
}

TEST(HiveFiles, ItemCountLeavesOutTheRightsRecord) {
    TempDir dir;
    std::vector<TStringList> recs;
    // i stays a single digit, so that the names keep their nine characters: PA0010000 to
    // PA0010008.
    for (int i = 0; i < 9; ++i) recs.push_back(item("PA001000" + std::to_string(i), "n", "k"));
    fillHive(dir / "a.kap", recs);
    recs.push_back({"#NAME", "_RIGHTS", "$COPYRIGHT", "szerző"});
    fillHive(dir / "b.kap", recs);
    // b.kap holds ten records, the nine items and _RIGHTS, and must still count 9. Its _RIGHTS
    // carries no password, so it opens without a rights check and grants both rights, as a.kap
    // does.
    for (const auto& [file, want] : {std::pair{"a.kap", 9}, std::pair{"b.kap", 9}}) {
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        const THiveOpenResult r = HiveFiles::openHive(db, q(dir / file), "A001");
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_EQ(r.itemCount, want) << file;
        EXPECT_EQ(r.rights, hrBoth);
    }
}

TEST(HiveFiles, DeletingOneIndexRebuildsEveryIndexOnOpening) {
    TempDir dir;
    const std::string kap = dir / "h.kap";
    fillHive(kap, {item("PA0010001", "Alma", "gyümölcs"), item("PA0010002", "Körte", "gyümölcs")});
    // Taken before the opening, as the comparison below needs the inodes of the old files.
    const ino_t ka1 = inodeOf(dir / "h.ka1"), ka3 = inodeOf(dir / "h.ka3");
    std::filesystem::remove(dir / "h.ka2");
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    std::vector<int> progress;
    // The empty fourth argument means that no rights check is given; the fifth receives the
    // progress of the rebuild.
    const THiveOpenResult r = HiveFiles::openHive(db, q(kap), "A001", {}, [&](int p) { progress.push_back(p); });
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.rebuilt);
    EXPECT_FALSE(progress.empty());
    EXPECT_TRUE(fileExists(dir / "h.ka2"));
    // h.ka1 and h.ka3 were present and intact, yet they must be new files too: one missing index
    // makes openHive rebuild all three.
    EXPECT_NE(inodeOf(dir / "h.ka1"), ka1);
    EXPECT_NE(inodeOf(dir / "h.ka3"), ka3);
    TStringList problems;
    EXPECT_TRUE(db.Check(problems));
    EXPECT_EQ(r.itemCount, 2);

    // With every index present nothing is rebuilt.
    TTBase again;
    HiveFiles::applyStoreDesign(again);
    const ino_t before = inodeOf(dir / "h.ka2");
    EXPECT_FALSE(HiveFiles::openHive(again, q(kap), "A001").rebuilt);
    EXPECT_EQ(inodeOf(dir / "h.ka2"), before);
}

TEST(HiveFiles, HighestCounterCountsLiveItemsOfTheInstallationOnly) {
    TempDir dir;
    const std::string kap = dir / "h.kap";
    fillHive(kap, {item("PA0010009", "a", "k"), item("SA001000B", "b", "k"), item("PB002ZZZZ", "c", "k"),
                   item("MA001001Z", "d", "k")});
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::openHive(db, q(kap), "A001").ok);
    // The installation is the four characters after the first letter, the counter the last four:
    // MA001001Z is A001 with 001Z. Letters rank above digits, so 000B beats 0009. PB002ZZZZ has
    // the highest counter of all but belongs to B002 and is left out.
    EXPECT_EQ(HiveFiles::highestCounter(db, "A001"), "001Z");
    // DeleteRecord takes no name and works on the record read last, so this read has to come
    // first.
    ASSERT_EQ(db.ReadRecord("MA001001Z", nullptr), 0);
    ASSERT_TRUE(db.DeleteRecord());
    EXPECT_EQ(HiveFiles::highestCounter(db, "A001"), "000B");
    // An installation without items gives "0000", not an empty text.
    EXPECT_EQ(HiveFiles::highestCounter(db, "C003"), "0000");
}

TEST(HiveFiles, APasswordNeedsTheRightsCheck) {
    TempDir dir;
    const std::string kap = dir / "h.kap";
    fillHive(kap, {item("PA0010001", "a", "k"), {"#NAME", "_RIGHTS", "$VIEWPSW", "titok", "$MODIFYPSW", "ír"}});
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    THiveOpenResult r = HiveFiles::openHive(db, q(kap), "A001");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("password"));
    // An empty DataName shows that the refused hive is not left open in the store.
    EXPECT_TRUE(db.DataName().empty());

    QString seenView;
    // The check is handed the stored view and modify passwords and returns the rights it grants.
    // The store refused a moment ago can be used again for this.
    r = HiveFiles::openHive(db, q(kap), "A001", [&](const QString& v, const QString&) {
        seenView = v;
        return int(hrView);
    });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(seenView, "titok");
    EXPECT_EQ(r.rights, hrView);

    // The store still has the hive open from the call before; a check that grants nothing must
    // leave it closed.
    r = HiveFiles::openHive(db, q(kap), "A001", [](const QString&, const QString&) { return int(hrNone); });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(db.DataName().empty());
}

TEST(HiveFiles, WhatCannotBeOpenedIsLeftAlone) {
    TempDir dir;
    writeBytes(dir / "junk.kap", "this is no record store at all");
    std::filesystem::create_directories(dir / "folder.kap");
    // Three kinds of failure: no file, a file with other contents, and a folder bearing a hive's
    // name. None may be turned into a hive, so afterwards none.kap is still absent and junk.kap
    // has its old bytes and no index beside it.
    for (const char* name : {"none.kap", "junk.kap", "folder.kap"}) {
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        const THiveOpenResult r = HiveFiles::openHive(db, q(dir / name), "A001");
        EXPECT_FALSE(r.ok) << name;
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_TRUE(db.DataName().empty());
    }
    EXPECT_FALSE(fileExists(dir / "none.kap"));
    EXPECT_EQ(readBytes(dir / "junk.kap"), "this is no record store at all");
    EXPECT_FALSE(fileExists(dir / "junk.ka1"));
}

TEST(HiveFiles, AnExistingFileWithoutItsDataFileGetsAnEmptyHive) {
    TempDir dir;
    // Only h.klg exists. Because the named file is there, openHive makes the missing h.kap beside
    // it; with none.kap above, where nothing existed, it refuses.
    writeBytes(dir / "h.klg", "");
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    const THiveOpenResult r = HiveFiles::openHive(db, q(dir / "h.klg"), "A001");
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.created);
    EXPECT_TRUE(r.rebuilt);
    EXPECT_EQ(r.itemCount, 0);
    EXPECT_EQ(r.highestCounter, "0000");
    for (const char* f : {"h.kap", "h.ka1", "h.ka2", "h.ka3"}) EXPECT_TRUE(fileExists(dir / f)) << f;
}

TEST(SavedList, HiveLineWithAndWithoutFolder) {
    TempDir dir;
    std::filesystem::create_directories(dir / "lists");
    fillHive(dir / "lists/near.kap", {});
    fillHive(dir / "far.kap", {});
    const struct {
        std::string firstLine;
        std::string want;
    } cases[] = {
        {"near.kap", dir / "lists/near.kap"},
        {dir / "far.kap", dir / "far.kap"},
        {"..\\far.kap", dir / "lists/../far.kap"},
        // Written on a system with drive letters: looked for beside the list.
        {"C:\\KALVOR\\near.kap", dir / "lists/near.kap"},
        {"d:/Kalvor/near.kap", dir / "lists/near.kap"},
    };
    for (const auto& c : cases) {
        // The list is in Windows-1250, where the byte F6 is ö. The blank line between the two
        // entries must not become an entry.
        writeBytes(dir / "lists/l.klg", c.firstLine + "\r\nAlma\tPA0010001\r\n\r\nK\xF6rte\tPA0010002\r\n");
        SavedList list;
        ASSERT_TRUE(SavedList::read(q(dir / "lists/l.klg"), list));
        // Both sides are cleaned because the same file can be spelled in two ways:
        // lists/../far.kap and far.kap.
        EXPECT_EQ(QDir::cleanPath(list.hiveFile), QDir::cleanPath(q(c.want))) << c.firstLine;
        EXPECT_EQ(list.entries, QStringList({"Alma\tPA0010001", QString::fromUtf8("Körte\tPA0010002")}));
        // Mode 2 reads the file as a saved list; the empty last argument says that no hive is
        // open, so the plan is OpenHive and not ListOnly.
        const THiveOpenPlan plan = planHiveOpen(q(dir / "lists/l.klg"), 2, QString());
        EXPECT_EQ(plan.action, THiveOpenPlan::OpenHive);
        EXPECT_EQ(plan.entries.size(), 2);
    }
}

TEST(SavedList, PlansForMissingOrOpenHives) {
    TempDir dir;
    fillHive(dir / "h.kap", {});
    const QString klg = q(dir / "l.klg");

    writeBytes(dir / "l.klg", "h.kap\r\nA\tPA0010001\r\n");
    THiveOpenPlan p = planHiveOpen(klg, 2, q(dir / "h.kap"));
    EXPECT_EQ(p.action, THiveOpenPlan::ListOnly);  // the open hive stays; only the list changes
    EXPECT_EQ(p.entries, QStringList({"A\tPA0010001"}));

    // A hive that is gone is never made in its place; the entries wait for
    // the user to show where it went.
    writeBytes(dir / "l.klg", "gone.kap\r\nA\tPA0010001\r\n");
    p = planHiveOpen(klg, 2, q(dir / "h.kap"));
    EXPECT_EQ(p.action, THiveOpenPlan::MissingHive);
    EXPECT_EQ(p.hiveFile, q(dir / "gone.kap"));
    EXPECT_EQ(p.entries, QStringList({"A\tPA0010001"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "gone.kap"));

    // Files that are not saved lists are refused as they are.
    const struct {
        const char* what;
        // A std::string with its length given, as the binary row contains NUL bytes that would end
        // a C string early: 10 bytes up to the last NUL, 5 for h.kap and 2 for the line end make
        // 17. The last row uses 81, a byte without a character in Windows-1250.
        std::string bytes;
    } notLists[] = {
        {"empty", ""},
        {"no hive line", "Alma\tPA0010001\r\n"},
        {"binary", std::string("\x7f" "ELF\x02\x01\x01\0\0\0h.kap\r\n", 17)},
        {"undefined byte", "h.kap\r\nA\x81\tPA0010001\r\n"},
    };
    for (const auto& c : notLists) {
        writeBytes(dir / "l.klg", c.bytes);
        p = planHiveOpen(klg, 2, q(dir / "h.kap"));
        EXPECT_EQ(p.action, THiveOpenPlan::Refused) << c.what;
        EXPECT_EQ(p.failure, slNotAList) << c.what;
    }

    // A list that does not exist is no refusal: there is simply nothing to do.
    EXPECT_EQ(planHiveOpen(q(dir / "none.klg"), 2, {}).action, THiveOpenPlan::Nothing);
    // A file whose saved list is not there leaves the card list as it is.
    EXPECT_EQ(planHiveOpen(q(dir / "h.kap"), 2, q(dir / "h.kap")).action, THiveOpenPlan::Nothing);
    // The same h.kap that gives Nothing in mode 2 is opened in mode 1, which takes the file for a
    // hive.
    EXPECT_EQ(planHiveOpen(q(dir / "h.kap"), 1, {}).action, THiveOpenPlan::OpenHive);
}

TEST(SavedList, AMissingListHiveShownElsewhereTakesTheEntries) {
    TempDir dir;
    fillHive(dir / "h.kap", {});
    fillHive(dir / "moved.kap", {});
    const struct Case {
        const char* what;
        QString chosen, open;
        bool taken;
        THiveOpenPlan::Action action;
        QString hive;
    } cases[] = {
        {"nothing shown", {}, {}, false, THiveOpenPlan::MissingHive, q(dir / "gone.kap")},
        {"a hive that is not there either", q(dir / "also-gone.kap"), {}, false, THiveOpenPlan::MissingHive,
         q(dir / "gone.kap")},
        {"named without its extension", q(dir / "moved"), q(dir / "h.kap"), true, THiveOpenPlan::OpenHive,
         q(dir / "moved.kap")},
        {"the hive open now stays open", q(dir / "h.kap"), q(dir / "h.kap"), true, THiveOpenPlan::ListOnly,
         q(dir / "h.kap")},
        {"no hive open", q(dir / "h.kap"), {}, true, THiveOpenPlan::OpenHive, q(dir / "h.kap")},
    };
    for (const Case& c : cases) {
        THiveOpenPlan p;
        p.action = THiveOpenPlan::MissingHive;
        p.hiveFile = q(dir / "gone.kap");
        p.entries = {"A\tPA0010001"};
        // False leaves the plan as it was, still naming gone.kap. True puts in the chosen hive,
        // with .kap added if it was left off, and picks ListOnly when that hive is the open one,
        // otherwise OpenHive. The entries survive in both cases.
        EXPECT_EQ(relocateListHive(p, c.chosen, c.open), c.taken) << c.what;
        EXPECT_EQ(p.action, c.action) << c.what;
        EXPECT_EQ(p.hiveFile, c.hive) << c.what;
        EXPECT_EQ(p.entries, QStringList({"A\tPA0010001"})) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "also-gone.kap"));
}

TEST(SavedList, WriteThenReadKeepsTheList) {
    TempDir dir;
    const QStringList entries = {QString::fromUtf8("Őz\tPA0010001"), "B\tSA0010002"};
    // Line 1 holds the hive's full path, whether the list lies beside the
    // hive or elsewhere; a relative hive name is made full too.
    std::filesystem::create_directories(dir / "other");
    // The current folder belongs to the whole process. It is set back before the result is
    // asserted, since a failed ASSERT_TRUE returns at once and would leave later tests in a folder
    // that is about to go.
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(q(dir.path())));
    const bool relativeWritten = SavedList::write(q(dir / "r.klg"), "h.kap", entries);
    QDir::setCurrent(cwd);
    ASSERT_TRUE(relativeWritten);
    for (const std::string list : {"l.klg", "other/l.klg", "r.klg"}) {
        // r.klg was written above from the relative name h.kap; its first line must come out the
        // same as for the others.
        if (list != "r.klg") ASSERT_TRUE(SavedList::write(q(dir / list), q(dir / "h.kap"), entries));
        const std::string bytes = readBytes(dir / list);
        EXPECT_EQ(bytes.substr(0, bytes.find("\r\n")), dir / "h.kap") << list;
        SavedList back;
        ASSERT_TRUE(SavedList::read(q(dir / list), back));
        EXPECT_EQ(back.hiveFile, q(dir / "h.kap"));
        EXPECT_EQ(back.entries, entries);
    }
    QString error;
    // 日 has no place in Windows-1250, so the whole write is refused and no partial list is left
    // behind.
    EXPECT_FALSE(SavedList::write(q(dir / "m.klg"), q(dir / "h.kap"), {QString::fromUtf8("日\tP")}, &error));
    EXPECT_FALSE(fileExists(dir / "m.klg"));
}

// Opening a hive that a pack left unfinished (the packed data, the old
// indexes, the marker) mends it with progress and says so; one that cannot be
// mended now (another program holds it) opens for reading with the reason,
// and refuses writes.
TEST(HiveFiles, OpeningMendsAnUnfinishedHiveAndSaysWhat) {
    TempDir dir;
    const std::string kap = dir / "h.kap";
    fillHive(kap, {item("PA0010001", "Alma", "gyümölcs"), item("PA0010002", "Körte", "gyümölcs"),
                   item("PA0010003", "Szilva", "gyümölcs")});
    {
        TTBase db;
        HiveFiles::applyStoreDesign(db);
        ASSERT_TRUE(HiveFiles::openHive(db, q(kap), "A001").ok);
        ASSERT_EQ(db.ReadRecord("PA0010002", nullptr, 32), 0);
        ASSERT_TRUE(db.DeleteRecord());
        // The order builds the unfinished state: the index is saved after the deletion but before
        // Pack, then put back over the new one. The data is now packed while h.ka1 still describes
        // it as it was, and the marker tells that the pack did not end.
        const std::string oldIndex = readBytes(dir / "h.ka1");
        ASSERT_GE(db.Pack(), 1);
        writeBytes(dir / "h.ka1", oldIndex);
        writeBytes(db.MarkerName(), "pack\r\n");
    }
    // Settings and data folders point into the temporary folder and the environment is off, so the
    // texts compared below do not depend on the user's own setup.
    AppContext::Origin origin;
    origin.programDir = q(dir / "prog");
    origin.systemConfigFile = q(dir / "none.ini");
    origin.userSettingsFile = q(dir / "user.ini");
    origin.useEnvironment = false;
    origin.xdgDataHome = q(dir / "xdg");
    const AppContext context(origin);
    {
        TTBase busy;
        HiveFiles::applyStoreDesign(busy);
        busy.SetTimeOut(1);
        TTopFile other;
        // Holding the data file during openHive is what keeps the hive from being mended; it is
        // closed right after, so that the later opening can mend it.
        ASSERT_GT(other.Open(kap, 32), 0);
        const THiveOpenResult r = HiveFiles::openHive(busy, q(kap), "A001");
        other.Close();
        ASSERT_TRUE(r.ok) << r.error.toStdString();
        EXPECT_TRUE(r.mend.needed && !r.mend.mended);
        const QString text = HiveFiles::mendMessage(r, context, q(kap));
        EXPECT_TRUE(text.contains(QStringLiteral("most nem javítható"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("másik program"))) << text.toStdString();
        TStringList rec = {"#NAME", "PA0010009", "$DENOM", "Új"};
        // The other holder is closed by now, so the refusal comes from the unmended state of this
        // store and not from a file in use.
        EXPECT_FALSE(busy.AppendRecord(&rec, false));
    }
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    std::vector<int> progress;
    const THiveOpenResult r = HiveFiles::openHive(db, q(kap), "A001", {}, [&](int p) { progress.push_back(p); });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_TRUE(r.mend.needed && r.mend.mended && r.mend.marker);
    EXPECT_FALSE(progress.empty());
    EXPECT_FALSE(db.MaintenanceInterrupted());
    const QString text = HiveFiles::mendMessage(r, context, q(kap));
    EXPECT_TRUE(text.contains(QStringLiteral("kijavítottam"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("félbemaradt"))) << text.toStdString();
    // Three items less the deleted PA0010002.
    EXPECT_EQ(r.itemCount, 2);
    TStringList got;
    // This item stands after the deleted one, where an index from before the pack would no longer
    // fit.
    EXPECT_EQ(db.ReadRecord("PA0010003", &got, 32), 0);
    TStringList problems;
    // problems[0] is read only if Check fails, since gtest evaluates the streamed part only then.
    EXPECT_TRUE(db.Check(problems)) << problems[0];
    // Opened again: nothing to mend, nothing to say.
    TTBase again;
    HiveFiles::applyStoreDesign(again);
    const THiveOpenResult r2 = HiveFiles::openHive(again, q(kap), "A001");
    EXPECT_FALSE(r2.mend.needed);
    EXPECT_TRUE(HiveFiles::mendMessage(r2, context, q(kap)).isEmpty());
}

// A lone CR or LF ends a line as CR LF does: no entry keeps a line break.
TEST(SavedList, LoneLineBreaksEndLines) {
    TempDir dir;
    fillHive(dir / "h.kap", {});
    // One file with all three line ends: LF after the hive, CR after the first entry, CR LF after
    // the second.
    writeBytes(dir / "l.klg", "h.kap\nAlma\tPA0010001\rK\xF6rte\tPA0010002\r\n");
    SavedList list;
    ASSERT_TRUE(SavedList::read(q(dir / "l.klg"), list));
    EXPECT_EQ(list.entries, QStringList({"Alma\tPA0010001", QString::fromUtf8("Körte\tPA0010002")}));
}
