/*
 * Runs the kalvor-hive command-line tool as a separate process and checks its exit code, its
 * printed text and the files it leaves. Several tests then read those files back through the core
 * classes in the test's own process, so the command and the core have to agree on the stored form.
 * Within a test the calls build on each other: a hive is made first, then items or labels are
 * added, then the result is listed. The folder given with --root holds the label catalogue, which
 * carries labels and the identifier counter from one call to the next. Each test works in its own
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <filesystem>
#include <map>

#include "FormulaMedia.h"
#include "HiveFiles.h"
#include "HiveTestSupport.h"
#include "ItemRecord.h"
#include "KeywordFile.h"
#include "LabelCatalogue.h"
#include "PictureLoader.h"
#include "TMPEGAudio.h"

namespace {

// Follows the Linux link to the running executable, so the tool is found next to the test binary
// whatever the working folder is.
QString binDir() { return QFileInfo(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string())).path(); }

// A code of -1 stands for a run that crashed, which no check for 0 can mistake for success.
struct ToolRun {
    int code;
    QString out;
    QString err;
};

// Blocks until the tool ends, for at most 120 seconds (the wait is in milliseconds). Both streams
// are decoded as UTF-8, so accented names can be compared directly.
ToolRun hiveTool(const QStringList& args) {
    QProcess p;
    p.start(binDir() + "/kalvor-hive", args);
    p.waitForFinished(120000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Qt keeps referring to argc and argv for as long as the application object lives, hence the
// statics. The object is made on the first call and never deleted; later calls return the same
// one.
QGuiApplication& app() {
    static int argc = 1;
    static char arg0[] = "hive_cli_tests";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication* a = new QGuiApplication(argc, argv);
    return *a;
}

// Gives fewer than n bytes for a short file and none when it can't be opened, so a comparison with
// a signature then fails instead of crashing.
QByteArray head(const QString& file, int n) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.read(n) : QByteArray();
}

}  // namespace

TEST(DemoCommand, BuildsAHiveWhoseSourcesAllResolveAndDecode) {
    app();
    TempDir dir;
    const ToolRun r = hiveTool({"demo", q(dir / "d"), "--root", q(dir / "d")});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();

    TTBase db;
    HiveFiles::applyStoreDesign(db);
    const THiveOpenResult opened = HiveFiles::openHive(db, q(dir / "d/Kalvor.kap"), "A001");
    ASSERT_TRUE(opened.ok) << opened.error.toStdString();
    EXPECT_FALSE(opened.rebuilt);
    LabelCatalogue cat;
    ASSERT_TRUE(cat.open(q(dir / "d")));
    EXPECT_EQ(cat.labelPaths(QString::fromUtf8("Minta")), QStringList({q(dir / "d/media/")}));

    TStringList ids;
    db.FillList(ids);
    // Two counts reached separately, the identifiers listed by the store and the number reported
    // at opening, must agree.
    ASSERT_EQ(int(ids.size()), opened.itemCount);
    std::map<QString, int> kinds;  // extension -> items
    KeywordFile keys;
    keys.setFileName(q(dir / "d/Kalvor.key"));
    ASSERT_TRUE(keys.load());
    for (const std::string& id : ids) {
        TStringList lines;
        ASSERT_EQ(db.ReadRecord(id, &lines), 0);
        const ItemRecord item = ItemRecord::fromLines(lines);
        EXPECT_FALSE(item.name.isEmpty());
        EXPECT_FALSE(item.desc.isEmpty());
        for (const QString& k : item.keys) EXPECT_TRUE(keys.contains(k)) << k.toStdString();
        // A copy that can be changed: resolveSourcePath replaces the stored name with the full
        // path it found, and the checks below open that path.
        QString source = item.sourceFile;
        ASSERT_EQ(resolveSourcePath(source, cat.labelPaths(item.label)), 0) << id;
        const QString ext = QFileInfo(source).suffix().toLower();
        ++kinds[ext];
        // The first letter of an identifier is the item's type. Pictures and formula sheets are
        // chosen by it, the other sources by their extension.
        const QChar type = item.id.at(0);
        if (type == 'P') {
            std::unique_ptr<QImage> img;
            PictureInfo info;
            QString error;
            EXPECT_TRUE(LoadPicture(img, source, &info, &error)) << source.toStdString() << error.toStdString();
            EXPECT_GT(info.width, 0);
        } else if (type == 'F') {
            EXPECT_TRUE(kalvor::formula::formulaSheetInfo(source).ok);
            EXPECT_GT(kalvor::formula::formulaSheetInfo(source).itemCount, 5);
        } else if (ext == "wav") {
            EXPECT_EQ(head(source, 4), "RIFF");
            // A RIFF file has its tag in bytes 0 to 3 and a size in bytes 4 to 7. Skipping 8 bytes
            // passes over the size, which varies, and leaves the form type and the first chunk
            // name.
            EXPECT_EQ(head(source, 16).mid(8), "WAVEfmt ");
        } else if (ext == "mid") {
            EXPECT_EQ(head(source, 4), "MThd");
        } else if (ext == "avi") {
            EXPECT_EQ(head(source, 12).mid(8), "AVI ");
        } else if (ext == "mp3") {
            TMPEGAudio mp3;
            EXPECT_TRUE(mp3.ReadFromFile(source));
            EXPECT_EQ(mp3.Frequency(), 22050);
        } else if (ext == "txt") {
            // A hex escape takes in every hex digit that follows it. The letters after these
            // escapes (r, z, r) are not hex digits, so the literal needs no splitting; other text
            // might.
            EXPECT_TRUE(head(source, 200).contains("\xC1rv\xEDzt\xFBr\xF5"));  // Windows-1250 text
        }
    }
    // Exactly one item of each kind: an extension that never came up reads as 0 from the map and
    // fails. An mp3 is not demanded, only checked when there is one.
    for (const char* ext : {"bmp", "jpg", "gif", "ico", "txt", "wav", "mid", "frm", "avi"})
        EXPECT_EQ(kinds[ext], 1) << ext;

    // A second demo over the same hive is refused and leaves it alone.
    const auto before = readBytes(dir / "d/Kalvor.kap");
    EXPECT_NE(hiveTool({"demo", q(dir / "d"), "--root", q(dir / "d")}).code, 0);
    EXPECT_EQ(readBytes(dir / "d/Kalvor.kap"), before);
}

TEST(ItemCommands, NewItemThenShowItem) {
    TempDir dir;
    const QString root = q(dir.path());
    ASSERT_EQ(hiveTool({"create", q(dir / "h.kap")}).code, 0);
    std::filesystem::create_directories(dir / "src");
    // The command is expected to succeed with this content, so it must not decode the source while
    // storing the item.
    writeBytes(dir / "src/kep.bmp", "not really a picture");
    // The type is given in lower case and the keywords with a space and trailing commas. The item
    // must still get the letter P and just two trimmed keywords.
    const ToolRun made = hiveTool({"new-item", q(dir / "h.kap"), "--type", "p", "--name", QString::fromUtf8("Őz a réten"),
                               "--keys", QString::fromUtf8("állat, erdő,,"), "--label", "VADAK", "--file",
                               q(dir / "src/kep.bmp"), "--desc", "egy", "--desc", QString::fromUtf8("kettő"), "--root",
                               root});
    ASSERT_EQ(made.code, 0) << made.err.toStdString();
    // P is the type, A001 the installation code and 0000 the first counter of a fresh catalogue.
    EXPECT_EQ(made.out, "PA0010000\n");

    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::openHive(db, q(dir / "h.kap"), "A001").ok);
    TStringList lines;
    ASSERT_EQ(db.ReadRecord("PA0010000", &lines), 0);
    const ItemRecord item = ItemRecord::fromLines(lines);
    EXPECT_EQ(item.name, QString::fromUtf8("Őz a réten"));
    EXPECT_EQ(item.keys, QStringList({QString::fromUtf8("állat"), QString::fromUtf8("erdő")}));
    EXPECT_EQ(item.label, "VADAK");
    // Only the bare name stays in the item; its folder goes to the label VADAK, through which
    // show-item finds the file again below.
    EXPECT_EQ(item.sourceFile, "kep.bmp");
    // The time comes from the clock, so only its length is checked.
    EXPECT_EQ(item.timeText.size(), 12);
    EXPECT_EQ(item.desc, QStringList({"egy", QString::fromUtf8("kettő")}));
    // The key file is Windows-1250, one keyword to a line with CR LF after each: E1 is á and F5 is
    // ő.
    EXPECT_EQ(readBytes(dir / "h.key"), "\xE1llat\r\nerd\xF5\r\n");

    const ToolRun shown = hiveTool({"show-item", q(dir / "h.kap"), "PA0010000", "--root", root});
    ASSERT_EQ(shown.code, 0);
    EXPECT_TRUE(shown.out.contains(QString::fromUtf8("Name:        Őz a réten")));
    EXPECT_TRUE(shown.out.contains("Source:      " + q(dir / "src/kep.bmp")));
    EXPECT_NE(hiveTool({"show-item", q(dir / "h.kap"), "PA0010099", "--root", root}).code, 0);

    // The next item gets the next counter; the label keeps one folder.
    const ToolRun second = hiveTool({"new-item", q(dir / "h.kap"), "--type", "S", "--name", "x", "--keys", "k", "--label",
                                 "VADAK", "--file", q(dir / "src/kep.bmp"), "--root", root});
    // The counter is shared by all type letters: after PA0010000 an S item gets 0001, not 0000.
    EXPECT_EQ(second.out, "SA0010001\n");
    const ToolRun labels = hiveTool({"labels", "--root", root});
    EXPECT_EQ(labels.out, "VADAK\n    " + q(dir / "src/") + "\n");
}

TEST(ItemCommands, BadInputIsRefusedAndNothingIsStored) {
    TempDir dir;
    const QString root = q(dir.path());
    ASSERT_EQ(hiveTool({"create", q(dir / "h.kap")}).code, 0);
    writeBytes(dir / "a.txt", "x");
    // Sound arguments common to all cases; each case adds the type, keywords and file, with one of
    // the three wrong.
    const QStringList base = {"new-item", q(dir / "h.kap"), "--name", "n", "--label", "L", "--root", root};
    // In turn: an unknown type, keywords that are blank once split, a file that doesn't exist, and
    // characters Windows-1250 can't hold.
    const QStringList cases[] = {
        {"--type", "X", "--keys", "k", "--file", q(dir / "a.txt")},
        {"--type", "T", "--keys", " , ", "--file", q(dir / "a.txt")},
        {"--type", "T", "--keys", "k", "--file", q(dir / "missing.txt")},
        {"--type", "T", "--keys", QString::fromUtf8("日本"), "--file", q(dir / "a.txt")},
    };
    for (const QStringList& c : cases) {
        const ToolRun r = hiveTool(base + c);
        EXPECT_NE(r.code, 0) << c.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    EXPECT_EQ(HiveFiles::openHive(db, q(dir / "h.kap"), "A001").itemCount, 0);
    // The first and third cases carry a sound keyword, so keywords may only be stored once the
    // type and the file have been accepted.
    EXPECT_EQ(readBytes(dir / "h.key"), "");
}

TEST(ItemCommands, AHiveWithoutKeyFileKeepsItsKeywords) {
    TempDir dir;
    // Lines starting with # or $ name a field and the lines after them are its values. Under
    // $PROPS stand the label, the file and an empty time.
    fillHive(dir / "h.kap", {{"#NAME", "PA0010001", "$DENOM", "a", "$KEYS", "fa", "$PROPS", "L", "a.bmp", ""}});
    std::filesystem::remove(dir / "h.key");
    writeBytes(dir / "a.txt", "x");
    const ToolRun r = hiveTool({"new-item", q(dir / "h.kap"), "--type", "T", "--name", "n", "--keys", "bokor", "--label",
                                "L", "--file", q(dir / "a.txt"), "--root", q(dir.path())});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // "fa" can only come from the item already in the hive, as its key file was removed. The new
    // "bokor" sorts before it.
    EXPECT_EQ(readBytes(dir / "h.key"), "bokor\r\nfa\r\n");
}

TEST(ItemCommands, LabelPathSetsTheFoldersInOrder) {
    TempDir dir;
    const QString root = q(dir.path());
    // "b" is given before "a" to show that the order is kept, not sorted. One folder lacks the
    // final slash and the other has it; both are listed with exactly one.
    ASSERT_EQ(hiveTool({"label-path", "L", q(dir / "b"), q(dir / "a") + "/", "--root", root}).code, 0);
    ASSERT_EQ(hiveTool({"label-path", "M", q(dir / "m"), "--root", root}).code, 0);
    const QString both = "L\n    " + q(dir / "b/") + "\n    " + q(dir / "a/") + "\nM\n    " + q(dir / "m/") + "\n";
    EXPECT_EQ(hiveTool({"labels", "--root", root}).out, both);

    // No folders is no way to empty a label: refused, and the label keeps its
    // folders. --clear with folders is refused as well.
    for (const QStringList& args : {QStringList{"label-path", "L", "--root", root},
                                    QStringList{"label-path", "L", "--clear", q(dir / "c"), "--root", root}}) {
        const ToolRun r = hiveTool(args);
        EXPECT_NE(r.code, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("--clear")) << r.err.toStdString();
    }
    EXPECT_EQ(hiveTool({"labels", "--root", root}).out, both);

    // Asked for in so many words: emptied (and a new label made empty).
    ASSERT_EQ(hiveTool({"label-path", "L", "--clear", "--root", root}).code, 0);
    ASSERT_EQ(hiveTool({"label-path", "N", "--clear", "--root", root}).code, 0);
    // An emptied label stays in the list as a name with no folder lines under it.
    EXPECT_EQ(hiveTool({"labels", "--root", root}).out, "L\nM\n    " + q(dir / "m/") + "\nN\n");
}

// A label kept relative resolves under each hive's own folder: a hive and
// its media folder copied elsewhere still shows where its sources are.
TEST(LabelPathCommand, RelativeFoldersResolveUnderEachHive) {
    app();
    TempDir dir;
    const QString root = q(dir / "root");
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_EQ(hiveTool({"label-path", "Lecke", "--relative", "media/", "--root", root}).code, 0);
    const ToolRun listed = hiveTool({"labels", "--root", root});
    EXPECT_TRUE(listed.out.contains("media/  (under the hive's folder)")) << listed.out.toStdString();
    EXPECT_NE(hiveTool({"label-path", "Lecke", "--relative", "/abs/", "--root", root}).code, 0);

    QString id;
    // Two hives at different depths share one catalogue, which lies in neither of their folders,
    // so "media/" can only resolve from the hive's own place.
    for (const char* place : {"a", "b/c"}) {
        const QString folder = q(dir / place);
        ASSERT_TRUE(QDir().mkpath(folder + "/media"));
        QFile f(folder + "/media/szoveg.txt");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alma\r\n");
        f.close();
        const QString hive = folder + "/h.kap";
        ASSERT_EQ(hiveTool({"create", hive}).code, 0);
        const ToolRun made = hiveTool({"new-item", hive, "--type", "T", "--name", "Alma", "--keys", "alma", "--label",
                                       "Lecke", "--file", folder + "/media/szoveg.txt", "--root", root});
        ASSERT_EQ(made.code, 0) << made.err.toStdString();
        // Read from the output rather than written here, since both hives draw on the same counter
        // and the second item's number follows the first's.
        id = made.out.trimmed().section(' ', -1);
        const ToolRun shown = hiveTool({"show-item", hive, id, "--root", root});
        EXPECT_TRUE(shown.out.contains("Source file: szoveg.txt")) << shown.out.toStdString();
        EXPECT_TRUE(shown.out.contains("Source:      " + folder + "/media/szoveg.txt")) << shown.out.toStdString();
    }
    // The label still has its one relative folder: the items were stored under it.
    LabelCatalogue cat;
    ASSERT_TRUE(cat.open(root + "/"));
    // Compares the folders as stored, not as resolved. Had new-item failed to recognise the file
    // as lying under "media/", an absolute folder would stand here too.
    EXPECT_EQ(cat.storedLabelPaths("Lecke"), QStringList{"media/"});
}
