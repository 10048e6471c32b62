// libqxmpeg's own entry points that the player does not use: modes, layer,
// seeking, stopping and restarting, and the idle priority of its thread.
#include "MPEGTestSupport.h"
#include "qxmpeg.h"

#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QThread>

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

using namespace mpegtest;

namespace {

// init() and deinit() bracket each test, so every body starts with a library that is initialized
// and has nothing open. The helpers below use ASSERT macros, which leave only the helper on
// failure: the calling test goes on, already marked as failed.
class QXMPEGLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application object has to exist before playToFile(), whose wait runs the event loop.
        ensureApplication();
        ASSERT_NE(init(), 0);
    }
    void TearDown() override { deinit(); }

    void openFile(const char* name)
    {
        Open(QFile::encodeName(dataFile(name)).constData(), 0, nullptr, nullptr, nullptr, nullptr,
             nullptr, nullptr, nullptr);
        ASSERT_EQ(LastError(), QXMPEG_ENONE);
    }
    // Plays `start` to `end` into a file and returns once the library has raised the end flag. The
    // flag is a fixture member and not a local because the library keeps its address: if the wait
    // times out, the address still holds until after TearDown().
    void playToFile(const QString& path, int32_t start = 0, int32_t end = 0)
    {
        SetOutputDevice(QXMPEG_DEVICE_PCMFILE, QFile::encodeName(path).constData());
        m_end = 0;
        ASSERT_EQ(Play(start, end, &m_end), 0);
        // The flag changes while this thread is busy in the event loop, hence the atomic load.
        ASSERT_TRUE(waitUntil([&] { return __atomic_load_n(&m_end, __ATOMIC_ACQUIRE) != 0; }, 10000));
    }

    QTemporaryDir m_dir;
    uint8_t m_end = 0;
};

// Scheduling policy of this process's threads (field 41 of their stat line).
bool someThreadHasPolicy(int policy)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The command name in parentheses may itself hold spaces or brackets, so the split starts
        // two characters past the last ')'. The first piece is then field 3, and field 41 lands at
        // index 41 - 3 = 38. An empty or cut-off line yields too few fields and is passed over.
        const QByteArray stat = readAll(tasks.filePath(tid + "/stat"));
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 38 && fields[38].toInt() == policy)
            return true;
    }
    return false;
}

} // namespace

TEST_F(QXMPEGLibrary, CallsOutOfOrderAreModeErrors)
{
    // Nothing is open yet, so every call in the table has to fail. LastError() is read straight
    // after each one, since the next call replaces the code.
    const struct {
        const char* call;
        std::function<void()> run;
    } cases[] = {
        {"Play", [] { uint8_t end = 0; Play(0, 0, &end); }},
        {"Pause", [] { Pause(0); }},
        {"Stop", [] { Stop(); }},
        {"Restart", [] { Restart(); }},
        {"Seek", [] { Seek(0); }},
        {"GetLayer", [] { GetLayer(); }},
        {"GetCurrentPos", [] { GetCurrentPos(); }},
    };
    for (const auto& c : cases) {
        c.run();
        EXPECT_EQ(LastError(), QXMPEG_EMODE) << c.call;
    }
    SetPriority(3);
    EXPECT_EQ(LastError(), QXMPEG_EMODE);
    SetOutputDevice(1, "x.pcm");
    EXPECT_EQ(LastError(), QXMPEG_EOUTPUT);
    Open("", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(LastError(), QXMPEG_ESTREAM);
    Open("x.mp3", 7, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(LastError(), QXMPEG_EMODE);
    EXPECT_EQ(GetPlayerMode(), QXMPEG_MODE_CLOSED);
    EXPECT_EQ(LastError(), QXMPEG_ENONE);  // each call sets its own code
    // TearDown() calls deinit() once more after this one, so a second call has to be harmless.
    deinit();
    // The file is a real one, so the only thing left to refuse is the missing init().
    Open(QFile::encodeName(dataFile("tone_22k_mono.mp3")).constData(), 0, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(LastError(), QXMPEG_EMODE);  // not initialized
}

TEST_F(QXMPEGLibrary, SeekPlaysFromThereAndRestartGoesBack)
{
    openFile("tone_44k_stereo.mp3");
    EXPECT_EQ(GetLayer(), 3);
    EXPECT_EQ(GetPlayerMode(), QXMPEG_MODE_OPENED);
    const Decoded reference = decodeReference(dataFile("tone_44k_stereo.mp3"));
    const qsizetype frame = 2 * reference.channels;

    Seek(250);
    ASSERT_EQ(LastError(), QXMPEG_ENONE);
    EXPECT_EQ(GetCurrentPos(), 250);
    const QString tail = m_dir.filePath("tail.pcm");
    playToFile(tail);
    // Milliseconds become whole frames before they become bytes, which keeps the offset on a frame
    // boundary. At 44100 Hz stereo that is 250 * 44100 / 1000 = 11025 frames of 4 bytes, so the
    // tail starts at byte 44100.
    const qsizetype from = 250 * reference.rate / 1000 * frame;
    EXPECT_TRUE(readAll(tail) == reference.pcm.mid(from));
    // Nothing waits between the end flag and this check, so the mode has to be back at opened by
    // the time the flag can be seen.
    EXPECT_EQ(GetPlayerMode(), QXMPEG_MODE_OPENED);  // ended

    Restart();
    ASSERT_EQ(LastError(), QXMPEG_ENONE);
    EXPECT_EQ(GetCurrentPos(), 0);
    const QString whole = m_dir.filePath("whole.pcm");
    playToFile(whole);
    EXPECT_TRUE(readAll(whole) == reference.pcm);
    Close();
    EXPECT_EQ(GetPlayerMode(), QXMPEG_MODE_CLOSED);
}

TEST_F(QXMPEGLibrary, ModesWhilePlayingToTheSoundServer)
{
    PulseServer server;
    QString error;
    // The server comes first because start() sets PULSE_SERVER, which playback needs in order to
    // reach it.
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    openFile("tone_22k_mono.mp3");
    SetPriority(-15);
    SetOutputDevice(QXMPEG_DEVICE_DEFAULT, "");
    // The library holds the address of this local while it plays, so playback has to be over
    // before the test returns.
    uint8_t end = 0;
    ASSERT_EQ(Play(0, 0, &end), 0);
    EXPECT_EQ(GetPlayerMode(), QXMPEG_MODE_PLAYING);
    EXPECT_TRUE(someThreadHasPolicy(SCHED_IDLE));
    Play(0, 0, &end);
    EXPECT_EQ(LastError(), QXMPEG_EMODE);  // already playing
    Seek(100);
    EXPECT_EQ(LastError(), QXMPEG_EMODE);

    // The argument reads as "run": 0 pauses and 1 resumes.
    Pause(0);
    EXPECT_EQ(GetPlayerMode(), QXMPEG_MODE_PAUSED);
    Pause(1);
    EXPECT_EQ(GetPlayerMode(), QXMPEG_MODE_PLAYING);

    // Gives the position time to move off 0, while staying well short of the end that the checks
    // below rule out.
    QThread::msleep(100);
    Stop();
    EXPECT_EQ(GetPlayerMode(), QXMPEG_MODE_OPENED);
    const int stoppedAt = GetCurrentPos();
    EXPECT_GT(stoppedAt, 0);
    EXPECT_LT(stoppedAt, GetLength());
    EXPECT_EQ(__atomic_load_n(&end, __ATOMIC_ACQUIRE), 0);  // stopped, not ended

    ResetPlayerMode();
    EXPECT_EQ(GetCurrentPos(), 0);
    EXPECT_EQ(GetPlayerMode(), QXMPEG_MODE_OPENED);
    Close();
}

namespace {

// A non-seekable memory source that can only be started over.
struct OneWaySource {
    QByteArray bytes;
    // Index of the next byte to hand out. It stays between 0 and bytes.size(), so the count
    // computed in read() cannot go negative.
    qsizetype pos = 0;
    int restarts = 0;

    // Passes the user pointer on as the context, which is why the other callbacks cast `context`
    // back to the source.
    static void open(void* user, int32_t* nonSeekable, void** context)
    {
        *nonSeekable = 1;
        *context = user;
    }
    static void restart(void*, void* context, int32_t* ok)
    {
        auto* self = static_cast<OneWaySource*>(context);
        self->pos = 0;
        ++self->restarts;
        *ok = 1;
    }
    // Hands out what is left, up to `wanted`. With 10 bytes left and 4096 wanted it gives 10, and
    // after that 0 with ok still 1, so the end of the data is not reported as a failure.
    static void read(void*, void* context, void* buffer, int32_t wanted, int32_t* got, int32_t* ok)
    {
        auto* self = static_cast<OneWaySource*>(context);
        *got = static_cast<int32_t>(std::min<qsizetype>(wanted, self->bytes.size() - self->pos));
        memcpy(buffer, self->bytes.constData() + self->pos, static_cast<size_t>(*got));
        self->pos += *got;
        *ok = 1;
    }
};

} // namespace

TEST_F(QXMPEGLibrary, NonSeekableStreamReplaysThroughItsRestart)
{
    OneWaySource source;
    source.bytes = readAll(dataFile("tone_22k_mono.mp3"));
    Open(nullptr, 1, &OneWaySource::open, nullptr, &OneWaySource::restart, &OneWaySource::read,
         nullptr, nullptr, &source);
    ASSERT_EQ(LastError(), QXMPEG_ENONE);
    const Decoded reference = decodeReference(dataFile("tone_22k_mono.mp3"));

    // The refused seek must not disturb the stream, because the first round below still expects
    // every sample.
    Seek(100);
    EXPECT_EQ(LastError(), QXMPEG_ENOSEEK);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const QString out = m_dir.filePath(QStringLiteral("round%1.pcm").arg(round));
        playToFile(out);
        // The first round uses the stream as opened and must not restart it; the second needs
        // exactly one restart to get back to the first byte.
        EXPECT_EQ(source.restarts, round - 1);
        EXPECT_TRUE(readAll(out) == reference.pcm);
    }
    Close();
}

// The volume scales what is played, within a block; 100 plays it as decoded.
TEST_F(QXMPEGLibrary, VolumeScalesTheDecodedSamples)
{
    openFile("tone_44k_stereo.mp3");
    const Decoded reference = decodeReference(dataFile("tone_44k_stereo.mp3"));
    SetVolume(50);
    EXPECT_EQ(LastError(), QXMPEG_ENONE);
    const QString half = m_dir.filePath("half.pcm");
    playToFile(half);
    SetVolume(100);
    const QByteArray got = readAll(half);
    ASSERT_EQ(got.size(), reference.pcm.size());
    const auto* a = reinterpret_cast<const int16_t*>(got.constData());
    const auto* b = reinterpret_cast<const int16_t*>(reference.pcm.constData());
    int off = 0, loud = 0;
    for (qsizetype i = 0; i < got.size() / 2; ++i) {
        // Halving an odd sample loses a bit: 1001 may become 500, which doubles to 1000 and is off
        // by 1. A limit of 4 leaves room for such rounding but not for a wrong factor on loud
        // samples.
        off += std::abs(a[i] * 2 - b[i]) > 4;
        // Near-silent samples would meet the tolerance at any volume, so the test also demands
        // more than 1000 loud ones.
        loud += std::abs(b[i]) > 1000;
    }
    EXPECT_GT(loud, 1000);
    EXPECT_EQ(off, 0);
    Restart();
    const QString whole = m_dir.filePath("whole.pcm");
    playToFile(whole);
    EXPECT_TRUE(readAll(whole) == reference.pcm);
    // Out of range values are held to 0 and 100.
    SetVolume(250);
    EXPECT_EQ(LastError(), QXMPEG_ENONE);
    Restart();
    // The same path is written again, so equality also needs the output to replace the earlier
    // contents and not add to them.
    playToFile(whole);
    EXPECT_TRUE(readAll(whole) == reference.pcm);
}
