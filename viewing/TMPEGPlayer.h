#pragma once

#include "TMPEGError.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QTimer;

enum class TPlayPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };
enum class TOutputDevice { wavemapper, pcmfile };

// Plays MP3 streams through the decoder library libqxmpeg.so, which it binds
// at run time by name. Keeps the open, playing and paused state of one stream.
//
// Every operation that can fail returns a TMPEGResult carrying the TMPEGError
// (fixed text and code) instead of throwing: the timer calls into this class
// from the event loop, where an exception must not travel, and callers in
// other layers handle a value more simply than an exception. The caller
// decides what to show; nothing here is caught or hidden.
//
// Stream events run on the library's playback thread once playback started
// (only the first reads run inside Open). OnPosUpdate, OnPlayEnd and OnError
// run on the thread that owns this object, from its timer.
class TMPEGPlayer : public QObject
{
    Q_OBJECT
public:
    static constexpr const char* DecoderFileName = "libqxmpeg.so";

    using TOpenStreamEvent = std::function<void(bool& nonSeekable, void*& context)>;
    using TCloseStreamEvent = std::function<void(void* context)>;
    using TRestartStreamEvent = std::function<void(void* context, bool& res)>;
    using TReadStreamEvent = std::function<void(void* context, void* readBuffer, int numberOfBytesToRead,
                                                int& numberOfBytesRead, bool& res)>;
    using TSeekStreamEvent = std::function<void(void* context, int numBytes, int moveMethod, int& res)>;
    using TGetStreamSizeEvent = std::function<void(void* context, int& res)>;
    using TPosUpdateEvent = std::function<void(int pos, int len)>;
    using TNotifyEvent = std::function<void()>;
    using TErrorEvent = std::function<void(const TMPEGError& error)>;

    explicit TMPEGPlayer(QObject* owner = nullptr);
    // Stops a stream that still plays (the library would otherwise write the
    // end byte of a destroyed object); does not unload the library.
    ~TMPEGPlayer() override;

    TMPEGResult<void> LoadDecoder();
    TMPEGResult<void> UnloadDecoder();
    TMPEGResult<void> Open();
    TMPEGResult<void> Play();
    TMPEGResult<void> Pause(bool pause);
    TMPEGResult<void> Close();
    TMPEGResult<int> GetFrequency();
    TMPEGResult<int> GetBitrate();
    TMPEGResult<int> GetCurrentPos();
    TMPEGResult<int> GetLength();
    // The timer's handler. A failure stops the timer; when the timer ran it,
    // the failure goes to OnError.
    TMPEGResult<void> TimerTick();
    // Loudness, 0 to 100; kept for the next library loaded. A library
    // without the volume entry plays at its own level.
    void SetVolume(int percent);
    int Volume() const { return m_volume; }

    // Path of the library LoadDecoder tries: PathToDLL, a "/" unless it is
    // empty or ends in one, and the library's file name.
    QString DecoderPath() const;
    bool DecoderLoaded() const { return m_library != nullptr; }
    bool Opened() const { return m_opened; }
    bool Playing() const { return m_playing; }
    bool Paused() const { return m_paused; }
    bool EndReached() const;
    int PriorityCode() const { return m_priorityCode; }
    int DeviceCode() const { return m_deviceCode; }
    bool TimerActive() const;
    int TimerInterval() const;

    bool Seekable() const { return m_seekable; }
    void SetSeekable(bool v) { m_seekable = v; }
    bool FromStream() const { return m_fromStream; }
    void SetFromStream(bool v) { m_fromStream = v; }
    TPlayPriority Priority() const;
    TMPEGResult<void> SetPriority(TPlayPriority v);
    bool UseTimer() const { return m_useTimer; }
    void SetUseTimer(bool v);
    int TimerFreq() const { return m_timerFreq; }
    void SetTimerFreq(int v);
    bool AutoPlay() const { return m_autoPlay; }
    void SetAutoPlay(bool v) { m_autoPlay = v; }
    QString StreamName() const { return m_streamName; }
    TMPEGResult<void> SetStreamName(const QString& v);
    TOutputDevice OutputDevice() const;
    void SetOutputDevice(TOutputDevice v);
    QString OutFilename() const { return m_outFilename; }
    void SetOutFilename(const QString& v) { m_outFilename = v; }
    QString PathToDLL() const { return m_pathToDLL; }
    void SetPathToDLL(const QString& v) { m_pathToDLL = v; }
    int StartPos() const { return m_startPos; }
    void SetStartPos(int v) { m_startPos = v; }
    int EndPos() const { return m_endPos; }
    void SetEndPos(int v) { m_endPos = v; }
    int PlayedXTimes() const { return m_playedXTimes; }

    TOpenStreamEvent OnOpenStream;
    TCloseStreamEvent OnCloseStream;
    TRestartStreamEvent OnRestartStream;
    TGetStreamSizeEvent OnGetStreamSize;
    TSeekStreamEvent OnSeekStream;
    TReadStreamEvent OnReadStream;
    TPosUpdateEvent OnPosUpdate;
    TNotifyEvent OnPlayEnd;
    TErrorEvent OnError;

    struct Entries;  // the bound entry points

private:
    static void openStreamCb(void* user, std::int32_t* nonSeekable, void** context);
    static void closeStreamCb(void* user, void* context);
    static void restartStreamCb(void* user, void* context, std::int32_t* ok);
    static void readStreamCb(void* user, void* context, void* buffer, std::int32_t wanted,
                             std::int32_t* got, std::int32_t* ok);
    static void seekStreamCb(void* user, void* context, std::int32_t distance, std::int32_t moveMethod,
                             std::int32_t* result);
    static void sizeStreamCb(void* user, void* context, std::int32_t* size);

    int libraryError() const;
    void forgetLibrary();
    void updateTimerInterval();
    void timerFired();

    void* m_library = nullptr;
    Entries* m_entries = nullptr;
    bool m_opened = false;
    bool m_playing = false;
    bool m_paused = false;
    // Set by the library's playback thread when playback ends.
    std::uint8_t m_endReached = 0;
    int m_volume = 100;
    int m_priorityCode = 0;
    int m_deviceCode = 0;
    int m_length = 0;
    QTimer* m_timer = nullptr;

    bool m_seekable = false;
    bool m_fromStream = false;
    bool m_useTimer = false;
    int m_timerFreq = 0;
    bool m_autoPlay = false;
    QString m_streamName;
    QString m_outFilename;
    QString m_pathToDLL;
    int m_startPos = 0;
    int m_endPos = 0;
    int m_playedXTimes = 0;
};
