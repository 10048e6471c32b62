// The player window on a machine with no sound server and no sound card:
// every kind of sound, and a movie's sound, ends in the one message that
// says what to check, and nothing crashes. Its own program, since the media
// layer decides once per process whether it has audio devices.
#include "AppContext.h"
#include "MPEGTestSupport.h"
#include "ModalAnswers.h"
#include "PlayerEngines.h"
#include "TFormPlayer.h"
#include "TMPEGAudio.h"
#include "TMPEGPlayer.h"
#include "TMediaPlayer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

QTemporaryDir& runtime() {
    static QTemporaryDir dir;
    return dir;
}

QApplication& testApp() {
    static QApplication* app = [] {
        // No server at the address the sound layers are sent to, and none
        // started for them.
        qputenv("PULSE_SERVER", "unix:" + runtime().path().toUtf8() + "/no-server");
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

QByteArray le32(quint32 v) {
    QByteArray b(4, 0);
    for (int i = 0; i < 4; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

const QString kNoDevice = QString::fromUtf8("Nincs használható hangkimenet, ezért a hang nem szólal meg.");

}  // namespace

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
        m_mpeg->SetPathToDLL(mpegtest::binDir());
        ASSERT_TRUE(m_mpeg->LoadDecoder().ok());
        m_tags = std::make_unique<TMPEGAudio>();
        m_player = std::make_unique<TFormPlayer>(*m_context, m_mpeg.get(), m_tags.get());
    }
    void TearDown() override {
        m_player.reset();
        (void)m_mpeg->UnloadDecoder();
        EXPECT_TRUE(m_answers.unexpected.isEmpty()) << m_answers.unexpected.join(" / ").toStdString();
    }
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
    EXPECT_FALSE(TMediaPlayer::AudioDeviceAvailable());
    // A wave, a MIDI file, an MP3 and an OGG sound.
    QByteArray data;
    for (int i = 0; i < 8000; ++i) data += char(128 + ((i * 5) & 0x3F));
    QFile wav(m_root + "hang.wav");
    ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
    wav.write("RIFF" + le32(36 + data.size()) + "WAVEfmt " + le32(16) + QByteArray("\x01\x00\x01\x00", 4) +
              le32(8000) + le32(8000) + QByteArray("\x01\x00\x08\x00", 4) + "data" + le32(data.size()) + data);
    wav.close();
    const QByteArray track = QByteArray::fromHex("00903c6483600080 3c4000ff2f00");
    QFile mid(m_root + "dal.mid");
    ASSERT_TRUE(mid.open(QIODevice::WriteOnly));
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
        ASSERT_EQ(m_answers.texts.size(), before + 1) << "one message";
        EXPECT_TRUE(m_answers.texts.last().startsWith(kNoDevice)) << m_answers.texts.last().toStdString();
        EXPECT_TRUE(m_answers.texts.last().contains("PulseAudio")) << "says what to check";
        EXPECT_EQ(p.playState(), 2);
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
    EXPECT_TRUE(m_player->PlayCard("MA0010001", "Film", m_root + "film.mp4"));
    EXPECT_TRUE(m_player->isVisible());
    EXPECT_EQ(m_player->movieSize(), QSize(160, 120));
    ASSERT_EQ(m_answers.texts.size(), 1);
    EXPECT_TRUE(m_answers.texts[0].startsWith(kNoDevice)) << m_answers.texts[0].toStdString();
    ASSERT_TRUE(m_player->engine());
    EXPECT_TRUE(mpegtest::waitUntil([&] { return m_player->engine()->position() > 200; }, 5000)) << "the picture plays";
}

// Regression: after a picture was shown and the player closed with Escape,
// a sound played next neither sounded nor said why.
TEST_F(NoSoundTest, ASoundAfterAPictureStillSaysWhy) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(m_root + "kep.bmp"));
    TFormPlayer& p = *m_player;
    ASSERT_TRUE(p.PlayCard("PA0010001", "Kép", m_root + "kep.bmp"));
    QTest::keyClick(&p, Qt::Key_Escape);
    QCoreApplication::processEvents();
    m_answers.press("OK");
    p.PlayCard("SA0010003", "Hang", mpegtest::dataFile("tone_44k_stereo.mp3"));
    ASSERT_EQ(m_answers.texts.size(), 1) << "one message";
    EXPECT_TRUE(m_answers.texts.last().startsWith(kNoDevice)) << m_answers.texts.last().toStdString();
}
