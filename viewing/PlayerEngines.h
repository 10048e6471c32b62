// What the player window shows or plays, one small engine per kind of source
// behind one interface. An engine reads its file, keeps an explicit state and,
// when something fails, an error text the window shows; it never throws.
// The window (TFormPlayer) chooses the engine, puts its result on a page and
// lays the window out; the rules of that layout that need no widget are here
// too, so they can be checked without a screen.
#pragma once

#include "MidiSynth.h"
#include "TMediaPlayer.h"
#include "TmFormula.h"
#include "TmWave.h"

#include "PictureLoader.h"

#include <QImage>
#include <QMargins>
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
    // The last failure in plain English (what the media layers said).
    QString errorText() const { return m_error; }
    // The last failure as the user reads it, in the language of `texts`.
    virtual QString userErrorText(const TTextFn& /*texts*/) const { return m_error; }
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
    // The box the picture is to be fitted into: a photo is then decoded at
    // the smallest scale that still fills it. Empty: as large as the loader
    // holds pictures.
    void setFit(QSize box) { m_fit = box; }
    // The colour-depth text of the loaded bitmap.
    QString depthText() const;
    // What the loader found (the picture's own size, reduced, too large).
    const PictureInfo& info() const { return m_info; }

private:
    TTextFn m_texts;
    QSize m_fit;
    PictureInfo m_info;
};

// A formula sheet rendered into a bitmap, or, when it is larger than a
// bitmap may be, kept to be drawn part by part as it is shown.
class TFormulaEngine : public TStillEngine {
public:
    TSourceKind kind() const override { return TSourceKind::skFormula; }
    bool open(const QString& file) override;
    void close() override;
    // The sheet's natural size.
    QSize sheetSize() const { return m_size; }
    // Set (and image() empty) for a sheet drawn on demand: paints the whole
    // sheet in its own coordinates on the painter (clip it to what shows).
    std::function<void(QPainter&)> drawing() const;
    // The sheet reader's reasons are English: the user reads that the sheet is damaged.
    QString userErrorText(const TTextFn& texts) const override;

private:
    std::shared_ptr<TmFormula> m_sheet;
    QSize m_size;
    TFormulaRect m_bounds;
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
    QString userErrorText(const TTextFn& texts) const override;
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
    QString userErrorText(const TTextFn& texts) const override;

private:
    QString m_file;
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
// Why a sound or movie cannot be played, in the language of `texts`: the
// file is missing, cannot be read, or the media layer refused its content.
QString soundFailureText(const QString& file, const TTextFn& texts);
// "Pozíció:" and the time as mm:ss, as the read-out shows it.
QString positionText(qint64 ms, const TTextFn& texts);

// The player's sound picture of a wave file: unless `samplesRead`, the whole
// data is viewed (ViewStart 0, ViewWidth = data size / block size), the zoom
// derived and the samples read; then the wave is drawn into `rect`. Returns
// true (the samples are read).
bool drawWavePicture(TmWave& wave, QPainter& canvas, const QRect& rect, bool samplesRead);

// The picture page's room: the largest client area of the player on a
// screen whose free area is `available` with a window frame of `frame`
// (the free area less the frame, less 50 each way).
QSize pictureRoom(QSize available, const QMargins& frame);
// The size a picture is shown at: its own, or, with `fit` and when it is
// larger than what the page holds (`room` less 25 x 65), scaled down
// keeping its shape to fit.
QSize shownPictureSize(QSize picture, QSize room, bool fit);
// The client size for a picture shown at `shown`: it + 25 x 65, at least
// `panelsWidth` across so the status panels fit, at most `room`.
QSize pictureClientSize(QSize shown, int panelsWidth, QSize room);
// Where a window of client size `client` goes: its frame's top-left stays
// at `frameTopLeft` (where the user left it) unless the frame would leave
// `available`; then it is moved back inside, the top-left first. Returns
// the client rectangle.
QRect placedClientRect(QSize client, QPoint frameTopLeft, const QMargins& frame, const QRect& available);
// A movie's size scaled down, proportions kept, to fit w x h; a movie that
// fits keeps its own size.
QSize fitMovie(QSize movie, int w, int h);
// Window bounds for a movie: the movie (scaled down to fit the screen with
// its controls) + 25 x (67 + control height), each at most the screen - 50,
// centred and at least 0. The width is at least `minWidth` (what the controls
// and the status panels need), so that a small movie does not crush them.
QRect movieWindowBounds(QSize movie, int controlHeight, QSize screen, int minWidth = 0);
// The movie panel inside a client area of w x h (h without the control): the
// movie at its own size, or scaled down to fit, centred in the area.
QRect moviePanelRect(QSize movie, int w, int h);
