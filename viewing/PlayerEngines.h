// What the player window shows or plays, one small engine per kind of source
// behind one interface. An engine reads its file, keeps an explicit state and,
// when something fails, an error text the window shows; it never throws.
// The window (TFormPlayer) chooses the engine, puts its result on a page and
// lays the window out; the rules of that layout that need no widget are here
// too, so they can be checked without a screen.
#pragma once

#include "MidiSynth.h"
#include "TMediaPlayer.h"
#include "TmWave.h"

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TMediaPlayer;
class TMPEGAudio;
class TMPEGPlayer;


using TTextFn = std::function<QString(const QString& id, const QString& fallback)>;

enum class TSourceKind { skNone, skPicture, skFormula, skText, skWave, skMidi, skMp3, skSound, skMovie };
// By the identifier's type letter and, for sounds, the upper-cased extension
// (any sound other than wave, MIDI and MP3 plays through the media player as
// skSound, described from its container).
TSourceKind sourceKindOf(const QString& identifier, const QString& file);

enum class TEngineState { esClosed, esReady, esPlaying, esPaused, esStopped, esFailed };

class TPlayerEngine {
public:
    virtual ~TPlayerEngine() = default;
    virtual TSourceKind kind() const = 0;
    // Reads or opens the file: esReady, or esFailed with errorText().
    virtual bool open(const QString& file) = 0;
    virtual void close() { m_state = TEngineState::esClosed; }

    // Timed sources (sounds, movies); the others do nothing and report 0.
    virtual bool play() { return true; }
    virtual bool pause() { return true; }
    virtual bool stop() { return true; }
    virtual qint64 position() const { return 0; }
    virtual qint64 length() const { return 0; }
    virtual bool seek(qint64 /*ms*/) { return false; }
    // The engine's own view of whether a playing source ended.
    virtual bool ended() const { return false; }

    TEngineState state() const { return m_state; }
    QString errorText() const { return m_error; }
    // The last failure (or the open movie) has no audio device to play on.
    bool noAudioDevice() const { return m_noDevice; }
    // The technical description of the source (the second status panel).
    QString description() const { return m_description; }

protected:
    bool fail(const QString& text) {
        m_error = text;
        m_state = TEngineState::esFailed;
        return false;
    }
    bool ready() {
        m_error.clear();
        m_state = TEngineState::esReady;
        return true;
    }
    TEngineState m_state = TEngineState::esClosed;
    QString m_error;
    bool m_noDevice = false;
    QString m_description;
};

// A source shown as one still bitmap.
class TStillEngine : public TPlayerEngine {
public:
    void close() override;
    const QImage& image() const { return m_image; }

protected:
    // Keeps `image` when `ok`, else drops the bitmap and fails with `error`.
    bool take(bool ok, QImage image, const QString& error);
    QImage m_image;
};

// A picture through the picture loader.
class TPictureEngine : public TStillEngine {
public:
    explicit TPictureEngine(TTextFn texts) : m_texts(std::move(texts)) {}
    TSourceKind kind() const override { return TSourceKind::skPicture; }
    bool open(const QString& file) override;
    // The colour-depth text of the loaded bitmap.
    QString depthText() const;

private:
    TTextFn m_texts;
};

// A formula sheet rendered into a bitmap.
class TFormulaEngine : public TStillEngine {
public:
    TSourceKind kind() const override { return TSourceKind::skFormula; }
    bool open(const QString& file) override;
};

// A plain text's characters by its content: UTF-8 with or without a byte
// order mark, UTF-16 with one, else the Windows code page.
QString decodeText(const QByteArray& bytes);

// A plain text (decoded as decodeText says), split into lines at CR LF, LF
// or CR.
class TTextEngine : public TPlayerEngine {
public:
    explicit TTextEngine(TTextFn texts) : m_texts(std::move(texts)) {}
    TSourceKind kind() const override { return TSourceKind::skText; }
    bool open(const QString& file) override;
    void close() override;
    const QStringList& lines() const { return m_lines; }
    // The sum of the line lengths (line breaks not counted).
    qsizetype characters() const { return m_characters; }
    QString linesText() const;  // "Sorok: %d"
    // The lines as the memo shows them: very long ones in pieces.
    QString displayText() const;
    static constexpr qsizetype kDisplayLine = 2000;

private:
    TTextFn m_texts;
    QStringList m_lines;
    qsizetype m_characters = 0;
};

// Wave, MIDI and other sounds and movies through the media player layer.
class TMediaEngine : public TPlayerEngine {
public:
    TMediaEngine(TSourceKind kind, TMediaPlayer& player) : m_kind(kind), m_player(player) {}
    TSourceKind kind() const override { return m_kind; }
    bool open(const QString& file) override;
    void close() override;
    bool play() override;
    bool pause() override;
    bool stop() override;
    qint64 position() const override;
    qint64 length() const override;
    bool seek(qint64 ms) override;
    bool ended() const override;
    TMediaPlayer& player() const { return m_player; }

protected:
    TSourceKind m_kind;
    TMediaPlayer& m_player;
};

// A wave file: its header and samples for the sound picture, its sound
// through the media player.
class TWaveEngine : public TMediaEngine {
public:
    TWaveEngine(TMediaPlayer& player, TmWave& wave, TTextFn texts)
        : TMediaEngine(TSourceKind::skWave, player), m_wave(wave), m_texts(std::move(texts)) {}
    // Reads the header (its result is not needed for the description) and
    // opens the sound; the description is made even when the sound fails.
    bool open(const QString& file) override;
    TmWave& wave() const { return m_wave; }
    // Why the header was refused (then the description too), or empty.
    QString refusal() const { return m_refusal; }

private:
    TmWave& m_wave;
    TTextFn m_texts;
    QString m_refusal;
};

// A sound of another format (OGG, Opus, FLAC, AAC, ...), described by what
// its container says.
class TSoundEngine : public TMediaEngine {
public:
    TSoundEngine(TMediaPlayer& player, TTextFn texts)
        : TMediaEngine(TSourceKind::skSound, player), m_texts(std::move(texts)) {}
    bool open(const QString& file) override;

private:
    TTextFn m_texts;
};

// A MIDI sound; its notes give the sound picture.
class TMidiEngine : public TMediaEngine {
public:
    explicit TMidiEngine(TMediaPlayer& player) : TMediaEngine(TSourceKind::skMidi, player) {}
    bool open(const QString& file) override;
    const std::vector<TMidiNote>& notes() const { return *m_notes; }

private:
    std::shared_ptr<std::vector<TMidiNote>> m_notes = std::make_shared<std::vector<TMidiNote>>();
};

// An MP3 through the MPEG audio component; without it (no decoder library)
// the engine fails with a message that says so.
class TMp3Engine : public TPlayerEngine {
public:
    TMp3Engine(TMPEGPlayer* mpeg, TMPEGAudio* tags, TTextFn texts)
        : m_mpeg(mpeg), m_tags(tags), m_texts(std::move(texts)) {}
    TSourceKind kind() const override { return TSourceKind::skMp3; }
    bool open(const QString& file) override;
    void close() override;
    bool play() override;
    bool pause() override;
    bool stop() override;
    qint64 position() const override;
    qint64 length() const override;
    // Plays on from `ms` (the component plays a range from a start).
    bool seek(qint64 ms) override;
    bool ended() const override;

private:
    TMPEGPlayer* m_mpeg;
    TMPEGAudio* m_tags;
    TTextFn m_texts;
    qint64 m_length = 0;
};

// A movie. Its frame size is what the media layer reads from the container;
// when that says nothing, an AVI's checked main header, else 320 x 200.
class TMovieEngine : public TMediaEngine {
public:
    explicit TMovieEngine(TMediaPlayer& player) : TMediaEngine(TSourceKind::skMovie, player) {}
    bool open(const QString& file) override;
    QSize movieSize() const { return m_size; }
    // The frame size a file gives before it is opened (AVI header or 320 x 200).
    static QSize headerSize(const QString& file);

private:
    QSize m_size{320, 200};
};

// ---------------------------------------------------------------- rules

// The wave description: "<rate> Hz, <8|16> bit <Mono|Stereo>", without the
// rate part when the rate is 0 (and then without the leading comma).
QString waveDescription(const TmWave& wave, const TTextFn& texts);
// Frame width and height of an AVI main header (two 32-bit little-endian
// integers at byte 64); false unless the file is a RIFF "AVI " form whose
// first list holds an "avih" header there, with a size of 1 to 16384 pixels
// each way.
bool aviFrameSize(const QString& file, QSize& size);
// A sound's or movie's description from its container: codec, rate, channels
// and duration, "Vorbis, 44100 Hz, Stereo, 0:02" (parts it lacks left out).
QString mediaDescription(const TMediaInfo& info, const TTextFn& texts);
// Colour-depth text of a bitmap depth in bits (0 = device dependent).
QString colourDepthText(int depth, const TTextFn& texts);
// "Pozíció:" and the time as mm:ss, as the read-out shows it.
QString positionText(qint64 ms, const TTextFn& texts);

// The player's sound picture of a wave file: unless `samplesRead`, the whole
// data is viewed (ViewStart 0, ViewWidth = data size / block size), the zoom
// derived and the samples read; then the wave is drawn into `rect`. Returns
// true (the samples are read).
bool drawWavePicture(TmWave& wave, QPainter& canvas, const QRect& rect, bool samplesRead);

// Window bounds for a picture of `picture` size: picture + 25 x 65, each at
// most the screen's size - 50; the left kept unless the window would pass the
// screen's right edge, then centred (the same for the top). `clampToZero`
// (formula sheets) turns a negative centred left or top into 0.
QRect pictureWindowBounds(QSize picture, QPoint current, QSize screen, bool clampToZero);
// A movie's size scaled down, proportions kept, to fit w x h; a movie that
// fits keeps its own size.
QSize fitMovie(QSize movie, int w, int h);
// Window bounds for a movie: the movie (scaled down to fit the screen with
// its controls) + 25 x (67 + control height), each at most the screen - 50,
// centred and at least 0.
QRect movieWindowBounds(QSize movie, int controlHeight, QSize screen);
// The movie panel inside a client area of w x h (h without the control): the
// movie at its own size, or scaled down to fit, centred in the area.
QRect moviePanelRect(QSize movie, int w, int h);
