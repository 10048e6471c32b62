#include "CollectTestSupport.h"
#include "AppContext.h"
#include "ModalAnswers.h"
#include "ResolveSource.h"

#include "CardEntries.h"
#include "CardEntryTexts.h"
#include "CollectWalk.h"
#include "Collector.h"
#include "ContentIndex.h"
#include "FileRing.h"
#include "HiveCollection.h"
#include "ItemIdentifier.h"
#include "Thumbnails.h"

#include <QMultiMap>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using collect::TPatternTexts;

// The program's sounds filter with the decoder library present.
const QString kSounds = "Hangok (*.wav;*.mid;*.rmi;*.mp3;*.ogg;*.oga;*.opus;*.flac;*.m4a;*.aac)|"
                        "*.wav;*.mid;*.rmi;*.mp3;*.ogg;*.oga;*.opus;*.flac;*.m4a;*.aac|Hanghullám (*.wav)|*.wav|"
                        "Szintetizátor (*.mid;*.midi; *.rmi)|*.mid;*.midi;*.rmi|MP3 (*.mp3)|*.mp3";

// The order of the flags is the order of the type indexes used with text() and patterns: 0
// pictures, 1 texts, 2 sounds, 3 movies, 4 formulas. Swapping two flags would make the literal
// lists in the tests describe another type.
TPatternTexts patterns(bool pic, bool text, bool snd, bool movie, bool formula) {
    return collect::buildPatternTexts(collect::collectFilters(kSounds), {pic, text, snd, movie, formula});
}
TPatternTexts allPatterns() { return patterns(true, true, true, true, true); }

// Asks the kernel for the path of the running test program, so the result does not depend on the
// current folder. The cancel test expects the kalvor-hive tool in the same folder.
QString binDir() {
    return QFileInfo(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string())).path();
}

class CollectCore : public ::testing::Test {
protected:
    // Paths get a trailing slash here because the tests build names by plain concatenation, such
    // as start + "a/x.bmp". The hive comes last since it is built inside root. A failed ASSERT
    // here makes the test framework skip the test body.
    void SetUp() override {
        collectApp();
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path() + "/";
        start = root + "src/";
        hive = std::make_unique<HiveFixture>(root);
    }
    // A job with the type boxes ticked and thumbnails on; a test then changes just the fields it
    // is about. The install code "A001" becomes part of the identifiers, so the literals such as
    // PA0010000 depend on it.
    TCollectJob job(const QStringList& lines, const QStringList& keys = {"Kutya"}) {
        TCollectJob j;
        j.startFolder = start;
        j.setLines(lines);
        j.label = "CD1";
        j.keywords = keys;
        j.patterns = allPatterns();
        j.makeThumbnails = true;
        j.destinationPath = hive->destination();
        j.installCode = "A001";
        j.albumDir = hive->albumDir();
        return j;
    }
    // Without a collector of the caller's, a new one is built for the call. What a second run
    // knows of the first then comes from the hive, the catalogue and the keywords, not from the
    // collector. Tests that need callbacks or a batch limit build their own.
    TCollectResult run(const TCollectJob& j, Collector* with = nullptr) {
        Collector own(hive->db, hive->catalogue, hive->keywords);
        Collector& c = with ? *with : own;
        return c.run(j);
    }
    // The file an item leads to through its label's folders; "" when none.
    QString resolved(const QString& id) {
        // Follows an item as a reader of the hive would: its stored file name is tried against the
        // folders of its label. resolveSourcePath rewrites `file` in place and returns 0 on
        // success. For example "A0010000.JPG" under the folders {start, copies} ends as copies +
        // "A0010000.JPG" when the file is in the second one.
        const ItemRecord r = hive->item(id);
        QString file = r.sourceFile;
        if (resolveSourcePath(file, hive->catalogue.labelPaths(r.label)) != 0) return {};
        return file;
    }
    // Declared before the hive, so it is destroyed after it: the hive is closed before the
    // temporary folder is removed from under it.
    QTemporaryDir m_dir;
    QString root, start;
    std::unique_ptr<HiveFixture> hive;
};

}  // namespace

// ---------------------------------------------------------------- patterns

TEST(CollectPatterns, EachTypeTakesItsFilterPatternsOnceInLowerCase) {
    const TPatternTexts only = patterns(true, false, false, false, false);
    EXPECT_EQ(only.text(0), "*.bmp;*.rle;*.emf;*.gif;*.ico;*.jpg;*.jpeg;*.wmf;*.png;*.webp;*.tif;*.tiff;*.svg;*.heic;"
                            "*.heif;*.avif;");
    for (int t = 1; t < collect::kTypeCount; ++t) EXPECT_TRUE(only.patterns[size_t(t)].isEmpty()) << t;
    const TPatternTexts all = allPatterns();
    EXPECT_EQ(all.text(1), "*.txt;*.htx;");
    // The blank in "*.midi; *.rmi" is trimmed and the repeated patterns are taken once.
    EXPECT_EQ(all.text(2), "*.wav;*.mid;*.rmi;*.mp3;*.ogg;*.oga;*.opus;*.flac;*.m4a;*.aac;*.midi;");
    EXPECT_EQ(all.text(3), "*.avi;*.mpg;*.mpeg;*.mp4;*.m4v;*.webm;*.mkv;*.mov;");
    EXPECT_EQ(all.text(4), "*.frm;");
    EXPECT_EQ(collect::patternsOfFilter("X (*.A)|*.A;;*.b)|Y|*.a"), (QStringList{"*.a", "*.b"}));
}

TEST(CollectPatterns, TypeLetterOfAFileIgnoresCaseAndNeverGuesses) {
    const TPatternTexts all = allPatterns();
    struct Case {
        const char* file;
        QChar letter;
    } cases[] = {{"a.jpg", 'P'},  {"A.JPG", 'P'},   {"b.Jpeg", 'P'}, {"c.bmp", 'P'}, {"d.TXT", 'T'},
                 {"e.htx", 'T'},  {"f.Mp3", 'S'},   {"g.midi", 'S'}, {"h.wav", 'S'}, {"i.AVI", 'M'},
                 {"j.mpeg", 'M'}, {"k.FRM", 'F'},   {"l.doc", QChar()}, {"jpg", QChar()}, {"m.jpgx", QChar()},
                 {"n.mid.bak", QChar()}, {"o.OGG", 'S'}, {"p.opus", 'S'}, {"q.flac", 'S'}, {"r.m4a", 'S'},
                 {"s.MP4", 'M'},  {"t.webm", 'M'}, {"u.mkv", 'M'}, {"v.mov", 'M'}};
    for (const Case& c : cases) EXPECT_EQ(collect::typeLetterOf(c.file, all), c.letter) << c.file;
    // Without the sound box a sound file has no type.
    EXPECT_EQ(collect::typeLetterOf("f.mp3", patterns(true, true, false, true, true)), QChar());
}

TEST(CollectPatterns, WildcardsMatchWholeNamesRegardlessOfCase) {
    // "?" stands for exactly one character, so "a?" refuses "a", while "é" counts as one although
    // it takes two bytes in UTF-8. "*" may stand for nothing. The pairs [ and {, @ and `, _ and
    // 0x7f differ by 0x20, just as A and a do, so folding by setting that bit would wrongly join
    // them. U+212A, the Kelvin sign, folds to k.
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {{"x.JPG", "*.jpg", true}, {"x.jpg.txt", "*.jpg", false}, {"Kép.BMP", "k?p.bmp", true},
                 {"ab", "a*b*", true},     {"a", "a?", false},            {"", "*", true},
                 {"ÁRVÍZ.txt", "árvíz.*", true},
                 // Only letters differ by case: signs a case bit apart are other signs.
                 {"a[1].txt", "a{1}.txt", false}, {"a@.txt", "a`.txt", false}, {"A_Z.TXT", "a_z.txt", true},
                 {"a_.txt", "a\x7f.txt", false}, {"\u212a.txt", "k.txt", true}};
    for (const Case& c : cases) EXPECT_EQ(collect::matchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

// ---------------------------------------------------------------- walk

TEST_F(CollectCore, WalkListsEachFolderBeforeItsSubFoldersWithPathsBelowTheStart) {
    // With picture patterns alone, top.TXT and notes.doc must stay out, and the folder made empty
    // below must add neither a row nor an error.
    putFile(start + "top.jpg", "x");
    putFile(start + "top.TXT", "x");
    putFile(start + "a/x.bmp", "x");
    putFile(start + "a/b/y.JPEG", "x");
    putFile(start + "a/b/notes.doc", "x");
    putFile(start + "z/w.gif", "x");
    putFile(start + "z/v.bmp", "x");
    QDir().mkpath(start + "empty");
    // The current folder belongs to the whole process, so a walk that changed into the folders
    // would break relative paths elsewhere; it is compared again after the walk.
    const QString before = QDir::currentPath();
    QStringList seen;
    const collect::TWalkResult r =
        collect::walkTree(start, patterns(true, false, false, false, false).joined(),
                          [&](const collect::TFoundFiles& found, int row) { seen << found.line(row); });
    // Inside a folder the patterns come in order (bmp before gif before jpg).
    EXPECT_EQ(r.lines(), (QStringList{"top.jpg", "a/x.bmp", "a/b/y.JPEG", "z/v.bmp", "z/w.gif"}));
    // The callback is told of the rows one after another while the walk goes on, so its list must
    // equal the finished result in content and order.
    EXPECT_EQ(seen, r.lines());
    // Each row carries the size and time the walk saw, and its name.
    for (int row = 0; row < r.found.size(); ++row) {
        const QFileInfo info(start + r.found.line(row));
        EXPECT_EQ(r.found.fileSize(row), info.size()) << row;
        EXPECT_EQ(r.found.modified(row), info.lastModified().toMSecsSinceEpoch()) << row;
        EXPECT_EQ(r.found.fileName(row), info.fileName()) << row;
        // -1 marks a row as the first listing of its file; otherwise the value is the row of the
        // earlier listing.
        EXPECT_EQ(r.found.firstListing(row), -1) << row;
    }
    EXPECT_FALSE(r.stopped);
    EXPECT_TRUE(r.unreadableFolders.isEmpty());
    EXPECT_EQ(QDir::currentPath(), before);
    // The start folder may be given without its trailing separator.
    EXPECT_EQ(collect::walkTree(start.chopped(1), {"*.txt"}).lines(), QStringList{"top.TXT"});
}

TEST_F(CollectCore, WalkListsAFileOncePerMatchingPatternAndStopsWhenAsked) {
    putFile(start + "x.jpg", "x");
    putFile(start + "s/y.jpg", "x");
    putFile(start + "s/z.jpg", "x");
    const collect::TWalkResult twice = collect::walkTree(start, {"*.jpg", "x*"});
    // x.jpg fits both patterns and so fills two rows next to each other, because the patterns are
    // worked through folder by folder. The files in s/ fit just the first one.
    EXPECT_EQ(twice.lines(), (QStringList{"x.jpg", "x.jpg", "s/y.jpg", "s/z.jpg"}));
    // The second listing knows the first.
    EXPECT_EQ(twice.found.firstListing(0), -1);
    EXPECT_EQ(twice.found.firstListing(1), 0);
    EXPECT_EQ(twice.found.firstListing(2), -1);
    // The last argument is asked whether to go on. The first answer is true (1 < 2) and the second
    // false, and by then just the start folder's own file has been listed.
    int asked = 0;
    const collect::TWalkResult r = collect::walkTree(start, {"*.jpg"}, {}, [&] { return ++asked < 2; });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.lines(), QStringList{"x.jpg"});
}

// A folder of many files is looked at by two threads: every file still comes
// with its own size, once per pattern it matches, in name order.
TEST_F(CollectCore, WalkOfABigFolderGivesEachFileItsOwnSize) {
    // The three-digit padding makes name order equal to number order, so row i is file i. Sizes
    // repeat every 97 files, which means neighbours differ and a size given to the wrong row
    // shows: f096 has 96 bytes, f097 none, f100 three.
    for (int i = 0; i < 600; ++i) putFile(start + QString("f%1.txt").arg(i, 3, 10, QChar('0')), QByteArray(i % 97, 'a'));
    putFile(start + "other.doc", "no");
    ASSERT_EQ(::mkfifo(QFile::encodeName(start + "f600.txt").constData(), 0600), 0);  // no normal file
    ASSERT_TRUE(QFile::link(start + "f001.txt", start + "f601.txt"));                   // a link to one
    const collect::TWalkResult r = collect::walkTree(start, {"*.TXT", "f1*"});
    // "*.TXT" gives f000 to f599 and the link f601, 601 rows, without the pipe and other.doc.
    // "f1*" gives f100 to f199 once more, 100 rows, so 701 in all.
    ASSERT_EQ(r.found.size(), 601 + 100);
    for (int i = 0; i < 601; ++i) {
        // Row 600 is f601.txt, since the pipe f600.txt has no row. It is a link to f001.txt, so
        // the size expected is that of the target, 1 byte.
        const int of = i == 600 ? 1 : i;
        ASSERT_EQ(r.found.line(i), QString("f%1.txt").arg(i == 600 ? 601 : i, 3, 10, QChar('0'))) << i;
        EXPECT_EQ(r.found.fileSize(i), of % 97) << i;
        EXPECT_EQ(r.found.firstListing(i), -1) << i;
    }
    // The second pattern's rows follow the first's. Row 601 is f100.txt again: 3 bytes, first
    // listed in row 100.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(r.found.line(601 + i), r.found.line(100 + i)) << i;
        EXPECT_EQ(r.found.fileSize(601 + i), (100 + i) % 97) << i;
        EXPECT_EQ(r.found.firstListing(601 + i), 100 + i) << i;
    }
}

TEST_F(CollectCore, WalkMatchesNamesOfAnyLettersRegardlessOfCase) {
    // Names of plain letters and of accented ones, patterns with and without "?".
    for (const char* name : {"x.JPG", "x.jpg.txt", "Kép.BMP", "kép.bmp", "ÁRVÍZ.TXT", "árvíz.Txt", "a.Jpeg", "noext"})
        putFile(start + QString::fromUtf8(name), "x");
    const QStringList patterns = {"*.jpg", "k?p.bmp", "árvíz.*", "*.txt", "*.jpeg"};
    const collect::TWalkResult r = collect::walkTree(start, patterns);
    // Rows come pattern by pattern, and within a pattern by the bytes of the name. "Kép.BMP"
    // precedes "kép.bmp" because K is 0x4b and k is 0x6b, and "x.jpg.txt" precedes "ÁRVÍZ.TXT"
    // because Á starts with 0xc3. The two accented texts fit "árvíz.*" and "*.txt" and so appear
    // twice.
    EXPECT_EQ(r.lines(), (QStringList{"x.JPG", "Kép.BMP", "kép.bmp", "ÁRVÍZ.TXT", "árvíz.Txt", "x.jpg.txt", "ÁRVÍZ.TXT",
                                      "árvíz.Txt", "a.Jpeg"}));
    // The walk agrees with the rule for single names.
    QStringList byRule;
    // Rebuilds the list the slow way, one matchesPattern call per name and pattern, so a shortcut
    // in the walk for plain letters or simple patterns cannot drift away from the single-name
    // rule.
    const QStringList names = QDir(start).entryList(QDir::Files, QDir::Name);
    for (const QString& p : patterns) {
        QStringList matching;
        for (const QString& n : names)
            if (collect::matchesPattern(n, p)) matching << n;
        // Sorted by UTF-8 bytes like the walk's rows, since the comparison below is also one of
        // order.
        std::sort(matching.begin(), matching.end(),
                  [](const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); });
        byRule += matching;
    }
    EXPECT_EQ(r.lines(), byRule);
}

TEST_F(CollectCore, WalkDoesNotFollowFolderLinks) {
    putFile(start + "a/p.jpg", "x");
    // a/loop leads back to the start folder. Followed, it would list the same files again under
    // ever longer paths.
    ASSERT_TRUE(QFile::link(start, start + "a/loop"));
    ASSERT_TRUE(QFile::link(start + "a/p.jpg", start + "link.jpg"));
    const collect::TWalkResult r = collect::walkTree(start, {"*.jpg"});
    EXPECT_EQ(r.lines(), (QStringList{"link.jpg", "a/p.jpg"}));
    // A link to a file is listed with the file's size.
    EXPECT_EQ(r.found.fileSize(0), 1);
}

TEST_F(CollectCore, WalkReportsFoldersItCannotRead) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    putFile(start + "a/p.jpg", "x");
    QDir().mkpath(start + "closed");
    QFile::setPermissions(start + "closed", QFileDevice::Permissions());
    const collect::TWalkResult closed = collect::walkTree(start, {"*.jpg"});
    // Access is given back before the check, so the temporary folder can be removed afterwards
    // whatever the check says.
    QFile::setPermissions(start + "closed", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(closed.unreadableFolders, QStringList{start + "closed/"});
}

// ---------------------------------------------------------------- identifiers

TEST_F(CollectCore, ABlockOfIdentifiersIsWhatOneAtATimeWouldGive) {
    // The second catalogue has a folder of its own, so the two counters advance independently from
    // the same state and their results can be compared.
    QTemporaryDir other;
    LabelCatalogue one;
    ASSERT_TRUE(one.open(other.path() + "/"));
    // A label named like an identifier is skipped by both.
    ASSERT_TRUE(one.setLabelPaths("SA0010002", {"/x/"}));
    ASSERT_TRUE(hive->catalogue.setLabelPaths("SA0010002", {"/x/"}));
    QStringList single;
    for (QChar c : QString("PTSMFP")) single << one.newIdentifier(c, "A001", "0000");
    EXPECT_EQ(hive->catalogue.newIdentifiers("PTSMFP", "A001", "0000"), single);
    // An identifier is the type letter, the install code and a four-digit counter in base 36. The
    // counter is shared by the types: P takes 0000 and T 0001, S passes over 0002 because a label
    // is named SA0010002 and takes 0003, and the rest follow from there.
    EXPECT_EQ(single, (QStringList{"PA0010000", "TA0010001", "SA0010003", "MA0010004", "FA0010005", "PA0010006"}));
    // The last argument raises the counter when it is ahead of the catalogue's own. The catalogue
    // stands at 0006 here, so "0010" wins and the next identifier is 0011. Passing "0000" below
    // leaves the catalogue's own counter in charge, which gives 0012.
    EXPECT_EQ(hive->catalogue.newIdentifiers("P", "A001", "0010"), QStringList{"PA0010011"});

    // A long block is asked about in runs: names taken inside a run, at its
    // edge and in other letters' case are passed over as one at a time would.
    for (const char* taken : {"PA00103GA", "pa00106ja", "PA00106JB", "PA0010ABC"})
        ASSERT_TRUE(hive->catalogue.setLabelPaths(taken, {"/x/"}));
    const QStringList block = hive->catalogue.newIdentifiers(QString(9000, QLatin1Char('P')), "A001", "0000");
    ASSERT_EQ(block.size(), 9000);
    EXPECT_EQ(block.first(), "PA0010012");
    QStringList expected;
    // 0012 in base 36 is 38. The taken names 03GA (4474), 06JA (8470) and 06JB (8471) lie inside
    // the block and are skipped, so 9000 identifiers use the counters 38 to 9040. 0ABC is 13368,
    // beyond the block, and must not disturb it.
    for (int counter = ItemId::decodeBase36("0012"); expected.size() < 9000; ++counter) {
        const QString id = ItemId::make(QLatin1Char('P'), "A001", counter);
        if (id != "PA00103GA" && id != "PA00106JA" && id != "PA00106JB" && id != "PA0010ABC") expected << id;
    }
    EXPECT_EQ(block, expected);

    // Near the counter's end the last identifiers are still handed out; past
    // it, none.
    EXPECT_EQ(hive->catalogue.newIdentifiers("PT", "A001", "ZZZX"), (QStringList{"PA001ZZZY", "TA001ZZZZ"}));
    QString error;
    // The two identifiers after ZZZX have just been handed out, so a request for three gives an
    // empty list, and the error text names the end of the range.
    EXPECT_TRUE(hive->catalogue.newIdentifiers("PTS", "A001", "ZZZX", &error).isEmpty());
    EXPECT_TRUE(error.contains("ZZZZ"));
}

// ---------------------------------------------------------------- items

TEST_F(CollectCore, EveryFileBecomesAWholeItemThatLeadsToItsFile) {
    putPicture(start + "red.jpg", {300, 200}, Qt::red);
    putPicture(start + "k/BLUE.BMP", {50, 100}, Qt::blue);
    putFile(start + "k/text.txt", "hello");
    // This file carries an artist and a title, the next one has neither. The first becomes an item
    // called "Artist: Title", the second falls back to its file name.
    putFile(start + "k/song.mp3", mp3Bytes("Artist", "Title"));
    putFile(start + "k/plain.MP3", mp3Bytes());
    putFile(start + "k/sheet.frm", "formula");
    const QStringList lines = {"red.jpg", "k/BLUE.BMP", "k/text.txt", "k/song.mp3", "k/plain.MP3", "k/sheet.frm"};
    const TCollectResult r = run(job(lines, {"Kutya", "Nagy Macska"}));
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_TRUE(r.problems.isEmpty());
    // One counter runs through the types in the order of the lines; just the letter in front
    // depends on the file.
    EXPECT_EQ(r.ids, (QStringList{"PA0010000", "PA0010001", "TA0010002", "SA0010003", "SA0010004", "FA0010005"}));
    const QStringList names = {"red.jpg", "BLUE.BMP", "text.txt", "Artist: Title", "plain.MP3", "sheet.frm"};
    for (int i = 0; i < int(r.ids.size()); ++i) {
        const ItemRecord it = hive->item(r.ids[i]);
        EXPECT_EQ(it.id, r.ids[i]);
        EXPECT_EQ(it.name, names[i]);
        // An entry is the item's name and its identifier with a tab between, in the order of ids.
        EXPECT_EQ(r.entries[i], names[i] + "\t" + r.ids[i]);
        EXPECT_EQ(it.keys, (QStringList{"Kutya", "Nagy Macska"}));
        EXPECT_EQ(it.label, "CD1");
        EXPECT_EQ(it.sourceFile, lines[i]);
        EXPECT_EQ(it.timeText.size(), 12);
        EXPECT_TRUE(it.dia.isEmpty());
        // The stored file name is relative, so it has to lead back to the original through the
        // folders of the label.
        EXPECT_EQ(resolved(r.ids[i]), start + lines[i]);
    }
    // A new label has the start folder as its only folder.
    EXPECT_EQ(hive->catalogue.labelPaths("CD1"), QStringList{start});
    // Thumbnails of the pictures only, by pixels.
    QImage red(thumbnails::thumbnailFile(hive->albumDir(), "A0010000", ".jpg"));
    // Thumbnail files are named after the identifier without its type letter. 300 x 200 is shrunk
    // to fit 100, so the height is 200 / 3 = 66.7, rounded to 67. The colour checks leave some
    // room because JPEG does not keep exact values.
    ASSERT_EQ(red.size(), QSize(100, 67));
    const QColor c = red.pixelColor(50, 33);
    EXPECT_GT(c.red(), 230);
    EXPECT_LT(c.green(), 30);
    QImage blue(thumbnails::thumbnailFile(hive->albumDir(), "A0010001", ".jpg"));
    // 50 x 100 fits already and keeps its size. The thumbnail is a .jpg although the picture is a
    // .BMP.
    ASSERT_EQ(blue.size(), QSize(50, 100));
    EXPECT_GT(blue.pixelColor(25, 50).blue(), 230);
    EXPECT_FALSE(QFileInfo::exists(thumbnails::thumbnailFile(hive->albumDir(), "A0010002", ".jpg")));
    // Keywords join the list with A to Z lowered and the file is written.
    KeywordFile saved;
    // A separate KeywordFile reads the list from the disk, so the check covers what was saved and
    // not just what the run held in memory. The items themselves keep the spelling "Kutya".
    saved.setFileName(KeywordFile::keyFileOf(hive->hiveFile()));
    ASSERT_TRUE(saved.load());
    EXPECT_EQ(saved.keywords(), (QStringList{"kutya", "nagy macska"}));
    EXPECT_TRUE(r.keywordsGrew);
    EXPECT_TRUE(hive->storeProblems().isEmpty()) << hive->storeProblems().join('\n').toStdString();
}

TEST_F(CollectCore, AKnownLabelGetsTheStartFolderInFrontOnlyOnce) {
    putFile(start + "a.txt", "x");
    ASSERT_TRUE(hive->catalogue.setLabelPaths("CD1", {"/old/one/", "/old/two/"}));
    TCollectJob j = job({"a.txt"});
    j.makeThumbnails = false;
    run(j);
    EXPECT_EQ(hive->catalogue.labelPaths("CD1"), (QStringList{start, "/old/one/", "/old/two/"}));
    // The same file collected again must leave the folder list as it is: start already stands in
    // front.
    run(j);
    EXPECT_EQ(hive->catalogue.labelPaths("CD1"), (QStringList{start, "/old/one/", "/old/two/"}));
    // Here start is already known but stands last. It is neither moved to the front nor added a
    // second time, so the order in which folders are tried stays as it was set.
    ASSERT_TRUE(hive->catalogue.setLabelPaths("CD2", {"/old/", start}));
    j.label = "CD2";
    run(j);
    EXPECT_EQ(hive->catalogue.labelPaths("CD2"), (QStringList{"/old/", start}));
}

TEST_F(CollectCore, IntegratedItemsReferToTheCopyAndDeletedOriginalsAreGone) {
    putPicture(start + "sub/p.JPG", {40, 40}, Qt::green);
    putFile(start + "t.txt", "text");
    TCollectJob j = job({"sub/p.JPG", "t.txt"});
    // With integrate the file is copied to the destination, into a folder named after the install
    // code. The copy is named after the identifier without its letter and keeps the original's
    // ending and its case: sub/p.JPG becomes A001/A0010000.JPG.
    j.integrate = true;
    j.deleteSources = true;
    const TCollectResult r = run(j);
    ASSERT_EQ(r.ids, (QStringList{"PA0010000", "TA0010001"}));
    const QString copies = hive->destination() + "A001/";
    EXPECT_EQ(hive->item("PA0010000").sourceFile, "A0010000.JPG");
    EXPECT_EQ(hive->item("TA0010001").sourceFile, "A0010001.txt");
    EXPECT_EQ(resolved("PA0010000"), copies + "A0010000.JPG");
    EXPECT_EQ(resolved("TA0010001"), copies + "A0010001.txt");
    EXPECT_FALSE(QFileInfo::exists(start + "sub/p.JPG"));
    EXPECT_FALSE(QFileInfo::exists(start + "t.txt"));
    // The copies folder joins the label behind the start folder. Without it the items' new file
    // names would lead nowhere once the originals are deleted.
    EXPECT_EQ(hive->catalogue.labelPaths("CD1"), (QStringList{start, copies}));
    EXPECT_TRUE(QFileInfo::exists(thumbnails::thumbnailFile(hive->albumDir(), "A0010000", ".jpg")));
}

TEST_F(CollectCore, AnExistingTargetIsOverwrittenOnlyWhenTheUserSaysSo) {
    putFile(start + "a.txt", "new a");
    putFile(start + "b.txt", "new b");
    const QString copies = hive->destination() + "A001/";
    // The names are those the first two identifiers of a fresh hive lead to, so both copies meet
    // an existing file.
    putFile(copies + "A0010000.txt", "old a");
    putFile(copies + "A0010001.txt", "old b");
    TCollectJob j = job({"a.txt", "b.txt"});
    j.integrate = true;
    j.deleteSources = true;
    Collector c(hive->db, hive->catalogue, hive->keywords);
    QStringList asked;
    // Answers no for the first target and yes for the second. Both files also have deleteSources
    // set, so the refused one shows that an original is kept when no copy was made of it.
    c.overwrite = [&](const QString& target) {
        asked << target;
        return target.endsWith("A0010001.txt");
    };
    const TCollectResult r = c.run(j);
    EXPECT_EQ(asked, (QStringList{copies + "A0010000.txt", copies + "A0010001.txt"}));
    // No: the original stays and the item refers to it.
    EXPECT_EQ(hive->item("TA0010000").sourceFile, "a.txt");
    EXPECT_EQ(resolved("TA0010000"), start + "a.txt");
    EXPECT_TRUE(QFileInfo::exists(start + "a.txt"));
    QFile oldA(copies + "A0010000.txt");
    ASSERT_TRUE(oldA.open(QIODevice::ReadOnly));
    EXPECT_EQ(oldA.readAll(), "old a");
    // Yes: the copy replaces the old file and the original goes.
    EXPECT_EQ(hive->item("TA0010001").sourceFile, "A0010001.txt");
    QFile newB(copies + "A0010001.txt");
    ASSERT_TRUE(newB.open(QIODevice::ReadOnly));
    EXPECT_EQ(newB.readAll(), "new b");
    EXPECT_FALSE(QFileInfo::exists(start + "b.txt"));
}

TEST_F(CollectCore, FilesThatCannotBeReadAreReportedAndTheRestGoOn) {
    putPicture(start + "good.jpg", {20, 20}, Qt::red);
    putFile(start + "broken.jpg", "this is no picture");
    putFile(start + "x.doc", "no type");
    putFile(start + "closed.txt", "secret");
    QFile::setPermissions(start + "closed.txt", QFileDevice::Permissions());
    // In this test `root` is this flag and hides the fixture's path of the same name. The
    // superuser can read closed.txt in spite of its permissions, which changes both the problems
    // and the items expected.
    const bool root = ::geteuid() == 0;
    // gone.jpg and last.txt were not created. last.txt stands at the end of the list, so its
    // report shows that the run went on after the earlier failures.
    const TCollectResult r = run(job({"good.jpg", "gone.jpg", "broken.jpg", "x.doc", "closed.txt", "last.txt"}));
    QMap<QString, TCollectProblem::Kind> problems;
    for (const TCollectProblem& p : r.problems) problems.insert(QFileInfo(p.file).fileName(), p.kind);
    // cpStoreRefused is the value for a file with no problem recorded. None of these checks
    // expects it, so a missing report fails instead of passing as some default kind.
    EXPECT_EQ(problems.value("gone.jpg", TCollectProblem::cpStoreRefused), TCollectProblem::cpUnreadable);
    EXPECT_EQ(problems.value("last.txt", TCollectProblem::cpStoreRefused), TCollectProblem::cpUnreadable);
    EXPECT_EQ(problems.value("x.doc", TCollectProblem::cpStoreRefused), TCollectProblem::cpNoType);
    // A damaged picture still becomes an item (its file is there), without a thumbnail.
    EXPECT_EQ(problems.value("broken.jpg", TCollectProblem::cpStoreRefused), TCollectProblem::cpNoThumbnail);
    if (!root) EXPECT_EQ(problems.value("closed.txt", TCollectProblem::cpStoreRefused), TCollectProblem::cpUnreadable);
    QStringList names;
    for (const QString& id : r.ids) names << hive->item(id).name;
    const QStringList want = root ? QStringList{"good.jpg", "broken.jpg", "closed.txt"} : QStringList{"good.jpg", "broken.jpg"};
    EXPECT_EQ(names, want);
    for (const QString& id : r.ids) EXPECT_FALSE(resolved(id).isEmpty()) << id.toStdString();
}

// Files are checked ahead of their items; one that goes away while a slow
// collection has not reached it yet does not become an item.
TEST_F(CollectCore, AFileGoneLongAfterItsCheckIsNotMadeAnItem) {
    const QStringList lines = {"a.txt", "b.txt", "c.txt"};
    for (const QString& l : lines) putFile(start + l, l.toLatin1());
    TCollectJob j = job(lines);
    j.makeThumbnails = false;
    Collector c(hive->db, hive->catalogue, hive->keywords);
    // With no interval between reports, the call with done == 1 cannot be swallowed, and the step
    // below hangs on that call.
    c.reportEveryMs = 0;
    c.progress = [&](int done, int) {
        // The first item is made and b.txt may already have been checked ahead. Removing it and
        // then sleeping 2.2 seconds makes that check old, so the collector has to look at the file
        // again before storing it.
        if (done == 1) {
            QFile::remove(start + "b.txt");
            QThread::msleep(2200);
        }
        return true;
    };
    const TCollectResult r = c.run(j);
    ASSERT_EQ(r.ids.size(), 2);
    EXPECT_EQ(hive->item(r.ids[0]).sourceFile, "a.txt");
    EXPECT_EQ(hive->item(r.ids[1]).sourceFile, "c.txt");
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_EQ(r.problems[0].kind, TCollectProblem::cpUnreadable);
    EXPECT_EQ(r.problems[0].file, start + "b.txt");
}

TEST_F(CollectCore, CancelKeepsTheItemsMadeSoFarWholeAndTheHiveSound) {
    QStringList lines;
    for (int i = 0; i < 40; ++i) {
        const QString line = QString("d%1/p%2.jpg").arg(i % 3).arg(i);
        putPicture(start + line, {64, 48}, QColor(i * 5, 100, 200));
        lines << line;
    }
    Collector c(hive->db, hive->catalogue, hive->keywords);
    c.reportEveryMs = 0;
    // Returns false as soon as 17 items are done. Together with reportEveryMs = 0 this makes the
    // number of items exact, not just near 17.
    c.progress = [](int done, int) { return done < 17; };
    const TCollectResult r = c.run(job(lines, {"Kutya"}));
    EXPECT_TRUE(r.cancelled);
    ASSERT_EQ(r.ids.size(), 17);
    for (int i = 0; i < 40; ++i) {
        const QString id = ItemId::make('P', "A001", i);
        const bool made = i < 17;
        // hive->item() gives a record with an empty id when there is no such item. The loop covers
        // all 40 counters, so an item stored after the cancel would show up.
        EXPECT_EQ(hive->item(id).id.isEmpty(), !made) << i;
        // Thumbnails must stop where the items stop: a picture prepared ahead but not stored may
        // leave no thumbnail file behind.
        EXPECT_EQ(QFileInfo::exists(thumbnails::thumbnailFile(hive->albumDir(), id.mid(1), ".jpg")), made) << i;
        if (made) {
            EXPECT_EQ(hive->item(id).sourceFile, lines[i]);
            EXPECT_EQ(resolved(id), start + lines[i]);
        }
    }
    EXPECT_EQ(HiveFiles::itemCount(hive->db), 17);
    EXPECT_TRUE(hive->storeProblems().isEmpty()) << hive->storeProblems().join('\n').toStdString();
    KeywordFile saved;
    saved.setFileName(KeywordFile::keyFileOf(hive->hiveFile()));
    ASSERT_TRUE(saved.load());
    EXPECT_EQ(saved.keywords(), QStringList{"kutya"});
    QProcess tool;
    // A separate program checks the hive file, so what it sees is what reached the file rather
    // than the state of this process. Exit code 0 means it found nothing wrong; its output is
    // added to the message otherwise.
    tool.start(binDir() + "/kalvor-hive", {"check", hive->hiveFile()});
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardOutput().toStdString() << tool.readAllStandardError().toStdString();
}

TEST_F(CollectCore, ManyItemsGoInSeveralBatchesAndAllArriveOnce) {
    QStringList lines;
    for (int i = 0; i < 700; ++i) {
        lines << QString("f%1.txt").arg(i, 4, 10, QChar('0'));
        putFile(start + lines.last(), QByteArray::number(i));
    }
    TCollectJob j = job(lines);
    j.makeThumbnails = false;
    // Small batches: several writes, each made while the one before is written,
    // and identifiers handed out a batch at a time.
    Collector c(hive->db, hive->catalogue, hive->keywords);
    // 700 files at no more than 64 to a batch take at least 11 batches, so the identifiers have to
    // run on without a gap or a repeat across the batch borders.
    c.batchLimit = 64;
    ContentIndex index;
    index.load(ContentIndex::fileOf(hive->hiveFile()));
    c.setContentIndex(&index);
    int told = 0;
    c.progress = [&](int done, int total) {
        EXPECT_EQ(total, 700);
        // The count may stand still between two calls but must not go back. The last call has to
        // report 700, which is checked after the run.
        EXPECT_GE(done, told);
        told = done;
        return true;
    };
    c.reportEveryMs = 0;
    const TCollectResult r = c.run(j);
    EXPECT_EQ(told, 700);
    ASSERT_EQ(r.ids.size(), 700);
    // A set drops repeats, so its size equals the list's just when no identifier was handed out
    // twice.
    EXPECT_EQ(QSet<QString>(r.ids.begin(), r.ids.end()).size(), 700);
    for (int i = 0; i < 700; ++i) {
        ASSERT_EQ(r.ids[i], ItemId::make('T', "A001", i)) << i;
        EXPECT_EQ(hive->item(r.ids[i]).sourceFile, lines[i]) << i;
        EXPECT_TRUE(index.hasItem(r.ids[i])) << i;
    }
    EXPECT_EQ(HiveFiles::itemCount(hive->db), 700);
    EXPECT_TRUE(hive->storeProblems().isEmpty());
    // The next collection goes on after the last identifier handed out.
    putFile(start + "next.txt", "next");
    const TCollectResult more = run(job({"next.txt"}));
    // Items 0 to 699 are taken, so the next counter is 700, written 00JG in base 36 (19 * 36 +
    // 16). This run uses a new collector: the number comes from the catalogue.
    EXPECT_EQ(more.ids, QStringList{ItemId::make('T', "A001", 700)});
}

TEST_F(CollectCore, IdentifiersRunningOutMidwayLeaveTheItemsMadeWhole) {
    // A first item: the catalogue has a counter, which the hive's highest then overtakes.
    putFile(start + "first.txt", "first");
    ASSERT_EQ(run(job({"first.txt"})).ids.size(), 1);
    // Three counters are left; identifiers come two at a time: the first two
    // items are stored, the next pair cannot be handed out whole, and those
    // files and the rest are reported and never begun.
    QStringList lines;
    for (int i = 0; i < 7; ++i) {
        lines << QString("f%1.txt").arg(i);
        putFile(start + lines.last(), QByteArray::number(i));
    }
    TCollectJob j = job(lines);
    j.makeThumbnails = false;
    // Sets the highest used counter to kCounterLimit - 4, which leaves -3, -2 and -1. Going
    // through make and counterOf turns the number into the form that hiveHighest takes. The first
    // pair uses -3 and -2; the second would need -1 and the limit itself, so it is refused whole.
    j.hiveHighest = ItemId::counterOf(ItemId::make('T', "A001", ItemId::kCounterLimit - 4));
    Collector c(hive->db, hive->catalogue, hive->keywords);
    c.batchLimit = 2;
    const TCollectResult r = c.run(j);
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_FALSE(r.cancelled);
    ASSERT_EQ(r.ids.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.ids[i], ItemId::make('T', "A001", ItemId::kCounterLimit - 3 + i));
        EXPECT_EQ(hive->item(r.ids[i]).sourceFile, lines[i]);
    }
    QStringList refused;
    for (const TCollectProblem& p : r.problems) {
        EXPECT_EQ(p.kind, TCollectProblem::cpStoreRefused);
        EXPECT_TRUE(p.reason.contains("no identifier is left")) << p.reason.toStdString();
        refused << QFileInfo(p.file).fileName();
    }
    // f2.txt to f6.txt, in their own order: one report for each file that got no identifier.
    EXPECT_EQ(refused, lines.mid(2));
    // The item of the first run and the two made before the identifiers ran out.
    EXPECT_EQ(HiveFiles::itemCount(hive->db), 3);
    EXPECT_TRUE(hive->storeProblems().isEmpty()) << hive->storeProblems().join('\n').toStdString();
}

// ---------------------------------------------------------------- content index

TEST_F(CollectCore, FilesTheHiveHoldsAreKnownByContentAcrossRuns) {
    putPicture(start + "a.jpg", {30, 30}, Qt::red);
    putFile(start + "b.txt", "same words");
    putFile(start + "c.txt", "other word");
    ContentIndex index;
    index.load(ContentIndex::fileOf(hive->hiveFile()));
    Collector c(hive->db, hive->catalogue, hive->keywords);
    c.setContentIndex(&index);
    // c.txt is left out of the job, so its content must stay unknown although the file lies in the
    // start folder.
    TCollectJob j = job({"a.jpg", "b.txt"});
    const TCollectResult r = c.run(j);
    ASSERT_EQ(r.ids.size(), 2);
    ASSERT_TRUE(QFileInfo::exists(ContentIndex::fileOf(hive->hiveFile())));

    // A later run, from the file beside the hive.
    QDir().mkpath(root + "elsewhere");
    ASSERT_TRUE(QFile::copy(start + "a.jpg", root + "elsewhere/renamed.jpg"));
    putFile(root + "elsewhere/b2.txt", "same words");
    putFile(root + "elsewhere/c2.txt", "SAME WORDS");  // same size, other bytes
    ContentIndex again;
    ASSERT_TRUE(again.load(ContentIndex::fileOf(hive->hiveFile())));
    EXPECT_EQ(again.itemCount(), 2);
    const QStringList files = {start + "a.jpg", start + "b.txt", start + "c.txt", root + "elsewhere/renamed.jpg",
                               root + "elsewhere/b2.txt", root + "elsewhere/c2.txt", root + "missing.txt"};
    // One answer per file asked about, in the same order: the item's identifier, or an empty text
    // when no item has that content or the file cannot be found. "same words", "other word" and
    // "SAME WORDS" are all 10 bytes long, so size alone cannot give these answers.
    EXPECT_EQ(again.findKnown(files), (QStringList{r.ids[0], r.ids[1], "", r.ids[0], r.ids[1], "", ""}));

    // An item deleted from the hive is no longer known; an item made another
    // way is learnt through its label.
    std::string name;
    toStore(r.ids[1], name);
    TStringList rec;
    // ReadRecord also makes the record the current one, and DeleteRecord, which takes no name,
    // then deletes that one. The read must succeed first.
    ASSERT_EQ(hive->db.ReadRecord(name, &rec), 0);
    ASSERT_TRUE(hive->db.DeleteRecord());
    // An item record written by hand, past the collector and so past the index. Its label CD1 has
    // the start folder from the first run, so the resolver turns "c.txt" into start + "c.txt", and
    // the sync learns the item from there.
    const TStringList other = {"#NAME", "TA001ZZZZ", "$DENOM", "c", "$KEYS", "k", "$PROPS", "CD1", "c.txt", "202401010000"};
    ASSERT_TRUE(hive->db.AppendRecord(&other));
    EXPECT_TRUE(again.syncWithHive(hive->db, ContentIndex::itemFileResolver(hive->db, hive->catalogue)));
    EXPECT_EQ(again.findKnown({start + "b.txt", root + "elsewhere/c2.txt", start + "c.txt"}),
              (QStringList{"", "", "TA001ZZZZ"}));
}

// A collection into the open hive: the system's folders, code and counter
// replace the dialog's, the card list gets exactly the new items (names in
// the store's text), and the next collection knows them by content.
TEST_F(CollectCore, ACollectionListsItsNewItemsAndTheNextOneKnowsThem) {
    putFile(start + "b.txt", "same words");
    putFile(start + QString::fromUtf8("árvíz.txt"), "flood");
    TCardEntries cards;
    TCollectJob asked = job({"b.txt", QString::fromUtf8("árvíz.txt")});
    asked.destinationPath = root + "not-this/";
    asked.installCode = "Z999";
    asked.albumDir = root + "nor-this/";
    asked.hiveHighest = "ZZZZ";
    const TCollectSetting setting{hive->destination(), "A001", hive->albumDir(), "0000"};
    TCollectJob ran;
    {
        HiveCollection collection(hive->db, hive->catalogue, hive->keywords, hive->hiveFile());
        const TCollectResult r =
            collection.collect(asked, setting, cards, [&](Collector& c, const TCollectJob& j) {
                ran = j;
                return c.run(j);
            });
        EXPECT_EQ(r.itemsMade, 2);
        EXPECT_TRUE(r.entries.isEmpty());  // the card list holds them
    }
    EXPECT_EQ(ran.destinationPath, setting.destinationPath);
    EXPECT_EQ(ran.installCode, setting.installCode);
    EXPECT_EQ(ran.albumDir, setting.albumDir);
    EXPECT_EQ(ran.hiveHighest, setting.hiveHighest);
    EXPECT_EQ(ran.label, "CD1");

    const QStringList lines = cardEntryTexts::lines(cards);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.filter(QString::fromUtf8("árvíz")).size() == 1) << lines.join('|').toStdString();
    EXPECT_EQ(cards.selectedCount(), 0);
    QHash<QString, QString> idOf;  // file name -> identifier
    for (const QString& id : cardEntryTexts::collectedIdentifiers(cards)) {
        EXPECT_TRUE(id.contains("A001")) << id.toStdString();
        idOf.insert(QFileInfo(hive->item(id).sourceFile).fileName(), id);
    }
    ASSERT_EQ(idOf.size(), 2);

    putFile(start + "new.txt", "not held yet");
    const collect::TWalkResult walk = collect::walkTree(start, {"*.txt"});
    HiveCollection next(hive->db, hive->catalogue, hive->keywords, hive->hiveFile());
    const ContentIndex::TFoundContent c = next.findKnown(start, walk.found, {});
    const QStringList found = walk.lines();
    QHash<QString, QString> known;
    for (auto it = c.known.begin(); it != c.known.end(); ++it) known.insert(found[it.key()], it.value());
    EXPECT_EQ(known, (QHash<QString, QString>{{"b.txt", idOf.value("b.txt")},
                                              {QString::fromUtf8("árvíz.txt"), idOf.value(QString::fromUtf8("árvíz.txt"))}}));
}

// Files of one tree with the same content: each later one is a duplicate of
// the first; a file listed twice is a duplicate of its first listing; a copy
// of a file the hive holds is known, not a duplicate.
TEST_F(CollectCore, FilesFoundTwiceInTheTreeAreDuplicatesOfTheFirst) {
    putFile(root + "held/h.txt", "held by the hive");
    {
        // The block ends the first collector and its index before the walk. What is known of h.txt
        // later is read back from the index file beside the hive.
        ContentIndex index;
        index.load(ContentIndex::fileOf(hive->hiveFile()));
        Collector c(hive->db, hive->catalogue, hive->keywords);
        c.setContentIndex(&index);
        TCollectJob j = job({"h.txt"});
        j.startFolder = root + "held/";
        j.integrate = false;
        ASSERT_EQ(c.run(j).ids.size(), 1);
    }
    struct File {
        const char* line;
        QByteArray bytes;
    } files[] = {
        {"a/one.txt", "same words"},          // 0
        {"a/other.txt", "SAME WORDS"},        // 1 same size, other bytes
        {"b/one-again.txt", "same words"},    // 2 duplicate of 0
        {"b/x-alone.txt", "a size of its own"},  // 3
        {"c/held-copy.txt", "held by the hive"},  // 4 known
        {"c/held-copy2.txt", "held by the hive"}, // 5 known
        {"c/third.txt", "same words"},        // 6 duplicate of 0
        {"d/empty1.txt", ""},                 // 7
        {"d/empty2.txt", ""},                 // 8 duplicate of 7
        {"d/xerox.txt", "SAME WORDS"},        // 9 duplicate of 1; listed again by "x*" as 10
    };
    for (const File& f : files) putFile(start + f.line, f.bytes);
    const collect::TWalkResult walk = collect::walkTree(start, {"*.txt", "x*"});
    // Ten files, and two of them match "x*" as well. b/x-alone.txt fills rows 3 and 4, so from the
    // folder c/ on a file's row is one higher than its place in the list above.
    ASSERT_EQ(walk.found.size(), 12);  // x-alone.txt and xerox.txt twice
    QStringList lines = walk.lines();
    ASSERT_EQ(lines.mid(0, 5), (QStringList{"a/one.txt", "a/other.txt", "b/one-again.txt", "b/x-alone.txt",
                                            "b/x-alone.txt"}));
    ContentIndex index;
    ASSERT_TRUE(index.load(ContentIndex::fileOf(hive->hiveFile())));
    const ContentIndex::TFoundContent c = index.examine(start, walk.found);
    EXPECT_FALSE(c.stopped);
    // A multimap, because a file listed twice has two rows under one line. Rows with equal lines
    // are inserted in row order, and the expected map is written in that order too, since the
    // comparison takes notice of it.
    QMultiMap<QString, QString> got;  // line -> what it is
    for (int row = 0; row < walk.found.size(); ++row) {
        QString what;
        if (c.known.contains(row)) what = "known " + c.known.value(row);
        // Appended rather than assigned: a row that was both known and a duplicate would give a
        // joined text that matches no expected entry, so the two are checked to exclude each
        // other.
        if (c.duplicateOf.contains(row)) what += "duplicate of " + lines[c.duplicateOf.value(row)];
        got.insert(lines[row], what);
    }
    const QString heldId = c.known.value(int(lines.indexOf("c/held-copy.txt")));
    ASSERT_FALSE(heldId.isEmpty());
    // For d/xerox.txt the first row points to a/other.txt, the earlier file with its bytes, while
    // the second row points to the first listing of the file itself.
    const QMultiMap<QString, QString> expected = {
        {"a/one.txt", ""},
        {"a/other.txt", ""},
        {"b/one-again.txt", "duplicate of a/one.txt"},
        {"b/x-alone.txt", ""},
        {"b/x-alone.txt", "duplicate of b/x-alone.txt"},
        {"c/held-copy.txt", "known " + heldId},
        {"c/held-copy2.txt", "known " + heldId},
        {"c/third.txt", "duplicate of a/one.txt"},
        {"d/empty1.txt", ""},
        {"d/empty2.txt", "duplicate of d/empty1.txt"},
        {"d/xerox.txt", "duplicate of a/other.txt"},
        {"d/xerox.txt", "duplicate of d/xerox.txt"},
    };
    EXPECT_EQ(got, expected);

    // The item maker takes the rows it is given: the first listings only.
    TCollectJob j = job({});
    // The job carries the walk's result and a list of rows instead of lines. Of the 12 rows 2 are
    // known and 6 are duplicates, so 4 items are to be made.
    j.files = std::make_shared<const collect::TFoundFiles>(walk.found);
    j.rows.clear();
    for (int row = 0; row < walk.found.size(); ++row)
        if (!c.known.contains(row) && !c.duplicateOf.contains(row)) j.rows.push_back(row);
    j.integrate = false;
    const TCollectResult r = run(j);
    QStringList made;
    for (const QString& id : r.ids) made << hive->item(id).sourceFile;
    EXPECT_EQ(made, (QStringList{"a/one.txt", "a/other.txt", "b/x-alone.txt", "d/empty1.txt"}));
}

// Items are found by identifier through growth, removals and the room they
// leave: every third of 5,000 removed, half of those set again with another
// file, then 4,000 more set, so that the table grows past the removed ones.
TEST_F(CollectCore, ContentItemsAreFoundByIdentifierThroughGrowthAndRemovals) {
    ContentIndex index;
    auto id = [](int i) { return QString("PA%1").arg(i, 7, 10, QLatin1Char('0')); };
    for (int i = 0; i < 5000; ++i) index.setItem(id(i), QString("/f/%1.jpg").arg(i), i, 1);
    // Takes out 1667 of the first 5000; the next loop puts 834 of them back, those divisible by 6,
    // under another path and time. With the 4000 added after that, 9000 - 1667 + 834 = 8167 items
    // remain.
    for (int i = 0; i < 5000; i += 3) index.removeItem(id(i));
    for (int i = 0; i < 5000; i += 6) index.setItem(id(i), QString("/g/%1.jpg").arg(i), i, 2);
    for (int i = 5000; i < 9000; ++i) index.setItem(id(i), QString("/f/%1.jpg").arg(i), i, 1);
    // Removing an identifier that is not held must change nothing; the counts below would show it.
    index.removeItem("PA-none");
    int held = 0;
    for (int i = 0; i < 9000; ++i) {
        // 3 is gone, 6 was removed and set again, 4 was left alone, and from 5000 on nothing was
        // removed.
        const bool there = i >= 5000 || i % 3 != 0 || i % 6 == 0;
        held += there ? 1 : 0;
        ASSERT_EQ(index.hasItem(id(i)), there) << i;
    }
    EXPECT_EQ(index.itemCount(), held);
    ASSERT_TRUE(index.save(root + "many.kah"));
    ContentIndex back;
    ASSERT_TRUE(back.load(root + "many.kah"));
    EXPECT_EQ(back.itemCount(), held);
    QFile f(root + "many.kah");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    // One line per item and one for the header, so removed items leave no empty or dead lines in
    // the file.
    EXPECT_EQ(written.count('\n'), held + 1);
    // The fields are the identifier, the size, the time, the hash and the path, with "-" while no
    // hash has been read. Item 6 shows the second setting, time 2 and /g/, and its old path
    // /f/6.jpg must be gone.
    EXPECT_TRUE(written.contains("I\tPA0000006\t6\t2\t-\t/g/6.jpg\n"));
    EXPECT_TRUE(written.contains("I\tPA0000004\t4\t1\t-\t/f/4.jpg\n"));
    EXPECT_TRUE(written.contains("I\tPA0008999\t8999\t1\t-\t/f/8999.jpg\n"));
    EXPECT_FALSE(written.contains("PA0000003"));
    EXPECT_FALSE(written.contains("/f/6.jpg"));
}

// The kernel's ring reads files in rounds, folder after folder: each file's
// bytes up to the length asked, fewer at its end (none of an empty file); a
// missing file, and a file of a folder that does not exist, come back as
// errors; the rest go on.
TEST_F(CollectCore, TheFileRingReadsEachFileOrTellsWhyNot) {
    TFileRing ring;
    if (!ring.available()) GTEST_SKIP() << "the kernel offers no submission ring here";
    struct File {
        std::string folder, name;
        QByteArray bytes;
        size_t ask;
    };
    std::vector<File> files;
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 120; ++i) {
            const std::string folder = QFile::encodeName(start + QString("d%1/").arg(f)).toStdString();
            const QByteArray bytes = i == 11 ? QByteArray() : QByteArray::number(f * 1000 + i).repeated(i % 7 + 1);
            // Each fifth file is asked for 3 bytes, possibly fewer than it has; the others for 10
            // more than they hold, so the read ends at the end of the file. File 11 of each folder
            // is empty and must come back with 0 bytes, not as an error.
            files.push_back({folder, "f" + std::to_string(i), bytes, i % 5 == 0 ? 3 : size_t(bytes.size()) + 10});
            putFile(QString::fromStdString(folder + files.back().name), bytes);
        }
    // The file was written as f7 and just the entry is renamed, so no file called "missing"
    // exists. The next entry lies in a folder that is not there. Both sit among good files, which
    // shows that an error does not disturb its neighbours.
    files[7].name = "missing";
    files.insert(files.begin() + 200, File{QFile::encodeName(start).toStdString() + "nowhere/", "x", {}, 5});
    // Longer than one buffer, and asked for beyond its end: just the first kBuffer bytes can come
    // back.
    files.push_back(File{QFile::encodeName(start).toStdString() + "d1/", "big", QByteArray(TFileRing::kBuffer + 9, 'b'),
                         TFileRing::kBuffer + 100});
    putFile(QString::fromStdString(files.back().folder + "big"), files.back().bytes);

    std::vector<QByteArray> got(files.size());
    std::vector<long> result(files.size(), 1);
    // The first callback names file k and the length wanted; the second gets its bytes, or a
    // negative errno in n. The bytes are copied into a QByteArray at once, so the check after the
    // read does not depend on the ring's buffers.
    const bool all = ring.read(
        files.size(),
        [&](size_t k, std::string& folder, std::string& name, size_t& length) {
            folder = files[k].folder;
            name = files[k].name;
            length = files[k].ask;
        },
        [&](size_t k, const char* data, long n) {
            result[k] = n;
            if (n >= 0) got[k] = QByteArray(data, qsizetype(n));
        });
    EXPECT_TRUE(all);
    for (size_t k = 0; k < files.size(); ++k) {
        if (files[k].name == "missing" || files[k].name == "x") {
            EXPECT_EQ(result[k], -ENOENT) << k;
            continue;
        }
        ASSERT_GE(result[k], 0) << k;
        // The expected bytes are cut at the length asked or at the buffer size, whichever is
        // smaller; left() returns the whole content when the file is shorter than that.
        EXPECT_EQ(got[k], files[k].bytes.left(qsizetype(std::min(files[k].ask, TFileRing::kBuffer)))) << k;
    }
    // Asked to stop after the first round: the files not reached are not told of.
    int rounds = 0;
    size_t told = 0;
    EXPECT_FALSE(ring.read(
        files.size(),
        [&](size_t k, std::string& folder, std::string& name, size_t& length) {
            folder = files[k].folder;
            name = files[k].name;
            length = 4;
        },
        [&](size_t, const char*, long) { ++told; }, [&] { return ++rounds < 2; }));
    // The question is answered true once and then false, and two rounds of kSlots files have been
    // told of by the end. Errors count as told too, since the callback does not look at the
    // result.
    EXPECT_EQ(told, 2 * size_t(TFileRing::kSlots));
}

// Many small files of one size are compared many at a time (in rounds,
// across folders): each copy is a duplicate of the first file with its
// bytes, and a file gone since the walk is left out of the comparison.
TEST_F(CollectCore, ManySmallFilesOfOneSizeAreComparedAcrossFolders) {
    QMap<QString, QByteArray> content;  // line -> bytes
    for (int f = 0; f < 6; ++f)
        for (int i = 0; i < 60; ++i) {
            const QString line = QString("a%1/f%2.txt").arg(f).arg(i, 3, 10, QLatin1Char('0'));
            // Three digits, so every file has 3 bytes and size cannot tell them apart. The numbers
            // 0 to 359 are taken modulo 250: the first 250 files are distinct and the last 110
            // repeat "000" to "109", always from another folder.
            content[line] = QByteArray::number((f * 60 + i) % 250 + 1000).right(3);
            putFile(start + line, content[line]);
        }
    const collect::TWalkResult walk = collect::walkTree(start, {"*.txt"});
    ASSERT_EQ(walk.found.size(), 360);
    const QStringList lines = walk.lines();
    const QString gone = lines[5];
    // Removed after the walk, so its row still exists but cannot be read. In name order it is
    // a0/f005.txt with the bytes "005"; the other file with these bytes, a4/f015.txt, then counts
    // as the first of its content and not as a duplicate.
    ASSERT_TRUE(QFile::remove(start + gone));
    // Works out the answer from the bytes alone: the first row with some content is kept, and a
    // later row with the same content points to it.
    QHash<QByteArray, int> first;
    QHash<int, int> expected;
    for (int row = 0; row < int(lines.size()); ++row) {
        if (lines[row] == gone) continue;
        const auto at = first.constFind(content[lines[row]]);
        if (at == first.cend()) first.insert(content[lines[row]], row);
        else expected.insert(row, at.value());
    }
    ASSERT_GT(expected.size(), 50);
    ContentIndex index;
    const ContentIndex::TFoundContent c = index.examine(start, walk.found);
    EXPECT_FALSE(c.stopped);
    EXPECT_TRUE(c.known.isEmpty());
    EXPECT_EQ(c.duplicateOf, expected);
}

TEST_F(CollectCore, ADamagedContentFileCostsOnlyItsBrokenLines) {
    const QString file = root + "x.kah";
    // The size "ten" is no number, "ZZ" is no hash and one line has no fields; these are dropped.
    // The F line describes a file and not an item, so it does not count. The last line has no line
    // end and is still read, which leaves two items.
    putFile(file, "KALVOR-CONTENT 1\n"
                  "I\tPA0010000\t10\t5\t-\t/a/b.jpg\n"
                  "I\tPA0010001\tten\t5\t-\t/a/c.jpg\n"
                  "garbage line\n"
                  "I\tPA0010002\t12\t5\tZZ\t/a/d.jpg\n"
                  "F\t10\t5\tabc123\t/a/e%20f.jpg\n"
                  "I\tPA0010003\t12\t5\tabcd\t/a/%C3%A1.jpg");
    ContentIndex index;
    ASSERT_TRUE(index.load(file));
    EXPECT_EQ(index.itemCount(), 2);
    EXPECT_TRUE(index.hasItem("PA0010000"));
    EXPECT_TRUE(index.hasItem("PA0010003"));
    ASSERT_TRUE(index.save(root + "y.kah"));
    ContentIndex back;
    ASSERT_TRUE(back.load(root + "y.kah"));
    EXPECT_EQ(back.itemCount(), 2);
    // With another first line the file is refused as a whole, even though an item line in it is
    // well formed. The index is left empty and does not keep what it held from the earlier load.
    putFile(file, "something else\nI\tPA0010000\t10\t5\t-\t/a/b.jpg\n");
    EXPECT_FALSE(index.load(file));
    EXPECT_EQ(index.itemCount(), 0);
}

// Items kept compactly (a folder shared, a name, a hash once read) are
// written back line for line as they were read, whatever their paths hold.
TEST_F(CollectCore, TheContentFileComesBackLineForLine) {
    const QByteArray hash = QByteArray(64, 'a');
    const QByteArray other = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    // The lines cover an absent and a present hash, a size of 0, a negative time, a file directly
    // under the top folder, and escapes for accented letters, the blank, the percent sign, the tab
    // and the plus.
    const QList<QByteArray> items = {
        "I\tPA0010000\t10\t5\t-\t/a/b.jpg",
        "I\tPA0010001\t0\t7\t" + hash + "\t/a/K%C3%A9p%20%C5%91%25%09x.jpg",
        "I\tTA0010002\t12\t-3\t" + other + "\t/a/b/c.txt",
        "I\tTA0010003\t12\t9\t-\t/a/b/c%2Bd.txt",
        "I\tTA0010004\t1\t1\t" + other + "\t/c.txt",
    };
    const QByteArray files = "F\t10\t5\tabc123\t/a/e%20f.jpg";
    putFile(root + "x.kah", "KALVOR-CONTENT 1\n" + items.join('\n') + '\n' + files + '\n');
    ContentIndex index;
    ASSERT_TRUE(index.load(root + "x.kah"));
    ASSERT_EQ(index.itemCount(), items.size());
    ASSERT_TRUE(index.save(root + "y.kah"));
    QFile f(root + "y.kah");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_EQ(lines.takeFirst(), "KALVOR-CONTENT 1");
    // The file ends with a line end, so the split leaves one empty piece at the end.
    ASSERT_EQ(lines.takeLast(), "");
    QList<QByteArray> wanted = items;
    wanted << files;
    // Both sides are sorted because the content of the lines is what counts here, not their order
    // in the file.
    std::sort(lines.begin(), lines.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(lines, wanted);
    // An item set again takes the new file and drops its old hash.
    index.setItem("TA0010002", "/z/new name.txt", 3, 4);
    index.removeItem("TA0010004");
    ASSERT_TRUE(index.save(root + "y.kah"));
    ContentIndex back;
    ASSERT_TRUE(back.load(root + "y.kah"));
    EXPECT_EQ(back.itemCount(), items.size() - 1);
    EXPECT_FALSE(back.hasItem("TA0010004"));
    QFile g(root + "y.kah");
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_TRUE(g.readAll().contains("I\tTA0010002\t3\t4\t-\t/z/new%20name.txt\n"));
    // Paths are written as URLs write them: whatever they hold.
    const QStringList paths = {"/a b/c", "/ő/ű/Ä€😀", "/x/!#$&'()*+,;=?@[]", "/p/%41%", "/t/\t\r\\", "/-._~/AZaz09"};
    ContentIndex odd;
    for (int i = 0; i < int(paths.size()); ++i) odd.setItem(QString("PA00%1").arg(i), paths[i], i, i);
    ASSERT_TRUE(odd.save(root + "z.kah"));
    QFile h(root + "z.kah");
    ASSERT_TRUE(h.open(QIODevice::ReadOnly));
    const QByteArray written = h.readAll();
    for (int i = 0; i < int(paths.size()); ++i) {
        // arg() replaces each %1 with the same number, which serves as the last digit of the
        // identifier, the size and the time. The slash is exempt from escaping, so path 0 gives
        // the fields PA000, 0, 0, - and /a%20b/c.
        const QByteArray line = QString("I\tPA00%1\t%1\t%1\t-\t").arg(i).toLatin1() + QUrl::toPercentEncoding(paths[i], "/") + '\n';
        EXPECT_TRUE(written.contains(line)) << line.toStdString();
    }
    ContentIndex oddBack;
    ASSERT_TRUE(oddBack.load(root + "z.kah"));
    EXPECT_EQ(oddBack.itemCount(), paths.size());
}

// Regression: names holding "\" (read back as a folder separator) or a TAB
// (which splits the card-list entry) were made items that never resolved.
// A real tree of odd names is walked and collected; each item of the hive is
// then resolved through its label as the player does it, and the refused
// names are listed with their reason, no identifier spent on them.
TEST_F(CollectCore, EveryCollectedItemResolvesAndUnresolvableNamesAreRefused) {
    const QStringList good = {QString::fromUtf8("szóköz és ékezet.txt"), "-kezdo.txt", "#hash$dollar%.txt",
                              "idéző\"jel'.txt", "pont..pont.txt", "a/b/c/mély.txt", QString(200, 'h') + ".txt",
                              ".rejtett.txt", "ALMA.TXT", "alma.txt"};
    const QStringList bad = {"vissza\\per.txt", "mappa\\al/x.txt", "tab\there.txt", "sor\nvege.txt"};
    for (const QString& n : good + bad) putFile(start + n, n.toUtf8());
    TPatternTexts p = patterns(false, true, false, false, false);
    const collect::TWalkResult walked = collect::walkTree(start, p.joined());
    QStringList lines = walked.lines();
    std::sort(lines.begin(), lines.end());
    QStringList all = good + bad;
    std::sort(all.begin(), all.end());
    ASSERT_EQ(lines, all);

    TCollectJob j = job(lines);
    j.patterns = p;
    j.integrate = false;
    j.makeThumbnails = false;
    const TCollectResult r = run(j);
    EXPECT_EQ(r.itemsMade, good.size());
    QStringList refused;
    for (const TCollectProblem& pr : r.problems) {
        EXPECT_EQ(pr.kind, TCollectProblem::cpBadName) << pr.file.toStdString();
        EXPECT_FALSE(pr.reason.isEmpty());
        refused << pr.file.mid(start.size());
    }
    std::sort(refused.begin(), refused.end());
    QStringList wantRefused = bad;
    std::sort(wantRefused.begin(), wantRefused.end());
    EXPECT_EQ(refused, wantRefused);
    // Identifiers only for the items made: the next one follows them.
    EXPECT_EQ(hive->catalogue.newIdentifier('T', "A001", "0000"), ItemId::make('T', "A001", int(good.size())));

    // Every item of the hive, through the resolution the player uses.
    AppContext::Origin o;
    o.programDir = root + "bin";
    o.systemConfigFile = root + "none.ini";
    o.userSettingsFile = root + "settings.ini";
    o.useEnvironment = false;
    AppContext context(o);
    ModalAnswers answers;  // a message box of a failed resolution would be unexpected
    QSet<QString> files;
    int walkedItems = 0;
    // The live entries of the main index: every item the hive holds.
    QStringList ids;
    ASSERT_TRUE(hive->db.ForEachEntry(0, [&](std::string_view key, std::string_view, bool live) {
        if (live) ids << QString::fromLatin1(key.data(), qsizetype(key.size()));
        return true;
    }));
    for (const QString& id : ids) {
        const ItemRecord item = hive->item(id);
        if (item.id == "_RIGHTS") continue;
        ++walkedItems;
        QString file = item.sourceFile;
        EXPECT_EQ(ResolveSource(nullptr, file, item.label, hive->catalogue.labelPaths(item.label), {context}), 0)
            << item.sourceFile.toStdString();
        EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString();
        files << file;
    }
    EXPECT_EQ(walkedItems, good.size());
    EXPECT_EQ(files.size(), good.size());  // each item leads to its own file
    EXPECT_TRUE(answers.unexpected.isEmpty()) << answers.unexpected.join(" / ").toStdString();
}

// Regression: a collection cancelled early kept the whole batch of
// identifiers it had reserved ahead.
TEST_F(CollectCore, ACancelledCollectionGivesBackTheIdentifiersItDidNotUse) {
    QStringList lines;
    for (int i = 0; i < 300; ++i) {
        lines << QString("f%1.txt").arg(i, 3, 10, QChar('0'));
        putFile(start + lines.last(), QByteArray::number(i));
    }
    TCollectJob j = job(lines);
    j.makeThumbnails = false;
    j.integrate = false;
    Collector c(hive->db, hive->catalogue, hive->keywords);
    c.reportEveryMs = 0;
    c.batchLimit = 100;
    c.progress = [](int done, int) { return done < 49; };
    const TCollectResult r = c.run(j);
    EXPECT_TRUE(r.cancelled);
    ASSERT_EQ(r.itemsMade, 49);
    EXPECT_EQ(hive->catalogue.newIdentifier('T', "A001", "0000"), ItemId::make('T', "A001", 49));
}
