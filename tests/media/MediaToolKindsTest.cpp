// kalvor-media describing MP3 files and describing and drawing formula sheets.
#include "FormulaTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace formulatest;

namespace {

// status keeps -1 unless the tool ends normally, so a tool that is missing, hangs or crashes
// matches none of the codes expected below (0, 2 and 3).
struct ToolRun {
    int status = -1;
    QString out, err;
};

// Runs the tool to its end and collects both channels as UTF-8 text. It blocks for up to 60
// seconds and checks nothing itself; the caller judges the status.
ToolRun media(const QStringList& args)
{
    // The tool lands in bin/ beside this test program.
    const QString bin = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QProcess p;
    p.start(QFileInfo(bin).absolutePath() + QStringLiteral("/kalvor-media"), args);
    ToolRun r;
    // waitForFinished is also false when the program could not be started, so that case, a timeout
    // and a crash all return the untouched r, with empty texts.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.status = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString mp3(const char* name)
{
    // The macro is joined to "/" by the compiler, so the build must define it as a string literal.
    return QStringLiteral(KALVOR_MPEG_DATA "/") + QString::fromLatin1(name);
}

QByteArray readAll(const QString& path)
{
    // A file that cannot be opened gives the same empty result as an empty one, so a test that
    // depends on the bytes has to check for that itself.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compares whole lines, so "channels: 1" is not satisfied by "channels: 12". The order is not
// checked, and further lines in the output are accepted.
void expectLines(const ToolRun& r, const QStringList& lines)
{
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList got = r.out.split('\n');
    for (const QString& line : lines)
        EXPECT_TRUE(got.contains(line)) << line.toStdString() << "\n" << r.out.toStdString();
}

// Two items: a blue box from (40, 12) to (100, 62) and a bar inside it.
QByteArray twoItemSheet()
{
    // The bar lies wholly inside the box and so does not widen the bounds: the sheet measures 100
    // - 40 = 60 by 62 - 12 = 50.
    return sheet("Version: 1.1", "%PROP\r\n10_10_F\r\nTimes New Roman\r\nSymbol\r\n"
                                     + itemBlock(16, 40, 12, 100, 62, "", "0_13_F_F_F", "0_0_255")
                                     + itemBlock(8, 50, 30, 90, 40, "", "0_13_F_F_F"));
}

TEST(MediaToolKinds, InfoDescribesMp3Files)
{
    const struct {
        const char* file;
        QStringList lines;
    } cases[] = {
        {"tone_44k_stereo.mp3",
         {"kind: mp3", "mpeg version: 1", "layer: 3", "bit rate: 128 kbit/s", "frequency: 44100 Hz",
          "channel mode: joint stereo", "channels: 2", "tag: none"}},
        {"tone_22k_mono.mp3", {"bit rate: 32 kbit/s", "frequency: 22050 Hz", "channels: 1", "tag: none"}},
        {"tagged_id3v2_id3v1.mp3",
         {"mpeg version: 2", "bit rate: 24 kbit/s", "frequency: 16000 Hz", "id3v2 tag: yes", "tag: TAG",
          "artist: Kovács Éva", "title: Esti dal", "album: Próba", "year: 2001", "track: 7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const ToolRun r = media({"info", mp3(c.file)});
        expectLines(r, c.lines);
        // A file without a version 1 tag has no tag texts to show.
        EXPECT_EQ(r.out.contains("\nartist: "), c.lines.contains("tag: TAG"));
    }
}

TEST(MediaToolKinds, InfoReadsATagAddedToAStream)
{
    QTemporaryDir dir;
    // Title, artist, album, year, comment, genre; texts in Windows-1250, where 0xD5 is Ő.
    const QByteArray tag = "TAG" + QByteArray("Dal").leftJustified(30, '\0') + QByteArray("\xD5rs\xE9gi").leftJustified(30, '\0')
        + QByteArray("Album").leftJustified(30, '\0') + "1999" + QByteArray(30, '\0') + char(12);
    // 3 + 30 + 30 + 30 + 4 + 30 + 1 bytes. An ID3v1 tag is found by its fixed distance from the
    // end of the file, so one byte too many or too few would hide the "TAG" mark.
    ASSERT_EQ(tag.size(), 128);
    const QString path = dir.filePath("tagged.mp3");
    ASSERT_TRUE(writeFile(path, readAll(mp3("tone_44k_stereo.mp3")) + tag));
    expectLines(media({"info", path}),
                {"bit rate: 128 kbit/s", "tag: TAG", "title: Dal", "artist: Őrségi", "year: 1999", "genre: 12"});
}

TEST(MediaToolKinds, InfoAndRenderOfAFormulaSheet)
{
    QTemporaryDir dir;
    const QString frm = dir.filePath("f.frm");
    ASSERT_TRUE(writeFile(frm, twoItemSheet()));
    expectLines(media({"info", frm}),
                {"kind: formula sheet", "version: 1.1", "items: 2", "bounds: 40, 12, 100, 62", "picture size: 60x50"});

    const QString old = dir.filePath("old.frm");
    // The version is written with a comma here and must be reported with a point. The left edge is
    // negative, so the width is 20 - (-5) = 25 and the height 18 - 3 = 15.
    ASSERT_TRUE(writeFile(old, sheet("Version: 1,0", itemBlock(14, -5, 3, 20, 18, "x", "13_F_F_F"))));
    expectLines(media({"info", old}), {"version: 1.0", "items: 1", "bounds: -5, 3, 20, 18", "picture size: 25x15"});

    const QString png = dir.filePath("f.png");
    const ToolRun r = media({"render", frm, png});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    const QImage img(png);
    // The pixel checks below rely on this size: at 60x50 the scale is 1, and picture point (x, y)
    // is sheet point (x + 40, y + 12).
    ASSERT_EQ(img.size(), QSize(60, 50));
    EXPECT_EQ(img.pixel(30, 1), qRgb(0, 0, 255));  // the box, moved to the origin
    EXPECT_EQ(img.pixel(58, 25), qRgb(0, 0, 255));
    // Sheet point (70, 17), between the top edge of the box and the bar: white shows that the box
    // is an outline and not filled.
    EXPECT_EQ(img.pixel(30, 5), qRgb(255, 255, 255));
    // Sheet point (70, 35), halfway between the bar's top at 30 and its bottom at 40.
    EXPECT_TRUE(painted(img, 30, 23));  // the bar

    // A given size is a box the drawing is fitted into.
    ASSERT_EQ(media({"render", frm, dir.filePath("s.png"), "--size", "30x100"}).status, 0);
    // The smaller of 30/60 and 100/50 sets the scale, so 60x50 becomes 30x25 and the shape is
    // kept; the unused height is not padded.
    EXPECT_EQ(QImage(dir.filePath("s.png")).size(), QSize(30, 25));
}

TEST(MediaToolKinds, UnreadableMp3AndFormulaFilesFailWithAMessage)
{
    QTemporaryDir dir;
    const QByteArray stream = readAll(mp3("tone_22k_mono.mp3"));
    ASSERT_FALSE(stream.isEmpty());
    // Writes a file while the table below is being built, so every file exists before the first
    // case runs. The check is an EXPECT because an ASSERT returns without a value, which a lambda
    // returning a path cannot do.
    auto file = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    };
    // Status 2 goes with a source that cannot be read or drawn, 3 with a picture that cannot be
    // written. The render case for one.frm uses the file made by the info case above it.
    const struct {
        QStringList args;
        int status;
        const char* says;
    } cases[] = {
        {{"info", file("cut.mp3", stream.left(3))}, 2, "cannot read the MP3 file: No MPEG audio frame"},
        {{"info", file("text.mp3", QByteArray("no sound here\r\n").repeated(40))}, 2, "cannot read the MP3 file"},
        {{"info", file("zeros.mp3", QByteArray(4096, '\0'))}, 2, "cannot read the MP3 file"},
        {{"render", mp3("tone_22k_mono.mp3"), dir.filePath("m.png")}, 2, "mp3 files cannot be drawn"},
        {{"info", file("one.frm", "just a line\r\n")}, 2, "not a formula sheet"},
        {{"info", file("noitems.frm", sheet("Version: 1.1", "%PROP\r\n1_1_F\r\n"))}, 2, "not a formula sheet"},
        {{"info", file("binary.frm", QByteArray::fromHex("00FF7F80").repeated(300))}, 2, "not a formula sheet"},
        {{"render", dir.filePath("one.frm"), dir.filePath("o.png")}, 2, "cannot draw the formula sheet"},
        {{"render", file("flat.frm", sheet("Version: 1.1", itemBlock(14, 5, 5, 5, 5, "a", "0_13_F_F_F"))),
          dir.filePath("flat.png")},
         2, "nothing to draw"},
        {{"render", file("ok.frm", twoItemSheet()), dir.filePath("no/such/dir/x.png")}, 3, "cannot write"},
    };
    // A sheet longer than a bitmap may be is drawn, scaled down to the caps.
    const ToolRun huge = media({"render", file("huge.frm", sheet("Version: 1.1", itemBlock(16, 0, 0, 100000, 200, "", "0_13_F_F_F"))),
                                dir.filePath("huge.png")});
    EXPECT_EQ(huge.status, 0) << huge.err.toStdString();
    // The width is held to 16384, and 200 * 16384 / 100000 = 32.768 gives a height of 32, with the
    // fraction dropped.
    EXPECT_EQ(QImage(dir.filePath("huge.png")).size(), QSize(16384, 32));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ToolRun r = media(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
        // The message names the file at fault: the source, or the picture that could not be written.
        EXPECT_TRUE(r.err.contains(c.status == 3 ? c.args[2] : c.args[1])) << r.err.toStdString();
        // A failed render must leave no picture behind. Only render cases have a third argument,
        // so the command is checked before args[2] is read.
        if (c.args[0] == "render")
            EXPECT_FALSE(QFileInfo::exists(c.args[2]));
    }
}

}  // namespace
