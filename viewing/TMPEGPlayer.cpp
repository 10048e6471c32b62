/*
 * Drives an MP3 decoder library loaded at run time and turns its C-style calls into methods that
 * return a value or a TMPEGError. LoadDecoder() fills a table of function pointers, Open() hands
 * the library a file name or a set of stream callbacks, and Play() sends priority and output
 * device before starting. Success is judged mainly by asking LastError() straight after a call,
 * where a value above 0 is a failure. While playing, a QTimer runs TimerTick(), which reports the
 * position and notices the end through m_endReached, a byte whose address Play() gives to the
 * library. UnloadDecoder() undoes LoadDecoder(), closing an open stream first.
 */
#include "TMPEGPlayer.h"

#include "qxmpeg.h"

#include <QFile>
#include <QTimer>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>

// One pointer per library function, typed with decltype from the declarations in qxmpeg.h, so a
// changed prototype there changes the pointer type with it. LoadDecoder() refuses a library that
// lacks one of these, except setVolume, which may stay null and must be tested before each call.
struct TMPEGPlayer::Entries {
    decltype(&::init) init = nullptr;
    decltype(&::deinit) deinit = nullptr;
    decltype(&::Open) open = nullptr;
    decltype(&::Pause) pause = nullptr;
    decltype(&::Restart) restart = nullptr;
    decltype(&::Stop) stop = nullptr;
    decltype(&::SetPriority) setPriority = nullptr;
    decltype(&::SetOutputDevice) setOutputDevice = nullptr;
    decltype(&::Play) play = nullptr;
    decltype(&::Close) close = nullptr;
    decltype(&::GetFrequency) getFrequency = nullptr;
    decltype(&::GetBitrate) getBitrate = nullptr;
    decltype(&::GetLayer) getLayer = nullptr;
    decltype(&::GetPlayerMode) getPlayerMode = nullptr;
    decltype(&::GetCurrentPos) getCurrentPos = nullptr;
    decltype(&::GetLength) getLength = nullptr;
    decltype(&::ResetPlayerMode) resetPlayerMode = nullptr;
    decltype(&::Seek) seek = nullptr;
    decltype(&::LastError) lastError = nullptr;
    decltype(&::SetVolume) setVolume = nullptr;  // optional
};

namespace {

// Pairs a priority with the number sent to the library. The table is searched both ways, by
// SetPriority() and Priority(), so a priority or code entered twice would make the two disagree.
struct PriorityCode {
    TPlayPriority priority;
    int code;
};

constexpr PriorityCode kPriorityCodes[] = {
    {TPlayPriority::Idle, -15},       {TPlayPriority::Lowest, -2},
    {TPlayPriority::BelowNormal, -1}, {TPlayPriority::Normal, 0},
    {TPlayPriority::AboveNormal, 1},  {TPlayPriority::Highest, 2},
    {TPlayPriority::TimeCritical, 15},
};

// Texts for codes from the position, length and priority calls.
QString codeText(int code)
{
    // tableError() passes only the low byte, so a library code of 261 arrives as 5 and the user
    // sees "Output device failure->5". Case 0 is also what the position and length calls return
    // when no library is loaded.
    switch (code) {
    case 0: return QStringLiteral("MPEG library not loaded");
    case 1: return QStringLiteral("Internal decoder error");
    case 2: return QStringLiteral("Incorrect mode");
    case 3: return QStringLiteral("Input stream error");
    case 4: return QStringLiteral("Input stream is non-seekable");
    case 5: return QStringLiteral("Output device failure");
    default: return QStringLiteral("Unknown decoder error");
    }
}

// Text and code byte agree: both come from the low byte of the library's code.
TMPEGError tableError(int code) { return TMPEGError(codeText(code & 0xFF), code); }

// Takes the function type from the slot, so the cast cannot differ from the field it fills. A
// missing symbol leaves the slot null, which is how the optional SetVolume is recognised later.
template <typename F>
bool bind(void* library, const char* name, F& slot)
{
    slot = reinterpret_cast<F>(dlsym(library, name));
    return slot != nullptr;
}

} // namespace

TMPEGPlayer::TMPEGPlayer(QObject* owner) : QObject(owner)
{
    m_endReached = 0;
    m_playing = false;
}

TMPEGPlayer::~TMPEGPlayer()
{
    // Closing goes through m_entries, so it has to come before the table is deleted. Only the
    // stream is closed here; deinit() and dlclose() are done by UnloadDecoder().
    if (m_library && m_entries && m_opened)
        m_entries->close();
    delete m_timer;
    delete m_entries;
}

// Adds the separating slash only when a directory is set and lacks one: "/opt/mp3" and "/opt/mp3/"
// give the same path. An empty directory gives the bare DecoderFileName.
QString TMPEGPlayer::DecoderPath() const
{
    QString path = m_pathToDLL;
    if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + QLatin1String(DecoderFileName);
}

// Dereferences m_entries without a test, so callers must have checked that a library is loaded.
int TMPEGPlayer::libraryError() const { return m_entries->lastError(); }

// Only drops the pointers and frees the table. It doesn't unmap the library, so a caller that
// wants that must call dlclose() before m_library is cleared.
void TMPEGPlayer::forgetLibrary()
{
    m_library = nullptr;
    delete m_entries;
    m_entries = nullptr;
}

bool TMPEGPlayer::EndReached() const
{
    // The library holds the address of this byte from Play() on, hence the atomic read. The
    // const_cast is needed because atomic_ref is used here on a non-const type inside a const
    // method.
    return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(m_endReached)).load() != 0;
}

TMPEGResult<void> TMPEGPlayer::LoadDecoder()
{
    const QString path = DecoderPath();
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of playback. RTLD_LOCAL
    // keeps general names such as "Open" and "init" from serving other libraries loaded later.
    void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return TMPEGError::withoutCode(QStringLiteral("Can't load QXMPEG library ") + path);

    auto* e = new Entries;
    const bool all = bind(library, "init", e->init) && bind(library, "deinit", e->deinit)
        && bind(library, "Open", e->open) && bind(library, "Pause", e->pause)
        && bind(library, "Restart", e->restart) && bind(library, "Stop", e->stop)
        && bind(library, "SetPriority", e->setPriority)
        && bind(library, "SetOutputDevice", e->setOutputDevice) && bind(library, "Play", e->play)
        && bind(library, "Close", e->close) && bind(library, "GetFrequency", e->getFrequency)
        && bind(library, "GetBitrate", e->getBitrate) && bind(library, "GetLayer", e->getLayer)
        && bind(library, "GetPlayerMode", e->getPlayerMode)
        && bind(library, "GetCurrentPos", e->getCurrentPos)
        && bind(library, "GetLength", e->getLength)
        && bind(library, "ResetPlayerMode", e->resetPlayerMode) && bind(library, "Seek", e->seek)
        && bind(library, "LastError", e->lastError);
    // The members have not been touched yet, so an incomplete library is undone by freeing the
    // local table and the handle.
    if (!all) {
        delete e;
        dlclose(library);
        return TMPEGError(QStringLiteral("MP3DLL Hibás dll függvény"), 0);
    }
    bind(library, "SetVolume", e->setVolume);
    m_library = library;
    m_entries = e;
    // Passes on a volume chosen before the library was loaded, which SetVolume() could only store.
    if (m_entries->setVolume)
        m_entries->setVolume(m_volume);

    // Only the low byte of the result counts, so 0x100 is a failure just like 0.
    if ((m_entries->init() & 0xFF) == 0) {
        // The code must be fetched before forgetLibrary(), which deletes the table that
        // libraryError() reads.
        const int code = libraryError();
        // A library whose init failed stays mapped but is no longer used.
        forgetLibrary();
        return TMPEGError(QStringLiteral("MP3DLL DllInit"), code);
    }

    // The timer outlives an unload and is reused on the next load; creating it once also keeps
    // timeout connected once.
    if (!m_timer) {
        m_timer = new QTimer;
        QObject::connect(m_timer, &QTimer::timeout, this, [this] { timerFired(); });
    }
    m_timer->stop();
    updateTimerInterval();
    m_length = 0;
    return {};
}

TMPEGResult<void> TMPEGPlayer::UnloadDecoder()
{
    if (!m_library)
        return TMPEGError(QStringLiteral("MP3DLL Deinit H"), 0);
    if (m_opened) {
        // A failed Close() ends the unload with the library still loaded. Close() has already
        // cleared m_opened by then, so a second call skips this step and goes on to deinit().
        if (auto r = Close(); !r)
            return r;
    }
    // The order matters: deinit() is code inside the library and is reached through m_entries, so
    // unmapping and forgetting come after it.
    m_entries->deinit();
    dlclose(m_library);
    forgetLibrary();
    return {};
}

TMPEGResult<void> TMPEGPlayer::Open()
{
    if (!m_library)
        return TMPEGError(QStringLiteral("MP3DLL Open H"), 0);
    if (m_opened) {
        if (auto r = Close(); !r)
            return r;
    }
    m_opened = false;

    if (m_fromStream) {
        // The last argument, this, comes back as the user pointer of each callback, which is how
        // the static functions find their object.
        m_entries->open(nullptr, 1, &TMPEGPlayer::openStreamCb, &TMPEGPlayer::closeStreamCb,
                        &TMPEGPlayer::restartStreamCb, &TMPEGPlayer::readStreamCb,
                        &TMPEGPlayer::seekStreamCb, &TMPEGPlayer::sizeStreamCb, this);
    } else {
        if (m_streamName.isEmpty())
            return TMPEGError(QStringLiteral("Can't play non-specified stream"), 254);
        // Passed whole: a path may be longer here than the fixed buffers of
        // other systems, and a cut name would open another file.
        const QByteArray name = QFile::encodeName(m_streamName);
        m_entries->open(name.constData(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr);
    }
    if (const int code = libraryError(); code > 0)
        return TMPEGError(QStringLiteral("MP3DLL DLLOpen"), code);

    // Set before the length query and before AutoPlay: Play() calls Open() when m_opened is false,
    // so setting it later would make the two call each other. If the length query fails, the
    // stream still counts as open and the next Open() closes it first.
    m_opened = true;
    m_playedXTimes = 1;
    const auto length = GetLength();
    if (!length)
        return length.error();
    m_length = length.value();
    if (m_autoPlay)
        return Play();
    return {};
}

TMPEGResult<void> TMPEGPlayer::Play()
{
    if (!m_library)
        return TMPEGError(QStringLiteral("MP3DLL Play H"), 0);
    // On a paused stream Play() means resume, so nothing is opened or started anew.
    if (m_paused)
        return Pause(false);
    if (m_playing)
        return {};
    if (!m_opened) {
        if (auto r = Open(); !r)
            return r;
        if (!m_opened)
            return {};
        if (m_playing)  // AutoPlay started it
            return {};
    }

    // Priority and device are sent at each start, so values that were merely stored beforehand
    // take effect here.
    m_entries->setPriority(m_priorityCode);
    if (const int code = libraryError(); code > 0)
        return TMPEGError(QStringLiteral("MP3DLL Play - DLLSetPriority E"), code);

    const QByteArray outName = QFile::encodeName(m_outFilename);
    m_entries->setOutputDevice(m_deviceCode, outName.constData());
    if (const int code = libraryError(); code > 0)
        return TMPEGError(QStringLiteral("MP3DLL Play - DLLSetOutDevice E"), code);

    // The library keeps reporting through &m_endReached, so this object must stay at its address
    // while playing. A nonzero result is a failure even when LastError() gives 0; the error then
    // carries code 0.
    const int rc = m_entries->play(m_startPos, m_endPos, &m_endReached);
    const int code = libraryError();
    if (rc != 0 || code > 0)
        return TMPEGError(QStringLiteral("MP3DLL Play - DLLPlay E"), code);

    m_playing = true;
    ++m_playedXTimes;
    // An interval of 0 means the timer is switched off; a QTimer started with it would fire on
    // every pass of the event loop. The direct TimerTick() gives the first position without
    // waiting one interval.
    if (m_useTimer && m_timer && m_timer->interval() != 0) {
        m_timer->start();
        return TimerTick();
    }
    return {};
}

TMPEGResult<void> TMPEGPlayer::Pause(bool pause)
{
    if (!m_library)
        return TMPEGError(QStringLiteral("MP3DLL Pause H"), 0);
    // With nothing playing, or the end reached, a request to pause is error 2, while a request to
    // resume succeeds without doing anything.
    if (!m_playing || EndReached()) {
        m_paused = false;
        if (pause)
            return TMPEGError(QStringLiteral("MP3DLL Pause - Nem adható ki"), 2);
        return {};
    }
    // The library's argument runs opposite to ours: 0 pauses and 1 resumes. m_paused changes only
    // after the library has accepted the call.
    m_entries->pause(pause ? 0 : 1);
    if (const int code = libraryError(); code > 0)
        return TMPEGError(QStringLiteral("MP3DLL Pause E"), code);
    m_paused = pause;
    return {};
}

TMPEGResult<void> TMPEGPlayer::Close()
{
    if (!m_library)
        return TMPEGError(QStringLiteral("MP3DLL Close H"), 0);
    // The flags are cleared before the library is called, so the object counts as closed even when
    // close() reports an error. The timer is not stopped here; its next tick finds m_opened false
    // and stops it.
    m_opened = false;
    m_paused = false;
    m_playing = false;
    m_playedXTimes = 0;
    m_entries->close();
    if (const int code = libraryError(); code > 0)
        return TMPEGError(QStringLiteral("MP3DLL Close - DLLClose"), code);
    return {};
}

TMPEGResult<int> TMPEGPlayer::GetFrequency()
{
    if (!m_library)
        return TMPEGError(QStringLiteral("MP3DLL GetFrequency H"), 0);
    // The value is fetched first and LastError() asked afterwards, and the number is passed on
    // only when no error is reported. The other getters follow the same order.
    const int value = m_entries->getFrequency();
    if (const int code = libraryError(); code > 0)
        return TMPEGError(QStringLiteral("MP3DLL GetFrequency - DLLGetFrequency E"), code);
    return value;
}

TMPEGResult<int> TMPEGPlayer::GetBitrate()
{
    if (!m_library)
        return TMPEGError(QStringLiteral("MP3DLL GetBitRate H"), 0);
    const int value = m_entries->getBitrate();
    if (const int code = libraryError(); code > 0)
        return TMPEGError(QStringLiteral("MP3DLL GetBitraten E"), code);
    return value;
}

TMPEGResult<int> TMPEGPlayer::GetCurrentPos()
{
    if (!m_library)
        return tableError(0);
    const int value = m_entries->getCurrentPos();
    if (const int code = libraryError(); code > 0)
        return tableError(code);
    return value;
}

TMPEGResult<int> TMPEGPlayer::GetLength()
{
    if (!m_library)
        return tableError(0);
    const int value = m_entries->getLength();
    if (const int code = libraryError(); code > 0)
        return tableError(code);
    return value;
}

TMPEGResult<void> TMPEGPlayer::TimerTick()
{
    if (!m_opened || !m_playing) {
        if (m_timer)
            m_timer->stop();
        return {};
    }
    const auto pos = GetCurrentPos();
    if (!pos) {
        if (m_timer)
            m_timer->stop();
        return pos.error();
    }
    // A position beyond the length is reported as 0: with a length of 1000, 1000 is passed on but
    // 1001 becomes 0.
    const int position = pos.value() > m_length ? 0 : pos.value();
    if (OnPosUpdate)
        OnPosUpdate(position, m_length);
    if (EndReached()) {
        if (m_timer)
            m_timer->stop();
        // Cleared before OnPlayEnd so that a handler may call Play() again; with m_playing still
        // true, Play() would return at once.
        m_playing = false;
        if (OnPlayEnd) {
            // Reset before the handler runs, because a reset afterwards could wipe the end mark of
            // a playback the handler started. Without a handler the mark stays set, and
            // EndReached() keeps returning true for code that polls it.
            std::atomic_ref<std::uint8_t>(m_endReached).store(0);
            OnPlayEnd();
        }
    }
    return {};
}

void TMPEGPlayer::timerFired()
{
    // A timeout has no caller to return an error to, so it goes to OnError, or is dropped when
    // that is unassigned. TimerTick() stops the timer when the position query fails, so such an
    // error is not repeated at each interval.
    if (auto r = TimerTick(); !r && OnError)
        OnError(r.error());
}

bool TMPEGPlayer::TimerActive() const { return m_timer && m_timer->isActive(); }
int TMPEGPlayer::TimerInterval() const { return m_timer ? m_timer->interval() : 0; }

void TMPEGPlayer::updateTimerInterval()
{
    if (m_timer)
        m_timer->setInterval(m_useTimer ? m_timerFreq : 0);
}

void TMPEGPlayer::SetUseTimer(bool v)
{
    m_useTimer = v;
    updateTimerInterval();
}

void TMPEGPlayer::SetTimerFreq(int v)
{
    m_timerFreq = v;
    // Zero also switches the timer off, and a later nonzero value doesn't switch it back on: after
    // SetTimerFreq(0) and SetTimerFreq(100) the interval stays 0 until SetUseTimer(true).
    if (v == 0)
        m_useTimer = false;
    updateTimerInterval();
}

TPlayPriority TMPEGPlayer::Priority() const
{
    for (const auto& entry : kPriorityCodes)
        if (entry.code == m_priorityCode)
            return entry.priority;
    return TPlayPriority::Normal;
}

TMPEGResult<void> TMPEGPlayer::SetPriority(TPlayPriority v)
{
    // The code is stored before the library is asked, so it is kept when no library is loaded or
    // the call fails, and Play() sends it again.
    for (const auto& entry : kPriorityCodes)
        if (entry.priority == v)
            m_priorityCode = entry.code;
    if (m_library) {
        m_entries->setPriority(m_priorityCode);
        if (const int code = libraryError(); code > 0)
            return tableError(code);
    }
    return {};
}

TMPEGResult<void> TMPEGPlayer::SetStreamName(const QString& v)
{
    m_streamName = v;
    // An open stream belongs to the old name, so it is closed; the next Play() then opens the new
    // one.
    if (m_opened)
        return Close();
    return {};
}

TOutputDevice TMPEGPlayer::OutputDevice() const
{
    return m_deviceCode == 0 ? TOutputDevice::wavemapper : TOutputDevice::pcmfile;
}

void TMPEGPlayer::SetOutputDevice(TOutputDevice v)
{
    // File output needs a file name, which is checked at the moment of this call. With an empty
    // m_outFilename a request for pcmfile is stored as 0, and OutputDevice() then returns
    // wavemapper.
    m_deviceCode = (m_outFilename.isEmpty() || v == TOutputDevice::wavemapper) ? 0 : 2;
}

// ---- stream callbacks: forward to the events, with the defaults of an
// unassigned event ----

void TMPEGPlayer::openStreamCb(void* user, std::int32_t* nonSeekable, void** context)
{
    auto* self = static_cast<TMPEGPlayer*>(user);
    // The flag starts from the library's own value, so without an OnOpenStream handler it is kept
    // (as 0 or 1) and the context is null.
    bool flag = *nonSeekable != 0;
    void* ctx = nullptr;
    if (self->OnOpenStream)
        self->OnOpenStream(flag, ctx);
    *nonSeekable = flag ? 1 : 0;
    *context = ctx;
}

void TMPEGPlayer::closeStreamCb(void* user, void* context)
{
    auto* self = static_cast<TMPEGPlayer*>(user);
    if (self->OnCloseStream)
        self->OnCloseStream(context);
}

void TMPEGPlayer::restartStreamCb(void* user, void* context, std::int32_t* ok)
{
    auto* self = static_cast<TMPEGPlayer*>(user);
    // Failure is the default, so a missing handler, or one that leaves res alone, reports that the
    // restart did not work.
    bool res = false;
    if (self->OnRestartStream)
        self->OnRestartStream(context, res);
    *ok = res ? 1 : 0;
}

void TMPEGPlayer::readStreamCb(void* user, void* context, void* buffer, std::int32_t wanted,
                               std::int32_t* got, std::int32_t* ok)
{
    auto* self = static_cast<TMPEGPlayer*>(user);
    // Without a handler the library gets zero bytes and a failure, never an unset count.
    int read = 0;
    bool res = false;
    if (self->OnReadStream)
        self->OnReadStream(context, buffer, wanted, read, res);
    *got = read;
    *ok = res ? 1 : 0;
}

void TMPEGPlayer::seekStreamCb(void* user, void* context, std::int32_t distance,
                               std::int32_t moveMethod, std::int32_t* result)
{
    auto* self = static_cast<TMPEGPlayer*>(user);
    // -1 is what the library receives when no handler supplies a position; sizeStreamCb uses the
    // same default for the size.
    int res = -1;
    if (self->OnSeekStream)
        self->OnSeekStream(context, distance, moveMethod, res);
    *result = res;
}

void TMPEGPlayer::sizeStreamCb(void* user, void* context, std::int32_t* size)
{
    auto* self = static_cast<TMPEGPlayer*>(user);
    int res = -1;
    if (self->OnGetStreamSize)
        self->OnGetStreamSize(context, res);
    *size = res;
}

void TMPEGPlayer::SetVolume(int percent)
{
    // Limited to 0 to 100, so 150 is stored as 100. The value is kept even when no library is
    // loaded or it has no SetVolume, and LoadDecoder() applies it later.
    m_volume = std::clamp(percent, 0, 100);
    if (m_library && m_entries && m_entries->setVolume)
        m_entries->setVolume(m_volume);
}
