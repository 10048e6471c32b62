/*
 * Plays media files behind one set of calls, by two routes chosen from the file name. MIDI files
 * are rendered by TMidiSynth, wrapped in a TMidiStream that an audio sink pulls from; other files
 * go to a QMediaPlayer. Open() must succeed before Play(), Pause() or SetPosition(), which
 * otherwise fail with an error text. On the MIDI route the position is m_midiStartMs plus what the
 * current sink has processed, so the two are renewed together whenever the sink is replaced.
 * Close() releases both routes but keeps the synthesizer with its font.
 */
#include "TMediaPlayer.h"

#include "MidiSynth.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSink>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

// The synthesizer as a sequential device the audio sink pulls from.
class TMidiStream : public QIODevice {
public:
    explicit TMidiStream(TMidiSynth& synth) : m_synth(synth) {}
    // Called just before the sink starts, so that firstAudioMs() measures from there to the first
    // block rendered; -1 means none yet.
    void restart() {
        m_clock.start();
        m_firstAudioMs = -1;
    }
    qint64 firstAudioMs() const { return m_firstAudioMs; }
    bool isSequential() const override { return true; }
    // The synthesizer can always render more, so a fixed 4096 frames of 4 bytes are reported as
    // waiting; with 0 a reader could take the stream for empty.
    qint64 bytesAvailable() const override { return 4 * 4096 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Only whole frames are rendered, 4 bytes each (two 16-bit samples): a request for 4099
        // bytes gives 1024 frames and returns 4096.
        const int frames = int(maxSize / 4);
        if (frames <= 0) return 0;
        m_synth.render(reinterpret_cast<int16_t*>(data), frames);
        if (m_firstAudioMs < 0 && m_clock.isValid()) m_firstAudioMs = m_clock.elapsed();
        return qint64(frames) * 4;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    TMidiSynth& m_synth;
    QElapsedTimer m_clock;
    qint64 m_firstAudioMs = -1;
};

namespace {
bool isMidiName(const QString& file) {
    const QString ext = QFileInfo(file).suffix().toUpper();
    return ext == QLatin1String("MID") || ext == QLatin1String("MIDI") || ext == QLatin1String("RMI");
}
}  // namespace

TMediaPlayer::TMediaPlayer(QObject* parent) : QObject(parent), m_soundFont(TMidiSynth::defaultSoundFont()) {
    // Qt 6.4 on Debian has no GStreamer elements installed; its FFmpeg backend
    // plays every kind we need. Chosen before Qt Multimedia is first used.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

TMediaPlayer::~TMediaPlayer() { Close(); }

void TMediaPlayer::SetDisplay(QObject* videoOutput) {
    m_display = videoOutput;
    if (m_player) m_player->setVideoOutput(videoOutput);
}

bool TMediaPlayer::fail(const QString& text) {
    m_error = text;
    return false;
}

// The old file is closed even when the new one turns out to be missing. m_open is set last, from
// the result, so after a failure the other calls see no open file.
bool TMediaPlayer::Open() {
    Close();
    m_error.clear();
    if (m_fileName.isEmpty() || !QFileInfo(m_fileName).isFile())
        return fail(QStringLiteral("the file %1 does not exist").arg(m_fileName));
    m_midi = isMidiName(m_fileName);
    const bool ok = m_midi ? openMidi() : openMedia();
    m_open = ok;
    return ok;
}

bool TMediaPlayer::PrepareSynth() {
    // Made on first use and kept by Close(), so the font is loaded once and later MIDI files open
    // quickly.
    if (!m_synth) m_synth = std::make_unique<TMidiSynth>();
    QString error;
    if (!m_synth->loadSoundFont(m_soundFont, &error)) return fail(error);
    return true;
}

bool TMediaPlayer::openMidi() {
    if (QMediaDevices::defaultAudioOutput().isNull()) return fail(QStringLiteral("there is no audio output device"));
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly)) return fail(QStringLiteral("%1 cannot be read: %2").arg(m_fileName, f.errorString()));
    m_midiBytes = f.readAll();
    const TMidiFileInfo info = readMidiFile(m_midiBytes);
    if (!info.ok) return fail(QStringLiteral("%1: %2").arg(QFileInfo(m_fileName).fileName(), info.error));
    if (!PrepareSynth()) return false;
    m_midiLength = info.lengthMs;
    m_midiStartMs = 0;
    m_stream = std::make_unique<TMidiStream>(*m_synth);
    m_stream->open(QIODevice::ReadOnly);
    QString error;
    // The synthesizer is set to the beginning already here, so the first Play() finds it not done
    // and only has to start the sink.
    if (!m_synth->start(m_midiBytes, 0, &error)) return fail(error);
    return true;
}

bool TMediaPlayer::openMedia() {
    if (!m_display && QMediaDevices::defaultAudioOutput().isNull())
        return fail(QStringLiteral("there is no audio output device"));
    m_player = std::make_unique<QMediaPlayer>();
    m_output = std::make_unique<QAudioOutput>();
    m_player->setAudioOutput(m_output.get());
    if (m_display) m_player->setVideoOutput(m_display.data());
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        // m_ended lets each run report its end once; Play(), SetPosition() and Close() clear it.
        if (s == QMediaPlayer::EndOfMedia && !m_ended) {
            m_ended = true;
            emit ended();
        }
    });
    // Loading is asynchronous, so a local event loop waits for the outcome. The connections use
    // the loop as their context and vanish with it, and they are made before setSource() so that
    // no change is missed.
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, &loop, [&loop](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::BufferedMedia)
            loop.quit();
    });
    connect(m_player.get(), &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
    // A Qt resource path such as ":/a.mp4" becomes the URL "qrc:/a.mp4"; other names become
    // absolute file URLs.
    m_player->setSource(m_fileName.startsWith(QLatin1String(":/"))
                            ? QUrl(QLatin1String("qrc") + m_fileName)
                            : QUrl::fromLocalFile(QFileInfo(m_fileName).absoluteFilePath()));
    const auto status = m_player->mediaStatus();
    // The outcome may be known as soon as setSource() returns. Waiting then could last until the
    // time limit, as no further signal need come.
    if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::InvalidMedia &&
        m_player->error() == QMediaPlayer::NoError) {
        limit.start(10000);
        // Mouse and keyboard events are held back during the wait, so the user cannot trigger
        // another call into this half-opened player.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (m_player->error() != QMediaPlayer::NoError || m_player->mediaStatus() == QMediaPlayer::InvalidMedia) {
        const QString why = m_player->errorString().isEmpty() ? QStringLiteral("unknown or damaged format")
                                                              : m_player->errorString();
        m_player.reset();
        m_output.reset();
        return fail(QStringLiteral("%1 cannot be played: %2").arg(QFileInfo(m_fileName).fileName(), why));
    }
    if (m_player->mediaStatus() != QMediaPlayer::LoadedMedia && m_player->mediaStatus() != QMediaPlayer::BufferedMedia) {
        m_player.reset();
        m_output.reset();
        return fail(QStringLiteral("%1 did not load within 10 seconds").arg(QFileInfo(m_fileName).fileName()));
    }
    return true;
}

void TMediaPlayer::Close() {
    // The sink goes first because it pulls from the stream, which in turn renders from the
    // synthesizer.
    if (m_sink) {
        m_sink->stop();
        m_sink.reset();
    }
    if (m_synth) m_synth->stop();
    m_stream.reset();
    m_midiBytes.clear();
    m_midiPlaying = m_midiPaused = false;
    if (m_player) {
        m_player->stop();
        m_player->setVideoOutput(static_cast<QObject*>(nullptr));
        m_player.reset();
    }
    m_output.reset();
    m_open = false;
    m_ended = false;
    // -1 means no seek is pending; otherwise Position() could report a target that belongs to the
    // previous file.
    m_seekTarget = -1;
}

void TMediaPlayer::startSink() {
    QAudioFormat format;
    // The format must match what render() writes: interleaved 16-bit stereo at the synthesizer's
    // own rate. Any difference would change pitch or garble the sound.
    format.setSampleRate(TMidiSynth::kSampleRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    m_sink = std::make_unique<QAudioSink>(QMediaDevices::defaultAudioOutput(), format);
    // About 100 ms of buffer: short enough for a quick start and seek.
    m_sink->setBufferSize(TMidiSynth::kSampleRate * 4 / 10);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State) {
        // reset() empties m_sink before it deletes the sink, so a state change raised during the
        // deletion finds null here.
        if (!m_sink) return;
        // An underrun is a passing gap in the supply and is not recorded as a failure.
        if (m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError)
            m_error = QStringLiteral("the audio output failed");
    });
    m_stream->restart();
    m_sink->start(m_stream.get());
}

bool TMediaPlayer::Play() {
    if (!m_open) return fail(QStringLiteral("no file is open"));
    if (m_midi) {
        // A paused sink is resumed, not replaced, so its processed time and with it Position()
        // simply run on.
        if (m_midiPaused && m_sink) {
            m_sink->resume();
            m_midiPaused = false;
            m_midiPlaying = true;
            return true;
        }
        if (m_midiPlaying) return true;
        // A synthesizer that has run out is started again at 0, and m_midiStartMs with it, since
        // Position() counts from there.
        if (m_ended || m_synth->done()) {
            QString error;
            if (!m_synth->start(m_midiBytes, 0, &error)) return fail(error);
            m_midiStartMs = 0;
            m_ended = false;
        }
        startSink();
        if (m_sink->error() != QAudio::NoError) {
            m_sink.reset();
            return fail(QStringLiteral("the audio output cannot be opened"));
        }
        m_midiPlaying = true;
        return true;
    }
    if (m_ended) {
        m_player->setPosition(0);
        m_ended = false;
    }
    m_player->play();
    if (m_player->error() != QMediaPlayer::NoError) return fail(m_player->errorString());
    return true;
}

bool TMediaPlayer::Pause() {
    if (!m_open) return fail(QStringLiteral("no file is open"));
    if (m_midi) {
        if (!m_sink) return true;
        // Pause is a toggle on both routes: a second call goes on playing.
        if (m_midiPaused) return Play();
        m_sink->suspend();
        m_midiPaused = true;
        m_midiPlaying = false;
        return true;
    }
    if (m_player->playbackState() == QMediaPlayer::PausedState) m_player->play();
    else m_player->pause();
    return true;
}

bool TMediaPlayer::Stop() {
    if (!m_open) return true;
    if (m_midi) {
        // Read before the sink is dropped, because the sink holds the time played. Started at 3000
        // with 1500000 microseconds processed, the position is 4500, and the synthesizer is
        // started again there.
        const qint64 pos = Position();
        if (m_sink) {
            m_sink->stop();
            m_sink.reset();
        }
        m_midiPlaying = m_midiPaused = false;
        // The next Play goes on from where the stop left.
        QString error;
        if (!m_ended && m_synth->start(m_midiBytes, pos, &error)) m_midiStartMs = pos;
        return true;
    }
    const qint64 pos = m_player->position();
    // Paused instead of stopped, since QMediaPlayer::stop() would return to the beginning and lose
    // the position.
    m_player->pause();
    m_player->setPosition(pos);
    return true;
}

bool TMediaPlayer::PlayToEnd() {
    if (!m_open) return fail(QStringLiteral("no file is open"));
    // A file played before starts afresh: rewinding an ended player can
    // leave its end status standing, so that the next end goes unreported.
    if (!m_midi && (m_ended || Position() > 0) && !Open()) return false;
    if (m_midi && Position() > 0 && !SetPosition(0)) return false;
    QEventLoop loop;
    QTimer limit, poll;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    connect(this, &TMediaPlayer::ended, &loop, [&] {
        // An end reported long before the sound can have ended is a late
        // notice of the run before: the next end is this run's.
        if (clock.isValid() && clock.elapsed() + 250 < Length()) {
            m_ended = false;
            return;
        }
        loop.quit();
    });
    // MIDI reports no end of its own; the mode says when it has stopped.
    connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (Mode() != mpPlaying) loop.quit();
    });
    clock.start();
    if (!Play()) return false;
    // A limit in case no end is ever reported: the length, at most ten minutes, plus two seconds.
    // Three minutes give 182000 ms, twenty minutes 602000. Running into it still returns true.
    limit.start(int(qMin<qint64>(Length(), 600000)) + 2000);
    if (m_midi) poll.start(20);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return true;
}

qint64 TMediaPlayer::Position() const {
    if (!m_open) return 0;
    if (m_ended) return Length();
    if (m_midi) {
        // A new sink counts from 0, hence the added start: 2000 ms plus 1500000 microseconds is
        // 3500. The cap is needed because the sink may run on with silence past the end.
        qint64 pos = m_midiStartMs + (m_sink ? m_sink->processedUSecs() / 1000 : 0);
        return qMin(pos, m_midiLength);
    }
    const qint64 now = m_player->position();
    // After a seek the player may still report the old place. The target is returned until the
    // player is within 200 ms of it or a second has passed: after a seek from 1000 to 9000, a
    // reported 1040 reads as 9000.
    if (m_seekTarget >= 0) {
        if (qAbs(now - m_seekTarget) > 200 && QDateTime::currentMSecsSinceEpoch() - m_seekStarted < 1000)
            return m_seekTarget;
        m_seekTarget = -1;
    }
    return now;
}

bool TMediaPlayer::SetPosition(qint64 ms) {
    if (!m_open) return fail(QStringLiteral("no file is open"));
    ms = qBound<qint64>(0, ms, Length());
    m_ended = false;
    if (m_midi) {
        const bool wasPlaying = m_midiPlaying;
        // The sink is dropped so that sound buffered from the old place is not heard after the
        // jump.
        if (m_sink) {
            m_sink->stop();
            m_sink.reset();
        }
        // Must be cleared before the Play() below, which returns at once while m_midiPlaying is
        // set. A paused file is therefore stopped at the new place, not paused.
        m_midiPlaying = m_midiPaused = false;
        QString error;
        if (!m_synth->start(m_midiBytes, ms, &error)) return fail(error);
        m_midiStartMs = ms;
        if (wasPlaying) return Play();
        return true;
    }
    m_player->setPosition(ms);
    m_seekTarget = ms;
    m_seekStarted = QDateTime::currentMSecsSinceEpoch();
    return true;
}

qint64 TMediaPlayer::Length() const {
    if (!m_open) return 0;
    if (m_midi) return m_midiLength;
    return m_player->duration();
}

TMediaPlayer::TMPModes TMediaPlayer::Mode() const {
    if (!m_open) return mpNotReady;
    if (m_midi) {
        // Both conditions are needed: the synthesizer is done once the last samples are rendered,
        // while the sink may still have them to play.
        if (m_midiPlaying && !(m_synth->done() && Position() >= m_midiLength)) return mpPlaying;
        return m_midiPaused ? mpPaused : mpStopped;
    }
    if (m_ended) return mpStopped;
    switch (m_player->playbackState()) {
    case QMediaPlayer::PlayingState: return mpPlaying;
    // Paused at position 0 counts as stopped.
    case QMediaPlayer::PausedState: return m_player->position() > 0 ? mpPaused : mpStopped;
    default: return mpStopped;
    }
}

qint64 TMediaPlayer::MidiFirstAudioMs() const { return m_stream ? m_stream->firstAudioMs() : -1; }
