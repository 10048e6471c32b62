// The player window as a user meets it: every kind of source shown or played,
// on the offscreen platform, with sound going to a PulseAudio null sink of the
// test's own. The media are the demo hive's, built by kalvor-hive.
#include "AppContext.h"
#include "MPEGTestSupport.h"
#include "ModalAnswers.h"
#include "PictureLoader.h"
#include "PlayerEngines.h"
#include "TFormPlayer.h"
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

QApplication& testApp() {
    static int argc = 1;
    static char name[] = "player_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

QString binDir() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2); }

void write(const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray le32(quint32 v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}
QByteArray le16(quint16 v) { return le32(v).left(2); }

// A PCM wave header (and `frames` frames of a quiet saw wave).
QByteArray waveFile(int rate, int channels, int bits, int frames) {
    const int block = channels * bits / 8;
    QByteArray data;
    for (int i = 0; i < frames * block; ++i) data += char((i * 7) & 0x3F);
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
    static QTemporaryDir dir;
    static bool built = false;
    if (!built) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KALVOR_ROOT", dir.path() + "/root/");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(binDir() + "/kalvor-hive", {"demo", dir.path() + "/demo"});
        built = p.waitForFinished(120000) && p.exitCode() == 0;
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
        AppContext::Origin o;
        o.programDir = m_root + "bin";
        o.systemConfigFile = m_root + "none.ini";
        o.userSettingsFile = m_root + "settings.ini";
        o.useEnvironment = false;
        m_context = std::make_unique<AppContext>(o);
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

    bool m_app = (testApp(), true);
    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<AppContext> m_context;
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
    TFormPlayer& p = player(false);
    // The small GIF after a larger picture: the drag position must not keep the old size's limits.
    for (const char* name : {"kepek/napraforgo.bmp", "kepek/balaton.jpg", "kepek/erdo.gif"}) {
        const QString file = media + name;
        ASSERT_TRUE(p.PlayCard("PA0010000", "Kép", file)) << name;
        EXPECT_TRUE(p.isVisible());
        EXPECT_EQ(p.pcPlayer->currentWidget(), p.tsPicture);
        std::unique_ptr<QImage> ref;
        ASSERT_TRUE(LoadPicture(ref, file));
        EXPECT_EQ(p.IPicture->size(), ref->size()) << name;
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
        const QImage want = ref->convertToFormat(QImage::Format_RGB32);
        int differ = 0;
        QString first;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                if (shown.pixel(x, y) != want.pixel(x, y) && differ++ == 0)
                    first = QString("%1,%2: %3 vs %4").arg(x).arg(y).arg(shown.pixel(x, y), 0, 16).arg(want.pixel(x, y), 0, 16);
        EXPECT_EQ(differ, 0) << name << " " << first.toStdString();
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
    EXPECT_TRUE(p.MemoText->toPlainText().isEmpty());  // the text page was emptied
}

// ---------------------------------------------------------------- sounds and movies

TEST_F(PlayerTest, WavePlaysToTheEndWithItsPictureAndMarker) {
    if (!s_pulseUp) GTEST_SKIP() << "no PulseAudio";
    TFormPlayer& p = player(false);
    const QString wav = demoMedia() + "dallam.wav";
    ASSERT_TRUE(p.PlayCard("SA0010005", "Dallam", wav));
    EXPECT_EQ(panel(1), "22050 Hz, 16 bit Mono");
    EXPECT_EQ(p.size(), QSize(600, 200));
    EXPECT_EQ(p.playState(), 0);
    EXPECT_TRUE(p.PlayerTimer->isActive());
    EXPECT_TRUE(waitUntil([&] { return !s_pulse->sinkInputs().isEmpty(); }, 5000)) << "no stream reached the sink";
    // The sound picture is drawn: green samples on black.
    const QImage canvas = p.ISound->canvas();
    int green = 0;
    for (int x = 0; x < canvas.width(); x += 3) green += qGreen(canvas.pixel(x, canvas.height() / 2)) > 100;
    EXPECT_GT(green, 10);
    // The marker and the read-out move while it plays, and it stops at the end.
    EXPECT_TRUE(waitUntil([&] { return p.markerPosition() > 0; }, 3000));
    EXPECT_TRUE(panel(2).startsWith(QString::fromUtf8("Pozíció:")));
    EXPECT_TRUE(waitUntil([&] { return p.playState() == 2; }, 10000));
    EXPECT_FALSE(p.PlayerTimer->isActive());
    EXPECT_DOUBLE_EQ(p.markerPosition(), 0);  // back at the start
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
    // Shift alone: stops and hides.
    p.activateWindow();
    QTest::keyClick(p.ISound, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(p.playState(), 2);
    EXPECT_EQ(p.engine(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return s_pulse->sinkInputs().isEmpty(); }, 5000)) << "the stream stays open";
}

TEST_F(PlayerTest, MidiIsSynthesizedIntoTheSameOutput) {
    if (!s_pulseUp) GTEST_SKIP() << "no PulseAudio";
    if (TMidiSynth::defaultSoundFont().isEmpty()) GTEST_SKIP() << "no General MIDI sound font";
    TFormPlayer& p = player(false);
    ASSERT_TRUE(p.PlayCard("SA0010006", "MIDI", demoMedia() + "dallam.mid"));
    EXPECT_TRUE(panel(1).isEmpty());
    EXPECT_EQ(p.playState(), 0);
    ASSERT_TRUE(p.engine());
    EXPECT_GT(p.engine()->length(), 1000);
    EXPECT_TRUE(waitUntil([&] { return !s_pulse->sinkInputs().isEmpty(); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return p.engine()->position() > 300; }, 3000));
    // The notes are drawn: green on black.
    const QImage canvas = p.ISound->canvas();
    int lit = 0;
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
    if (!QFileInfo::exists(mp3)) GTEST_SKIP() << "lame made no MP3";
    TFormPlayer& p = player(true);
    ASSERT_TRUE(p.PlayCard("SA0010007", "MP3", mp3));
    EXPECT_TRUE(p.mpegFlag());
    EXPECT_TRUE(panel(1).contains("kb/s")) << panel(1).toStdString();
    EXPECT_TRUE(panel(1).contains("22.1 kHz")) << panel(1).toStdString();
    EXPECT_TRUE(waitUntil([&] { return !s_pulse->sinkInputs().isEmpty(); }, 5000));
    const qint64 len = p.engine()->length();
    ASSERT_GT(len, 1000);
    QTest::mouseClick(p.ISound, Qt::LeftButton, {}, QPoint(p.ISound->width() / 2, 10));
    EXPECT_TRUE(waitUntil([&] { return p.engine()->position() >= len / 2 - 100; }, 2000));
    EXPECT_TRUE(waitUntil([&] { return p.playState() == 2; }, 10000)) << "ends";
}

TEST_F(PlayerTest, Mp3WithoutTheDecoderSaysSo) {
    const QString mp3 = demoMedia() + "dallam.mp3";
    if (!QFileInfo::exists(mp3)) GTEST_SKIP() << "lame made no MP3";
    TFormPlayer& p = player(false);
    m_answers.press("OK");
    EXPECT_FALSE(p.PlayCard("SA0010007", "MP3", mp3));
    EXPECT_FALSE(p.isVisible());
    ASSERT_EQ(m_answers.texts.size(), 1);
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
    EXPECT_EQ(p.width(), 64 + 25);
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
    auto resolver = [&](QWidget*, const QString& id) {
        TSlideSource s;
        s.name = id;
        s.path = m_root + "slide.bmp";
        return s;
    };
    int chimes = 0;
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
    ASSERT_TRUE(waitUntil([&] { return s_pulse->sinkInputs().isEmpty(); }, 5000)) << "an earlier stream is open";
    // The sink is looked at while the chime plays: the key returns only after it.
    bool heard = false;
    QTimer listen;
    QObject::connect(&listen, &QTimer::timeout, [&] { heard = heard || !s_pulse->sinkInputs().isEmpty(); });
    listen.start(100);
    for (int key : {int(Qt::Key_Return), int(Qt::Key_Down)}) {
        heard = false;
        const int before = chimes;
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(&projector, Qt::Key(key));
        const qint64 took = clock.elapsed();
        EXPECT_EQ(chimes, before + 1) << "one chime for the key";
        EXPECT_TRUE(heard) << "no stream reached the sink";
        EXPECT_GE(took, 800) << "the chime lasts 0.94 s and the slide waits for it";
        EXPECT_FALSE(projector.shownPicture().isNull());
    }
    EXPECT_EQ(projector.lbSerie->currentRow(), 1);
}

TEST_F(PlayerTest, ArrowKeysStepThroughTheCardListAndStopAtItsEnds) {
    QListWidget list;
    list.addItems({"a", "b", "c"});
    QList<int> clicked;
    TPlayerHost host;
    host.cardList = &list;
    host.cardCount = [&] { return list.count(); };
    host.cardIndex = [&] { return list.currentRow(); };
    host.selectAndClick = [&](int row) {
        list.setCurrentRow(row);
        clicked << row;
    };
    TFormPlayer& p = player(false);
    p.setHost(host);
    write(m_root + "t.txt", "x");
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
    EXPECT_EQ(clicked, (QList<int>{0, 2, 0, 2}));
}
