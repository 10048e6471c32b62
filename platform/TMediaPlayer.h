// The media player layer: opens a wave, MIDI or movie file and plays it with
// positions and lengths in milliseconds, as one control. Wave files and
// movies go through Qt Multimedia (QMediaPlayer with an audio output, and a
// video output when a display is set); MIDI files are rendered by FluidSynth
// (TMidiSynth) and pulled by a Qt audio sink, so they are heard through the
// same audio output. A file name beginning with ":/" names a sound inside the
// program (a Qt resource).
//
// Every operation returns false with ErrorText() on failure; nothing throws.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QAudioOutput;
class QAudioSink;
class QMediaPlayer;
class TMidiSynth;
class TMidiStream;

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
    // Non-zero while a file is open (the control's device id).
    int DeviceID() const { return m_open ? 1 : 0; }
    bool IsMidi() const { return m_midi; }
    QString ErrorText() const { return m_error; }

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
    qint64 MidiFirstAudioMs() const;

signals:
    // Playback reached the end of the file.
    void ended();

private:
    bool fail(const QString& text);
    bool openMidi();
    bool openMedia();
    void startSink();

    QString m_fileName;
    QString m_error;
    QString m_soundFont;
    bool m_open = false;
    bool m_midi = false;
    bool m_ended = false;
    QPointer<QObject> m_display;

    // Qt Multimedia.
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_output;

    // MIDI.
    std::unique_ptr<TMidiSynth> m_synth;
    std::unique_ptr<TMidiStream> m_stream;
    std::unique_ptr<QAudioSink> m_sink;
    QByteArray m_midiBytes;
    qint64 m_midiLength = 0;
    qint64 m_midiStartMs = 0;  // position the current rendering started from
    bool m_midiPlaying = false;
    bool m_midiPaused = false;
    // Qt Multimedia moves to a new position a little later: until it gets
    // there (or a second passes), the position asked for is reported.
    mutable qint64 m_seekTarget = -1;
    qint64 m_seekStarted = 0;  // ms since the epoch
};
