// The player window as a user meets it: every kind of source shown or played,
// on the offscreen platform, with sound going to a PulseAudio null sink of the
// test's own. The media are the demo hive's, built by kalvor-hive.
#include "AppContext.h"
#include "MPEGTestSupport.h"
#include "ModalAnswers.h"
#include "PictureLoader.h"
#include "PlayerEngines.h"
#include "TFormPlayer.h"
#include "TCommandEvent.h"
#include "TFormProjector.h"
#include "TMPEGAudio.h"
#include "TMPEGPlayer.h"
#include "TMediaPlayer.h"
#include "TSoundPicture.h"
#include "TmTouchPic.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QAction>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <gtest/gtest.h>

#include <memory>

using mpegtest::waitUntil;

namespace {

// QApplication holds on to argc and argv for its whole life, so all of them are static. The first
// call makes the object, later calls return the same one, and it is never deleted.
QApplication& testApp() {
    static int argc = 1;
    static char name[] = "player_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The /proc link leads to the running executable, and cutting the last path part leaves its
// folder: /b/player_test gives /b.
QString binDir() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2); }

// Makes missing folders first and replaces an existing file. The file closes as the function
// returns, so the bytes are there for the next reader. A failed ASSERT leaves only this helper;
// the calling test goes on.
void write(const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Lowest byte first, whatever the host's byte order: 320 (0x140) becomes 40 01 00 00.
QByteArray le32(quint32 v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}
// The first two bytes of the little-endian form are the low half, so 16 gives 10 00.
QByteArray le16(quint16 v) { return le32(v).left(2); }

// A PCM wave header (and `frames` frames of a quiet saw wave).
QByteArray waveFile(int rate, int channels, int bits, int frames) {
    // Bytes for one frame over all channels: 2 channels of 16 bits give 4, and at 22050 Hz that
    // makes 88200 bytes a second in the header.
    const int block = channels * bits / 8;
    QByteArray data;
    for (int i = 0; i < frames * block; ++i) data += char((i * 7) & 0x3F);
    // The RIFF size leaves out its own 8 leading bytes: 36 is "WAVE" (4), the format chunk (8 +
    // 16) and the data chunk's head (8), and the samples are added to it.
    QByteArray b = "RIFF" + le32(36 + data.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(channels) + le32(rate) +
                   le32(rate * block) + le16(block) + le16(bits) + "data" + le32(data.size()) + data;
    return b;
}

// The start of an AVI file: RIFF "AVI ", the header list and its main header
// with the frame size at bytes 64 and 68.
QByteArray aviHeader(qint32 w, qint32 h) {
    QByteArray main(56, 0);
    main.replace(32, 8, le32(quint32(w)) + le32(quint32(h)));
    return "RIFF" + le32(4000) + "AVI " + "LIST" + le32(4 + 8 + 56) + "hdrl" + "avih" + le32(56) + main;
}

// The demo media, built once for the whole program.
QString demoMedia() {
    // Being static, the folder lasts until the program ends, so paths handed to one test stay good
    // in the next.
    static QTemporaryDir dir;
    static bool built = false;
    // The flag is set only after a successful run, so a failed build is tried again on the next
    // call.
    if (!built) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child gets a root of its own inside the temporary folder.
        env.insert("KALVOR_ROOT", dir.path() + "/root/");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(binDir() + "/kalvor-hive", {"demo", dir.path() + "/demo"});
        // A process that does not start, or is not done within 120 seconds, makes the first half
        // false, and the exit code is then not asked.
        built = p.waitForFinished(120000) && p.exitCode() == 0;
        // An EXPECT, because ASSERT cannot be used in a function that returns a value; on failure
        // the path is still returned and the tests that use it fail on their own.
        EXPECT_TRUE(built) << p.readAllStandardError().toStdString();
    }
    return dir.path() + "/demo/media/";
}

class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        testApp();
        s_pulse = new mpegtest::PulseServer;
        QString error;
        s_pulseUp = s_pulse->start(&error);
        if (!s_pulseUp) fprintf(stderr, "no PulseAudio: %s\n", qPrintable(error));
    }
    static void TearDownTestSuite() {
        delete s_pulse;
        s_pulse = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/";
        QDir().mkpath(m_root + "bin");
        m_context = std::make_unique<AppContext>(origin());
    }
    // The test's own installation: program folder, no system file, its settings.
    AppContext::Origin origin() const {
        AppContext::Origin o;
        o.programDir = m_root + "bin";
        o.systemConfigFile = m_root + "none.ini";
        o.userSettingsFile = m_root + "settings.ini";
        o.useEnvironment = false;
        return o;
    }
    void TearDown() override {
        m_player.reset();
        if (m_mpeg) (void)m_mpeg->UnloadDecoder();
        EXPECT_TRUE(m_answers.unexpected.isEmpty()) << m_answers.unexpected.join(" / ").toStdString();
        EXPECT_TRUE(m_answers.allAnswered());
    }
    TFormPlayer& player(bool withDecoder = true) {
        if (withDecoder) {
            m_mpeg = std::make_unique<TMPEGPlayer>();
            m_mpeg->SetPathToDLL(mpegtest::binDir());
            EXPECT_TRUE(m_mpeg->LoadDecoder().ok());
            m_tags = std::make_unique<TMPEGAudio>();
        }
        m_player = std::make_unique<TFormPlayer>(*m_context, m_mpeg.get(), m_tags.get());
        m_player->move(30, 30);
        return *m_player;
    }
    QString panel(int i) { return m_player->Panels[i]->text(); }

    // Members are initialised in the order they are declared, so the application exists before
    // those below it.
    bool m_app = (testApp(), true);
    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<AppContext> m_context;
    // Declared before m_player, because members are destroyed in reverse order and the player must
    // not outlive what it points to.
    std::unique_ptr<TMPEGPlayer> m_mpeg;
    std::unique_ptr<TMPEGAudio> m_tags;
    std::unique_ptr<TFormPlayer> m_player;
    ModalAnswers m_answers;
    static mpegtest::PulseServer* s_pulse;
    static bool s_pulseUp;
};
mpegtest::PulseServer* PlayerTest::s_pulse = nullptr;
bool PlayerTest::s_pulseUp = false;

QMargins frameOf(const QWidget& w) {
    const QRect f = w.frameGeometry(), g = w.geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

// Ignores the key and hands back the default text, so the expected strings are the ones built into
// the code and depend on no language file.
TTextFn builtIn() {
    return [](const QString&, const QString& d) { return d; };
}

}  // namespace

// ---------------------------------------------------------------- rules

TEST(PlayerRules, WindowBoundsForPicturesAndMovies) {
    const QSize screen(1024, 768);
    const QMargins frame(4, 24, 4, 4);
    // The room is the free area less the frame, less 50 each way.
    const QSize room = pictureRoom(screen, frame);
    EXPECT_EQ(room, QSize(1024 - 8 - 50, 768 - 28 - 50));
    // A picture larger than the page is fitted keeping its shape, or kept as it is.
    EXPECT_EQ(shownPictureSize({2000, 1500}, room, true), QSize(833, 625));
    EXPECT_EQ(shownPictureSize({2000, 1500}, room, false), QSize(2000, 1500));
    EXPECT_EQ(shownPictureSize({200, 100}, room, true), QSize(200, 100));
    EXPECT_EQ(shownPictureSize({6000, 40}, room, true), QSize(941, 6));
    // The window is the picture + 25 x 65, as wide as the panels, at most the room.
    EXPECT_EQ(pictureClientSize({200, 100}, 150, room), QSize(225, 165));
    EXPECT_EQ(pictureClientSize({16, 16}, 300, room), QSize(300, 81));
    EXPECT_EQ(pictureClientSize({2000, 1500}, 150, room), room);
    // The frame's top-left stays where it is; the client lies inside the frame.
    const QRect avail(0, 0, 1024, 768);
    EXPECT_EQ(placedClientRect({225, 165}, {100, 80}, frame, avail), QRect(104, 104, 225, 165));
    // Passing the right or bottom edge: moved back inside, not centred.
    EXPECT_EQ(placedClientRect({425, 165}, {800, 700}, frame, avail).topLeft(),
              QPoint(1024 - 433 + 4, 768 - 193 + 24));
    // Off the top-left (a second screen gone): inside again.
    EXPECT_EQ(placedClientRect({225, 165}, {-300, -50}, frame, QRect(0, 30, 1024, 738)).topLeft(), QPoint(4, 54));
    // Movies: 320 x 240 gives a window 345 wide, centred.
    QRect b = movieWindowBounds({320, 240}, 30, screen);
    EXPECT_EQ(b, QRect((1024 - 345) / 2, (768 - 337) / 2, 345, 337));
    // A larger movie is scaled down, proportions kept, so that it fits the
    // screen with its controls: 3000 x 2000 into 949 x 621 gives 932 x 621.
    b = movieWindowBounds({3000, 2000}, 30, screen);
    EXPECT_EQ(b.size(), QSize(932 + 25, 621 + 97));
    // 1080p on a 1280 x 800 screen: 1920 x 1080 into 1205 x 653 gives 1161 x 653.
    b = movieWindowBounds({1920, 1080}, 30, QSize(1280, 800));
    EXPECT_EQ(b, QRect((1280 - 1186) / 2, (800 - 750) / 2, 1186, 750));
    // A small movie: as wide as its controls need, still centred.
    EXPECT_EQ(movieWindowBounds({64, 48}, 30, screen, 420), QRect((1024 - 420) / 2, (768 - 145) / 2, 420, 145));
    EXPECT_EQ(movieWindowBounds({640, 480}, 30, screen, 420).width(), 665);
    EXPECT_EQ(moviePanelRect({320, 240}, 400, 300), QRect(40, 30, 320, 240));
    // In a panel smaller than the movie: scaled to the panel, centred, never cropped.
    EXPECT_EQ(moviePanelRect({1920, 1080}, 1160, 700), QRect(0, (700 - 653) / 2, 1160, 653));
    EXPECT_EQ(moviePanelRect({1080, 1920}, 600, 400), QRect((600 - 225) / 2, 0, 225, 400));
    EXPECT_EQ(fitMovie({0, 0}, 100, 100), QSize(0, 0));
}

TEST(PlayerRules, WaveDescriptionsTextCountsPositionsAndAviSize) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    struct Case {
        int rate, channels, bits;
        QString text;
    } cases[] = {
        {22050, 2, 16, "22050 Hz, 16 bit Stereo"},
        {44100, 1, 8, "44100 Hz, 8 bit Mono"},
        {11025, 1, 16, "11025 Hz, 16 bit Mono"},
        {8000, 2, 8, "8000 Hz, 8 bit Stereo"},
        {0, 1, 8, "8 bit Mono"},  // no rate: no leading comma or blank
    };
    for (const Case& c : cases) {
        const QString f = root + QString("w%1.wav").arg(c.rate);
        write(f, waveFile(c.rate, c.channels, c.bits, 100));
        TmWave w;
        w.SetFileName(f);
        w.LoadHeader();
        EXPECT_EQ(waveDescription(w, builtIn()), c.text);
    }

    struct Text {
        QByteArray bytes;
        int chars, lines;
    } texts[] = {
        {"ab\r\n\r\ncde", 5, 3},
        {"ab\r\n\r\ncde\r\n", 5, 3},
        {"", 0, 0},
        {"egy\nk\xe9t\rh\xe1rom", 11, 3},  // LF and CR alone break lines too; Windows-1250 letters count once
    };
    for (const Text& t : texts) {
        write(root + "t.txt", t.bytes);
        TTextEngine e(builtIn());
        ASSERT_TRUE(e.open(root + "t.txt"));
        EXPECT_EQ(e.characters(), t.chars) << t.bytes.toStdString();
        EXPECT_EQ(e.lines().size(), t.lines) << t.bytes.toStdString();
        EXPECT_EQ(e.linesText(), QString("Sorok: %1").arg(t.lines));
    }
    write(root + "t.txt", "\xc1rv\xedzt\xfbr\xf5");
    TTextEngine e(builtIn());
    ASSERT_TRUE(e.open(root + "t.txt"));
    EXPECT_EQ(e.lines().value(0), QString::fromUtf8("Árvíztűrő"));

    EXPECT_EQ(positionText(65000, builtIn()), QString::fromUtf8("Pozíció:  01:05"));
    EXPECT_EQ(positionText(0, builtIn()), QString::fromUtf8("Pozíció:  00:00"));
    EXPECT_EQ(positionText(6000000, builtIn()), QString::fromUtf8("Pozíció: 100:00"));

    // The AVI main header is used only when it is one, with a sane size.
    const QByteArray avi = aviHeader(320, 240);
    write(root + "m.avi", avi);
    QSize s;
    ASSERT_TRUE(aviFrameSize(root + "m.avi", s));
    EXPECT_EQ(s, QSize(320, 240));
    struct Refused {
        const char* name;
        QByteArray bytes;
    } refused[] = {
        {"short.avi", avi.left(70)},
        {"renamed_mp4.avi", QByteArray("\0\0\0\x20" "ftypisom", 12) + QByteArray(120, 'x')},
        {"not_riff.avi", QByteArray("RIFX") + avi.mid(4)},
        {"wave.avi", avi.left(8) + "WAVE" + avi.mid(12)},
        {"no_avih.avi", avi.left(24) + "strh" + avi.mid(28)},
        {"huge.avi", aviHeader(70000, 40000)},
        {"negative.avi", aviHeader(-320, 240)},
        {"zero.avi", aviHeader(320, 0)},
    };
    for (const Refused& r : refused) {
        write(root + r.name, r.bytes);
        s = QSize(7, 7);
        EXPECT_FALSE(aviFrameSize(root + r.name, s)) << r.name;
        EXPECT_EQ(s, QSize(7, 7)) << r.name;
        EXPECT_EQ(TMovieEngine::headerSize(root + r.name), QSize(320, 200)) << r.name;
    }
}

// ---------------------------------------------------------------- pictures, texts, sheets

TEST_F(PlayerTest, PicturesAreShownAtTheirOwnSizePixelForPixel) {
    const QString media = demoMedia();
    // The same player shows all three pictures, so anything left over from the one before would
    // show up in the checks.
    TFormPlayer& p = player(false);
    // The small GIF after a larger picture: the drag position must not keep the old size's limits.
    for (const char* name : {"kepek/napraforgo.bmp", "kepek/balaton.jpg", "kepek/erdo.gif"}) {
        const QString file = media + name;
        ASSERT_TRUE(p.PlayCard("PA0010000", "Kép", file)) << name;
        EXPECT_TRUE(p.isVisible());
        EXPECT_EQ(p.pcPlayer->currentWidget(), p.tsPicture);
        std::unique_ptr<QImage> ref;
        // The reference is loaded apart from the form, and its size is what the form must take on.
        ASSERT_TRUE(LoadPicture(ref, file));
        EXPECT_EQ(p.IPicture->size(), ref->size()) << name;
        // The same 25 × 65 margin as in the bounds rules; it holds only for pictures small enough
        // not to be cut to the screen.
        EXPECT_EQ(p.size(), ref->size() + QSize(25, 65));
        // A picture with transparency (the GIF) comes as a 32-bit bitmap.
        const QString depth = ref->hasAlphaChannel() ? "32 bit TrueColor" : "24 bit TrueColor";
        EXPECT_EQ(panel(1), QString("%1×%2/%3").arg(ref->width()).arg(ref->height()).arg(depth));
        EXPECT_EQ(panel(0), "Kép");
        EXPECT_EQ(p.windowTitle(), "PA0010000 : " + file);
        // What the control paints is the picture itself.
        const QImage shown = p.grab(QRect(p.IPicture->mapTo(&p, QPoint(0, 0)), p.IPicture->size()))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        // Both images are brought to one format, so a difference in storage or alpha does not
        // count as a wrong pixel.
        const QImage want = ref->convertToFormat(QImage::Format_RGB32);
        // The count goes up only for a pixel that differs, and the place and colours of the first
        // one are kept for the failure text.
        int differ = 0;
        QString first;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                if (shown.pixel(x, y) != want.pixel(x, y) && differ++ == 0)
                    first = QString("%1,%2: %3 vs %4").arg(x).arg(y).arg(shown.pixel(x, y), 0, 16).arg(want.pixel(x, y), 0, 16);
        EXPECT_EQ(differ, 0) << name << " " << first.toStdString();
        // The stored picture is checked apart from the painted one, so a failure tells whether
        // loading or painting went wrong.
        EXPECT_EQ(p.IPicture->Picture().convertToFormat(QImage::Format_RGB32), want) << name;
    }
}

TEST_F(PlayerTest, LargePictureOpensFittedAndFTogglesItsNaturalSize) {
    QImage big(3000, 2400, QImage::Format_RGB32);
    big.fill(Qt::darkCyan);
    QPainter(&big).fillRect(0, 0, 300, 240, Qt::red);
    QPainter(&big).fillRect(2700, 2160, 300, 240, Qt::yellow);
    ASSERT_TRUE(big.save(m_root + "big.bmp"));
    TFormPlayer& p = player(false);
    // Once shown, the window knows its frame; the room is the screen's less it.
    ASSERT_TRUE(p.PlayCard("PA0010001", "Nagy", m_root + "big.bmp"));
    ASSERT_TRUE(p.PlayCard("PA0010001", "Nagy", m_root + "big.bmp"));
    const QSize room = pictureRoom(p.screen()->availableGeometry().size(), frameOf(p));
    const QSize fitted = shownPictureSize({3000, 2400}, room, true);
    ASSERT_LT(fitted.width(), 3000);
    EXPECT_EQ(p.IPicture->size(), fitted);
    EXPECT_EQ(p.size(), fitted + QSize(25, 65));
    EXPECT_EQ(panel(1), "3000×2400/24 bit TrueColor");  // the picture's own size
    // The whole picture shows: both coloured corners.
    QImage shown = p.IPicture->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(2, 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(fitted.width() - 3, fitted.height() - 3)), QColor(Qt::yellow));

    // F (delivered to the focused control, as a user's key) shows it at its natural size.
    p.IPicture->setFocus();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &p, Qt::Key_F);
    EXPECT_FALSE(p.pictureFit());
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(p.IPicture->size(), room - QSize(25, 65));
    EXPECT_EQ(p.IPicture->Picture().size(), QSize(3000, 2400));
    shown = p.IPicture->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(0, 0)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(p.IPicture->width() - 1, p.IPicture->height() - 1)), QColor(Qt::darkCyan));
    // Dragging reaches the far corner at natural size.
    p.IPicture->SetPosX(100000);
    p.IPicture->SetPosY(100000);
    p.IPicture->repaint();
    shown = p.IPicture->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(p.IPicture->width() - 1, p.IPicture->height() - 1)), QColor(Qt::yellow));
    // The context menu item is the same switch; the choice holds for the next picture.
    ASSERT_TRUE(p.pmFit);
    EXPECT_FALSE(p.pmFit->isChecked());
    p.pmFit->trigger();
    EXPECT_TRUE(p.pictureFit());
    EXPECT_EQ(p.IPicture->size(), fitted);
    p.pmFit->trigger();
    ASSERT_TRUE(p.PlayCard("PA0010001", "Nagy", m_root + "big.bmp"));
    EXPECT_EQ(p.IPicture->Picture().size(), QSize(3000, 2400));
    p.SetPictureFit(true);
}

TEST_F(PlayerTest, HugePhotoIsDecodedForTheScreenAndReadAgainForItsNaturalSize) {
    QImage big(9000, 9000, QImage::Format_RGB32);
    big.fill(Qt::darkBlue);
    QPainter(&big).fillRect(0, 0, 4500, 9000, Qt::white);
    ASSERT_TRUE(big.save(m_root + "huge.jpg", "jpg", 80));
    big = QImage();
    TFormPlayer& p = player(false);
    ASSERT_TRUE(p.PlayCard("PA0010001", "Óriás", m_root + "huge.jpg"));
    ASSERT_TRUE(p.PlayCard("PA0010001", "Óriás", m_root + "huge.jpg"));
    EXPECT_EQ(panel(1), "9000×9000/24 bit TrueColor");
    const QSize room = pictureRoom(p.screen()->availableGeometry().size(), frameOf(p));
    EXPECT_EQ(p.IPicture->size(), shownPictureSize({9000, 9000}, room, true));
    // Natural size: as large as a picture is held (81 megapixels are above the cap: a half).
    p.SetPictureFit(false);
    EXPECT_EQ(p.IPicture->Picture().size(), QSize(4500, 4500));
    p.SetPictureFit(true);
}

TEST_F(PlayerTest, WindowStaysWhereTheUserLeftItOverTenPlays) {
    const QString media = demoMedia();
    TFormPlayer& p = player(false);
    ASSERT_TRUE(p.PlayCard("PA0010000", "Kép", media + "kepek/balaton.jpg"));
    p.move(140, 90);
    const QPoint left = p.frameGeometry().topLeft();
    const char* names[] = {"kepek/napraforgo.bmp", "kepek/balaton.jpg", "kepek/erdo.gif"};
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(p.PlayCard("PA0010000", "Kép", media + names[i % 3])) << i;
        EXPECT_EQ(p.frameGeometry().topLeft(), left) << "play " << i;
    }
    // Left near the bottom-right corner, a large picture is moved back onto the screen.
    const QRect avail = p.screen()->availableGeometry();
    p.move(avail.right() - 20, avail.bottom() - 20);
    ASSERT_TRUE(p.PlayCard("PA0010000", "Kép", media + "kepek/balaton.jpg"));
    EXPECT_TRUE(avail.contains(p.frameGeometry())) << p.frameGeometry().x() << "," << p.frameGeometry().y();
}

TEST_F(PlayerTest, StatusPanelsOfASmallPictureDoNotOverlap) {
    QImage tiny(16, 16, QImage::Format_RGB32);
    tiny.fill(Qt::magenta);
    ASSERT_TRUE(tiny.save(m_root + "tiny.png"));
    TFormPlayer& p = player(false);
    ASSERT_TRUE(p.PlayCard("PA0010002", "Egy nagyon hosszú nevű kis kép", m_root + "tiny.png"));
    QCoreApplication::sendPostedEvents();
    p.layout()->activate();
    p.FootBar->layout()->activate();
    const QRect a = p.Panels[0]->geometry(), b = p.Panels[1]->geometry();
    EXPECT_FALSE(a.intersects(b)) << a.right() << " " << b.left();
    EXPECT_LE(b.right(), p.FootBar->width());
    EXPECT_EQ(panel(1), "16×16/24 bit TrueColor");
    // The picture itself stays at its size, in the top-left corner, on the back colour.
    EXPECT_EQ(p.IPicture->Picture().size(), QSize(16, 16));
    EXPECT_EQ(QColor(p.IPicture->grab().toImage().pixel(3, 3)), QColor(Qt::magenta));
}

TEST_F(PlayerTest, MissingAndDamagedSourcesNeverShowSilently) {
    TFormPlayer& p = player(false);
    // A missing file or no identifier: false, hidden, no message.
    EXPECT_FALSE(p.PlayCard("PA0010001", "Nincs", m_root + "nincs.jpg"));
    EXPECT_FALSE(p.PlayCard("", "Üres", demoMedia() + "kepek/napraforgo.bmp"));
    EXPECT_FALSE(p.isVisible());
    EXPECT_TRUE(m_answers.texts.isEmpty());
    // A damaged picture: the error box, hidden, false.
    write(m_root + "rossz.jpg", QByteArray("\xff\xd8\xff\xe0 not a jpeg at all", 22));
    m_answers.press("OK");
    EXPECT_FALSE(p.PlayCard("PA0010001", "Rossz", m_root + "rossz.jpg"));
    EXPECT_FALSE(p.isVisible());
    ASSERT_EQ(m_answers.texts.size(), 1);
    EXPECT_TRUE(m_answers.texts[0].startsWith("Nem támogatott formátum.")) << m_answers.texts[0].toStdString();
    // A damaged formula sheet: the same text.
    write(m_root + "rossz.frm", "nem képlet");
    m_answers.press("OK");
    EXPECT_FALSE(p.PlayCard("FA0010001", "Rossz", m_root + "rossz.frm"));
    ASSERT_EQ(m_answers.texts.size(), 2);
    EXPECT_TRUE(m_answers.texts[1].startsWith("Nem támogatott formátum."));
    // A movie that cannot be opened: the window still shows, with the message.
    write(m_root + "rossz.avi", aviHeader(320, 240));
    m_answers.press("OK");
    EXPECT_TRUE(p.PlayCard("MA0010001", "Film", m_root + "rossz.avi"));
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(p.width(), 345);
    EXPECT_EQ(panel(1), "320×240");
    ASSERT_EQ(m_answers.texts.size(), 3);
    EXPECT_TRUE(m_answers.texts[2].startsWith("MCI hiba vagy a forrásanyag nem található."));
}

TEST_F(PlayerTest, TextsAndFormulaSheets) {
    write(m_root + "t.txt", "ab\r\n\r\ncde");
    TFormPlayer& p = player(false);
    ASSERT_TRUE(p.PlayCard("TA0010001", "Szöveg", m_root + "t.txt"));
    EXPECT_EQ(p.pcPlayer->currentWidget(), p.tsText);
    EXPECT_EQ(panel(1), "Karakterek: 5");
    EXPECT_EQ(panel(2), "Sorok: 3");
    EXPECT_EQ(p.MemoText->toPlainText(), "ab\n\ncde");
    EXPECT_EQ(p.size(), QSize(400, 400));

    ASSERT_TRUE(p.PlayCard("FA0010008", "Pitagorasz", demoMedia() + "pitagorasz.frm"));
    EXPECT_EQ(p.pcPlayer->currentWidget(), p.tsPicture);
    const QImage sheet = p.IPicture->Picture();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(panel(1), QString("%1×%2").arg(sheet.width()).arg(sheet.height()));
    EXPECT_TRUE(panel(2).isEmpty());
    // Every text of the demo sheet lies inside the sheet: the bottom rows,
    // where the fraction's "2" once was cut, are blank.
    for (int y = sheet.height() - 2; y < sheet.height(); ++y)
        for (int x = 0; x < sheet.width(); ++x)
            ASSERT_EQ(sheet.pixel(x, y), qRgb(255, 255, 255)) << x << "," << y;
    EXPECT_TRUE(p.MemoText->toPlainText().isEmpty());  // the text page was emptied
}

TEST_F(PlayerTest, FormulaSheetLargerThanABitmapIsShownAtItsNaturalSize) {
    // 30,000 pixels wide: a box, and a bar near its far right end.
    const QByteArray body = "%PROP\r\n10_10_F\r\nTimes New Roman\r\n"
                            "%Item\r\n16\r\n0_0_30000_300\r\n\r\n0_13_F_F_F\r\n0_0_255\r\n"
                            "%Item\r\n8\r\n29800_140_29900_160\r\n\r\n0_13_F_F_F\r\n0_0_0\r\n";
    write(m_root + "long.frm", "Kalvor kepletlap\r\nVersion:1.1\r\n" + body);
    TFormPlayer& p = player(false);
    ASSERT_TRUE(p.PlayCard("FA0010009", "Hosszú", m_root + "long.frm"));
    EXPECT_EQ(panel(1), "30000×300");
    EXPECT_TRUE(p.IPicture->HasDrawing());
    EXPECT_EQ(p.IPicture->PictureSize(), QSize(30000, 300));
    // Dragged to its far right: the bar shows there, 1:1.
    p.IPicture->SetPosX(100000);
    EXPECT_EQ(p.IPicture->PosX(), 30000 - p.IPicture->width());
    p.IPicture->repaint();
    const QImage shown = p.IPicture->grab().toImage();
    const int barX = 29850 - p.IPicture->PosX();
    ASSERT_GE(barX, 0);
    int dark = 0;
    for (int y = 0; y < shown.height(); ++y)
        dark += qGray(shown.pixel(barX, y)) < 100;
    EXPECT_GT(dark, 0);
    EXPECT_EQ(shown.pixel(barX, 20), qRgb(255, 255, 255));
}

// ---------------------------------------------------------------- sounds and movies

TEST_F(PlayerTest, WavePlaysToTheEndWithItsPictureAndMarker) {
    // Without a sound server the stream checks below cannot hold, so the test is skipped, not
    // failed.
    if (!s_pulseUp) GTEST_SKIP() << "no PulseAudio";
    TFormPlayer& p = player(false);
    const QString wav = demoMedia() + "dallam.wav";
    ASSERT_TRUE(p.PlayCard("SA0010005", "Dallam", wav));
    EXPECT_EQ(panel(1), "22050 Hz, 16 bit Mono");
    EXPECT_EQ(p.size(), QSize(600, 200));
    // The state reads 0 while playing and 2 once the sound has ended or been stopped.
    EXPECT_EQ(p.playState(), 0);
    EXPECT_TRUE(p.PlayerTimer->isActive());
    // The server's own list of streams is asked, so this shows sound going out and not just a
    // player that thinks it plays.
    EXPECT_TRUE(waitUntil([&] { return !s_pulse->sinkInputs().isEmpty(); }, 5000)) << "no stream reached the sink";
    // The sound picture is drawn: green samples on black.
    const QImage canvas = p.ISound->canvas();
    int green = 0;
    // Every third column of the middle row is sampled; a green value above 100 counts as drawn.
    for (int x = 0; x < canvas.width(); x += 3) green += qGreen(canvas.pixel(x, canvas.height() / 2)) > 100;
    EXPECT_GT(green, 10);
    // The marker and the read-out move while it plays, and it stops at the end.
    EXPECT_TRUE(waitUntil([&] { return p.markerPosition() > 0; }, 3000));
    EXPECT_TRUE(panel(2).startsWith(QString::fromUtf8("Pozíció:")));
    EXPECT_TRUE(waitUntil([&] { return p.playState() == 2; }, 10000));
    EXPECT_FALSE(p.PlayerTimer->isActive());
    EXPECT_DOUBLE_EQ(p.markerPosition(), 0);  // back at the start
    // Reaching the end stops the sound but leaves the window open.
    EXPECT_TRUE(p.isVisible());
}

TEST_F(PlayerTest, ClickOnTheSoundPictureSeeksAndShiftStops) {
    if (!s_pulseUp) GTEST_SKIP() << "no PulseAudio";
    write(m_root + "tiz.wav", waveFile(8000, 1, 16, 80000));  // 10 seconds
    TFormPlayer& p = player(false);
    ASSERT_TRUE(p.PlayCard("SA0010001", "Tíz", m_root + "tiz.wav"));
    ASSERT_TRUE(p.engine());
    EXPECT_EQ(p.engine()->length(), 10000);
    QTest::mouseClick(p.ISound, Qt::LeftButton, {}, QPoint(p.ISound->width() / 2, 10));
    EXPECT_NEAR(double(p.engine()->position()), 5000.0, 250.0);
    EXPECT_EQ(p.playState(), 0);
    EXPECT_TRUE(waitUntil([&] { return p.engine() && p.engine()->position() > 5200; }, 3000)) << "plays on from there";
    // Pause and play again.
    QTest::mouseClick(p.btnPause, Qt::LeftButton);
    const qint64 paused = p.engine()->position();
    QTest::qWait(400);
    // Paused, it moves no further than the output's own latency (playing, it would move 400 ms).
    EXPECT_NEAR(double(p.engine()->position()), double(paused), 150.0);
    QTest::mouseClick(p.btnPause, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return p.engine()->position() > paused + 150; }, 3000));
    // Shift alone is no key press meant for the player: it plays on.
    p.activateWindow();
    QTest::keyClick(p.ISound, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(p.playState(), 0);
    // Escape stops and hides.
    QTest::keyClick(p.ISound, Qt::Key_Escape);
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(p.playState(), 2);
    EXPECT_EQ(p.engine(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return s_pulse->sinkInputs().isEmpty(); }, 5000)) << "the stream stays open";
}

TEST_F(PlayerTest, MidiIsSynthesizedIntoTheSameOutput) {
    if (!s_pulseUp) GTEST_SKIP() << "no PulseAudio";
    // Without a sound font there is nothing to make notes from, so the test cannot run.
    if (TMidiSynth::defaultSoundFont().isEmpty()) GTEST_SKIP() << "no General MIDI sound font";
    TFormPlayer& p = player(false);
    ASSERT_TRUE(p.PlayCard("SA0010006", "MIDI", demoMedia() + "dallam.mid"));
    // The format panel stays empty for MIDI, unlike for a wave file.
    EXPECT_TRUE(panel(1).isEmpty());
    EXPECT_EQ(p.playState(), 0);
    ASSERT_TRUE(p.engine());
    EXPECT_GT(p.engine()->length(), 1000);
    EXPECT_TRUE(waitUntil([&] { return !s_pulse->sinkInputs().isEmpty(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return p.engine()->position() > 300; }, 3000));
    // The notes are drawn: green on black.
    const QImage canvas = p.ISound->canvas();
    int lit = 0;
    // The height of a note depends on its pitch, so a whole column is searched, one eighth of the
    // way across.
    for (int y = 0; y < canvas.height(); ++y) lit += qGreen(canvas.pixel(canvas.width() / 8, y)) > 100;
    EXPECT_GT(lit, 0);
    // A click at three quarters seeks there.
    QTest::mouseClick(p.ISound, Qt::LeftButton, {}, QPoint(p.ISound->width() * 3 / 4, 10));
    EXPECT_NEAR(double(p.engine()->position()), p.engine()->length() * 0.75, 200.0);
    EXPECT_TRUE(waitUntil([&] { return p.playState() == 2; }, 15000)) << "plays to its end";
}

TEST_F(PlayerTest, Mp3PlaysThroughTheMpegComponentAndSeeks) {
    if (!s_pulseUp) GTEST_SKIP() << "no PulseAudio";
    const QString mp3 = demoMedia() + "dallam.mp3";
    // The demo can be built without this file, so its absence skips the test.
    if (!QFileInfo::exists(mp3)) GTEST_SKIP() << "lame made no MP3";
    TFormPlayer& p = player(true);
    ASSERT_TRUE(p.PlayCard("SA0010007", "MP3", mp3));
    EXPECT_TRUE(p.mpegFlag());
    EXPECT_TRUE(panel(1).contains("kb/s")) << panel(1).toStdString();
    // 22050 Hz rounded to one decimal.
    EXPECT_TRUE(panel(1).contains("22.1 kHz")) << panel(1).toStdString();
    EXPECT_TRUE(waitUntil([&] { return !s_pulse->sinkInputs().isEmpty(); }, 5000));
    const qint64 len = p.engine()->length();
    ASSERT_GT(len, 1000);
    QTest::mouseClick(p.ISound, Qt::LeftButton, {}, QPoint(p.ISound->width() / 2, 10));
    // Waited for and checked only from below, with 100 ms to spare, because the position may not
    // have reached the click's place at once.
    EXPECT_TRUE(waitUntil([&] { return p.engine()->position() >= len / 2 - 100; }, 2000));
    EXPECT_TRUE(waitUntil([&] { return p.playState() == 2; }, 10000)) << "ends";
}

TEST_F(PlayerTest, Mp3WithoutTheDecoderSaysSo) {
    const QString mp3 = demoMedia() + "dallam.mp3";
    if (!QFileInfo::exists(mp3)) GTEST_SKIP() << "lame made no MP3";
    // With null decoder pointers the form must refuse before any sound is made, so this test needs
    // no sound server.
    TFormPlayer& p = player(false);
    m_answers.press("OK");
    EXPECT_FALSE(p.PlayCard("SA0010007", "MP3", mp3));
    EXPECT_FALSE(p.isVisible());
    ASSERT_EQ(m_answers.texts.size(), 1);
    // The message has to name the library, so the user can tell what is absent.
    EXPECT_TRUE(m_answers.texts[0].contains("libqxmpeg.so")) << m_answers.texts[0].toStdString();
}

TEST_F(PlayerTest, MoviePlaysInItsPanel) {
    if (!s_pulseUp) GTEST_SKIP() << "no PulseAudio";
    TFormPlayer& p = player(false);
    // The frames as the video panel gets them.
    QImage firstFrame;
    QObject::connect(p.Video->videoSink(), &QVideoSink::videoFrameChanged, p.Video, [&](const QVideoFrame& f) {
        if (firstFrame.isNull() && f.isValid()) firstFrame = f.toImage();
    });
    ASSERT_TRUE(p.PlayCard("MA0010009", "Film", demoMedia() + "mozgas.avi"));
    EXPECT_EQ(panel(1), "64×48");
    EXPECT_EQ(p.movieSize(), QSize(64, 48));
    // Narrower than its controls: the window takes their width, the movie centred in it.
    EXPECT_GT(p.width(), 64 + 25);
    EXPECT_GE(p.Player->width(), p.Player->layout()->minimumSize().width());
    EXPECT_NEAR(p.MPanel->geometry().center().x(), p.MPanel->parentWidget()->contentsRect().center().x(), 1);
    EXPECT_TRUE(p.Player->isVisible());
    EXPECT_EQ(p.MPanel->size(), QSize(64, 48));
    EXPECT_TRUE(waitUntil([&] { return p.engine() && p.engine()->position() > 200; }, 5000));
    // The first frame is the light background with the red square at the
    // left edge of the middle band, no stripes across it.
    ASSERT_TRUE(waitUntil([&] { return !firstFrame.isNull(); }, 5000));
    ASSERT_EQ(firstFrame.size(), QSize(64, 48));
    auto near = [](QRgb a, QColor b) {
        return std::abs(qRed(a) - b.red()) < 30 && std::abs(qGreen(a) - b.green()) < 30 &&
               std::abs(qBlue(a) - b.blue()) < 30;
    };
    int off = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool square = x >= 2 && x < 14 && y >= 18 && y < 30;
            const bool background = (x >= 20 || y < 14 || y >= 34);
            if (square && !near(firstFrame.pixel(x, y), QColor(220, 60, 30))) ++off;
            if (background && !near(firstFrame.pixel(x, y), QColor(240, 220, 200))) ++off;
        }
    EXPECT_EQ(off, 0) << "pixels off their colour in the first frame";
    EXPECT_TRUE(waitUntil([&] { return p.playState() == 2; }, 10000)) << "ends";
}

// ---------------------------------------------------------------- keys

TEST_F(PlayerTest, SlideChangeChimesThroughTheSameOutputAndWaitsForItsEnd) {
    if (!s_pulseUp) GTEST_SKIP() << "no PulseAudio";
    const TFormProjector::Chime chime = TFormProjector::systemChime();
    ASSERT_TRUE(chime) << "the chime cannot be opened";
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(m_root + "slide.bmp"));
    // Both slides lead to the same picture; only the steps and their chimes matter here.
    auto resolver = [&](QWidget*, const QString& id) {
        TSlideSource s;
        s.name = id;
        s.path = m_root + "slide.bmp";
        return s;
    };
    int chimes = 0;
    // Wraps the real chime, so calls are counted while the sound is still played.
    auto counted = [&] {
        ++chimes;
        chime();
    };
    TFormProjector projector(*m_context, {"a\tPA0010001", "b\tPA0010002"}, 0, resolver, counted, 0, nullptr);
    projector.setGeometry(0, 0, 320, 240);
    projector.show();
    projector.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&projector));
    QCoreApplication::processEvents();
    // A stream left from before would set the flag below without any chime.
    ASSERT_TRUE(waitUntil([&] { return s_pulse->sinkInputs().isEmpty(); }, 5000)) << "an earlier stream is open";
    // The sink is looked at while the chime plays: the key returns only after it.
    bool heard = false;
    // The timer fires only if events are handled during the key press, so the wait for the chime
    // must keep the event loop going.
    QTimer listen;
    QObject::connect(&listen, &QTimer::timeout, [&] { heard = heard || !s_pulse->sinkInputs().isEmpty(); });
    listen.start(100);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Down)}) {
        heard = false;
        const int before = chimes;
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(&projector, Qt::Key(key));
        // keyClick returns after the key has been handled, so the time includes the whole wait for
        // the chime.
        const qint64 took = clock.elapsed();
        EXPECT_EQ(chimes, before + 1) << "one chime for the key";
        EXPECT_TRUE(heard) << "no stream reached the sink";
        // The limit sits 140 ms under the chime's length, to allow for timing slack.
        EXPECT_GE(took, 800) << "the chime lasts 0.94 s and the slide waits for it";
        EXPECT_FALSE(projector.shownPicture().isNull());
    }
    EXPECT_EQ(projector.lbSerie->currentRow(), 1);
}

TEST_F(PlayerTest, ArrowKeysStepThroughTheCardListAndStopAtItsEnds) {
    QListWidget list;
    list.addItems({"a", "b", "c"});
    QList<int> clicked;
    // The form reaches the card list only through these callbacks, so a bare list widget can stand
    // for the main window.
    TPlayerHost host;
    host.cardList = &list;
    host.cardCount = [&] { return list.count(); };
    host.cardIndex = [&] { return list.currentRow(); };
    // Notes each row asked for. It plays nothing, so the player stays hidden after a step.
    host.selectAndClick = [&](int row) {
        list.setCurrentRow(row);
        clicked << row;
    };
    TFormPlayer& p = player(false);
    p.setHost(host);
    write(m_root + "t.txt", "x");
    // Sets the row on the list directly, which adds nothing to the noted clicks. The key goes to
    // the text box, so the form must act on it even when a child has the focus.
    auto showAndPress = [&](int row, int key) {
        list.setCurrentRow(row);
        ASSERT_TRUE(p.PlayCard("TA0010001", "T", m_root + "t.txt"));
        QTest::keyClick(p.MemoText, Qt::Key(key));
        EXPECT_FALSE(p.isVisible());
    };
    showAndPress(0, Qt::Key_Up);  // first card: only the media closes
    EXPECT_TRUE(clicked.isEmpty());
    showAndPress(2, Qt::Key_Down);  // last card: the same
    EXPECT_TRUE(clicked.isEmpty());
    showAndPress(1, Qt::Key_Up);
    showAndPress(1, Qt::Key_Down);
    showAndPress(1, Qt::Key_Left);
    showAndPress(1, Qt::Key_Right);
    // From row 1, Up and Left go to 0 while Down and Right go to 2; the presses at the ends add
    // nothing.
    EXPECT_EQ(clicked, (QList<int>{0, 2, 0, 2}));
}

// ---------------------------------------------------------------- today's formats

namespace {

// Two seconds of a sweep on the left and a warbling tone on the right, so
// that neither channel repeats itself and a shifted copy cannot match.
bool makeSound(const QString& file, const QStringList& codec, QString* error) {
    return mpegtest::ffmpeg(
        QStringList{"-f", "lavfi", "-i",
                    "aevalsrc=0.5*sin(2*PI*(220+300*t)*t)*(0.6+0.4*sin(2*PI*1.7*t))|"
                    "0.4*sin(2*PI*(660+40*sin(2*PI*3*t))*t):s=44100:d=2"} +
            codec + QStringList{file},
        error);
}

}  // namespace

// Each new format through the player window into the null sink, recorded
// and compared with FFmpeg's own decode of the same file.
TEST_F(PlayerTest, TodaysSoundFormatsPlayAsTheirIndependentDecodeWithTheirDescription) {
    if (!s_pulseUp) GTEST_SKIP() << "no PulseAudio";
    struct Format {
        const char* file;
        QStringList codec;
        const char* codecName;
        const char* rate;
    } formats[] = {
        {"hang.ogg", {"-c:a", "libvorbis"}, "Vorbis", "44100 Hz"},
        {"hang.opus", {"-c:a", "libopus", "-b:a", "128k"}, "Opus", "48000 Hz"},
        {"hang.flac", {"-c:a", "flac"}, "FLAC", "44100 Hz"},
        {"hang.m4a", {"-c:a", "aac", "-b:a", "160k"}, "AAC", "44100 Hz"},
    };
    TFormPlayer& p = player(false);
    for (const Format& f : formats) {
        SCOPED_TRACE(f.file);
        const QString file = m_root + f.file;
        QString error;
        ASSERT_TRUE(makeSound(file, f.codec, &error)) << error.toStdString();
        const mpegtest::Stereo reference = mpegtest::stereoOf(mpegtest::ffmpegDecode(file));
        ASSERT_GT(reference.frames(), 80000u);
        ASSERT_TRUE(s_pulse->startRecording(&error)) << error.toStdString();
        ASSERT_TRUE(p.PlayCard("SA0010001", "Hang", file));
        EXPECT_TRUE(p.isVisible());
        ASSERT_TRUE(p.engine());
        EXPECT_EQ(p.engine()->kind(), TSourceKind::skSound);
        const QString d = panel(1);
        EXPECT_TRUE(d.startsWith(QLatin1String(f.codecName))) << d.toStdString();
        EXPECT_TRUE(d.contains(QLatin1String(f.rate))) << d.toStdString();
        EXPECT_TRUE(d.contains("Stereo")) << d.toStdString();
        EXPECT_TRUE(d.endsWith("0:02")) << d.toStdString();
        EXPECT_NEAR(double(p.engine()->length()), 2000.0, 30.0);
        EXPECT_TRUE(waitUntil([&] { return p.playState() == 2; }, 8000)) << "ends";
        QTest::qWait(300);
        const mpegtest::Stereo played = mpegtest::stereoOf(s_pulse->stopRecording());
        long lag = 0;
        EXPECT_GT(mpegtest::bestCorrelation(played, reference, &lag), 0.99)
            << "lag " << lag << " of " << played.frames() << " frames, reference " << reference.frames();
        EXPECT_NEAR(mpegtest::audibleMs(played), mpegtest::audibleMs(reference), 60.0);
        if (qEnvironmentVariableIsSet("KALVOR_KEEP_RECORDING")) {
            QFile out(QString::fromLocal8Bit(qgetenv("KALVOR_KEEP_RECORDING")) + "/" + f.file + ".raw");
            if (out.open(QIODevice::WriteOnly))
                for (size_t i = 0; i < played.frames(); ++i) {
                    const int16_t fr[2] = {int16_t(played.left[i] * 32768), int16_t(played.right[i] * 32768)};
                    out.write(reinterpret_cast<const char*>(fr), 4);
                }
        }
        p.CloseMedia();
    }
}

TEST_F(PlayerTest, MoviesOfTodaysContainersTakeTheirFrameSizeFromTheContainer) {
    struct Movie {
        const char* file;
        QStringList codec;
        QSize size;
    } movies[] = {
        {"film.mp4", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}, {176, 144}},
        {"film.webm", {"-c:v", "libvpx", "-deadline", "realtime"}, {160, 90}},
        {"film.mkv", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}, {200, 120}},
        {"film.mov", {"-c:v", "mpeg4"}, {128, 96}},
        {"film.mpg", {"-c:v", "mpeg1video"}, {192, 144}},
        // An MP4 under an AVI name: the container, not the name, gives the size.
        {"atnevezett.avi", {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f", "mp4"}, {144, 112}},
    };
    TFormPlayer& p = player(false);
    for (const Movie& m : movies) {
        SCOPED_TRACE(m.file);
        const QString file = m_root + m.file;
        QString error;
        ASSERT_TRUE(mpegtest::ffmpeg(QStringList{"-f", "lavfi", "-i",
                                                 QString("testsrc=size=%1x%2:rate=25:duration=1")
                                                     .arg(m.size.width())
                                                     .arg(m.size.height())} +
                                         m.codec + QStringList{file},
                                     &error))
            << error.toStdString();
        if (s_pulseUp) {
            ASSERT_TRUE(p.PlayCard("MA0010001", "Film", file));
        } else {
            m_answers.press("OK");  // the movie's picture plays; no sound device is said once
            ASSERT_TRUE(p.PlayCard("MA0010001", "Film", file));
        }
        EXPECT_EQ(p.movieSize(), m.size);
        EXPECT_EQ(panel(1), QString("%1×%2").arg(m.size.width()).arg(m.size.height()));
        // The movie's width + 25, or wider where the controls need it (the movie centred).
        const int controls = std::max(p.Player->layout()->minimumSize().width(),
                                      p.findChild<QWidget*>("FootBar")->layout()->minimumSize().width()) + 25;
        EXPECT_EQ(p.width(), std::max(m.size.width() + 25, controls));
        EXPECT_GT(controls, 150);
        EXPECT_EQ(p.MPanel->size(), m.size);
        EXPECT_TRUE(p.lastError().isEmpty()) << p.lastError().toStdString();
        p.CloseMedia();
    }
}

// A 1080p movie on a smaller screen: scaled down whole, the controls inside
// the window under it, nothing beyond the screen.
TEST_F(PlayerTest, LargeMovieFitsTheScreenWithItsControlsVisible) {
    const QString file = m_root + "nagy.mp4";
    QString error;
    ASSERT_TRUE(mpegtest::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=5:duration=1", "-c:v", "libx264",
                                  "-preset", "ultrafast", "-pix_fmt", "yuv420p", file},
                                 &error))
        << error.toStdString();
    TFormPlayer& p = player(false);
    if (!s_pulseUp) m_answers.press("OK");
    ASSERT_TRUE(p.PlayCard("MA0010001", "Nagy", file));
    EXPECT_EQ(p.movieSize(), QSize(1920, 1080));
    const QRect screen = p.screen()->geometry();
    EXPECT_TRUE(screen.contains(p.frameGeometry())) << p.frameGeometry().width() << "x" << p.frameGeometry().height();
    // The movie panel keeps the movie's proportions and stays above the buttons.
    const QSize panelSize = p.MPanel->size();
    EXPECT_LT(panelSize.width(), 1920);
    EXPECT_NEAR(double(panelSize.width()) / panelSize.height(), 1920.0 / 1080.0, 0.02);
    ASSERT_TRUE(p.Player->isVisible());
    const QRect buttons(p.Player->mapTo(&p, QPoint(0, 0)), p.Player->size());
    const QRect movie(p.MPanel->mapTo(&p, QPoint(0, 0)), panelSize);
    EXPECT_TRUE(p.rect().contains(buttons));
    EXPECT_FALSE(movie.intersects(buttons));
    EXPECT_TRUE(p.rect().contains(movie));
}

// ---------------------------------------------------------------- texts by content

TEST(PlayerRules, TextsAreDecodedByTheirContent) {
    const QString word = QString::fromUtf8("Árvíztűrő tükörfúrógép");
    auto utf16 = [&](bool little) {
        QByteArray b = little ? QByteArray("\xff\xfe", 2) : QByteArray("\xfe\xff", 2);
        for (const QChar c : word) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            b += little ? QByteArray(1, lo) + QByteArray(1, hi) : QByteArray(1, hi) + QByteArray(1, lo);
        }
        return b;
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"UTF-8", word.toUtf8(), word},
        {"UTF-8 with BOM", "\xef\xbb\xbf" + word.toUtf8(), word},
        {"UTF-16 LE with BOM", utf16(true), word},
        {"UTF-16 BE with BOM", utf16(false), word},
        {"Windows-1250", QByteArray("\xc1rv\xedzt\xfbr\xf5 t\xfck\xf6rf\xfar\xf3g\xe9p"), word},
        {"ASCII", QByteArray("plain text"), QString("plain text")},
        // Bytes that are not UTF-8 in the middle of UTF-8-looking ones: the code page.
        {"mixed", QByteArray("\xc3\xa1 \xe1"), QString::fromUtf8("Ăˇ á")},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeText(c.bytes), c.text) << c.what;
}

TEST_F(PlayerTest, ALongTextWithoutLineBreaksIsShownWholeInPieces) {
    // Two million characters on one line, words of Hungarian letters in UTF-8.
    QString line;
    for (int i = 0; line.size() < 2000000; ++i) line += QString::fromUtf8("szőlő%1 ").arg(i);
    write(m_root + "hosszu.txt", line.toUtf8());
    TFormPlayer& p = player(false);
    ASSERT_TRUE(p.PlayCard("TA0010001", "Hosszú", m_root + "hosszu.txt"));
    EXPECT_EQ(panel(1), QString("Karakterek: %1").arg(line.size()));
    EXPECT_EQ(panel(2), "Sorok: 1");
    // The memo holds every character, in pieces of at most the display length
    // broken after a blank.
    const QString shown = p.MemoText->toPlainText();
    EXPECT_EQ(QString(shown).remove('\n'), line);
    const QStringList pieces = shown.split('\n');
    EXPECT_GT(pieces.size(), 900);
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i) {
        ASSERT_LE(pieces[i].size(), TTextEngine::kDisplayLine);
        ASSERT_TRUE(pieces[i].endsWith(' ')) << i;
    }
    EXPECT_EQ(p.MemoText->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

// ---------------------------------------------------------------- wave page and levels

namespace {

// A wave header of any format tag and layout over `data`.
QByteArray waveOf(int tag, int rate, int channels, int bits, const QByteArray& data) {
    const int block = channels * ((bits + 7) / 8);
    return "RIFF" + le32(36 + data.size()) + "WAVEfmt " + le32(16) + le16(tag) + le16(channels) + le32(rate) +
           le32(rate * block) + le16(block) + le16(bits) + "data" + le32(data.size()) + data;
}

// `ms` of a 441 Hz sine at `amplitude` (of full scale), 16 bits, the same on
// every channel.
QByteArray sine16(int rate, int channels, int ms, double amplitude) {
    QByteArray d;
    const int frames = rate * ms / 1000;
    for (int i = 0; i < frames; ++i) {
        const auto v = qint16(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 441.0 * i / rate)));
        for (int c = 0; c < channels; ++c) d += le16(quint16(v));
    }
    return d;
}

int greenColumns(const QImage& canvas) {
    int n = 0;
    for (int x = 0; x < canvas.width(); ++x)
        for (int y = 0; y < canvas.height(); ++y)
            if (qGreen(canvas.pixel(x, y)) > 150 && qRed(canvas.pixel(x, y)) < 100) {
                ++n;
                break;
            }
    return n;
}

}  // namespace

TEST_F(PlayerTest, TheWavePageShowsEachFileAsItIsAndNothingOfTheFileBefore) {
    if (!s_pulseUp) GTEST_SKIP() << "no PulseAudio";
    TFormPlayer& p = player(false);
    write(m_root + "elso.wav", waveOf(1, 22050, 2, 16, sine16(22050, 2, 500, 0.5)));
    ASSERT_TRUE(p.PlayCard("SA0010001", "Első", m_root + "elso.wav"));
    EXPECT_EQ(panel(1), "22050 Hz, 16 bit Stereo");
    EXPECT_GT(greenColumns(p.ISound->canvas()), 100);
    p.CloseMedia();

    // A-law (tag 6): refused; the reason stands in the description and the
    // picture, no trace of the file before.
    write(m_root + "alaw.wav", waveOf(6, 8000, 1, 8, QByteArray(4000, char(0x55))));
    ASSERT_TRUE(p.PlayCard("SA0010002", "A-law", m_root + "alaw.wav"));
    EXPECT_EQ(panel(1), QString::fromUtf8("Tömörített hanghullám: a képe nem rajzolható."));
    EXPECT_EQ(greenColumns(p.ISound->canvas()), 0);
    EXPECT_EQ(p.wave().Channels(), 0);
    p.CloseMedia();

    // 24 bits in four channels: described and drawn.
    QByteArray quad;
    for (int i = 0; i < 44100 / 2; ++i)
        for (int c = 0; c < 4; ++c) {
            const qint32 v = qint32(std::lround(0.5 * 8388607 * std::sin(2 * M_PI * 441.0 * i / 44100)));
            quad += le32(quint32(v)).left(3);
        }
    write(m_root + "negy.wav", waveOf(1, 44100, 4, 24, quad));
    ASSERT_TRUE(p.PlayCard("SA0010003", "Négy", m_root + "negy.wav"));
    EXPECT_EQ(panel(1), "44100 Hz, 24 bit 4 csatorna");
    EXPECT_GT(greenColumns(p.ISound->canvas()), 100);
    p.CloseMedia();

    // The header with rate 0 and 8-bit mono data, after a stereo file.
    ASSERT_TRUE(p.PlayCard("SA0010001", "Első", m_root + "elso.wav"));
    p.CloseMedia();
    write(m_root + "nulla.wav", waveOf(1, 0, 1, 8, QByteArray(4000, char(128))));
    m_answers.press("OK");  // a sound of rate 0 cannot be played
    ASSERT_TRUE(p.PlayCard("SA0010004", "Nulla", m_root + "nulla.wav"));
    EXPECT_EQ(panel(1), "8 bit Mono");
    ASSERT_EQ(m_answers.texts.size(), 1);
}

// Mono and stereo waves of the same sine are heard at the same level, the
// level of the samples; a sound of 40 ms is heard whole; MIDI comes out
// near -6 dBFS for a full-velocity chord.
TEST_F(PlayerTest, LevelsOfMonoStereoShortSoundsAndMidi) {
    if (!s_pulseUp) GTEST_SKIP() << "no PulseAudio";
    TFormPlayer& p = player(false);
    auto record = [&](const QString& id, const QString& file, int waitMs) {
        QString error;
        EXPECT_TRUE(s_pulse->startRecording(&error)) << error.toStdString();
        EXPECT_TRUE(p.PlayCard(id, "Szint", file));
        EXPECT_TRUE(waitUntil([&] { return p.playState() == 2; }, waitMs)) << "ends";
        QTest::qWait(300);
        p.CloseMedia();
        return mpegtest::stereoOf(s_pulse->stopRecording());
    };
    write(m_root + "mono.wav", waveOf(1, 44100, 1, 16, sine16(44100, 1, 600, 0.5)));
    write(m_root + "stereo.wav", waveOf(1, 44100, 2, 16, sine16(44100, 2, 600, 0.5)));
    const mpegtest::Stereo mono = record("SA0010001", m_root + "mono.wav", 5000);
    const mpegtest::Stereo stereo = record("SA0010002", m_root + "stereo.wav", 5000);
    const double half = 20 * std::log10(0.5);
    EXPECT_NEAR(mpegtest::peakDb(mono.left), half, 0.3);
    EXPECT_NEAR(mpegtest::peakDb(mono.right), half, 0.3);
    EXPECT_NEAR(mpegtest::peakDb(stereo.left), half, 0.3);
    EXPECT_NEAR(mpegtest::peakDb(mono.left), mpegtest::peakDb(stereo.left), 0.3);

    // 100 ms of silence first: the null sink's monitor misses the first
    // 10 ms or so of every new stream (the sink renders ahead and does not
    // send what it renders again to its monitor), whatever plays.
    write(m_root + "rovid.wav", waveOf(1, 44100, 1, 16, QByteArray(8820, 0) + sine16(44100, 1, 40, 0.5)));
    const mpegtest::Stereo shortOne = record("SA0010003", m_root + "rovid.wav", 3000);
    EXPECT_NEAR(mpegtest::audibleMs(shortOne), 40.0, 5.0);
    EXPECT_NEAR(mpegtest::peakDb(shortOne.left), half, 0.3);

    if (TMidiSynth::defaultSoundFont().isEmpty()) GTEST_SKIP() << "no General MIDI sound font";
    // Piano, a C major chord at velocity 127 held for a second.
    QByteArray track = QByteArray::fromHex("00c000") + QByteArray::fromHex("00903c7f00" "407f00" "437f");
    track += QByteArray::fromHex("8360803c00" "004000" "004300" "00ff2f00");
    const QByteArray midi = QByteArray::fromHex("4d546864000000060000000101e0") + "MTrk" + le32(0).left(0) +
                            QByteArray(1, 0) + QByteArray(1, 0) + char(track.size() >> 8) + char(track.size() & 0xFF) +
                            track;
    write(m_root + "akkord.mid", midi);
    const mpegtest::Stereo chord = record("SA0010004", m_root + "akkord.mid", 6000);
    const double peak = std::max(mpegtest::peakDb(chord.left), mpegtest::peakDb(chord.right));
    EXPECT_GT(peak, -10.0);
    EXPECT_LT(peak, -2.0);
}

// ---------------------------------------------------------------- keys and controls

namespace {

// Records the command messages the player sends its main window.
class CommandLog : public QObject {
public:
    QList<QPair<int, int>> commands;
    bool event(QEvent* e) override {
        if (e->type() == TCommandEvent::eventType()) {
            auto* c = static_cast<TCommandEvent*>(e);
            commands << qMakePair(c->group(), c->command());
            return true;
        }
        return QObject::event(e);
    }
};

}  // namespace

// Which keys close the media, on the page a user has them: modifiers never,
// the text page's own scrolling and copying keys never there, every other
// key does, and then the main window hears that the player closed.
TEST_F(PlayerTest, KeysCloseTheMediaOnlyWhenTheyAreMeantFor) {
    QString longText;
    for (int i = 0; i < 400; ++i) longText += QString("sor %1\r\n").arg(i);
    write(m_root + "hosszu.txt", longText.toLatin1());
    QListWidget list;
    list.addItems({"a", "b"});
    list.setCurrentRow(0);
    CommandLog log;
    TPlayerHost host;
    host.commandTarget = &log;
    host.cardList = &list;
    host.cardCount = [&] { return list.count(); };
    host.cardIndex = [&] { return list.currentRow(); };
    host.selectAndClick = [&](int row) { list.setCurrentRow(row); };
    TFormPlayer& p = player(false);
    p.setHost(host);
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool closes;
    } cases[] = {
        {"Shift", Qt::Key_Shift, Qt::ShiftModifier, false},
        {"Control", Qt::Key_Control, Qt::ControlModifier, false},
        {"Alt (of Alt+Tab)", Qt::Key_Alt, Qt::AltModifier, false},
        {"AltGr", Qt::Key_AltGr, Qt::GroupSwitchModifier, false},
        {"Caps Lock", Qt::Key_CapsLock, Qt::NoModifier, false},
        {"PageDown", Qt::Key_PageDown, Qt::NoModifier, false},
        {"PageUp", Qt::Key_PageUp, Qt::NoModifier, false},
        {"End", Qt::Key_End, Qt::NoModifier, false},
        {"Home", Qt::Key_Home, Qt::NoModifier, false},
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, false},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, false},
        {"a letter", Qt::Key_X, Qt::NoModifier, true},
        {"Space", Qt::Key_Space, Qt::NoModifier, true},
        {"Down", Qt::Key_Down, Qt::NoModifier, true},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"F5", Qt::Key_F5, Qt::NoModifier, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.setCurrentRow(0);
        ASSERT_TRUE(p.PlayCard("TA0010001", "Hosszú", m_root + "hosszu.txt"));
        QCoreApplication::processEvents();
        log.commands.clear();
        p.MemoText->setFocus();
        // Delivered as the window system does, to the focused control (the
        // test library cannot spell keys like AltGr or Caps Lock).
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
        QApplication::sendEvent(p.MemoText, &press);
        QKeyEvent release(QEvent::KeyRelease, c.key, c.mods);
        QApplication::sendEvent(p.MemoText, &release);
        QCoreApplication::processEvents();
        EXPECT_EQ(p.isVisible(), !c.closes);
        const bool told = log.commands.contains(qMakePair(int(cgPlayer), int(ccPlayerClosed)));
        EXPECT_EQ(told, c.closes) << "the source menu item follows the player";
    }
    // PageDown scrolls the text, End goes to its end.
    ASSERT_TRUE(p.PlayCard("TA0010001", "Hosszú", m_root + "hosszu.txt"));
    QTest::keyClick(p.MemoText, Qt::Key_PageDown);
    EXPECT_GT(p.MemoText->verticalScrollBar()->value(), 0);
    QTest::keyClick(p.MemoText, Qt::Key_End, Qt::ControlModifier);
    EXPECT_GE(p.MemoText->verticalScrollBar()->value(), p.MemoText->verticalScrollBar()->maximum() - 2);
    EXPECT_TRUE(p.isVisible());
    // Down on the first of two cards: the next card is selected.
    list.setCurrentRow(0);
    QTest::keyClick(p.MemoText, Qt::Key_Down);
    EXPECT_EQ(list.currentRow(), 1);
}

// The sound page's controls: play, pause, stop, the position slider and
// the volume, which the settings keep for the next start.
TEST_F(PlayerTest, SoundControlsAndTheRememberedVolume) {
    if (!s_pulseUp) GTEST_SKIP() << "no PulseAudio";
    write(m_root + "tiz.wav", waveFile(8000, 1, 16, 80000));  // 10 seconds
    TFormPlayer& p = player(false);
    ASSERT_TRUE(p.PlayCard("SA0010001", "Tíz", m_root + "tiz.wav"));
    ASSERT_TRUE(p.Player->isVisible());
    const QRect bar(p.Player->mapTo(&p, QPoint(0, 0)), p.Player->size());
    EXPECT_TRUE(p.rect().contains(bar));
    EXPECT_FALSE(QRect(p.MPanel->mapTo(&p, QPoint(0, 0)), p.MPanel->size()).intersects(bar));
    for (QWidget* w : std::initializer_list<QWidget*>{p.btnPlay, p.btnPause, p.btnStop, p.tbPosition, p.tbVolume})
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    // The slider follows the play position.
    EXPECT_TRUE(waitUntil([&] { return p.tbPosition->value() > 200; }, 3000));
    EXPECT_EQ(p.tbPosition->maximum(), 10000);
    // Dragged to 7 s, it plays on from there.
    p.tbPosition->setSliderDown(true);
    p.tbPosition->setValue(7000);
    p.tbPosition->setSliderDown(false);
    EXPECT_NEAR(double(p.engine()->position()), 7000.0, 300.0);
    EXPECT_TRUE(waitUntil([&] { return p.engine()->position() > 7300; }, 3000));
    // Pause holds it, Play goes on, Stop returns to the start.
    QTest::mouseClick(p.btnPause, Qt::LeftButton);
    const qint64 held = p.engine()->position();
    QTest::qWait(300);
    EXPECT_NEAR(double(p.engine()->position()), double(held), 150.0);
    QTest::mouseClick(p.btnPlay, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return p.engine()->position() > held + 150; }, 3000));
    QTest::mouseClick(p.btnStop, Qt::LeftButton);
    EXPECT_EQ(p.playState(), 2);
    EXPECT_LT(p.engine()->position(), 100);
    // The volume: set on the player, stored, and taken by a player made later.
    p.tbVolume->setValue(35);
    EXPECT_EQ(p.mediaPlayer().Volume(), 35);
    p.CloseMedia();
    AppContext later(origin());
    later.readUserSettings();
    EXPECT_EQ(later.Volume, 35);
    TFormPlayer again(later, nullptr, nullptr);
    EXPECT_EQ(again.tbVolume->value(), 35);
    EXPECT_EQ(again.mediaPlayer().Volume(), 35);
}
