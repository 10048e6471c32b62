/*
 * Tests the catalogue that gives each label its folders and issues new identifiers, and the
 * functions that find a source file through those folders. Labels share one store with the
 * "_LASTID" record, which holds a counter for each installation code; newIdentifier compares that
 * counter with the highest one in the hive and stores the number it gives out. Two tests fork
 * processes that change the same catalogue at once. sourceForSave splits a path into a file name
 * and a folder for the label, and resolveSourcePath must then lead back to the same file.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fstream>
#include <set>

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
    // A fresh catalogue starts at 0000 whatever the hive holds.
    EXPECT_EQ(c.newIdentifier('P', "A001", "00ZZ"), "PA0010000");
    EXPECT_EQ(c.newIdentifier('P', "A001", "0000"), "PA0010001");

    // The new number is one more than the larger of the stored counter and the hive's highest.
    // With 0009 stored and 000B in the hive the next is 000C; 000Z carries over to 0010.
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
        // Skipping the kind letter and the four characters of the code leaves the counter, which
        // must now be what the record holds.
        EXPECT_EQ(c.store().GetFieldLine(&rec, "A001", 0), std::string(k.want).substr(5));
    }
    // Another installation code keeps its own counter in the same record.
    EXPECT_EQ(c.newIdentifier('F', "B777", "0000"), "FB7770001");
    TStringList rec;
    ASSERT_EQ(c.store().ReadRecord("_LASTID", &rec), 0);
    EXPECT_EQ(c.store().GetFieldLine(&rec, "A001", 0), "0010");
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
