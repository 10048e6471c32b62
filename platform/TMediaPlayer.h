// The media player layer: opens a wave, MIDI or movie file and plays it with
// positions and lengths in milliseconds, as one control. PCM wave files are
// read here and pulled by a Qt audio sink as 16-bit stereo (mono on both
// channels at its own level, more channels mixed down), like MIDI files,
// which FluidSynth (TMidiSynth) renders; other sounds and movies go through
// Qt Multimedia (QMediaPlayer with an audio output, and a video output when
// a display is set). A file name beginning with ":/" names a sound inside
// the program (a Qt resource).
//
// Every operation returns false with ErrorText() on failure; nothing throws.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include <QSize>

class QAudioOutput;
class QAudioSink;
class QIODevice;
class QMediaPlayer;
class TMidiSynth;
class TMidiStream;
class TWaveStream;

// What the container of a sound or movie says about it (empty fields where
// it says nothing).
struct TMediaInfo {
    qint64 durationMs = 0;
    int sampleRate = 0;
    int channels = 0;
    QString audioCodec;
    QString videoCodec;
    QSize frameSize;  // invalid for sounds
};

class TMediaPlayer : public QObject {
    Q_OBJECT
public:
    enum TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording, mpSeeking, mpPaused, mpOpen };

    explicit TMediaPlayer(QObject* parent = nullptr);
    ~TMediaPlayer() override;

    QString FileName() const { return m_fileName; }
    void SetFileName(const QString& file) { m_fileName = file; }
    // The video output of movies (a QVideoWidget or a QVideoSink); none plays sound only.
    void SetDisplay(QObject* videoOutput);

    // Opens FileName: ".MID", ".MIDI", ".RMI" by the synthesizer, anything else
    // by Qt Multimedia (waits up to 10 s for the file to load). A file
    // Qt Multimedia cannot read, no audio output device, a missing sound font
    // or a damaged MIDI file fail here.
    bool Open();
    void Close();
    bool Play();
    bool Pause();  // pauses a playing file, resumes a paused one
    bool Stop();   // stops; the position stays where it was
    // Plays the open file from its start and returns once it has ended, or
    // after its length and two seconds more. Meanwhile timers and painting go
    // on, while keys and clicks wait until it returns: for short signals.
    bool PlayToEnd();
    qint64 Position() const;
    bool SetPosition(qint64 ms);
    qint64 Length() const;
    TMPModes Mode() const;
    // Playback has come to the end of the file and it has been heard.
    bool Ended() const;
    // What is played past a pulled file's end before it counts as ended: more
    // than the audio output holds, so that nothing of the end is cut.
    static constexpr int kTailMs = 250;
    // Non-zero while a file is open (the control's device id).
    int DeviceID() const { return m_open ? 1 : 0; }
    bool IsMidi() const { return m_midi; }
    QString ErrorText() const { return m_error; }
    // The last failure was that no audio output device is there (no sound
    // server, no sound card). Movies still open then, without sound.
    bool NoAudioDevice() const { return m_noDevice; }
    static bool AudioDeviceAvailable();
    // What a file's container says, without playing it or needing a device
    // (waits for the media layer to load it, as Open does).
    static bool ReadInfo(const QString& file, TMediaInfo& info, QString* error = nullptr);
    // What the open file's container says about it (after Open).
    TMediaInfo Info() const { return m_info; }
    // 0 to 100, for what plays now and what opens later.
    void SetVolume(int percent);
    // The factor samples are scaled by for a volume of `percent`.
    static double LinearVolume(int percent);
    int Volume() const { return m_volume; }

    // The synthesizer, made and given its sound font on the first MIDI file;
    // the font stays loaded for the life of this object.
    TMidiSynth* Synth() const { return m_synth.get(); }
    // Makes the synthesizer and loads the sound font now. Fails with
    // ErrorText() when no font can be loaded.
    bool PrepareSynth();
    QString SoundFont() const { return m_soundFont; }
    void SetSoundFont(const QString& file) { m_soundFont = file; }
    // Milliseconds from the last Play of a MIDI file to the first rendered
    // block the audio output took (-1 until then).
    qint64 FirstAudioMs() const;

signals:
    // Playback reached the end of the file.
    void ended();

private:
    bool fail(const QString& text);
    bool openMidi();
    bool openWave();
    bool openMedia();
    bool noDevice();
    // The sink pulling the MIDI or wave stream; false when it cannot start.
    bool startSink(int rate);
    bool pulled() const { return m_midi || m_wave; }
    qint64 pulledPosition() const;
    bool pulledRewind(qint64 ms);

    QString m_fileName;
    QString m_error;
    QString m_soundFont;
    bool m_open = false;
    bool m_midi = false;
    bool m_wave = false;
    bool m_ended = false;
    bool m_noDevice = false;
    int m_volume = 100;
    TMediaInfo m_info;
    QPointer<QObject> m_display;

    // Qt Multimedia.
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_output;

    // MIDI.
    std::unique_ptr<TMidiSynth> m_synth;
    std::unique_ptr<TMidiStream> m_stream;
    std::unique_ptr<TWaveStream> m_waveStream;
    std::unique_ptr<QAudioSink> m_sink;
    QByteArray m_midiBytes;
    qint64 m_midiLength = 0;
    qint64 m_midiStartMs = 0;  // position the current rendering (or wave run) started from
    bool m_midiPlaying = false;
    bool m_midiPaused = false;
    // Qt Multimedia moves to a new position a little later: until it gets
    // there (or a second passes), the position asked for is reported.
    mutable qint64 m_seekTarget = -1;
    qint64 m_seekStarted = 0;  // ms since the epoch
};
