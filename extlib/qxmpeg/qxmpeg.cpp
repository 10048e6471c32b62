// libqxmpeg: libmpg123 decodes, libout123 writes to the audio device or to a
// raw PCM file, on a playback thread of our own.

#include "qxmpeg.h"

#include <mpg123.h>
#include <out123.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#define QX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The whole state of the one stream. The controlling thread changes it under
// `mutex`; the playback thread owns the decoder handle and the output handle
// while it runs and only touches the atomics and the fields marked below.
struct Player {
    std::mutex mutex;
    std::condition_variable wake;

    bool initialized = false;
    int lastError = QXMPEG_ENONE;

    // Open stream.
    mpg123_handle* decoder = nullptr;
    bool opened = false;
    bool streamMode = false;
    bool nonSeekable = false;
    qxmpeg_close_cb closeCb = nullptr;
    qxmpeg_restart_cb restartCb = nullptr;
    qxmpeg_read_cb readCb = nullptr;
    qxmpeg_seek_cb seekCb = nullptr;
    qxmpeg_size_cb sizeCb = nullptr;
    void* user = nullptr;
    void* context = nullptr;
    long rate = 0;
    int channels = 0;
    int layer = 0;
    int bitrate = 0;
    int64_t lengthSamples = 0;  // 0 when unknown
    int64_t offsetSamples = 0;   // where the next Play from 0 begins
    int64_t decoderSamples = 0;  // where the decoder stands when not playing

    // Output choice.
    int priorityCode = 0;
    std::atomic<int> volumePercent{100};
    int device = QXMPEG_DEVICE_DEFAULT;
    std::string outFile;

    // Playback thread.
    std::thread thread;
    bool threadStarted = false;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> pauseRequested{false};
    std::atomic<bool> finished{false};
    std::atomic<int64_t> positionSamples{0};
    std::atomic<int> asyncError{QXMPEG_ENONE};
    std::atomic<bool> readFailed{false};  // a stream read callback reported failure
    std::atomic<pid_t> threadId{0};
    uint8_t* endFlag = nullptr;
};

Player& player()
{
    static Player p;
    return p;
}

// Raw sample rates libmpg123 may produce; all allowed as 16-bit output so the
// stream keeps its own rate and channel count.
void allowSigned16(mpg123_handle* mh)
{
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
}

int64_t msToSamples(int64_t ms, long rate) { return rate > 0 ? ms * rate / 1000 : 0; }
int32_t samplesToMs(int64_t samples, long rate)
{
    if (rate <= 0)
        return 0;
    const int64_t ms = samples * 1000 / rate;
    return static_cast<int32_t>(std::min<int64_t>(ms, INT32_MAX));
}

// ---- priority ----------------------------------------------------------

bool validPriority(int32_t code)
{
    switch (code) {
    case -15: case -2: case -1: case 0: case 1: case 2: case 15:
        return true;
    default:
        return false;
    }
}

int niceFor(int32_t code)
{
    switch (code) {
    case -15: return 19;
    case -2: return 10;
    case -1: return 5;
    case 1: return -5;
    case 2: return -10;
    case 15: return -20;
    default: return 0;
    }
}

// Lowest nice value this process may set without privileges (RLIMIT_NICE
// counts from 20 downwards, 40 meaning -20).
int lowestPermittedNice()
{
    rlimit lim{};
    if (getrlimit(RLIMIT_NICE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY)
        return -20;
    return 20 - static_cast<int>(std::min<rlim_t>(lim.rlim_cur, 40));
}

// Applies a priority code to one thread as far as Linux lets this process:
// idle uses SCHED_IDLE, time critical tries a real-time class, the rest map
// to nice values; a level the process may not take falls back to the nearest
// one it may. Never fails the caller: a weaker priority still plays.
void applyPriority(pid_t tid, int32_t code)
{
    if (tid == 0)
        return;
    sched_param param{};
    if (code == -15) {
        if (sched_setscheduler(tid, SCHED_IDLE, &param) == 0)
            return;
    } else if (code == 15) {
        param.sched_priority = sched_get_priority_min(SCHED_RR);
        if (sched_setscheduler(tid, SCHED_RR, &param) == 0)
            return;
        param.sched_priority = 0;
    }
    sched_setscheduler(tid, SCHED_OTHER, &param);  // leave IDLE or RR when switching back
    int nice = niceFor(code);
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0)
        return;
    if (errno == EACCES || errno == EPERM) {
        nice = std::max(nice, lowestPermittedNice());
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) == 0)
            return;
    }
}

// ---- stream mode reader ------------------------------------------------

mpg123_ssize_t streamRead(void* handle, void* buffer, size_t wanted)
{
    auto* p = static_cast<Player*>(handle);
    if (!p->readCb)
        return -1;
    const int32_t ask = static_cast<int32_t>(std::min<size_t>(wanted, INT32_MAX));
    int32_t got = 0;
    int32_t ok = 0;
    p->readCb(p->user, p->context, buffer, ask, &got, &ok);
    if ((ok & 0xFF) == 0 || got < 0 || got > ask) {
        p->readFailed = true;
        return -1;
    }
    return got;
}

off_t streamSeek(void* handle, off_t offset, int whence)
{
    auto* p = static_cast<Player*>(handle);
    if (p->nonSeekable || !p->seekCb || offset > INT32_MAX || offset < INT32_MIN)
        return -1;
    int32_t result = -1;
    p->seekCb(p->user, p->context, static_cast<int32_t>(offset), whence, &result);
    return result < 0 ? -1 : result;
}

// Connects a fresh decoder handle to the open source. Used at Open and when a
// non-seekable stream is restarted.
int attachDecoder(Player& p, const char* fileName)
{
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh)
        return QXMPEG_EDECODER;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    allowSigned16(mh);
    if (p.streamMode) {
        if (p.nonSeekable)
            mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_NO_PEEK_END | MPG123_SEEKBUFFER, 0.0);
        if (mpg123_replace_reader_handle(mh, streamRead, streamSeek, nullptr) != MPG123_OK) {
            mpg123_delete(mh);
            return QXMPEG_EDECODER;
        }
        if (mpg123_open_handle(mh, &p) != MPG123_OK) {
            mpg123_delete(mh);
            return QXMPEG_ESTREAM;
        }
        if (p.sizeCb) {
            int32_t size = -1;
            p.sizeCb(p.user, p.context, &size);
            if (size > 0)
                mpg123_set_filesize(mh, size);
        }
    } else if (mpg123_open(mh, fileName) != MPG123_OK) {
        mpg123_delete(mh);
        return QXMPEG_ESTREAM;
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || rate <= 0) {
        mpg123_close(mh);
        mpg123_delete(mh);
        return QXMPEG_ESTREAM;
    }
    p.decoder = mh;
    p.rate = rate;
    p.channels = channels;
    return QXMPEG_ENONE;
}

// Samples the file decodes to, found by reading every frame header; -1 when
// the file cannot be scanned.
int64_t scannedLength(const char* fileName)
{
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh)
        return -1;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    allowSigned16(mh);
    int64_t length = -1;
    if (mpg123_open(mh, fileName) == MPG123_OK) {
        if (mpg123_scan(mh) == MPG123_OK)
            length = mpg123_length(mh);
        mpg123_close(mh);
    }
    mpg123_delete(mh);
    return length;
}

// ---- playback thread ---------------------------------------------------

struct PlayJob {
    out123_handle* output;
    int64_t endSample;  // exclusive; 0 = no limit
    uint8_t* endFlag;
};

void setEndFlag(uint8_t* flag)
{
    if (flag)
        __atomic_store_n(flag, static_cast<uint8_t>(1), __ATOMIC_RELEASE);
}

void playbackLoop(Player& p, PlayJob job)
{
    {
        // Play waits for this, so the priority holds once Play has returned.
        std::lock_guard lock(p.mutex);
        const auto tid = static_cast<pid_t>(syscall(SYS_gettid));
        applyPriority(tid, p.priorityCode);
        p.threadId = tid;
    }
    p.wake.notify_all();
    mpg123_handle* mh = p.decoder;
    out123_handle* ao = job.output;
    size_t frameBytes = static_cast<size_t>(p.channels) * 2;
    int emptyReads = 0;
    std::vector<unsigned char> buffer(std::max<size_t>(mpg123_outblock(mh), 4096));
    bool devicePaused = false;
    bool reachedEnd = false;
    int volume = -1;

    while (!p.stopRequested) {
        if (p.pauseRequested) {
            if (!devicePaused) {
                out123_pause(ao);
                devicePaused = true;
            }
            std::unique_lock lock(p.mutex);
            p.wake.wait(lock, [&] { return p.stopRequested || !p.pauseRequested; });
            continue;
        }
        if (devicePaused) {
            out123_continue(ao);
            devicePaused = false;
        }
        if (const int v = p.volumePercent.load(); v != volume) {
            volume = v;
            mpg123_volume(mh, v / 100.0);
        }
        size_t done = 0;
        const int rc = mpg123_read(mh, buffer.data(), buffer.size(), &done);
        if (rc == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(mh, &rate, &channels, &encoding);
            out123_stop(ao);
            if (out123_start(ao, rate, channels, MPG123_ENC_SIGNED_16) != 0) {
                p.asyncError = QXMPEG_EOUTPUT;
                reachedEnd = true;
                break;
            }
            frameBytes = static_cast<size_t>(channels) * 2;
            std::lock_guard lock(p.mutex);
            p.rate = rate;
            p.channels = channels;
        }
        if (done > 0) {
            size_t bytes = done;
            if (job.endSample > 0) {
                const int64_t left = job.endSample - p.positionSamples.load();
                bytes = std::min<size_t>(bytes, static_cast<size_t>(std::max<int64_t>(left, 0)) * frameBytes);
            }
            const size_t written = out123_play(ao, buffer.data(), bytes);
            p.positionSamples += static_cast<int64_t>(written / frameBytes);
            if (written < bytes && !p.stopRequested) {
                p.asyncError = QXMPEG_EOUTPUT;
                reachedEnd = true;
                break;
            }
            if (job.endSample > 0 && p.positionSamples >= job.endSample) {
                reachedEnd = true;
                break;
            }
        }
        if (p.readFailed) {
            // The decoder may take a failed read for the end of the data.
            p.asyncError = QXMPEG_ESTREAM;
            reachedEnd = true;
            break;
        }
        if (rc == MPG123_DONE) {
            reachedEnd = true;
            break;
        }
        // A decoder that neither delivers nor ends is a broken stream, not a
        // reason to spin.
        emptyReads = done == 0 ? emptyReads + 1 : 0;
        if ((rc != MPG123_OK && rc != MPG123_NEW_FORMAT) || emptyReads > 1000) {
            p.asyncError = QXMPEG_ESTREAM;
            reachedEnd = true;
            break;
        }
    }
    if (reachedEnd && !p.stopRequested)
        out123_drain(ao);
    else
        out123_drop(ao);
    out123_del(ao);
    if (reachedEnd && !p.stopRequested)
        setEndFlag(job.endFlag);
    p.finished = true;
}

// Ends a playback thread, finished or not, and forgets the end byte.
// The stream then stands where playback stopped, or back at its start when
// playback had come to its end.
void joinPlayback(Player& p, std::unique_lock<std::mutex>& lock)
{
    if (!p.threadStarted)
        return;
    const bool ended = p.finished;
    p.stopRequested = true;
    p.wake.notify_all();
    lock.unlock();
    p.thread.join();
    lock.lock();
    p.threadStarted = false;
    p.threadId = 0;
    p.stopRequested = false;
    p.pauseRequested = false;
    p.endFlag = nullptr;
    p.decoderSamples = p.positionSamples;
    p.offsetSamples = ended ? 0 : p.decoderSamples;
}

bool playing(const Player& p) { return p.threadStarted && !p.finished; }

void closeStream(Player& p, std::unique_lock<std::mutex>& lock)
{
    joinPlayback(p, lock);
    if (p.decoder) {
        mpg123_close(p.decoder);
        mpg123_delete(p.decoder);
        p.decoder = nullptr;
    }
    if (p.opened && p.streamMode && p.closeCb)
        p.closeCb(p.user, p.context);
    p.opened = false;
    p.streamMode = false;
    p.nonSeekable = false;
    p.closeCb = nullptr;
    p.restartCb = nullptr;
    p.readCb = nullptr;
    p.seekCb = nullptr;
    p.sizeCb = nullptr;
    p.user = nullptr;
    p.context = nullptr;
    p.rate = 0;
    p.channels = 0;
    p.layer = 0;
    p.bitrate = 0;
    p.lengthSamples = 0;
    p.offsetSamples = 0;
    p.decoderSamples = 0;
    p.positionSamples = 0;
    p.asyncError = QXMPEG_ENONE;
}

// Puts the decoder at a sample offset; a non-seekable stream can only go back
// to its start, through the restart callback.
int positionDecoder(Player& p, int64_t sample)
{
    if (p.nonSeekable) {
        if (sample == p.decoderSamples) {
            p.offsetSamples = sample;
            p.positionSamples = sample;
            return QXMPEG_ENONE;
        }
        if (sample != 0 || !p.restartCb)
            return QXMPEG_ENOSEEK;
        int32_t ok = 0;
        p.restartCb(p.user, p.context, &ok);
        if ((ok & 0xFF) == 0)
            return QXMPEG_ENOSEEK;
        mpg123_close(p.decoder);
        mpg123_delete(p.decoder);
        p.decoder = nullptr;
        const int rc = attachDecoder(p, nullptr);
        if (rc != QXMPEG_ENONE) {
            p.opened = false;
            return rc;
        }
    } else if (mpg123_seek(p.decoder, static_cast<off_t>(sample), SEEK_SET) < 0) {
        return QXMPEG_ESTREAM;
    }
    p.offsetSamples = sample;
    p.decoderSamples = sample;
    p.positionSamples = sample;
    return QXMPEG_ENONE;
}

// Bit rate in bits per second: the frame's rate for constant streams, the
// mean over the whole stream for variable ones when its size is known.
int streamBitrate(mpg123_handle* mh, int64_t lengthSamples, long rate, int64_t byteSize)
{
    mpg123_frameinfo info{};
    if (mpg123_info(mh, &info) != MPG123_OK)
        return 0;
    if (info.vbr == MPG123_ABR && info.abr_rate > 0)
        return info.abr_rate * 1000;
    if (info.vbr == MPG123_VBR && lengthSamples > 0 && byteSize > 0 && rate > 0)
        return static_cast<int>(byteSize * 8 * rate / lengthSamples);
    return info.bitrate * 1000;
}

template <typename T>
T withStream(int& err, T fallback, const Player& p, T value)
{
    if (!p.initialized || !p.opened) {
        err = QXMPEG_EMODE;
        return fallback;
    }
    return value;
}

} // namespace

QX_EXPORT int32_t init(void)
{
    Player& p = player();
    std::lock_guard lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    if (p.initialized)
        return 1;
#if MPG123_API_VERSION < 46
    if (mpg123_init() != MPG123_OK) {
        p.lastError = QXMPEG_EDECODER;
        return 0;
    }
#endif
    p.initialized = true;
    return 1;
}

QX_EXPORT void deinit(void)
{
    Player& p = player();
    std::unique_lock lock(p.mutex);
    closeStream(p, lock);
    p.initialized = false;
    p.lastError = QXMPEG_ENONE;
}

QX_EXPORT void Open(const char* fileName, int32_t streamFlag, qxmpeg_open_cb openCb,
                    qxmpeg_close_cb closeCb, qxmpeg_restart_cb restartCb, qxmpeg_read_cb readCb,
                    qxmpeg_seek_cb seekCb, qxmpeg_size_cb sizeCb, void* user)
{
    Player& p = player();
    std::unique_lock lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    if (!p.initialized) {
        p.lastError = QXMPEG_EMODE;
        return;
    }
    closeStream(p, lock);
    const int mode = streamFlag & 0xFF;
    int64_t byteSize = -1;
    if (mode == 0) {
        if (!fileName || !*fileName) {
            p.lastError = QXMPEG_ESTREAM;
            return;
        }
        struct stat st{};
        if (stat(fileName, &st) != 0 || !S_ISREG(st.st_mode)) {
            p.lastError = QXMPEG_ESTREAM;
            return;
        }
        byteSize = st.st_size;
    } else if (mode == 1) {
        if (!readCb) {
            p.lastError = QXMPEG_ESTREAM;
            return;
        }
        p.streamMode = true;
        p.closeCb = closeCb;
        p.restartCb = restartCb;
        p.readCb = readCb;
        p.seekCb = seekCb;
        p.sizeCb = sizeCb;
        p.user = user;
        int32_t nonSeekable = 0;
        if (openCb)
            openCb(user, &nonSeekable, &p.context);
        p.nonSeekable = (nonSeekable & 0xFF) != 0 || !seekCb;
        if (sizeCb) {
            int32_t size = -1;
            sizeCb(user, p.context, &size);
            byteSize = size;
        }
    } else {
        p.lastError = QXMPEG_EMODE;
        return;
    }
    // From here on the stream counts as open, so that a failure below still
    // gives the source its close callback.
    p.opened = true;
    const int rc = attachDecoder(p, fileName);
    if (rc != QXMPEG_ENONE) {
        closeStream(p, lock);
        p.lastError = rc;
        return;
    }
    // A file's exact length comes from scanning it on a handle of its own: a
    // scan on the playing handle would change how a damaged file decodes
    // (its gapless trimming is dropped). Streams report what their headers
    // or their size suggest.
    const int64_t scanned = mode == 0 ? scannedLength(fileName) : -1;
    const off_t length = scanned >= 0 ? scanned : mpg123_length(p.decoder);
    p.lengthSamples = length > 0 ? length : 0;
    mpg123_frameinfo info{};
    if (mpg123_info(p.decoder, &info) == MPG123_OK)
        p.layer = info.layer;
    p.bitrate = streamBitrate(p.decoder, p.lengthSamples, p.rate, byteSize);
}

QX_EXPORT void Pause(int32_t flag)
{
    Player& p = player();
    std::lock_guard lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    if (!p.opened || !playing(p)) {
        p.lastError = QXMPEG_EMODE;
        return;
    }
    p.pauseRequested = (flag & 0xFF) == 0;
    p.wake.notify_all();
}

QX_EXPORT void Stop(void)
{
    Player& p = player();
    std::unique_lock lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    if (!p.opened) {
        p.lastError = QXMPEG_EMODE;
        return;
    }
    joinPlayback(p, lock);
}

QX_EXPORT void Restart(void)
{
    Player& p = player();
    std::unique_lock lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    if (!p.opened) {
        p.lastError = QXMPEG_EMODE;
        return;
    }
    joinPlayback(p, lock);
    p.lastError = positionDecoder(p, 0);
}

QX_EXPORT void ResetPlayerMode(void)
{
    Player& p = player();
    std::unique_lock lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    if (!p.opened)
        return;  // already the rest mode
    joinPlayback(p, lock);
    p.lastError = positionDecoder(p, 0);
}

QX_EXPORT void Seek(int32_t position)
{
    Player& p = player();
    std::unique_lock lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    if (!p.opened || playing(p) || position < 0) {
        p.lastError = QXMPEG_EMODE;
        return;
    }
    joinPlayback(p, lock);
    if (p.nonSeekable && position != 0) {
        p.lastError = QXMPEG_ENOSEEK;
        return;
    }
    p.lastError = positionDecoder(p, msToSamples(position, p.rate));
}

QX_EXPORT void SetPriority(int32_t code)
{
    Player& p = player();
    std::lock_guard lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    if (!validPriority(code)) {
        p.lastError = QXMPEG_EMODE;
        return;
    }
    p.priorityCode = code;
    if (playing(p))
        applyPriority(p.threadId, code);
}

QX_EXPORT void SetOutputDevice(int32_t device, const char* fileName)
{
    Player& p = player();
    std::lock_guard lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    if (device != QXMPEG_DEVICE_DEFAULT && device != QXMPEG_DEVICE_PCMFILE) {
        p.lastError = QXMPEG_EOUTPUT;
        return;
    }
    p.device = device;
    p.outFile = fileName ? fileName : "";
}

QX_EXPORT int32_t Play(int32_t start, int32_t end, uint8_t* endFlag)
{
    Player& p = player();
    std::unique_lock lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    if (!p.opened || playing(p) || start < 0 || end < 0 || (end != 0 && end <= start)) {
        p.lastError = QXMPEG_EMODE;
        return 1;
    }
    joinPlayback(p, lock);  // a finished run
    // Start 0 plays on from where the stream stands: its start after Open,
    // Restart or a finished playback, the place of a Seek or a Stop.
    int rc = positionDecoder(p, start > 0 ? msToSamples(start, p.rate) : p.offsetSamples);
    if (rc != QXMPEG_ENONE) {
        p.lastError = rc;
        return 1;
    }

    out123_handle* ao = out123_new();
    if (!ao) {
        p.lastError = QXMPEG_EOUTPUT;
        return 1;
    }
    out123_param_int(ao, OUT123_ADD_FLAGS, OUT123_QUIET);
    int opened = -1;
    if (p.device == QXMPEG_DEVICE_PCMFILE) {
        if (!p.outFile.empty())
            opened = out123_open(ao, "raw", p.outFile.c_str());
    } else {
        out123_param_string(ao, OUT123_NAME, "Kalvor");
        opened = out123_open(ao, QXMPEG_DEVICE_MODULES, nullptr);
    }
    if (opened != 0 || out123_start(ao, p.rate, p.channels, MPG123_ENC_SIGNED_16) != 0) {
        out123_del(ao);
        p.lastError = QXMPEG_EOUTPUT;
        return 1;
    }

    if (endFlag)
        __atomic_store_n(endFlag, static_cast<uint8_t>(0), __ATOMIC_RELEASE);
    p.endFlag = endFlag;
    p.finished = false;
    p.stopRequested = false;
    p.pauseRequested = false;
    p.asyncError = QXMPEG_ENONE;
    p.readFailed = false;
    p.positionSamples = p.offsetSamples;
    PlayJob job{ao, end > 0 ? msToSamples(end, p.rate) : 0, endFlag};
    p.threadId = 0;
    p.thread = std::thread([&p, job] { playbackLoop(p, job); });
    p.threadStarted = true;
    p.wake.wait(lock, [&p] { return p.threadId != 0; });
    return 0;
}

QX_EXPORT void Close(void)
{
    Player& p = player();
    std::unique_lock lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    if (!p.initialized) {
        p.lastError = QXMPEG_EMODE;
        return;
    }
    closeStream(p, lock);
}

QX_EXPORT int32_t GetFrequency(void)
{
    Player& p = player();
    std::lock_guard lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    return withStream<int32_t>(p.lastError, 0, p, static_cast<int32_t>(p.rate));
}

QX_EXPORT int32_t GetBitrate(void)
{
    Player& p = player();
    std::lock_guard lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    return withStream<int32_t>(p.lastError, 0, p, p.bitrate);
}

QX_EXPORT int32_t GetLayer(void)
{
    Player& p = player();
    std::lock_guard lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    return withStream<int32_t>(p.lastError, 0, p, p.layer);
}

QX_EXPORT int32_t GetPlayerMode(void)
{
    Player& p = player();
    std::lock_guard lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    if (!p.opened)
        return QXMPEG_MODE_CLOSED;
    if (!playing(p))
        return QXMPEG_MODE_OPENED;
    return p.pauseRequested ? QXMPEG_MODE_PAUSED : QXMPEG_MODE_PLAYING;
}

QX_EXPORT int32_t GetCurrentPos(void)
{
    Player& p = player();
    std::lock_guard lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    if (!p.initialized || !p.opened) {
        p.lastError = QXMPEG_EMODE;
        return 0;
    }
    if (const int failure = p.asyncError.exchange(QXMPEG_ENONE); failure != QXMPEG_ENONE)
        p.lastError = failure;
    return samplesToMs(p.positionSamples, p.rate);
}

QX_EXPORT int32_t GetLength(void)
{
    Player& p = player();
    std::lock_guard lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    return withStream<int32_t>(p.lastError, 0, p, samplesToMs(p.lengthSamples, p.rate));
}

QX_EXPORT int32_t LastError(void)
{
    Player& p = player();
    std::lock_guard lock(p.mutex);
    return p.lastError;
}

QX_EXPORT void SetVolume(int32_t percent)
{
    Player& p = player();
    std::lock_guard lock(p.mutex);
    p.lastError = QXMPEG_ENONE;
    p.volumePercent = std::clamp<int32_t>(percent, 0, 100);
}
