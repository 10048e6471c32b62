// The MPEG player end to end through libqxmpeg.so: into a PCM file compared
// with libmpg123's own decoding, from stream events, and to a PulseAudio
// null sink in real time.
#include "MPEGTestSupport.h"
#include "TMPEGPlayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace mpegtest;

namespace {

// Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. After a
// failed load the caller therefore still gets a player, one without a decoder. The error text is
// evaluated only when the check fails.
std::unique_ptr<TMPEGPlayer> loadedPlayer()
{
    ensureApplication();
    auto player = std::make_unique<TMPEGPlayer>();
    player->SetPathToDLL(binDir());
    const auto r = player->LoadDecoder();
    EXPECT_TRUE(r) << r.error().Message().toStdString();
    return player;
}

// Asks first, since unloading without a decoder is itself an error. That lets it run after a
// failed load too.
void unload(TMPEGPlayer& player)
{
    if (player.DecoderLoaded())
        EXPECT_TRUE(player.UnloadDecoder());
}

// The name has to come first: choosing the PCM file device while no file name is set leaves the
// device unchanged.
void toPcmFile(TMPEGPlayer& player, const QString& path)
{
    player.SetOutFilename(path);
    player.SetOutputDevice(TOutputDevice::pcmfile);
}

// Nice values of this process's threads.
std::vector<int> threadNiceValues()
{
    std::vector<int> values;
    // Linux keeps one folder per thread here, named by its thread id.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = readAll(tasks.filePath(tid + "/stat"));
        // The second field is the thread's name in parentheses, which may itself contain spaces
        // and parentheses, so the split has to start after the last one. A text without any, such
        // as an empty one, is skipped.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        // Skipping the parenthesis and the space puts field 3 of the line at index 0, so field 19
        // is at index 19 - 3 = 16.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 16)
            values.push_back(fields[16].toInt());  // field 19 of the line
    }
    return values;
}

// Looks at the whole process, so it shows that some thread has the value, not which one. A test
// should ask for a value other threads are not expected to have.
bool someThreadHasNice(int nice)
{
    for (int v : threadNiceValues())
        if (v == nice)
            return true;
    return false;
}

struct PcmCase {
    const char* name;
    // A path in UTF-8, not the contents. When empty, referenceFile is both played and decoded for
    // comparison.
    QByteArray file;         // what is played
    QString referenceFile;   // what libmpg123 decodes for comparison
    // In bit/s, so 32000 here is the 32 that TMPEGAudio reports.
    int bitRate;
    // When set, the reported length is checked only as a lower bound, because it may include
    // frames that give no sound.
    bool damaged = false;    // its length counts frames that do not all decode
};

} // namespace

TEST(MPEGPlayback, PcmFileEqualsTheDecodersOwnOutput)
{
    QTemporaryDir dir;
    const QString tagged = dir.filePath("tagged.mp3");
    ASSERT_TRUE(writeFile(tagged, readAll(dataFile("tone_22k_mono.mp3"))
                                      + id3v1Tag("Cim", "Eloado", "", "", "", 0, 0)));
    const QString cut = dir.filePath("cut.mp3");
    const QByteArray stereo = readAll(dataFile("tone_44k_stereo.mp3"));
    ASSERT_TRUE(writeFile(cut, stereo.left(stereo.size() / 2 + 77)));
    const PcmCase cases[] = {
        {"mono 22 kHz", {}, dataFile("tone_22k_mono.mp3"), 32000},
        {"stereo 44 kHz", {}, dataFile("tone_44k_stereo.mp3"), 128000},
        {"id3v2 and id3v1 tags", {}, dataFile("tagged_id3v2_id3v1.mp3"), 24000},
        // The appended tag must not come out as sound.
        {"appended id3v1 tag", tagged.toUtf8(), dataFile("tone_22k_mono.mp3"), 32000},
        // Ends inside a frame: what decodes is played, then the end comes.
        {"cut in the middle", {}, cut, 128000, true},
    };
    // One player serves all rows, so each round also checks that Close left it fit for the next
    // stream.
    auto player = loadedPlayer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = c.file.isEmpty() ? c.referenceFile : QString::fromUtf8(c.file);
        const Decoded reference = decodeReference(c.referenceFile);
        ASSERT_FALSE(reference.pcm.isEmpty());
        // Every row writes to the same name. The size check at the end would fail if a play added
        // to the old file instead of replacing it.
        const QString out = dir.filePath("out.pcm");
        toPcmFile(*player, out);

        ASSERT_TRUE(player->SetStreamName(source));
        ASSERT_TRUE(player->Open());
        // The counter is 1 once a stream is open, 2 after the first play, and back to 0 after
        // Close.
        EXPECT_EQ(player->PlayedXTimes(), 1);
        EXPECT_EQ(player->GetFrequency().value(), reference.rate);
        EXPECT_EQ(player->GetBitrate().value(), c.bitRate);
        // Samples are 16 bits wide, so one moment of sound takes 2 bytes per channel. For example,
        // 88200 bytes of 44.1 kHz stereo are 22050 samples, or 500 ms.
        const qint64 samples = reference.pcm.size() / (2 * reference.channels);
        const qint64 decodedMs = samples * 1000 / reference.rate;
        if (c.damaged)
            EXPECT_GE(player->GetLength().value(), decodedMs);
        else
            EXPECT_NEAR(player->GetLength().value(), decodedMs, 1);

        ASSERT_TRUE(player->Play());
        EXPECT_TRUE(player->Playing());
        EXPECT_EQ(player->PlayedXTimes(), 2);
        ASSERT_TRUE(waitUntil([&] { return player->EndReached(); }, 10000));
        // The position after the end is that of the sound really decoded, also for the cut file
        // whose reported length may be greater.
        EXPECT_NEAR(player->GetCurrentPos().value(), decodedMs, 1);
        ASSERT_TRUE(player->Close());
        EXPECT_EQ(player->PlayedXTimes(), 0);
        EXPECT_FALSE(player->Opened());

        const QByteArray written = readAll(out);
        // Sizes are compared first so a failure shows by how much they differ. The contents go
        // through == inside EXPECT_TRUE, which keeps a mismatch from printing the whole PCM data.
        EXPECT_EQ(written.size(), reference.pcm.size());
        EXPECT_TRUE(written == reference.pcm);
    }
    unload(*player);
}

TEST(MPEGPlayback, RangeFromStartToEnd)
{
    QTemporaryDir dir;
    const QString source = dataFile("tone_44k_stereo.mp3");
    const Decoded reference = decodeReference(source);
    auto player = loadedPlayer();
    toPcmFile(*player, dir.filePath("range.pcm"));
    ASSERT_TRUE(player->SetStreamName(source));
    // Start and end are in milliseconds and are set before Open here.
    player->SetStartPos(100);
    player->SetEndPos(300);
    ASSERT_TRUE(player->Open());
    ASSERT_TRUE(player->Play());
    ASSERT_TRUE(waitUntil([&] { return player->EndReached(); }, 10000));
    // The position counts from the start of the stream, not of the range, so it ends at 300 and
    // not at 200.
    EXPECT_EQ(player->GetCurrentPos().value(), 300);
    ASSERT_TRUE(player->Close());

    const int frame = 2 * reference.channels;
    // Dividing before multiplying by the frame size keeps the offset on a whole sample. At 44.1
    // kHz stereo, 100 ms is 4410 samples or 17640 bytes and 300 ms is 52920, so 35280 bytes are
    // expected.
    const qsizetype from = 100 * reference.rate / 1000 * frame;
    const qsizetype to = 300 * reference.rate / 1000 * frame;
    const QByteArray written = readAll(dir.filePath("range.pcm"));
    ASSERT_EQ(written.size(), to - from);
    EXPECT_TRUE(written == reference.pcm.mid(from, to - from));
    unload(*player);
}

TEST(MPEGPlayback, PlayOpensAClosedStreamAndAutoPlayStartsAtOpen)
{
    QTemporaryDir dir;
    const QString source = dataFile("tone_22k_mono.mp3");
    const QByteArray reference = decodeReference(source).pcm;
    auto player = loadedPlayer();
    toPcmFile(*player, dir.filePath("a.pcm"));
    ASSERT_TRUE(player->SetStreamName(source));
    ASSERT_TRUE(player->Play());  // opens first
    EXPECT_TRUE(player->Opened());
    // The implied open sets the counter to 1 and the play adds one, the same as when Open is
    // called separately.
    EXPECT_EQ(player->PlayedXTimes(), 2);
    ASSERT_TRUE(waitUntil([&] { return player->EndReached(); }, 10000));
    ASSERT_TRUE(player->Close());
    EXPECT_TRUE(readAll(dir.filePath("a.pcm")) == reference);

    // A second file name, so the comparison below cannot pass on what the first play wrote.
    toPcmFile(*player, dir.filePath("b.pcm"));
    player->SetAutoPlay(true);
    ASSERT_TRUE(player->Open());
    EXPECT_TRUE(player->Playing());
    EXPECT_EQ(player->PlayedXTimes(), 2);
    ASSERT_TRUE(player->Play());  // already playing: nothing more
    EXPECT_EQ(player->PlayedXTimes(), 2);
    ASSERT_TRUE(waitUntil([&] { return player->EndReached(); }, 10000));
    ASSERT_TRUE(player->Close());
    EXPECT_TRUE(readAll(dir.filePath("b.pcm")) == reference);
    unload(*player);
}

namespace {

// A memory source for the stream events.
struct MemorySource {
    QByteArray bytes;
    qsizetype pos = 0;
    bool nonSeekable = false;
    qsizetype failAt = -1;  // a read reaching past this fails
    int opens = 0;
    int closes = 0;
    void* closedContext = nullptr;

    // The handlers keep this object's address, so it must neither move nor go away while the
    // stream is open. nonSeekable has to be set before this call, since it decides whether a seek
    // handler is installed.
    void attach(TMPEGPlayer& player)
    {
        player.SetFromStream(true);
        player.OnOpenStream = [this](bool& ns, void*& context) {
            ++opens;
            // Rewinding at each open lets the same source be opened again after a close.
            pos = 0;
            ns = nonSeekable;
            // The player hands this pointer back to the other events. The read and seek handlers
            // capture nothing and depend on it entirely, so a wrong context would show at once.
            context = this;
        };
        player.OnCloseStream = [this](void* context) {
            ++closes;
            closedContext = context;
        };
        player.OnReadStream = [](void* context, void* buffer, int wanted, int& got, bool& res) {
            auto* self = static_cast<MemorySource*>(context);
            // Fails the whole request before copying anything. With failAt at 4000 and the
            // position at 3500, a read of 1024 bytes fails although 500 bytes remain before the
            // limit.
            if (self->failAt >= 0 && self->pos + wanted > self->failAt) {
                res = false;
                return;
            }
            // Clipped to what is left, so at the end of the data the read succeeds with 0 bytes.
            // That is how the end differs from an error, which sets res to false.
            got = static_cast<int>(std::min<qsizetype>(wanted, self->bytes.size() - self->pos));
            memcpy(buffer, self->bytes.constData() + self->pos, static_cast<size_t>(got));
            self->pos += got;
            res = true;
        };
        player.OnGetStreamSize = [this](void*, int& res) { res = static_cast<int>(bytes.size()); };
        if (!nonSeekable) {
            player.OnSeekStream = [](void* context, int distance, int method, int& res) {
                auto* self = static_cast<MemorySource*>(context);
                // Method 0 counts from the start, 1 from the current position and any other value
                // from the end. With 1000 bytes, a distance of -128 from the end gives 872.
                const qsizetype base = method == 0 ? 0 : method == 1 ? self->pos : self->bytes.size();
                const qsizetype target = base + distance;
                // A target equal to the size is allowed: it is the end position, from which a read
                // returns 0 bytes.
                if (target < 0 || target > self->bytes.size())
                    return;  // res stays -1
                self->pos = target;
                res = static_cast<int>(target);
            };
        }
    }
};

} // namespace

TEST(MPEGPlayback, StreamEventsFeedTheDecoder)
{
    QTemporaryDir dir;
    const QString file = dataFile("tone_44k_stereo.mp3");
    const Decoded reference = decodeReference(file);
    // Both kinds must give identical sound from the start, since plain playing needs no seek.
    for (const bool nonSeekable : {false, true}) {
        SCOPED_TRACE(nonSeekable ? "non-seekable" : "seekable");
        auto player = loadedPlayer();
        // A new source for each round, so the open and close counts checked below start at zero.
        MemorySource source;
        source.bytes = readAll(file);
        source.nonSeekable = nonSeekable;
        source.attach(*player);
        toPcmFile(*player, dir.filePath("stream.pcm"));

        ASSERT_TRUE(player->Open());
        EXPECT_EQ(source.opens, 1);
        EXPECT_EQ(player->GetFrequency().value(), 44100);
        ASSERT_TRUE(player->Play());
        ASSERT_TRUE(waitUntil([&] { return player->EndReached(); }, 10000));
        ASSERT_TRUE(player->Close());
        EXPECT_EQ(source.closes, 1);
        EXPECT_EQ(source.closedContext, &source);
        EXPECT_TRUE(readAll(dir.filePath("stream.pcm")) == reference.pcm);

        // Starting inside the stream needs a seekable one.
        ASSERT_TRUE(player->Open());
        // Set after Open and still effective, because the start position is used when playing
        // begins.
        player->SetStartPos(100);
        const auto r = player->Play();
        if (nonSeekable) {
            ASSERT_FALSE(r);
            // Code 4 is the one described as a non-seekable input stream elsewhere in these tests.
            // The refusal comes from Play; opening the stream succeeded.
            EXPECT_EQ(r.error().Message(), "MP3DLL Play - DLLPlay E->4");
        } else {
            EXPECT_TRUE(r);
        }
        // A refused Play leaves the stream open, so it still has to be closed here.
        ASSERT_TRUE(player->Close());
        unload(*player);
    }
}

TEST(MPEGPlayback, StreamReadErrorEndsPlaybackAndIsReported)
{
    QTemporaryDir dir;
    auto player = loadedPlayer();
    MemorySource source;
    source.bytes = readAll(dataFile("tone_44k_stereo.mp3"));
    source.attach(*player);
    toPcmFile(*player, dir.filePath("cut.pcm"));
    ASSERT_TRUE(player->Open());
    // Set only after Open, so that the reads made while opening succeed and the failure falls into
    // playback.
    source.failAt = source.bytes.size() / 2;
    ASSERT_TRUE(player->Play());
    // EndReached also turns true when playback stops on an error, so it does not tell success from
    // failure. The position query below is what reports the error.
    ASSERT_TRUE(waitUntil([&] { return player->EndReached(); }, 10000));
    const auto pos = player->GetCurrentPos();
    ASSERT_FALSE(pos);
    EXPECT_EQ(pos.error().Message(), "Input stream error->3");
    EXPECT_TRUE(player->Close());
    unload(*player);
}

TEST(MPEGPlayback, UnassignedStreamEventsRefuseTheStream)
{
    auto player = loadedPlayer();
    player->SetFromStream(true);
    const auto r = player->Open();
    ASSERT_FALSE(r);
    // The same code 3 as for a missing file: without handlers the stream cannot be opened.
    EXPECT_EQ(r.error().Message(), "MP3DLL DLLOpen->3");
    unload(*player);
}

// Each test gets its own sound server and a player that has the short mono tone as its stream, not
// yet opened.
class MPEGPulsePlayback : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // A fatal failure here skips the test body but still runs TearDown, at a point where
        // m_player may be null.
        ASSERT_TRUE(m_server.start(&error)) << error.toStdString();
        m_player = loadedPlayer();
        ASSERT_TRUE(m_player->DecoderLoaded());
        ASSERT_TRUE(m_player->SetStreamName(dataFile("tone_22k_mono.mp3")));
    }
    void TearDown() override
    {
        // Null when SetUp stopped early or when the test destroyed the player itself.
        if (m_player)
            unload(*m_player);
    }

    // Declared before the player so it is destroyed after it, which keeps the server running while
    // a player still holds a sound stream.
    PulseServer m_server;
    std::unique_ptr<TMPEGPlayer> m_player;
};

TEST_F(MPEGPulsePlayback, PlaysInRealTimeToItsEnd)
{
    // Given before Open, when no playback thread exists yet. The value is kept and applied when
    // playing starts.
    ASSERT_TRUE(m_player->SetPriority(TPlayPriority::Lowest));
    ASSERT_TRUE(m_player->Open());
    const int length = m_player->GetLength().value();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(m_player->Play());
    // The sound stream appears at the server some time after Play returns, so it has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return m_server.sinkInputs().size() == 1; }, 3000));
    // The playback thread runs at the lowest priority's nice value, and a
    // change while it plays reaches it at once.
    EXPECT_TRUE(someThreadHasNice(10));
    ASSERT_TRUE(m_player->SetPriority(TPlayPriority::BelowNormal));
    EXPECT_TRUE(someThreadHasNice(5));

    ASSERT_TRUE(waitUntil([&] { return m_player->EndReached(); }, 10000));
    // Playing must take about as long as the sound lasts. A player that does not wait for the
    // device would finish far sooner; the 100 ms allow for inexact timing at either end.
    EXPECT_GE(clock.elapsed(), length - 100);
    EXPECT_NEAR(m_player->GetCurrentPos().value(), length, 1);
    ASSERT_TRUE(m_player->Close());
    EXPECT_TRUE(waitUntil([&] { return m_server.sinkInputs().isEmpty(); }, 3000));
}

TEST_F(MPEGPulsePlayback, PauseHoldsThePositionAndPlayResumes)
{
    ASSERT_TRUE(m_player->Open());
    ASSERT_TRUE(m_player->Play());
    QThread::msleep(150);
    ASSERT_TRUE(m_player->Pause(true));
    EXPECT_TRUE(m_player->Paused());
    // Lets the position settle after the pause before it is taken as the reference value.
    QThread::msleep(150);
    const int held = m_player->GetCurrentPos().value();
    // Together with the two earlier waits this makes 600 ms, the length of the tone, so a pause
    // that did not hold would show in the position or in EndReached.
    QThread::msleep(300);
    EXPECT_EQ(m_player->GetCurrentPos().value(), held);
    EXPECT_FALSE(m_player->EndReached());
    EXPECT_LT(held, m_player->GetLength().value());

    // Play on a paused stream resumes it without counting another play.
    const int played = m_player->PlayedXTimes();
    ASSERT_TRUE(m_player->Play());
    EXPECT_FALSE(m_player->Paused());
    EXPECT_EQ(m_player->PlayedXTimes(), played);
    ASSERT_TRUE(waitUntil([&] { return m_player->EndReached(); }, 10000));
    EXPECT_NEAR(m_player->GetCurrentPos().value(), m_player->GetLength().value(), 1);

    // At the end a pause cannot be given.
    const auto r = m_player->Pause(true);
    ASSERT_FALSE(r);
    // The same answer as for a pause before playing: a stream that has run to its end no longer
    // counts as one that can be paused.
    EXPECT_EQ(r.error().Message(), QStringLiteral("MP3DLL Pause - Nem adható ki->2"));
}

TEST_F(MPEGPulsePlayback, NewStreamNameClosesThePlayingStream)
{
    ASSERT_TRUE(m_player->Open());
    ASSERT_TRUE(m_player->Play());
    ASSERT_TRUE(waitUntil([&] { return m_server.sinkInputs().size() == 1; }, 3000));
    // Only the name is set, with no Close before it. The zero play count below shows that the old
    // stream was really closed and not just paused.
    ASSERT_TRUE(m_player->SetStreamName(dataFile("tone_44k_stereo.mp3")));
    EXPECT_FALSE(m_player->Opened());
    EXPECT_FALSE(m_player->Playing());
    EXPECT_EQ(m_player->PlayedXTimes(), 0);
    EXPECT_FALSE(m_player->EndReached());
    EXPECT_TRUE(waitUntil([&] { return m_server.sinkInputs().isEmpty(); }, 3000));
}

TEST_F(MPEGPulsePlayback, DestroyingAPlayingPlayerStopsTheSound)
{
    ASSERT_TRUE(m_player->Open());
    ASSERT_TRUE(m_player->Play());
    ASSERT_TRUE(waitUntil([&] { return m_server.sinkInputs().size() == 1; }, 3000));
    // The destructor alone has to stop the playback thread and give up the sound stream. The
    // pointer is then null, which TearDown allows for.
    m_player.reset();  // no Close, no unload
    EXPECT_TRUE(waitUntil([&] { return m_server.sinkInputs().isEmpty(); }, 3000));
}

TEST_F(MPEGPulsePlayback, TimerReportsPositionsAndTheEnd)
{
    TMPEGPlayer* player = m_player.get();
    // The value is the interval in milliseconds. For 600 ms of sound 20 makes about 30 ticks, so
    // the check for more than 10 leaves room for late ones.
    player->SetTimerFreq(20);
    player->SetUseTimer(true);
    std::vector<std::pair<int, int>> updates;
    int ends = 0;
    QString failure;
    // These handlers refer to locals of this test, while the player belongs to the fixture and
    // outlives them. The timer must therefore have stopped before the test returns.
    player->OnPosUpdate = [&](int pos, int len) { updates.emplace_back(pos, len); };
    player->OnPlayEnd = [&] { ++ends; };
    player->OnError = [&](const TMPEGError& e) { failure = e.Message(); };

    ASSERT_TRUE(player->Open());
    const int length = player->GetLength().value();
    ASSERT_TRUE(player->Play());
    EXPECT_EQ(updates.size(), 1u);  // the first tick runs at once
    // Also stops waiting on an error, so a failure is reported at once instead of after ten
    // seconds.
    ASSERT_TRUE(waitUntil([&] { return ends > 0 || !failure.isEmpty(); }, 10000));
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(player->Playing());
    EXPECT_FALSE(player->EndReached());  // cleared for the end event
    EXPECT_FALSE(player->TimerActive());
    // A 600 ms sound polled every 20 ms: many reports, rising to the length.
    EXPECT_GT(updates.size(), 10u);
    for (size_t i = 0; i < updates.size(); ++i) {
        EXPECT_EQ(updates[i].second, length);
        EXPECT_LE(updates[i].first, length);
        if (i > 0)
            EXPECT_GE(updates[i].first, updates[i - 1].first);
    }
    // The last report carries the full length, so a progress display reaches its end before the
    // end event arrives.
    EXPECT_EQ(updates.back().first, length);
    ASSERT_TRUE(player->Close());
}

