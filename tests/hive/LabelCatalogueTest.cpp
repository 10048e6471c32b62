#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fstream>
#include <set>

#include "HiveFiles.h"
#include "HiveTestSupport.h"
#include "ItemIdentifier.h"
#include "LabelCatalogue.h"

namespace {
// Sets the counter of one installation code in "_LASTID" as another program left it.
void setCounter(LabelCatalogue& c, const std::string& code, const std::string& value) {
    TTBase& s = c.store();
    TStringList rec;
    // A negative result means that there is no such record yet, so one is appended with this
    // single counter.
    if (s.ReadRecord("_LASTID", &rec) < 0) {
        rec = {"#NAME", "_LASTID", "$" + code, value};
        ASSERT_TRUE(s.AppendRecord(&rec));
        return;
    }
    // With nullptr in place of a record, the change goes to the one the store has just read, and
    // UpdateRecord then writes it back. Counters of other installation codes stay as they are.
    s.SetFieldLine(nullptr, code, value, 0);
    ASSERT_TRUE(s.UpdateRecord());
}
}  // namespace

TEST(LabelCatalogue, CreatedWhenMissingAndIndexRebuiltWhenGone) {
    TempDir dir;
    {
        LabelCatalogue c;
        ASSERT_TRUE(c.open(q(dir.path())));
        for (const char* f : {"CDS.cat", "CDS.cax", "CDS.tdp"}) EXPECT_TRUE(fileExists(dir / f)) << f;
        ASSERT_TRUE(c.setLabelPaths("KEPEK", {"/media/a", "/media/b/"}));
        ASSERT_TRUE(c.setLabelPaths(QString::fromUtf8("Hangok és zenék"), {"C:\\Zene\\"}));
        // Issuing an identifier puts the "_LASTID" record into the store, so labels() below has
        // something to leave out.
        EXPECT_FALSE(c.newIdentifier('P', "A001", "0000").isEmpty());
    }
    std::filesystem::remove(dir / "CDS.cax");
    // The first catalogue has gone out of scope by now, so this one can rely only on what is on
    // disk: the data file without its index.
    LabelCatalogue c;
    ASSERT_TRUE(c.open(q(dir.path())));
    EXPECT_TRUE(fileExists(dir / "CDS.cax"));
    EXPECT_EQ(c.labels(), QStringList({QString::fromUtf8("Hangok és zenék"), "KEPEK"}));  // no "_LASTID"
    EXPECT_EQ(c.labelPaths("kepek"), QStringList({"/media/a/", "/media/b/"}));  // names ignore case
    // Backslashes are stored as slashes, so "C:\Zene\" comes back as "C:/Zene/".
    EXPECT_EQ(c.labelPaths(QString::fromUtf8("Hangok és zenék")), QStringList({"C:/Zene/"}));
    EXPECT_TRUE(c.labelPaths("NINCS").isEmpty());
    // The name belongs to the counter record; as a label it would collide with the counters.
    EXPECT_FALSE(c.setLabelPaths("_LASTID", {"/x"}));
}

// Every name a label may not have, and the longest that it may.
TEST(LabelName, RefusedNamesAndTheirReasons) {
    const struct {
        QString label;
        const char* textId;  // "" when the label is sound
    } cases[] = {
        {"_LASTID", "6102"},
        {"_lastid", "6102"},
        {"_LastId", "6102"},
        {" _LASTID ", "6102"},
        {"", "6100"},
        {"   ", "6100"},
        {QString(40, 'a'), ""},
        {QString(41, 'a'), "6103"},
        {QString::fromUtf8("Ő") + QString(39, 'x'), ""},   // one byte in Windows-1250
        {QString::fromUtf8("Ő") + QString(40, 'x'), "6103"},
        {QString::fromUtf8("Живопись"), "4090"},
        {"Minta\tB", "6101"},
        {"Minta\nB", "6101"},
        {"_LASTIDX", ""},
        {"#cimke", "6109"},
        {"$cimke", "6109"},
        {"a#b$", ""},
        {QString::fromUtf8("Képek és hangok"), ""},
    };
    for (const auto& k : cases) {
        const TLabelProblem p = labelNameProblem(k.label);
        EXPECT_EQ(p.textId.toStdString(), k.textId) << k.label.toStdString();
        if (!p.ok()) EXPECT_FALSE(p.english.isEmpty());
    }
    EXPECT_EQ(labelNameProblem(QString(41, 'a')).arg, "40");
}

// A refused name changes nothing in the catalogue, and the counter record
// is never offered or taken as a label in any case.
TEST(LabelName, TheCounterRecordIsNeverALabel) {
    TempDir dir;
    LabelCatalogue c;
    ASSERT_TRUE(c.open(q(dir.path())));
    EXPECT_EQ(c.newIdentifier('P', "A001", "0000"), "PA0010000");
    for (const char* name : {"_LASTID", "_lastid", "_LastID"}) {
        QString error;
        EXPECT_FALSE(c.setLabelPaths(name, {"/x"}, &error)) << name;
        EXPECT_FALSE(c.addFolderInFront(name, "/x")) << name;
        EXPECT_FALSE(c.hasLabel(name)) << name;
    }
    EXPECT_FALSE(c.setLabelPaths(QString(41, 'L'), {"/x"}));
    EXPECT_TRUE(c.labels().isEmpty());
    EXPECT_EQ(c.newIdentifier('P', "A001", "0000"), "PA0010001");
}

TEST(LabelCatalogue, AFolderGoesInFrontOnce) {
    TempDir dir;
    LabelCatalogue c;
    ASSERT_TRUE(c.open(q(dir.path())));
    ASSERT_TRUE(c.addFolderInFront("L", "/b"));
    ASSERT_TRUE(c.addFolderInFront("L", "/a/"));
    // "/b" was stored as "/b/", so this folder counts as already present. It is neither added
    // twice nor moved to the front: the order stays a, b.
    ASSERT_TRUE(c.addFolderInFront("L", "/b/"));
    EXPECT_EQ(c.labelPaths("L"), QStringList({"/a/", "/b/"}));
}

TEST(LabelCatalogue, ACatalogueThatCannotBeCreatedIsReported) {
    TempDir dir;
    writeBytes(dir / "file", "x");
    LabelCatalogue c;
    EXPECT_FALSE(c.open(q(dir / "file")));  // a file where the folder should be
    EXPECT_EQ(c.failedFile(), q(dir / "file/CDS.cat"));
    // Without an open catalogue there is no counter to advance, so the result is an empty
    // identifier and not a guessed one.
    EXPECT_TRUE(c.newIdentifier('P', "A001", "0000").isEmpty());
}

TEST(NewIdentifier, FollowsTheCounterAndTheHive) {
    TempDir dir;
    LabelCatalogue c;
    ASSERT_TRUE(c.open(q(dir.path())));
    // A fresh catalogue next to an empty hive starts at 0000; the next
    // identifier follows the counter.
    EXPECT_EQ(c.newIdentifier('P', "A001", "0000"), "PA0010000");
    EXPECT_EQ(c.newIdentifier('P', "A001", "0000"), "PA0010001");

    const struct {
        const char* stored;
        const char* hive;
        char letter;
        const char* want;
    } cases[] = {
        {"0009", "000B", 'S', "SA001000C"},  // the hive is ahead of the counter
        {"0010", "000B", 'T', "TA0010011"},  // the counter is ahead of the hive
        {"000Z", "0000", 'M', "MA0010010"},
    };
    for (const auto& k : cases) {
        setCounter(c, "A001", k.stored);
        EXPECT_EQ(c.newIdentifier(k.letter, "A001", k.hive), k.want) << k.stored;
        TStringList rec;
        ASSERT_EQ(c.store().ReadRecord("_LASTID", &rec), 0);
        EXPECT_EQ(c.store().GetFieldLine(&rec, "A001", 0), std::string(k.want).substr(5));
    }
    // Another installation code keeps its own counter in the same record.
    EXPECT_EQ(c.newIdentifier('F', "B777", "0000"), "FB7770001");
    TStringList rec;
    ASSERT_EQ(c.store().ReadRecord("_LASTID", &rec), 0);
    EXPECT_EQ(c.store().GetFieldLine(&rec, "A001", 0), "0010");
}

// Two hives with items of their own and a catalogue made anew next to them:
// every identifier handed out is new in the hive it is made for, and the
// counter carries the second hive past what the first one took.
TEST(NewIdentifier, FreshCatalogueStartsPastTheHiveAndNeverRepeatsAnItemOfIt) {
    TempDir dir;
    const std::string kapA = dir / "a.kap", kapB = dir / "b.kap";
    auto item = [](const std::string& id) { return TStringList{"#NAME", id, "$DENOM", "x"}; };
    // Hive A: counters up to 00ZZ; a stray item of another type above the
    // highest counter the hive reports (another program added it since).
    fillHive(kapA, {item("PA0010005"), item("SA00100ZZ"), item("TA0010101")});
    fillHive(kapB, {item("PA0010003")});
    TTBase a, b;
    HiveFiles::applyStoreDesign(a);
    HiveFiles::applyStoreDesign(b);
    ASSERT_TRUE(HiveFiles::openHive(a, q(kapA), "A001").ok);
    ASSERT_TRUE(HiveFiles::openHive(b, q(kapB), "A001").ok);

    LabelCatalogue c;
    ASSERT_TRUE(c.open(q(dir.path())));
    // The hive's highest, as computed when it was opened, is 00ZZ here.
    EXPECT_EQ(c.newIdentifier('P', "A001", "00ZZ", nullptr, &a), "PA0010100");
    // 0101 is taken in the hive (by a T item): passed over for any letter,
    // as the thumbnail and the copy are named by the counter alone.
    EXPECT_EQ(c.newIdentifier('P', "A001", "00ZZ", nullptr, &a), "PA0010102");
    // Hive B is behind: the counter carries it on.
    EXPECT_EQ(c.newIdentifier('P', "A001", "0003", nullptr, &b), "PA0010103");

    // A catalogue made anew again next to hive B alone starts past B's own.
    std::filesystem::remove(dir / "CDS.cat");
    std::filesystem::remove(dir / "CDS.cax");
    LabelCatalogue fresh;
    ASSERT_TRUE(fresh.open(q(dir.path())));
    EXPECT_EQ(fresh.newIdentifier('P', "A001", "0003", nullptr, &b), "PA0010004");
    // Run of several at once: the same rules for each.
    EXPECT_EQ(fresh.newIdentifiers("PTP", "A001", "00ZZ", nullptr, &a),
              QStringList({"PA0010100", "TA0010102", "PA0010103"}));
    // An item at 0000 of another letter takes 0000 of a fresh catalogue too.
    const std::string kapC = dir / "c.kap";
    fillHive(kapC, {item("TA0010000")});
    TTBase h;
    HiveFiles::applyStoreDesign(h);
    ASSERT_TRUE(HiveFiles::openHive(h, q(kapC), "A001").ok);
    std::filesystem::remove(dir / "CDS.cat");
    std::filesystem::remove(dir / "CDS.cax");
    LabelCatalogue third;
    ASSERT_TRUE(third.open(q(dir.path())));
    EXPECT_EQ(third.newIdentifier('P', "A001", "0000", nullptr, &h), "PA0010001");
}

TEST(NewIdentifier, UnusedIdentifiersGoBackUnlessAnotherProgramTookMore) {
    TempDir dir;
    LabelCatalogue c;
    ASSERT_TRUE(c.open(q(dir.path())));
    setCounter(c, "A001", "0010");
    const QStringList ids = c.newIdentifiers("PPPPP", "A001", "0000");
    ASSERT_EQ(ids.size(), 5);
    EXPECT_EQ(ids.last(), "PA0010015");
    // Two used: the counter goes back to the second.
    EXPECT_TRUE(c.giveBackIdentifiers("A001", ids.last(), ItemId::counterOf(ids[1])));
    EXPECT_EQ(c.newIdentifier('P', "A001", "0000"), "PA0010013");
    // The counter moved on since the reservation: nothing goes back.
    const QStringList more = c.newIdentifiers("PP", "A001", "0000");
    c.newIdentifier('S', "A001", "0000");
    EXPECT_FALSE(c.giveBackIdentifiers("A001", more.last(), "0013"));
    EXPECT_EQ(c.newIdentifier('P', "A001", "0000"), "PA0010017");
}

TEST(NewIdentifier, SkipsNamesTheCatalogueHoldsAndStopsAfterZZZZ) {
    TempDir dir;
    LabelCatalogue c;
    ASSERT_TRUE(c.open(q(dir.path())));
    ASSERT_TRUE(c.setLabelPaths("PA0010001", {"/x"}));  // a label that looks like an identifier
    setCounter(c, "A001", "0000");
    // 0001 would be next, but a label already bears the name PA0010001 in the same store, so that
    // number is passed over.
    EXPECT_EQ(c.newIdentifier('P', "A001", "0000"), "PA0010002");

    setCounter(c, "A001", "ZZZY");
    // ZZZZ itself is still issued. The call after it is refused and leaves the stored counter at
    // ZZZZ, so later calls keep failing instead of starting again from 0000.
    EXPECT_EQ(c.newIdentifier('P', "A001", "0000"), "PA001ZZZZ");
    QString error;
    EXPECT_TRUE(c.newIdentifier('P', "A001", "0000", &error).isEmpty());
    EXPECT_TRUE(error.contains("ZZZZ"));
    TStringList rec;
    ASSERT_EQ(c.store().ReadRecord("_LASTID", &rec), 0);
    EXPECT_EQ(c.store().GetFieldLine(&rec, "A001", 0), "ZZZZ");  // not wrapped
    // A hive whose counter is used up gives no identifier either.
    setCounter(c, "A001", "0000");
    EXPECT_TRUE(c.newIdentifier('P', "A001", "ZZZZ").isEmpty());
}

TEST(NewIdentifier, ProcessesIssuingAtOnceNeverShareOne) {
    TempDir dir;
    {
        // The catalogue is created before the forks, so the children compete only in issuing. It
        // is also destroyed before them, so no child inherits an open store; each opens its own.
        LabelCatalogue c;
        ASSERT_TRUE(c.open(q(dir.path())));
    }
    constexpr int kProcesses = 4, kEach = 30;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            LabelCatalogue c;
            std::ofstream out(dir / ("ids" + std::to_string(p)));
            int failures = 0;
            if (c.open(q(dir.path())))
                for (int i = 0; i < kEach; ++i) {
                    // The index into the literal cycles through the five kind letters, which shows
                    // that all kinds draw on one counter.
                    const QString id = c.newIdentifier("PTSMF"[i % 5], "A001", "0000");
                    if (id.isEmpty()) ++failures;
                    else out << id.toStdString() << "\n";
                }
            // _exit runs no destructors and flushes no streams, so the file has to be closed by
            // hand or its last lines would be lost. A plain exit would run the parent's cleanup
            // code in the child.
            out.close();
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<std::string> counters;
    int total = 0;
    for (int p = 0; p < kProcesses; ++p) {
        std::ifstream in(dir / ("ids" + std::to_string(p)));
        for (std::string id; std::getline(in, id); ++total) counters.insert(id.substr(5));
    }
    // This also catches a child that could not open the catalogue: it writes no identifiers but
    // still ends with 0.
    EXPECT_EQ(total, kProcesses * kEach);
    EXPECT_EQ(int(counters.size()), total);  // the counter part alone is unique
    // The texts have equal length and digits sort before letters, so the last in the set is the
    // highest number. 4 * 30 = 120 identifiers run from 0000 to 119 = 3*36 + 11, which is 003B.
    EXPECT_EQ(*counters.rbegin(), ItemId::encodeBase36(total - 1).toStdString());  // none skipped
}

TEST(LabelCatalogue, ProcessesAddingFoldersAtOnceLoseNone) {
    TempDir dir;
    {
        LabelCatalogue c;
        ASSERT_TRUE(c.open(q(dir.path())));
    }
    constexpr int kProcesses = 4, kEach = 5;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            LabelCatalogue c;
            bool ok = c.open(q(dir.path()));
            // Every process creates the same new label and adds its own folders.
            for (int i = 0; ok && i < kEach; ++i)
                ok = c.addFolderInFront("KOZOS", QString("/p%1/f%2").arg(p).arg(i));
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    LabelCatalogue c;
    ASSERT_TRUE(c.open(q(dir.path())));
    EXPECT_EQ(c.labels(), QStringList({"KOZOS"}));
    // The folders /p0/f0 to /p3/f4 are all different, so there must be 20. If one process
    // overwrote a change made by another between its read and its write, there would be fewer.
    EXPECT_EQ(c.labelPaths("KOZOS").size(), kProcesses * kEach);
}

TEST(ResolveSource, FoldersInOrderThenCaseInsensitiveComponents) {
    TempDir dir;
    std::filesystem::create_directories(dir / "A/X");
    std::filesystem::create_directories(dir / "B/X");
    writeBytes(dir / "B/X/Y.JPG", "b");
    const QStringList folders = {q(dir / "A"), q(dir / "B/")};
    QString f = "X\\Y.JPG";
    // The backslash is read as a slash. Folder A has an X but no Y.JPG in it, so the search goes
    // on to B.
    EXPECT_EQ(resolveSourcePath(f, folders), 0);
    EXPECT_EQ(f, q(dir / "B/X/Y.JPG"));
    writeBytes(dir / "A/X/Y.JPG", "a");
    f = "X/Y.JPG";
    // The file now exists in both folders, and the first in the list wins.
    EXPECT_EQ(resolveSourcePath(f, folders), 0);
    EXPECT_EQ(f, q(dir / "A/X/Y.JPG"));
    f = "x/y.jpg";  // written on a case-insensitive disk
    EXPECT_EQ(resolveSourcePath(f, folders), 0);
    EXPECT_EQ(f, q(dir / "A/X/Y.JPG"));
    f = "X/none.jpg";
    // The codes differ: -2 when the folders were searched in vain, -1 when there are none to
    // search. After a failed search the text keeps its old value.
    EXPECT_EQ(resolveSourcePath(f, folders), -2);
    EXPECT_EQ(f, "X/none.jpg");
    EXPECT_EQ(resolveSourcePath(f, {}), -1);
}

TEST(SourceForSave, FolderGoesToTheLabelAbsoluteAndTheCardStillResolves) {
    TempDir dir;
    std::filesystem::create_directories(dir / "demo/kepek");
    std::filesystem::create_directories(dir / "Other/Sub");
    writeBytes(dir / "demo/kepek/napraforgo.bmp", "BM");
    writeBytes(dir / "Other/Sub/Kep.BMP", "BM");
    const QStringList folders = {q(dir / "demo/"), q(dir / "Other/")};
    struct Case {
        QString text;
        QString fileName;
        QString folder;  // empty: the label learns nothing
    };
    // In the first case the text has no folder part, so there is nothing to learn, even though the
    // file lies deeper than the label's folders. For "sub/kep.bmp" both the folder and the file
    // name take the spelling found on disk.
    const Case cases[] = {
        {"napraforgo.bmp", "napraforgo.bmp", ""},
        // Relative folder parts: made absolute where the source resolves.
        {"kepek/napraforgo.bmp", "napraforgo.bmp", q(dir / "demo/kepek/")},
        {"kepek\\napraforgo.bmp", "napraforgo.bmp", q(dir / "demo/kepek/")},
        {"sub/kep.bmp", "Kep.BMP", q(dir / "Other/Sub/")},  // found without regard to case
        // Not found anywhere: kept whole, nothing learnt.
        {"sehol/nincs.bmp", "sehol/nincs.bmp", ""},
        // Absolute: the folder as given.
        {q(dir / "elsewhere/x.bmp"), "x.bmp", q(dir / "elsewhere/")},
    };
    for (const Case& c : cases) {
        const TSourceForSave s = sourceForSave(c.text, folders);
        EXPECT_EQ(s.fileName, c.fileName) << c.text.toStdString();
        EXPECT_EQ(s.folder, c.folder) << c.text.toStdString();
        // Passes over the cases with no folder to learn and the one whose folder does not exist,
        // so three of the six go on to the round trip below.
        if (s.folder.isEmpty() || !QFileInfo::exists(s.folder)) continue;
        // The saved card resolves through the label's new first folder to the
        // file the text named before.
        QString before = c.text, after = s.fileName;
        ASSERT_EQ(resolveSourcePath(before, folders), 0);
        // The learnt folder is searched first, as it would be once put in front of the label's
        // folders.
        ASSERT_EQ(resolveSourcePath(after, QStringList{s.folder} + folders), 0);
        EXPECT_EQ(after, before);
    }
    EXPECT_EQ(sourceForSave("kepek/napraforgo.bmp", {}).fileName, "kepek/napraforgo.bmp");  // no folders: kept whole
}

// A relative label folder lies under the folder of the hive in use, whatever
// the working folder: the same catalogue serves a lesson wherever it is copied.
TEST(LabelCatalogue, RelativeFoldersLieUnderTheHiveInUse) {
    struct Case {
        const char* folder;
        bool relative;
        const char* underHive;  // what it becomes under the hive folder "/h/"; "" = left as stored
    } cases[] = {
        {"media/", true, "/h/media/"},
        {"./media", true, "/h/media/"},
        {".\\kepek\\", true, "/h/kepek/"},
        {"../kozos/", true, "/kozos/"},
        {"/srv/media/", false, ""},
        {"C:\\Zene\\", false, ""},
        {"c:/zene/", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(isRelativeLabelFolder(c.folder), c.relative);
        const QString want = *c.underHive ? QString(c.underHive) : normalizedFolder(c.folder);
        EXPECT_EQ(resolvedLabelFolder(c.folder, "/h"), want);
        EXPECT_EQ(resolvedLabelFolder(c.folder, QString()).isEmpty(), c.relative);
    }

    TempDir dir;
    for (const char* hive : {"one/a.kap", "two/deep/b.kap"}) {
        const QString folder = q(dir.path()) + "/" + QFileInfo(hive).path();
        ASSERT_TRUE(QDir().mkpath(folder + "/media"));
        QFile f(folder + "/media/x.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    LabelCatalogue c;
    ASSERT_TRUE(c.open(q(dir.path())));
    ASSERT_TRUE(c.setLabelPaths("Lecke", {"/nincs/", "media/"}));
    EXPECT_EQ(c.storedLabelPaths("Lecke"), QStringList({"/nincs/", "media/"}));
    EXPECT_EQ(c.labelPaths("Lecke"), QStringList({"/nincs/"}));  // no hive: the relative folder is not guessed
    const QString cwd = QDir::currentPath();
    for (const char* work : {"/", "/tmp"}) {
        ASSERT_TRUE(QDir::setCurrent(work));
        for (const char* hive : {"one/a.kap", "two/deep/b.kap"}) {
            SCOPED_TRACE(std::string(work) + " " + hive);
            const QString hiveFile = q(dir.path()) + "/" + hive;
            c.setHiveFolder(hiveFolderOf(hiveFile));
            QString file = "x.txt";
            ASSERT_EQ(resolveSourcePath(file, c.labelPaths("Lecke")), 0);
            EXPECT_EQ(file, QFileInfo(hiveFile).absolutePath() + "/media/x.txt");
        }
    }
    QDir::setCurrent(cwd);
}

// Regression: labels longer than the key, written by a program that kept a
// wider index, were one key of the catalogue's index: one of them was
// unreachable and the counts disagreed, which neither a pack nor a reindex
// mended. The check names them; the repair merges their folders into one
// record and the catalogue is sound again.
TEST(LabelKeys, CollidingLabelsAreReportedAndMergedKeepingEveryFolder) {
    TempDir dir;
    const std::string a(40, 'x');
    {
        LabelCatalogue c;
        ASSERT_TRUE(c.open(q(dir.path())));
        ASSERT_TRUE(c.setLabelPaths("Rovid", {"/r/"}));
        ASSERT_EQ(c.newIdentifier('P', "A001", "0000"), "PA0010000");
    }
    {
        // Another program's view of the same data file, with a longer key.
        TTBase s;
        HiveFiles::applyStoreDesign(s);
        s.SetDataName(dir / "CDS.cat");
        s.AddIndex(false, dir / "wide.cax", 2, "NAME", 80, 0, 0);
        ASSERT_GE(s.Reindex(false), 0);
        const TStringList r1 = {"#NAME", a + "1", "$PATH", "/one/", "/both/"};
        const TStringList r2 = {"#NAME", a + "2", "$PATH", "/both/", "/two/"};
        ASSERT_TRUE(s.AppendRecord(&r1));
        ASSERT_TRUE(s.AppendRecord(&r2));
    }
    std::filesystem::remove(dir / "wide.cax");
    LabelCatalogue c;
    ASSERT_TRUE(c.open(q(dir.path())));
    TStringList problems;
    EXPECT_FALSE(c.store().Check(problems));

    const auto found = c.keyCollisions();
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].labels, (QStringList{q(a + "1"), q(a + "2")}));
    EXPECT_EQ(found[0].folders, (QStringList{"/one/", "/both/", "/two/"}));

    QList<LabelCatalogue::TKeyCollision> merged;
    QString error;
    ASSERT_TRUE(c.repairKeyCollisions(&merged, &error)) << error.toStdString();
    EXPECT_EQ(merged.size(), 1);
    problems.clear();
    EXPECT_TRUE(c.store().Check(problems)) << (problems.empty() ? "" : problems.front());
    EXPECT_TRUE(c.keyCollisions().isEmpty());
    // Items of either label find every folder; the rest is as it was.
    for (const char* end : {"1", "2"})
        EXPECT_EQ(c.labelPaths(q(a + end)), (QStringList{"/one/", "/both/", "/two/"})) << end;
    EXPECT_EQ(c.labelPaths("Rovid"), QStringList{"/r/"});
    EXPECT_EQ(c.labels().size(), 2);
    EXPECT_EQ(c.newIdentifier('P', "A001", "0000"), "PA0010001");
    EXPECT_FALSE(fileExists(dir / "CDS.cax-names"));
    // A sound catalogue: nothing to merge.
    EXPECT_TRUE(c.repairKeyCollisions(&merged));
    EXPECT_TRUE(merged.isEmpty());
}

// The index rebuilt at opening (its file was gone) would keep one of two
// labels of one key: they are merged first, every folder kept.
TEST(LabelKeys, AnIndexRebuiltAtOpeningMergesCollidingLabelsFirst) {
    TempDir dir;
    const std::string a(40, 'y');
    {
        LabelCatalogue c;
        ASSERT_TRUE(c.open(q(dir.path())));
    }
    {
        TTBase s;
        HiveFiles::applyStoreDesign(s);
        s.SetDataName(dir / "CDS.cat");
        s.AddIndex(false, dir / "wide.cax", 2, "NAME", 80, 0, 0);
        ASSERT_GE(s.Reindex(false), 0);
        const TStringList r1 = {"#NAME", a + "1", "$PATH", "/one/"};
        const TStringList r2 = {"#NAME", a + "2", "$PATH", "/two/"};
        ASSERT_TRUE(s.AppendRecord(&r1));
        ASSERT_TRUE(s.AppendRecord(&r2));
    }
    std::filesystem::remove(dir / "wide.cax");
    std::filesystem::remove(dir / "CDS.cax");
    LabelCatalogue c;
    ASSERT_TRUE(c.open(q(dir.path())));
    EXPECT_EQ(c.labelPaths(q(a + "2")), (QStringList{"/one/", "/two/"}));
    TStringList problems;
    EXPECT_TRUE(c.store().Check(problems)) << (problems.empty() ? "" : problems.front());
}
