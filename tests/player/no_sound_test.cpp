// The player window on a machine with no sound server and no sound card:
// every kind of sound, and a movie's sound, ends in the one message that
// says what to check, and nothing crashes. Its own program, since the media
// layer decides once per process whether it has audio devices.
#include "AppContext.h"
#include "MPEGTestSupport.h"
#include "ModalAnswers.h"
#include "PlayerEngines.h"
#include "TFormPlayer.h"
#include "TFormProjector.h"
#include "TMPEGAudio.h"
#include "TMPEGPlayer.h"
#include "TMediaPlayer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The folder has to last as long as the process, since the environment set in testApp points into
// it. A fixture's folder would be gone after the first test.
QTemporaryDir& runtime() {
    static QTemporaryDir dir;
    return dir;
}

// The environment is set before the QApplication is made, and so before any sound layer can read
// it. The lambda initialises a static and therefore runs once, however often this is called.
QApplication& testApp() {
    static QApplication* app = [] {
        // No server at the address the sound layers are sent to, and none
        // started for them.
        qputenv("PULSE_SERVER", "unix:" + runtime().path().toUtf8() + "/no-server");
        // The PulseAudio client also looks for a socket under XDG_RUNTIME_DIR and for its settings
        // under HOME. With both in the empty folder it cannot find the server of the account
        // running the test.
        qputenv("XDG_RUNTIME_DIR", runtime().path().toUtf8());
        qputenv("HOME", runtime().path().toUtf8());
        QFile conf(runtime().path() + "/client.conf");
        if (conf.open(QIODevice::WriteOnly)) conf.write("autospawn = no\n");
        conf.close();
        qputenv("PULSE_CLIENTCONFIG", (runtime().path() + "/client.conf").toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "no_sound_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Four bytes, lowest first, as RIFF headers want them: 8000 is 0x1F40 and becomes 40 1F 00 00.
QByteArray le32(quint32 v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

const QString kNoDevice = QString::fromUtf8("Nincs használható hangkimenet, ezért a hang nem szólal meg.");

}  // namespace

// SetUp makes a Hungarian context, as no ini is written, loads the decoder and builds a player on
// them. A test queues the OK for a box it expects, plays something and reads the text from
// m_answers. The TearDown check catches a box that was not expected, so tests without a queued
// answer also prove that none came.
class NoSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        testApp();
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/";
        AppContext::Origin o;
        o.programDir = m_root;
        o.systemConfigFile = m_root + "none.ini";
        o.userSettingsFile = m_root + "settings.ini";
        o.useEnvironment = false;
        m_context = std::make_unique<AppContext>(o);
        m_mpeg = std::make_unique<TMPEGPlayer>();
        // The path is set first because LoadDecoder looks for the library there.
        m_mpeg->SetPathToDLL(mpegtest::binDir());
        ASSERT_TRUE(m_mpeg->LoadDecoder().ok());
        m_tags = std::make_unique<TMPEGAudio>();
        m_player = std::make_unique<TFormPlayer>(*m_context, m_mpeg.get(), m_tags.get());
    }
    void TearDown() override {
        // The player holds plain pointers to the decoder and the tag reader, so it is destroyed
        // before the decoder is unloaded under it.
        m_player.reset();
        (void)m_mpeg->UnloadDecoder();
        EXPECT_TRUE(m_answers.unexpected.isEmpty()) << m_answers.unexpected.join(" / ").toStdString();
    }
    // Members are initialised in the order they are declared. Moved below m_answers, this line
    // would create the application too late for the timer in there.
    bool m_app = (testApp(), true);  // before the answers' timer
    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<TMPEGPlayer> m_mpeg;
    std::unique_ptr<TMPEGAudio> m_tags;
    std::unique_ptr<TFormPlayer> m_player;
    ModalAnswers m_answers;
};

TEST_F(NoSoundTest, EveryKindOfSoundSaysThatNoAudioDeviceIsThere) {
    // The condition all the rest depends on: with a device present no message would be due.
    EXPECT_FALSE(TMediaPlayer::AudioDeviceAvailable());
    // A wave, a MIDI file, an MP3 and an OGG sound.
    QByteArray data;
    // One second of sound at 8000 samples a second. The values climb in steps of 5 and wrap within
    // 128 to 191, for instance 188 at i = 12 and 129 at i = 13.
    for (int i = 0; i < 8000; ++i) data += char(128 + ((i * 5) & 0x3F));
    QFile wav(m_root + "hang.wav");
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
    // data header make 36, and with 8000 samples 8036. The format is PCM, one channel, 8 bits, so
    // the byte rate equals the sample rate.
    wav.write("RIFF" + le32(36 + data.size()) + "WAVEfmt " + le32(16) + QByteArray("\x01\x00\x01\x00", 4) +
              le32(8000) + le32(8000) + QByteArray("\x01\x00\x08\x00", 4) + "data" + le32(data.size()) + data);
    wav.close();
    const QByteArray track = QByteArray::fromHex("00903c6483600080 3c4000ff2f00");
    QFile mid(m_root + "dal.mid");
    ASSERT_TRUE(mid.open(QIODevice::WriteOnly));
    // fromHex skips the spaces. The header announces one track, and the length after MTrk, 0x0e,
    // must stay equal to the 14 bytes in track.
    mid.write(QByteArray::fromHex("4d546864000000060000000100 60") + "MTrk" +
              QByteArray::fromHex("0000000e") + track);
    mid.close();
    QString error;
    ASSERT_TRUE(mpegtest::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libvorbis",
                                  m_root + "hang.ogg"},
                                 &error))
        << error.toStdString();
    const QString mp3 = mpegtest::dataFile("tone_44k_stereo.mp3");

    struct Case {
        const char* id;
        QString file;
    } cases[] = {{"SA0010001", m_root + "hang.wav"},
                 {"SA0010002", m_root + "dal.mid"},
                 {"SA0010003", mp3},
                 {"SA0010004", m_root + "hang.ogg"}};
    TFormPlayer& p = *m_player;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const qsizetype before = m_answers.texts.size();
        m_answers.press("OK");
        p.PlayCard(c.id, "Hang", c.file);
        // An ASSERT, because the next lines read the last text, which on an empty list would be
        // undefined.
        ASSERT_EQ(m_answers.texts.size(), before + 1) << "one message";
        EXPECT_TRUE(m_answers.texts.last().startsWith(kNoDevice)) << m_answers.texts.last().toStdString();
        EXPECT_TRUE(m_answers.texts.last().contains("PulseAudio")) << "says what to check";
        EXPECT_EQ(p.playState(), 2);
        // Closes this sound before the next kind is given to the same player.
        p.CloseMedia();
    }
    EXPECT_TRUE(m_answers.allAnswered());
}

TEST_F(NoSoundTest, AMoviePlaysItsPictureAndSaysWhyItIsSilent) {
    QString error;
    ASSERT_TRUE(mpegtest::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f", "lavfi",
                                  "-i", "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast",
                                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", m_root + "film.mp4"},
                                 &error))
        << error.toStdString();
    m_answers.press("OK");
    // For a movie the missing sound is no failure: PlayCard still returns true and the window is
    // shown, while the box tells why it is silent.
    EXPECT_TRUE(m_player->PlayCard("MA0010001", "Film", m_root + "film.mp4"));
    EXPECT_TRUE(m_player->isVisible());
    EXPECT_EQ(m_player->movieSize(), QSize(160, 120));
    ASSERT_EQ(m_answers.texts.size(), 1);
    EXPECT_TRUE(m_answers.texts[0].startsWith(kNoDevice)) << m_answers.texts[0].toStdString();
    ASSERT_TRUE(m_player->engine());
    // The position has to move past 200, so a first frame that stands still is not enough.
    EXPECT_TRUE(mpegtest::waitUntil([&] { return m_player->engine()->position() > 200; }, 5000)) << "the picture plays";
}

// Regression: a movie smaller than the player's controls crushed them and
// the status panels into a window as narrow as the movie.
TEST_F(NoSoundTest, ATinyMovieLeavesTheControlsAndPanelsWhole) {
    QString error;
    // The clip has no sound track, so no message is due and no answer is queued.
    ASSERT_TRUE(mpegtest::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=48x32:rate=25:duration=1", "-c:v", "libx264",
                                  "-preset", "ultrafast", "-pix_fmt", "yuv420p", m_root + "kicsi.mp4"},
                                 &error))
        << error.toStdString();
    EXPECT_TRUE(m_player->PlayCard("MA0010001", "Mozgo negyzet", m_root + "kicsi.mp4"));
    // Lets the pending layout events run; the widths measured below are settled by them.
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_player->isVisible());
    for (const char* name : {"Player", "FootBar"}) {
        auto* w = m_player->findChild<QWidget*>(name);
        ASSERT_TRUE(w) << name;
        // Compared with the smallest width the widget's own layout asks for, so the check holds
        // whatever font or style is in use.
        EXPECT_GE(w->width(), w->layout()->minimumSize().width()) << name;
        EXPECT_LE(w->geometry().right(), m_player->width()) << name;
    }
    for (const char* panel : {"Panel0", "Panel1"}) {
        auto* label = m_player->findChild<QLabel*>(panel);
        ASSERT_TRUE(label) << panel;
        // The label lies inside other widgets, so its right edge is converted to the window's
        // coordinates before the two are compared.
        EXPECT_LE(label->mapTo(m_player.get(), QPoint(label->width(), 0)).x(), m_player->width()) << panel;
    }
}

// Regression: after a picture was shown and the player closed with Escape,
// a sound played next neither sounded nor said why.
TEST_F(NoSoundTest, ASoundAfterAPictureStillSaysWhy) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(m_root + "kep.bmp"));
    TFormPlayer& p = *m_player;
    ASSERT_TRUE(p.PlayCard("PA0010001", "Kép", m_root + "kep.bmp"));
    // The key goes to the player window itself, and the events are processed so that the closing
    // is complete before the sound is asked for.
    QTest::keyClick(&p, Qt::Key_Escape);
    QCoreApplication::processEvents();
    m_answers.press("OK");
    p.PlayCard("SA0010003", "Hang", mpegtest::dataFile("tone_44k_stereo.mp3"));
    // The picture brought up no box, so the one counted here belongs to the sound.
    ASSERT_EQ(m_answers.texts.size(), 1) << "one message";
    EXPECT_TRUE(m_answers.texts.last().startsWith(kNoDevice)) << m_answers.texts.last().toStdString();
}

// The slide show cannot chime: its black start screen says so, once, in the
// user's language, and the slides then change without a box or a text over
// them.
TEST_F(NoSoundTest, TheSlideShowSaysOnceThatItsChimeIsSilent) {
    // Without an output this is an empty function, and it is the empty function that makes the
    // projector show its notice.
    const TFormProjector::Chime chime = TFormProjector::systemChime();
    EXPECT_FALSE(chime) << "a chime without an audio output";
    QImage green(64, 48, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    ASSERT_TRUE(green.save(m_root + "dia.bmp"));
    // Whatever identifier is asked for, the same green picture comes back, so the pixel tests
    // below know the colour to expect.
    auto resolver = [&](QWidget*, const QString& id) {
        TSlideSource s;
        s.name = id;
        s.path = m_root + "dia.bmp";
        return s;
    };
    // An English installation beside the Hungarian one.
    ASSERT_TRUE(QDir().mkpath(m_root + "eng"));
    QFile ini(m_root + "eng/kalvor.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nLanguageID=ENG\n");
    ini.close();
    ASSERT_TRUE(QFile::copy(mpegtest::binDir() + "/Kalvor2_ENG.lng", m_root + "eng/Kalvor2_ENG.lng"));
    AppContext::Origin o;
    o.programDir = m_root + "eng/";
    o.systemConfigFile = m_root + "eng/kalvor.ini";
    o.userSettingsFile = m_root + "eng/settings.ini";
    o.useEnvironment = false;
    AppContext english(o);
    // Shows that the English table was found; otherwise the text comparison in the loop would fail
    // without telling why.
    ASSERT_FALSE(english.languageFile().isEmpty());

    const struct {
        AppContext* context;
        QString text;
    } languages[] = {
        {m_context.get(), QString::fromUtf8("Nincs használható hangkimenet, ezért a diaváltás hangjelzése nem szólal meg.")},
        {&english, QStringLiteral("No audio output can be used, so the slide-change chime cannot be heard.")},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.text.toStdString());
        TFormProjector projector(*l.context, {"a\tPA0010001", "b\tPA0010002"}, 0, resolver,
                                 TFormProjector::systemChime(), 0, nullptr);
        projector.setGeometry(0, 0, 640, 480);
        projector.show();
        projector.activateWindow();
        // Positions and pixels are read next, and they count once the window has been laid out and
        // exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&projector));
        QCoreApplication::processEvents();
        // On the start screen, above the start prompt, inside the screen.
        QLabel* status = projector.LabelSound;
        ASSERT_TRUE(status->isVisible());
        EXPECT_EQ(status->text(), l.text);
        EXPECT_TRUE(projector.rect().contains(status->geometry()));
        EXPECT_LE(status->geometry().bottom(), projector.LabelDenom->geometry().top());
        // Drawn light on the black screen: its pixels are there.
        const QImage start = projector.grab().toImage();
        // Text that has the right words and place could still be drawn dark on black, so the light
        // pixels inside the label are counted. bottom() and right() are the last row and column
        // within the rectangle, hence the <= in both loops.
        int lit = 0;
        for (int y = status->y(); y <= status->geometry().bottom(); ++y)
            for (int x = status->x(); x <= status->geometry().right(); ++x)
                if (qGray(start.pixel(x, y)) > 128) ++lit;
        EXPECT_GT(lit, 50) << "the status text is not drawn";

        // The show: slides step on silently, nothing over them, no box.
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Down)}) {
            // The key goes to whichever widget has the focus, as a real one would, or to the
            // projector when none has it. Return leaves the start screen and Down moves to the
            // next slide.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &projector, Qt::Key(key));
            QCoreApplication::processEvents();
            EXPECT_FALSE(projector.shownPicture().isNull()) << key;
            EXPECT_FALSE(status->isVisible()) << key;
            const QImage slide = projector.grab().toImage();
            // The hidden label keeps its geometry, so its centre is still the spot where a
            // leftover text would cover the slide.
            EXPECT_EQ(slide.pixelColor(status->geometry().center()), QColor(0, 200, 0)) << "the slide, uncovered";
        }
        EXPECT_EQ(projector.chimes(), 0);
        // The list belongs to the whole test, so this also covers the rounds before.
        EXPECT_TRUE(m_answers.texts.isEmpty()) << m_answers.texts.join(" / ").toStdString();
    }
    // A show given a chime of its own says nothing.
    TFormProjector chiming(*m_context, {"a\tPA0010001"}, 0, resolver, [] {}, 0, nullptr);
    // This window was not shown, so isVisible() would be false in any case. isHidden() tells
    // whether the label itself was hidden.
    EXPECT_TRUE(chiming.LabelSound->isHidden());
}
