// The MPEG player's state, setters and every failure message, on the real
// decoder library and, for failures it cannot be made to produce, on a
// stand-in library with the same entry points.
#include "MPEGTestSupport.h"
#include "TMPEGPlayer.h"

#include <QTemporaryDir>

#include <dlfcn.h>

#include <functional>

#include <gtest/gtest.h>

using namespace mpegtest;

namespace {

// Messages of an operation; "" when it succeeded.
QString messageOf(const TMPEGResult<void>& r) { return r ? QString() : r.error().Message(); }
// For results that carry a value. For TMPEGResult<void> both overloads fit, and the language
// prefers the plain function above.
template <typename T>
QString messageOf(const TMPEGResult<T>& r)
{
    return r ? QString() : r.error().Message();
}
// Messages of two steps run in order.
template <typename A, typename B>
QString stepsThen(A first, B second)
{
    // Kept in a variable because the operands of + may be evaluated in either order, and the steps
    // must run first, then second. Both messages are joined, so an unexpected failure of the first
    // step spoils the expected text.
    const QString a = first();
    return a + second();
}

// Loads the decoder on construction and unloads it when the scope ends, also when a fatal
// assertion leaves the test early.
struct LoadedPlayer {
    TMPEGPlayer player;
    explicit LoadedPlayer(const QString& dir)
    {
        player.SetPathToDLL(dir);
        const auto r = player.LoadDecoder();
        EXPECT_TRUE(r) << r.error().Message().toStdString();
    }
    ~LoadedPlayer()
    {
        // The load may have failed or the test may have unloaded already, and unloading twice is
        // an error.
        if (player.DecoderLoaded())
            (void)player.UnloadDecoder();
    }
};

// The stand-in library, loaded before the player so both share one copy.
class Stub
{
public:
    explicit Stub(const char* dir)
    {
        // dlopen counts references per library, so closing this handle does not unmap a copy the
        // player still uses. RTLD_LOCAL keeps its names from being used to resolve those of other
        // libraries.
        m_handle = dlopen((QByteArray(dir) + "/libqxmpeg.so").constData(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle)
            m_fail = reinterpret_cast<void (*)(const char*, int)>(dlsym(m_handle, "stub_fail"));
    }
    ~Stub()
    {
        // Clears the armed failure while the library is still mapped. After dlclose this pointer
        // may lead nowhere.
        if (m_fail)
            m_fail("", 0);
        if (m_handle)
            dlclose(m_handle);
    }
    // False if either the library or its stub_fail function was not found. Check it before fail,
    // which calls the pointer without a test of its own.
    bool ok() const { return m_fail != nullptr; }
    // Arms an error code for the named entry point. The tests clear it again with an empty name
    // and code 0.
    void fail(const char* entry, int code) { m_fail(entry, code); }

private:
    void* m_handle = nullptr;
    void (*m_fail)(const char*, int) = nullptr;
};

} // namespace

// A slash is added only where the folder lacks one. With no folder the bare name remains, which
// dlopen looks for along the system's library search path.
TEST(MPEGPlayer, DecoderPathJoinsTheFolder)
{
    const struct {
        const char* folder;
        const char* path;
    } cases[] = {
        {"", "libqxmpeg.so"},
        {"/opt/kalvor", "/opt/kalvor/libqxmpeg.so"},
        {"/opt/kalvor/", "/opt/kalvor/libqxmpeg.so"},
        {"lib", "lib/libqxmpeg.so"},
    };
    for (const auto& c : cases) {
        TMPEGPlayer player;
        player.SetPathToDLL(c.folder);
        EXPECT_EQ(player.DecoderPath(), c.path) << c.folder;
    }
}

TEST(MPEGPlayer, StartsEmptyAndMapsPriorities)
{
    TMPEGPlayer player;
    EXPECT_FALSE(player.DecoderLoaded());
    EXPECT_FALSE(player.Opened());
    EXPECT_FALSE(player.Playing());
    EXPECT_FALSE(player.EndReached());
    EXPECT_EQ(player.PlayedXTimes(), 0);
    EXPECT_EQ(player.Priority(), TPlayPriority::Normal);
    EXPECT_EQ(player.OutputDevice(), TOutputDevice::wavemapper);
    EXPECT_EQ(player.TimerFreq(), 0);
    EXPECT_FALSE(player.UseTimer());

    const struct {
        TPlayPriority priority;
        int code;
    } table[] = {
        {TPlayPriority::Idle, -15},       {TPlayPriority::Lowest, -2},  {TPlayPriority::BelowNormal, -1},
        {TPlayPriority::Normal, 0},       {TPlayPriority::AboveNormal, 1}, {TPlayPriority::Highest, 2},
        {TPlayPriority::TimeCritical, 15},
    };
    // One player goes through all rows, so each priority also has to replace the one before it.
    for (const auto& row : table) {
        ASSERT_TRUE(player.SetPriority(row.priority));  // no library: stored only
        EXPECT_EQ(player.PriorityCode(), row.code);
        EXPECT_EQ(player.Priority(), row.priority);
    }
}

TEST(MPEGPlayer, OutputDeviceNeedsTheFileNameFirst)
{
    TMPEGPlayer player;
    // The call returns nothing, so the refusal shows only in the device staying at code 0.
    player.SetOutputDevice(TOutputDevice::pcmfile);
    EXPECT_EQ(player.DeviceCode(), 0);
    EXPECT_EQ(player.OutputDevice(), TOutputDevice::wavemapper);

    player.SetOutFilename("/tmp/out.pcm");
    player.SetOutputDevice(TOutputDevice::pcmfile);
    EXPECT_EQ(player.DeviceCode(), 2);
    EXPECT_EQ(player.OutputDevice(), TOutputDevice::pcmfile);

    // Going back needs no change to the file name, which stays set.
    player.SetOutputDevice(TOutputDevice::wavemapper);
    EXPECT_EQ(player.DeviceCode(), 0);
}

TEST(MPEGPlayer, TimerFrequencyZeroTurnsTheTimerOff)
{
    LoadedPlayer lp(binDir());
    TMPEGPlayer& player = lp.player;
    // Zero while the timer is unused. The frequency set below comes back unchanged as the
    // interval, so it is a period in milliseconds and a larger value means fewer ticks.
    EXPECT_EQ(player.TimerInterval(), 0);
    player.SetTimerFreq(40);
    player.SetUseTimer(true);
    EXPECT_EQ(player.TimerInterval(), 40);
    player.SetTimerFreq(0);
    // Setting zero clears the switch itself as well as the interval.
    EXPECT_FALSE(player.UseTimer());
    EXPECT_EQ(player.TimerInterval(), 0);
}

TEST(MPEGPlayer, EveryOperationWithoutTheLibrary)
{
    TMPEGPlayer player;
    // With a valid stream name in place, the absent library is the only reason left for Open and
    // Play to fail.
    player.SetStreamName(dataFile("tone_22k_mono.mp3")).ok();
    const struct {
        const char* operation;
        // The lambdas hold the player by reference and run in the loop below, not while the table
        // is built.
        std::function<QString()> run;
        const char* message;
    } cases[] = {
        {"unload", [&] { return messageOf(player.UnloadDecoder()); }, "MP3DLL Deinit H->0"},
        {"open", [&] { return messageOf(player.Open()); }, "MP3DLL Open H->0"},
        {"play", [&] { return messageOf(player.Play()); }, "MP3DLL Play H->0"},
        {"pause", [&] { return messageOf(player.Pause(true)); }, "MP3DLL Pause H->0"},
        {"close", [&] { return messageOf(player.Close()); }, "MP3DLL Close H->0"},
        {"frequency", [&] { return messageOf(player.GetFrequency()); }, "MP3DLL GetFrequency H->0"},
        {"bit rate", [&] { return messageOf(player.GetBitrate()); }, "MP3DLL GetBitRate H->0"},
        {"position", [&] { return messageOf(player.GetCurrentPos()); }, "MPEG library not loaded->0"},
        {"length", [&] { return messageOf(player.GetLength()); }, "MPEG library not loaded->0"},
    };
    // Position and length share one general text, while the other operations name themselves. The
    // 0 after the arrow is the code given when no library was there to supply one.
    for (const auto& c : cases)
        EXPECT_EQ(c.run(), QString::fromUtf8(c.message)) << c.operation;
}

TEST(MPEGPlayer, LoadFailures)
{
    TMPEGPlayer player;
    player.SetPathToDLL("/nonexistent/kalvor");
    auto r = player.LoadDecoder();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "Can't load QXMPEG library /nonexistent/kalvor/libqxmpeg.so");
    // No library was loaded that could return a code, so the message ends without an arrow and
    // number.
    EXPECT_FALSE(r.error().HasCode());
    EXPECT_FALSE(player.DecoderLoaded());

    player.SetPathToDLL(KALVOR_MPEG_STUB_MISSING);
    r = player.LoadDecoder();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), QStringLiteral("MP3DLL Hibás dll függvény->0"));
    EXPECT_FALSE(player.DecoderLoaded());
    // The refused library is not left mapped.
    EXPECT_EQ(dlopen(KALVOR_MPEG_STUB_MISSING "/libqxmpeg.so", RTLD_NOW | RTLD_NOLOAD), nullptr);

    Stub stub(KALVOR_MPEG_STUB);
    ASSERT_TRUE(stub.ok());
    // Armed before the load, so the library is found complete and then fails in its own start-up.
    // The player must give it up again and report itself as not loaded.
    stub.fail("init", 3);
    player.SetPathToDLL(KALVOR_MPEG_STUB);
    r = player.LoadDecoder();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), "MP3DLL DllInit->3");
    EXPECT_EQ(r.error().Code(), 3);
    EXPECT_FALSE(player.DecoderLoaded());
}

TEST(MPEGPlayer, FailuresReportedByTheLibrary)
{
    Stub stub(KALVOR_MPEG_STUB);
    ASSERT_TRUE(stub.ok());
    // Declared after the stub and so destroyed first: the player unloads while the stub still
    // holds its own reference.
    LoadedPlayer lp(KALVOR_MPEG_STUB);
    TMPEGPlayer& player = lp.player;
    ASSERT_TRUE(player.SetStreamName("any.mp3"));

    // Stops at a failed Open and returns that message, so a row about Play cannot pass on an error
    // from the wrong step. An empty text means both steps worked.
    const auto openAndPlay = [&] {
        if (auto r = player.Open(); !r)
            return messageOf(r);
        return messageOf(player.Play());
    };
    const struct {
        // The entry point made to fail, which need not be the operation called. A failing
        // GetLength shows in Open, and failing SetPriority or SetOutputDevice calls show in Play,
        // because the player makes those calls inside them.
        const char* entry;
        // The number armed in the library. The message may show another one: 0x101 keeps its low
        // byte and is reported as 1.
        int code;
        std::function<QString()> run;
        const char* message;
    } cases[] = {
        {"Open", 3, [&] { return messageOf(player.Open()); }, "MP3DLL DLLOpen->3"},
        {"GetLength", 4, [&] { return messageOf(player.Open()); }, "Input stream is non-seekable->4"},
        {"GetLength", 9, [&] { return messageOf(player.Open()); }, "Unknown decoder error->9"},
        {"SetPriority", 1, openAndPlay, "MP3DLL Play - DLLSetPriority E->1"},
        {"SetPriority", 2, [&] { return messageOf(player.SetPriority(TPlayPriority::Highest)); },
         "Incorrect mode->2"},
        {"SetOutputDevice", 5, openAndPlay, "MP3DLL Play - DLLSetOutDevice E->5"},
        {"Play", 5, openAndPlay, "MP3DLL Play - DLLPlay E->5"},
        {"Pause", 2, [&] { return stepsThen(openAndPlay, [&] { return messageOf(player.Pause(true)); }); },
         "MP3DLL Pause E->2"},
        {"Close", 1, [&] { return messageOf(player.Close()); }, "MP3DLL Close - DLLClose->1"},
        {"GetFrequency", 2, [&] { return messageOf(player.GetFrequency()); },
         "MP3DLL GetFrequency - DLLGetFrequency E->2"},
        {"GetBitrate", 2, [&] { return messageOf(player.GetBitrate()); }, "MP3DLL GetBitraten E->2"},
        {"GetCurrentPos", 5, [&] { return messageOf(player.GetCurrentPos()); }, "Output device failure->5"},
        // Only the low byte of a code counts.
        {"GetLength", 0x101, [&] { return messageOf(player.GetLength()); }, "Internal decoder error->1"},
    };
    for (const auto& c : cases) {
        // The order matters: the previous row's failure is cleared first so that Close can
        // succeed, and the new one is armed only once the player is closed.
        stub.fail("", 0);
        ASSERT_TRUE(player.Close());
        stub.fail(c.entry, c.code);
        EXPECT_EQ(c.run(), QString::fromUtf8(c.message)) << c.entry << " " << c.code;
    }
    stub.fail("", 0);

    // A failed play leaves the stream open and not playing; the count stays.
    ASSERT_TRUE(player.Open());
    stub.fail("Play", 5);
    ASSERT_FALSE(player.Play());
    EXPECT_TRUE(player.Opened());
    EXPECT_FALSE(player.Playing());
    // The 1 comes from Open; a play that fails does not add to it.
    EXPECT_EQ(player.PlayedXTimes(), 1);
}

TEST(MPEGPlayer, FailuresOfTheRealLibrary)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("szoveg.mp3");
    ASSERT_TRUE(writeFile(text, QByteArray("Nem hang, csak sz\xF6veg.\n").repeated(100)));
    LoadedPlayer lp(binDir());
    TMPEGPlayer& player = lp.player;
    const QString tone = dataFile("tone_22k_mono.mp3");

    // The rows share one player and run in order, each starting from the state the one before it
    // left. Moving or removing a row can change what the later ones report.
    const struct {
        const char* what;
        std::function<QString()> run;
        const char* message;
    } cases[] = {
        {"no stream name", [&] { return messageOf(player.Open()); }, "Can't play non-specified stream->254"},
        {"missing file",
         [&] {
             (void)player.SetStreamName(dir.filePath("nincs.mp3"));
             // Setting the name of a missing file is not what is checked here; the expected error
             // comes from opening it. A file without audio gives the same code 3.
             return messageOf(player.Open());
         },
         "MP3DLL DLLOpen->3"},
        {"not MPEG audio",
         [&] {
             (void)player.SetStreamName(text);
             return messageOf(player.Open());
         },
         "MP3DLL DLLOpen->3"},
        {"pause before playing",
         [&] {
             (void)player.SetStreamName(tone);
             return stepsThen([&] { return messageOf(player.Open()); },
                              [&] { return messageOf(player.Pause(true)); });
         },
         "MP3DLL Pause - Nem adható ki->2"},
        {"output file cannot be made",
         [&] {
             // The folder does not exist inside the temporary one, so the file cannot be created.
             // The tone is still open from the row before, and the failure comes from Play.
             player.SetOutFilename(dir.filePath("nincs/ki.pcm"));
             player.SetOutputDevice(TOutputDevice::pcmfile);
             return messageOf(player.Play());
         },
         "MP3DLL Play - DLLPlay E->5"},
        {"end before start",
         [&] {
             // A name that can be written again, so the reversed range, 300 to 100 ms, is the only
             // thing wrong.
             player.SetOutFilename(dir.filePath("ki.pcm"));
             player.SetOutputDevice(TOutputDevice::pcmfile);
             player.SetStartPos(300);
             player.SetEndPos(100);
             return messageOf(player.Play());
         },
         "MP3DLL Play - DLLPlay E->2"},
        {"frequency when closed",
         [&] {
             // This Close also serves the rows after it, which expect a closed stream and do not
             // close it themselves.
             return stepsThen([&] { return messageOf(player.Close()); },
                              [&] { return messageOf(player.GetFrequency()); });
         },
         "MP3DLL GetFrequency - DLLGetFrequency E->2"},
        {"bit rate when closed", [&] { return messageOf(player.GetBitrate()); }, "MP3DLL GetBitraten E->2"},
        {"position when closed", [&] { return messageOf(player.GetCurrentPos()); }, "Incorrect mode->2"},
        {"length when closed", [&] { return messageOf(player.GetLength()); }, "Incorrect mode->2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.run(), QString::fromUtf8(c.message)) << c.what;

    // Pause(false) on a stream that does not play only clears the flag.
    (void)player.SetStreamName(tone);
    ASSERT_TRUE(player.Open());
    // Lifting a pause that was never set succeeds, whereas Pause(true) in the same state is
    // refused with code 2.
    EXPECT_TRUE(player.Pause(false));
    EXPECT_FALSE(player.Paused());
}
