/*
 * Plays one file at a time by one of three routes and reports its position, length and state. MIDI
 * files are rendered by a synthesizer and plain wave files are read directly; both are pulled as
 * 16-bit stereo by an audio sink through a QIODevice. Other files go to QMediaPlayer. Open picks
 * the route and must succeed before Play, Pause or SetPosition will work. The two pulled routes
 * share the m_midi... fields for length, start offset and the playing and paused flags, so those
 * names cover wave files too. m_ended marks a reported end until a rewind, seek or close clears
 * it.
 */
#include "TMediaPlayer.h"

#include "MidiSynth.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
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
#include <QMediaMetaData>
#include <QMediaFormat>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstring>

// The synthesizer as a sequential device the audio sink pulls from.
class TMidiStream : public QIODevice {
public:
    explicit TMidiStream(TMidiSynth& synth) : m_synth(synth) {}
    // Called just before the sink starts, so that firstAudioMs measures from that start to the
    // first rendered block; -1 means nothing has been pulled yet.
    void restart() {
        m_clock.start();
        m_firstAudioMs = -1;
    }
    qint64 firstAudioMs() const { return m_firstAudioMs; }
    bool isSequential() const override { return true; }
    // A constant 16384 bytes, or 4096 stereo frames: the stream has no end of its own, so the end
    // of a MIDI file has to be found from the synthesizer instead.
    qint64 bytesAvailable() const override { return 4 * 4096 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // A frame is two 16-bit samples, 4 bytes. Only whole frames are rendered, so a request for
        // 4098 bytes yields 1024 frames and returns 4096.
        const int frames = int(maxSize / 4);
        if (frames <= 0) return 0;
        m_synth.render(reinterpret_cast<int16_t*>(data), frames);
        if (m_firstAudioMs < 0 && m_clock.isValid()) m_firstAudioMs = m_clock.elapsed();
        return qint64(frames) * 4;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Borrowed, not owned: the player keeps its synthesizer from one file to the next and drops
    // this stream in Close.
    TMidiSynth& m_synth;
    QElapsedTimer m_clock;
    qint64 m_firstAudioMs = -1;
};

// A PCM wave file read in place and handed on as 16-bit stereo at its own
// rate: one channel goes to both sides at its own level, more than two are
// mixed down (even channels left, odd right). A quarter second of silence
// follows the data, so that the last samples are pushed through the sink's
// buffer even for a sound of a few milliseconds.
class TWaveStream : public QIODevice {
public:
    struct Format {
        int channels = 0;
        int rate = 0;
        int bits = 0;
        bool isFloat = false;
        qint64 dataOffset = 0;
        qint64 frames = 0;
        // Bytes of one frame over all channels, with the bits rounded up to whole bytes: 16-bit
        // stereo gives 2 * 2 = 4, 24-bit mono gives 3.
        int block() const { return channels * ((bits + 7) / 8); }
    };
    // The format of a wave file this stream plays (PCM of 8 to 32 bits, or
    // 32-bit float, any channel count); false for anything else.
    static bool readFormat(QIODevice& f, Format& out) {
        const QByteArray head = f.read(12);
        if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE") return false;
        bool haveFmt = false;
        Format fmt;
        // Walks the chunks, each an 8-byte header of id and little-endian size followed by its
        // body. The walk ends at the data chunk, or with false when the file runs out before one
        // is found.
        while (true) {
            const QByteArray ch = f.read(8);
            if (ch.size() < 8) return false;
            const quint32 size = le(ch, 4);
            const QByteArray id = ch.left(4);
            if (id == "fmt ") {
                const QByteArray b = f.read(qMin<quint32>(size, 64));
                if (b.size() < 16) return false;
                int tag = int(le(b, 0) & 0xFFFF);
                fmt.channels = int(le(b, 2) & 0xFFFF);
                fmt.rate = int(le(b, 4));
                fmt.bits = int(le(b, 14) & 0xFFFF);
                if (tag == 0xFFFE && b.size() >= 26) tag = int(le(b, 24) & 0xFFFF);  // extensible: its sub-format
                // Tag 3 is float and tag 1 is integer PCM; any other tag is a coding that this
                // stream does not read.
                if (tag == 3) fmt.isFloat = true;
                else if (tag != 1) return false;
                if (fmt.channels < 1 || fmt.channels > 32 || fmt.rate < 1000 || fmt.rate > 768000) return false;
                if (fmt.isFloat ? fmt.bits != 32 : (fmt.bits < 8 || fmt.bits > 32 || fmt.bits % 8)) return false;
                haveFmt = true;
                // Goes back over what was read and on to the next chunk. For a body of 100 bytes,
                // 64 were read and 36 are skipped; an odd size has one padding byte after it.
                if (!f.seek(f.pos() - b.size() + size + (size & 1))) return false;
            } else if (id == "data") {
                // Without the format the frame size is unknown, so a data chunk that comes first
                // is refused.
                if (!haveFmt) return false;
                fmt.dataOffset = f.pos();
                const qint64 avail = f.size() - fmt.dataOffset;
                // The header may claim more than the file holds. If it says 1000000 bytes but 402
                // are there, 4-byte frames give 100 frames, and the 2 odd bytes are dropped.
                fmt.frames = qMin<qint64>(size, avail) / fmt.block();
                // The caller's format is written only here, so a false return leaves it untouched.
                out = fmt;
                return true;
            } else if (!f.seek(f.pos() + size + (size & 1))) {
                return false;
            }
        }
    }

    // Takes over the open file. The position readFormat left it at does not matter, because
    // readData seeks before each read.
    TWaveStream(std::unique_ptr<QIODevice> file, const Format& fmt) : m_file(std::move(file)), m_fmt(fmt) {}
    const Format& format() const { return m_fmt; }
    void restartClock() {
        m_clock.start();
        m_firstAudioMs = -1;
    }
    qint64 firstAudioMs() const { return m_firstAudioMs; }
    qint64 lengthMs() const { return m_fmt.frames * 1000 / m_fmt.rate; }
    // Must run once before the first read, since the padding count starts at zero. At 44100 Hz,
    // 500 ms becomes frame 22050; times outside the data are held to its ends. The padding is
    // refilled too, so each run has its full tail.
    void rewind(qint64 ms) {
        m_frame = qBound<qint64>(0, ms * m_fmt.rate / 1000, m_fmt.frames);
        m_padLeft = m_fmt.rate * TMediaPlayer::kTailMs / 1000;
    }
    bool isSequential() const override { return true; }
    // Counts output bytes, 4 a frame, whatever the layout in the file. It reaches zero only when
    // the data, the padding and QIODevice's own buffer are all used up, which is how startSink's
    // handler knows the true end.
    qint64 bytesAvailable() const override {
        return (m_fmt.frames - m_frame + m_padLeft) * 4 + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        auto* out = reinterpret_cast<int16_t*>(data);
        qint64 frames = maxSize / 4;
        qint64 done = 0;
        const int block = m_fmt.block();
        // Frames to take from the file in this call; zero once the data is used up, and the call
        // then goes straight to the padding.
        const qint64 wanted = qMin(frames, m_fmt.frames - m_frame);
        // A file that can no longer be read (cut short, taken away) ends here.
        if (wanted > 0 && !m_file->seek(m_fmt.dataOffset + m_frame * block)) m_frame = m_fmt.frames;
        if (wanted > 0 && m_frame < m_fmt.frames) {
            m_buffer.resize(wanted * block);
            // Division drops a frame that was only partly read. A failed read returns -1, so the
            // loop below does not run and the data is then marked as finished.
            const qint64 got = m_file->read(m_buffer.data(), m_buffer.size()) / block;
            for (qint64 i = 0; i < got; ++i) {
                const char* fr = m_buffer.constData() + i * block;
                double l = 0, r = 0;
                if (m_fmt.channels == 1) {
                    l = r = sample(fr, 0);
                } else {
                    int nl = 0, nr = 0;
                    for (int c = 0; c < m_fmt.channels; ++c) {
                        if (c % 2 == 0) { l += sample(fr, c); ++nl; }
                        else { r += sample(fr, c); ++nr; }
                    }
                    // This branch has at least two channels, so neither count is zero. With three
                    // channels, 0 and 2 are averaged on the left and 1 stands alone on the right.
                    l /= nl;
                    r /= nr;
                }
                out[2 * done] = toS16(l);
                out[2 * done + 1] = toS16(r);
                ++done;
            }
            m_frame += got;
            if (got < wanted) m_frame = m_fmt.frames;  // a short file ends where it ends
        }
        // Taken at the first real samples; silence from the padding does not count as audio.
        if (done > 0 && m_firstAudioMs < 0 && m_clock.isValid()) m_firstAudioMs = m_clock.elapsed();
        frames -= done;
        // Padding can share a call with the last samples: with 1000 frames asked for and 300 left,
        // 300 frames of sound are followed by up to 700 of silence.
        if (m_frame >= m_fmt.frames && frames > 0 && m_padLeft > 0) {
            const qint64 pad = qMin<qint64>(frames, m_padLeft);
            std::fill(out + 2 * done, out + 2 * (done + pad), int16_t(0));
            done += pad;
            m_padLeft -= pad;
        }
        return done * 4;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Builds the number byte by byte, so it does not depend on the machine's byte order or on
    // alignment. It reads four bytes from `at`; callers mask the result when the field has only
    // two.
    static quint32 le(const QByteArray& b, int at) {
        return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
               quint32(quint8(b[at + 3])) << 24;
    }
    // One sample as a value from -1 to 1.
    double sample(const char* frame, int channel) const {
        const int bytes = m_fmt.bits / 8;
        const auto* p = reinterpret_cast<const quint8*>(frame + channel * bytes);
        if (m_fmt.isFloat) {
            // Copied out because the bytes may not be aligned for a float. Infinities and NaN
            // become silence, since they would spoil the mix and cannot be rounded to an integer.
            float f;
            std::memcpy(&f, p, 4);
            return std::isfinite(f) ? f : 0.0;
        }
        // 8-bit wave samples are unsigned with 128 as silence: 0 gives -1.0, 128 gives 0 and 255
        // gives about 0.992.
        if (bytes == 1) return (int(p[0]) - 128) / 128.0;
        // Little-endian two's complement of 2 to 4 bytes, by its top bytes.
        qint32 v = 0;
        // Shifts the sample to the top of the 32 bits, so that its sign bit lands on theirs and
        // one divisor serves all widths. The 16-bit bytes 00 40 become 0x40000000, which is 0.5.
        for (int i = 0; i < bytes; ++i) v |= qint32(quint32(p[i]) << (8 * (4 - bytes + i)));
        return v / 2147483648.0;
    }
    // The upper limit is just below 1 because 1.0 * 32768 would not fit: 1.0 becomes 32767, 0.5
    // becomes 16384 and -1.0 becomes -32768.
    static int16_t toS16(double v) { return int16_t(std::lround(std::clamp(v, -1.0, 32767.0 / 32768.0) * 32768.0)); }

    std::unique_ptr<QIODevice> m_file;
    Format m_fmt;
    qint64 m_frame = 0;
    qint64 m_padLeft = 0;
    QByteArray m_buffer;
    QElapsedTimer m_clock;
    qint64 m_firstAudioMs = -1;
};

namespace {
// Goes by the extension alone, in any letter case; the contents are checked later by readMidiFile.
bool isMidiName(const QString& file) {
    const QString ext = QFileInfo(file).suffix().toUpper();
    return ext == QLatin1String("MID") || ext == QLatin1String("MIDI") || ext == QLatin1String("RMI");
}

// Qt resource paths need the qrc scheme: ":/a.wav" becomes "qrc:/a.wav". Other names are made
// absolute, as a file URL needs a full path.
QUrl urlOf(const QString& file) {
    return file.startsWith(QLatin1String(":/")) ? QUrl(QLatin1String("qrc") + file)
                                                : QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
}

// Waits for `player` to load its source (10 s at most); false with `error`
// when it cannot.
bool waitLoaded(QMediaPlayer& player, const QString& file, QString& error) {
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Connected before setSource so that no change of status is missed. The loop is the context
    // object, so the connection ends with it and cannot fire after this function returns.
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &loop, [&loop](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::BufferedMedia)
            loop.quit();
    });
    QObject::connect(&player, &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
    player.setSource(urlOf(file));
    // The source may already have loaded or failed inside setSource. A quit sent before exec has
    // no effect, so waiting then would last until the time limit.
    const auto status = player.mediaStatus();
    if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::InvalidMedia &&
        player.error() == QMediaPlayer::NoError) {
        limit.start(10000);
        // User input is held back while waiting, so a click or key cannot reach the program in the
        // middle of an open; other events still run.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    const QString name = QFileInfo(file).fileName();
    if (player.error() != QMediaPlayer::NoError || player.mediaStatus() == QMediaPlayer::InvalidMedia) {
        const QString why =
            player.errorString().isEmpty() ? QStringLiteral("unknown or damaged format") : player.errorString();
        error = QStringLiteral("%1 cannot be played: %2").arg(name, why);
        return false;
    }
    if (player.mediaStatus() != QMediaPlayer::LoadedMedia && player.mediaStatus() != QMediaPlayer::BufferedMedia) {
        error = QStringLiteral("%1 did not load within 10 seconds").arg(name);
        return false;
    }
    return true;
}

// What a loaded player's container says; the rate and channel count, which
// it does not say, from the first block an audio decoder gives (2 s at most).
void fillInfo(QMediaPlayer& player, const QString& file, TMediaInfo& info) {
    const QMediaMetaData meta = player.metaData();
    info.durationMs = player.duration();
    const QVariant ac = meta.value(QMediaMetaData::AudioCodec);
    if (ac.isValid()) info.audioCodec = QMediaFormat::audioCodecName(ac.value<QMediaFormat::AudioCodec>());
    const QVariant vc = meta.value(QMediaMetaData::VideoCodec);
    if (vc.isValid() && player.hasVideo())
        info.videoCodec = QMediaFormat::videoCodecName(vc.value<QMediaFormat::VideoCodec>());
    if (player.hasVideo()) info.frameSize = meta.value(QMediaMetaData::Resolution).toSize();
    // A file without sound keeps the rate and channel count the caller passed in, and no decoder
    // is started.
    if (!player.hasAudio()) return;
    QAudioDecoder decoder;
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&decoder, &QAudioDecoder::bufferReady, &loop, [&] {
        const QAudioBuffer b = decoder.read();
        // An invalid buffer does not end the wait; a later one, an error, the finish or the time
        // limit does.
        if (!b.isValid()) return;
        info.sampleRate = b.format().sampleRate();
        info.channels = b.format().channelCount();
        loop.quit();
    });
    QObject::connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), &loop, &QEventLoop::quit);
    QObject::connect(&decoder, &QAudioDecoder::finished, &loop, &QEventLoop::quit);
    decoder.setSource(urlOf(file));
    decoder.start();
    limit.start(2000);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    decoder.stop();
}
}  // namespace

TMediaPlayer::TMediaPlayer(QObject* parent) : QObject(parent), m_soundFont(TMidiSynth::defaultSoundFont()) {
    // Qt 6.4 on Debian has no GStreamer elements installed; its FFmpeg backend
    // plays every kind we need. Chosen before Qt Multimedia is first used.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

TMediaPlayer::~TMediaPlayer() { Close(); }

// The output is remembered as well as applied, so it may be set before Open; openMedia hands it to
// each new player.
void TMediaPlayer::SetDisplay(QObject* videoOutput) {
    m_display = videoOutput;
    if (m_player) m_player->setVideoOutput(videoOutput);
}

// Returns false so that a failing step can store its text and leave in one statement.
bool TMediaPlayer::fail(const QString& text) {
    m_error = text;
    return false;
}

bool TMediaPlayer::AudioDeviceAvailable() { return !QMediaDevices::audioOutputs().isEmpty(); }

// The flag sets this failure apart from a bad file, and it keeps Open from trying Qt Multimedia
// after the wave route has failed for want of a device.
bool TMediaPlayer::noDevice() {
    m_noDevice = true;
    return fail(QStringLiteral("there is no audio output device"));
}

// The ends stay fixed, 0 giving 0.0 and 100 giving 1.0, while the middle bends: 50 gives about
// 0.15.
double TMediaPlayer::LinearVolume(int percent) {
    // Heard loudness follows the slider better on a logarithmic scale.
    return QAudio::convertVolume(std::clamp(percent, 0, 100) / 100.0, QAudio::LogarithmicVolumeScale,
                                 QAudio::LinearVolumeScale);
}

// The percentage is kept even when no output exists; startSink and openMedia call this again to
// apply it to the output they have just made.
void TMediaPlayer::SetVolume(int percent) {
    m_volume = std::clamp(percent, 0, 100);
    const float linear = float(LinearVolume(m_volume));
    if (m_sink) m_sink->setVolume(linear);
    if (m_output) m_output->setVolume(linear);
}

bool TMediaPlayer::Open() {
    // Releases the previous file before anything else, so a failed Open leaves no earlier file
    // open.
    Close();
    m_error.clear();
    m_noDevice = false;
    m_info = TMediaInfo();
    if (m_fileName.isEmpty() || !QFileInfo(m_fileName).isFile())
        return fail(QStringLiteral("the file %1 does not exist").arg(m_fileName));
    m_midi = isMidiName(m_fileName);
    bool ok = false;
    if (m_midi) {
        ok = openMidi();
    } else {
        ok = openWave();
        // openWave fails without an error text when the layout is not its own, and only then is
        // the file passed on. A missing device has already set both the flag and the text.
        if (!ok && !m_noDevice && m_error.isEmpty()) ok = openMedia();
    }
    m_open = ok;
    if (!ok) m_midi = m_wave = false;
    return ok;
}

// The synthesizer is made on first use and kept for later files; Close only stops it.
bool TMediaPlayer::PrepareSynth() {
    if (!m_synth) m_synth = std::make_unique<TMidiSynth>();
    QString error;
    if (!m_synth->loadSoundFont(m_soundFont, &error)) return fail(error);
    return true;
}

bool TMediaPlayer::openMidi() {
    if (!AudioDeviceAvailable()) return noDevice();
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadOnly)) return fail(QStringLiteral("%1 cannot be read: %2").arg(m_fileName, f.errorString()));
    // The bytes are kept as a member because every rewind starts the synthesizer from them again.
    m_midiBytes = f.readAll();
    const TMidiFileInfo info = readMidiFile(m_midiBytes);
    if (!info.ok) return fail(QStringLiteral("%1: %2").arg(QFileInfo(m_fileName).fileName(), info.error));
    if (!PrepareSynth()) return false;
    m_midiLength = info.lengthMs;
    m_midiStartMs = 0;
    m_info.durationMs = info.lengthMs;
    m_info.sampleRate = TMidiSynth::kSampleRate;
    m_info.channels = 2;
    m_info.audioCodec = QStringLiteral("MIDI");
    // The stream holds a reference to the synthesizer, so PrepareSynth has to come first.
    m_stream = std::make_unique<TMidiStream>(*m_synth);
    m_stream->open(QIODevice::ReadOnly);
    QString error;
    if (!m_synth->start(m_midiBytes, 0, &error)) return fail(error);
    return true;
}

// A wave file of a layout TWaveStream reads; anything else (compressed
// waves, other files) is left to Qt Multimedia with no error set.
bool TMediaPlayer::openWave() {
    std::unique_ptr<QFile> file = std::make_unique<QFile>(m_fileName);
    if (!file->open(QIODevice::ReadOnly)) return false;
    TWaveStream::Format fmt;
    if (!TWaveStream::readFormat(*file, fmt)) return false;
    // Asked only after the format is recognised, so that other files can still go on to openMedia,
    // where a movie may open without sound.
    if (!AudioDeviceAvailable()) return noDevice();
    m_waveStream = std::make_unique<TWaveStream>(std::move(file), fmt);
    m_waveStream->open(QIODevice::ReadOnly);
    m_waveStream->rewind(0);
    m_wave = true;
    // From here on the wave file uses the same length and start fields as MIDI, which lets
    // Position, Length and Stop treat both alike.
    m_midiLength = m_waveStream->lengthMs();
    m_midiStartMs = 0;
    m_info.durationMs = m_midiLength;
    m_info.sampleRate = fmt.rate;
    m_info.channels = fmt.channels;
    m_info.audioCodec = fmt.isFloat ? QStringLiteral("PCM float") : QStringLiteral("PCM");
    return true;
}

bool TMediaPlayer::openMedia() {
    const bool device = AudioDeviceAvailable();
    // Without a display or a device there is nothing to play to. With a display alone the file is
    // still tried.
    if (!m_display && !device) return noDevice();
    m_player = std::make_unique<QMediaPlayer>();
    if (device) {
        m_output = std::make_unique<QAudioOutput>();
        m_player->setAudioOutput(m_output.get());
        SetVolume(m_volume);
    }
    if (m_display) m_player->setVideoOutput(m_display.data());
    connect(m_player.get(), &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        // The flag allows one report for each run; Play and SetPosition clear it, so the next end
        // is reported again.
        if (s == QMediaPlayer::EndOfMedia && !m_ended) {
            m_ended = true;
            emit ended();
        }
    });
    QString error;
    if (!waitLoaded(*m_player, m_fileName, error)) {
        // The player goes before the audio output, because it still points to it.
        m_player.reset();
        m_output.reset();
        return fail(error);
    }
    fillInfo(*m_player, m_fileName, m_info);
    // A movie opens without an audio device (its picture plays); the caller
    // learns that the sound is missing.
    if (!device && m_player->hasAudio()) m_noDevice = true;
    return true;
}

// Follows the same order as Open (MIDI by name, then wave layout, then Qt Multimedia) but needs no
// audio device. `info` is reset first, so fields the route does not know keep their defaults;
// `error` may be null.
bool TMediaPlayer::ReadInfo(const QString& file, TMediaInfo& info, QString* error) {
    info = TMediaInfo();
    QString why;
    if (isMidiName(file)) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) why = f.errorString();
        const TMidiFileInfo midi = why.isEmpty() ? readMidiFile(f.readAll()) : TMidiFileInfo();
        if (midi.ok) {
            info.durationMs = midi.lengthMs;
            info.audioCodec = QStringLiteral("MIDI");
            return true;
        }
        if (error) *error = why.isEmpty() ? midi.error : why;
        return false;
    }
    {
        QFile f(file);
        TWaveStream::Format fmt;
        if (f.open(QIODevice::ReadOnly) && TWaveStream::readFormat(f, fmt)) {
            info.durationMs = fmt.frames * 1000 / fmt.rate;
            info.sampleRate = fmt.rate;
            info.channels = fmt.channels;
            info.audioCodec = fmt.isFloat ? QStringLiteral("PCM float") : QStringLiteral("PCM");
            return true;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QMediaPlayer player;  // no outputs: nothing is played, no device is needed
    if (!waitLoaded(player, file, why)) {
        if (error) *error = why;
        return false;
    }
    fillInfo(player, file, info);
    return true;
}

// Order matters here: the sink stops before the streams it pulls from are destroyed, and the
// player goes before its audio output. The error text is left alone, so it can still be read
// afterwards. Closing twice does no harm, as each part is checked or simply reset.
void TMediaPlayer::Close() {
    if (m_sink) {
        m_sink->stop();
        m_sink.reset();
    }
    if (m_synth) m_synth->stop();
    m_stream.reset();
    m_waveStream.reset();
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
    m_wave = false;
    m_seekTarget = -1;
}

// Makes a new sink for each start, because its count of processed time must begin at zero for
// pulledPosition. Both streams deliver 16-bit stereo, so only the rate differs.
bool TMediaPlayer::startSink(int rate) {
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return noDevice();
    m_sink = std::make_unique<QAudioSink>(device, format);
    // About 100 ms of buffer: short enough for a quick start and seek.
    m_sink->setBufferSize(rate * 4 / 10);
    SetVolume(m_volume);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        // unique_ptr clears its pointer before deleting, so a signal sent while the sink is being
        // destroyed arrives here with m_sink null.
        if (!m_sink) return;
        if (m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError)
            m_error = QStringLiteral("the audio output failed");
        // A sink also goes idle when data merely comes late, so idle counts as the end only when
        // the wave stream has nothing left, padding included. MIDI is left out because its stream
        // never runs dry.
        if (state == QAudio::IdleState && m_wave && m_waveStream && m_waveStream->bytesAvailable() == 0 &&
            !m_ended) {
            m_ended = true;
            m_midiPlaying = false;
            emit ended();
        }
    });
    QIODevice* source = m_midi ? static_cast<QIODevice*>(m_stream.get()) : m_waveStream.get();
    // The clock must start before the sink does, since the first pull may come during start.
    if (m_midi) m_stream->restart();
    else m_waveStream->restartClock();
    m_sink->start(source);
    if (m_sink->error() != QAudio::NoError) {
        m_sink.reset();
        return fail(QStringLiteral("the audio output cannot be opened"));
    }
    return true;
}

// Starts the MIDI rendering or the wave data again at `ms`.
bool TMediaPlayer::pulledRewind(qint64 ms) {
    if (m_wave) {
        m_waveStream->rewind(ms);
    } else {
        QString error;
        if (!m_synth->start(m_midiBytes, ms, &error)) return fail(error);
    }
    m_midiStartMs = ms;
    return true;
}

bool TMediaPlayer::Play() {
    if (!m_open) return fail(QStringLiteral("no file is open"));
    if (pulled()) {
        // A paused sink still holds its unplayed sound, so it is resumed; a new one would lose
        // that and count its time from zero.
        if (m_midiPaused && m_sink) {
            m_sink->resume();
            m_midiPaused = false;
            m_midiPlaying = true;
            return true;
        }
        if (m_midiPlaying) return true;
        // m_ended is set for a wave that played out; MIDI sets no such flag, so the synthesizer is
        // asked. Either way playback begins again at 0.
        if (m_ended || (m_midi && m_synth->done())) {
            if (!pulledRewind(0)) return false;
            m_ended = false;
        }
        if (!startSink(m_midi ? TMidiSynth::kSampleRate : m_waveStream->format().rate)) return false;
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

// A second call resumes. For the pulled routes a call with no sink does nothing and still returns
// true.
bool TMediaPlayer::Pause() {
    if (!m_open) return fail(QStringLiteral("no file is open"));
    if (pulled()) {
        if (!m_sink) return true;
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
    if (pulled()) {
        // Read before the sink is dropped, because the position is computed from the sink's
        // processed time.
        const qint64 pos = Position();
        if (m_sink) {
            m_sink->stop();
            m_sink.reset();
        }
        m_midiPlaying = m_midiPaused = false;
        // The next Play goes on from where the stop left.
        if (!m_ended) pulledRewind(pos);
        return true;
    }
    const qint64 pos = m_player->position();
    // QMediaPlayer::stop would go back to the start, so the player is paused and set to the place
    // it had reached.
    m_player->pause();
    m_player->setPosition(pos);
    return true;
}

bool TMediaPlayer::PlayToEnd() {
    if (!m_open) return fail(QStringLiteral("no file is open"));
    // A file played before starts afresh: rewinding an ended player can
    // leave its end status standing, so that the next end goes unreported.
    if (!pulled() && (m_ended || Position() > 0) && !Open()) return false;
    if (pulled() && (m_ended || Position() > 0) && !SetPosition(0)) return false;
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
    // Two seconds more than the length, so a lost end notice cannot block for ever: a 3 s file
    // waits at most 5 s. The length counts up to ten minutes, which makes 602 s the longest wait.
    limit.start(int(qMin<qint64>(Length(), 600000)) + 2000);
    if (m_midi) poll.start(20);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return true;
}

// Start offset plus what the sink has processed: begun at 2000 ms with 500000 µs processed, it is
// 2500. The limit hides the silent tail, which the sink also counts.
qint64 TMediaPlayer::pulledPosition() const {
    const qint64 pos = m_midiStartMs + (m_sink ? m_sink->processedUSecs() / 1000 : 0);
    return qMin(pos, m_midiLength);
}

qint64 TMediaPlayer::Position() const {
    if (!m_open) return 0;
    if (m_ended) return Length();
    if (pulled()) return pulledPosition();
    const qint64 now = m_player->position();
    // After a seek the player may report its old place for a while. Going from 1000 to 5000 ms,
    // this answers 5000 until the player is within 200 ms of it or a second has passed, and then
    // trusts the player again.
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
    if (pulled()) {
        const bool wasPlaying = m_midiPlaying;
        // The sink is dropped rather than kept, since it still holds sound from the old place and
        // its processed time belongs to the old offset.
        if (m_sink) {
            m_sink->stop();
            m_sink.reset();
        }
        m_midiPlaying = m_midiPaused = false;
        if (!pulledRewind(ms)) return false;
        // Playback goes on only if it was running; a paused file becomes stopped at the new place.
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
    if (pulled()) return m_midiLength;
    return m_player->duration();
}

bool TMediaPlayer::Ended() const {
    if (!m_open) return false;
    if (m_ended) return true;
    // What the sink has taken is still to be heard: the end counts once a
    // quarter second more has gone through (the wave stream's padding, the
    // synthesizer's own release), so stopping then cuts nothing.
    if (m_midi && m_midiPlaying && m_synth->done())
        return m_midiStartMs + (m_sink ? m_sink->processedUSecs() / 1000 : 0) >= m_midiLength + kTailMs;
    // A media file whose end notice is missing: stopped at its length.
    if (!pulled() && m_player && m_player->playbackState() == QMediaPlayer::StoppedState && Length() > 0)
        return m_player->position() >= Length();
    return false;
}

TMediaPlayer::TMPModes TMediaPlayer::Mode() const {
    if (!m_open) return mpNotReady;
    if (pulled()) {
        if (m_midiPlaying && !Ended()) return mpPlaying;
        return m_midiPaused ? mpPaused : mpStopped;
    }
    if (m_ended) return mpStopped;
    switch (m_player->playbackState()) {
    case QMediaPlayer::PlayingState: return mpPlaying;
    // A player paused at the very start has nothing to resume, so it counts as stopped.
    case QMediaPlayer::PausedState: return m_player->position() > 0 ? mpPaused : mpStopped;
    default: return mpStopped;
    }
}

// Milliseconds from the sink's start to the first samples pulled, which is before they are heard.
// It is -1 until then, and also for files played by Qt Multimedia.
qint64 TMediaPlayer::FirstAudioMs() const {
    if (m_stream) return m_stream->firstAudioMs();
    return m_waveStream ? m_waveStream->firstAudioMs() : -1;
}
