/*
 * Turns a source file into something the player window can show or play, and works out in plain
 * integer geometry where that goes on the screen. An engine's open() reads the file and ends in
 * ready() or fail(), directly or through take() or a base class, so state and error text change
 * together. Wave, MIDI, other sounds and movies gather their own details and leave the playing to
 * TMediaEngine, which drives a player it holds only by reference. MP3 goes through a separate
 * component that may be absent. Text and still engines need nothing after open(), while the timed
 * ones expect open() before play, pause or seek. The free functions after the engines keep no
 * state of their own.
 */
#include "PlayerEngines.h"

#include "AnsiCodec.h"
#include "FormulaMedia.h"
#include "MidiSynth.h"
#include "PictureLoader.h"
#include "TmFormula.h"
#include "TMPEGAudio.h"
#include "TMPEGPlayer.h"
#include "TMediaPlayer.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

// Only the first letter of the identifier counts, in either case, and only S goes on to look at
// the extension. So "s12" with "tune.Mid" gives skMidi, "S3" with "a.ogg" gives skSound, and an
// empty identifier or another letter gives skNone whatever the file is.
TSourceKind sourceKindOf(const QString& identifier, const QString& file) {
    if (identifier.isEmpty()) return TSourceKind::skNone;
    const QString ext = QFileInfo(file).suffix().toUpper();
    switch (identifier.at(0).toUpper().unicode()) {
    case 'P': return TSourceKind::skPicture;
    case 'F': return TSourceKind::skFormula;
    case 'T': return TSourceKind::skText;
    case 'M': return TSourceKind::skMovie;
    case 'S':
        if (ext == QLatin1String("WAV")) return TSourceKind::skWave;
        if (ext == QLatin1String("MP3")) return TSourceKind::skMp3;
        if (ext == QLatin1String("MID") || ext == QLatin1String("MIDI") || ext == QLatin1String("RMI"))
            return TSourceKind::skMidi;
        return TSourceKind::skSound;
    default: return TSourceKind::skNone;
    }
}

// ---------------------------------------------------------------- picture

void TStillEngine::close() {
    m_image = QImage();
    TPlayerEngine::close();
}

// A null image counts as a failure even when `ok` is true, so a ready engine that came through
// here has a bitmap to show. On failure the earlier picture is dropped, so that it cannot stand
// beside the new error.
bool TStillEngine::take(bool ok, QImage image, const QString& error) {
    if (!ok || image.isNull()) {
        m_image = QImage();
        return fail(error);
    }
    m_image = std::move(image);
    return ready();
}

bool TPictureEngine::open(const QString& file) {
    std::unique_ptr<QImage> bitmap;
    QString error;
    // The pointer is tested as well as the result because the next line dereferences it. An empty
    // `m_fit` is passed on as it is and means no box to fit into.
    const bool ok = LoadPicture(bitmap, file, &m_info, &error, {}, m_fit) && bitmap;
    return take(ok, ok ? std::move(*bitmap) : QImage(), pictureFailureText(m_info, m_texts));
}

// The file is examined when the text is asked for, not when the failure happened. Existence comes
// first because a missing file is not readable either and would otherwise get the message about
// rights. Whatever exists and can be read is put down to its content.
QString soundFailureText(const QString& file, const TTextFn& t) {
    if (!QFileInfo::exists(file)) return t("7100", "A fájl nem található.");
    if (!QFileInfo(file).isReadable()) return t("7102", "A fájl nem olvasható (nincs hozzá jog, vagy olvasási hiba).");
    return t("7106", "A hangfájl sérült, vagy a program nem tudja lejátszani.");
}

// Judged by the pixel format of the bitmap in memory, not by the depth the loader found in the
// file. An indexed image counts as 16 colours when its table has at most 16 entries, else as 256.
// Formats not listed pass -1, which reads as unknown, and no bitmap at all passes 0.
QString TPictureEngine::depthText() const {
    if (m_image.isNull()) return colourDepthText(0, m_texts);
    switch (m_image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return colourDepthText(1, m_texts);
    case QImage::Format_Indexed8: return colourDepthText(m_image.colorCount() <= 16 ? 4 : 8, m_texts);
    case QImage::Format_RGB555: return colourDepthText(15, m_texts);
    case QImage::Format_RGB16: return colourDepthText(16, m_texts);
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGB32: return colourDepthText(24, m_texts);
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied: return colourDepthText(32, m_texts);
    default: return colourDepthText(-1, m_texts);
    }
}

QString colourDepthText(int depth, const TTextFn& t) {
    switch (depth) {
    case 0: return t("240", "eszközfüggő");
    case 1: return t("241", "monokromatikus");
    case 4: return t("242", "16 szín");
    case 8: return t("243", "256 szín");
    case 15: return t("244", "15 bit HiColor");
    case 16: return t("245", "16 bit HiColor");
    case 24: return t("246", "24 bit TrueColor");
    case 32: return t("247", "32 bit TrueColor");
    default: return t("248", "ismeretlen");
    }
}

// ---------------------------------------------------------------- formula sheet

bool TFormulaEngine::open(const QString& file) {
    QString error;
    auto sheet = std::make_shared<TmFormula>();
    TFormulaRect bounds;
    // The old sheet goes before the new one is read, so that after a failed load drawing() returns
    // nothing instead of painting the file before.
    m_sheet.reset();
    m_size = QSize();
    if (!kalvor::formula::loadFormulaSheet(file, *sheet, bounds, error)) return take(false, QImage(), error);
    // The size is taken from the right and bottom edges alone, so the bitmap reaches from the
    // origin to there, whatever left and top say.
    m_size = QSize(bounds.right, bounds.bottom);
    m_bounds = bounds;
    // Such a sheet leaves the image empty and is kept for drawing(). It has to end in ready()
    // directly, because take() treats a null image as a failure.
    if (!kalvor::formula::sheetFitsABitmap(bounds)) {
        // Shown at its natural size all the same, drawn where it shows.
        m_image = QImage();
        m_sheet = std::move(sheet);
        return ready();
    }
    QImage image(m_size, QImage::Format_RGB32);
    // QImage reports a failed allocation by being null, so this has to be asked before anything is
    // painted.
    if (image.isNull()) return take(false, QImage(), QStringLiteral("%1: not enough memory for the picture").arg(file));
    // A new QImage has undefined pixels, so the ground is painted before the sheet is drawn on it.
    image.fill(Qt::white);
    QPainter painter(&image);
    sheet->DrawSheet(painter, bounds);
    // The painter must let go of the image before the image is moved away below.
    painter.end();
    return take(true, std::move(image), error);
}

// Borrows the picture loader's wording by filling in a PictureInfo by hand. The text does not
// depend on what went wrong, which is found in errorText() only.
QString TFormulaEngine::userErrorText(const TTextFn& texts) const {
    PictureInfo damaged;
    damaged.failure = PictureInfo::fDamaged;
    damaged.kind = QStringLiteral("FRM");
    return pictureFailureText(damaged, texts);
}

void TFormulaEngine::close() {
    m_sheet.reset();
    m_size = QSize();
    TStillEngine::close();
}

// The function returned holds its own share of the sheet and a copy of the bounds, so it can still
// paint after close() or another open(). It is empty when the sheet was rendered into the bitmap,
// which tells the caller which of the two to show.
std::function<void(QPainter&)> TFormulaEngine::drawing() const {
    if (!m_sheet) return {};
    const std::shared_ptr<TmFormula> sheet = m_sheet;
    const TFormulaRect bounds = m_bounds;
    return [sheet, bounds](QPainter& p) { sheet->DrawSheet(p, bounds); };
}

// ---------------------------------------------------------------- text

QString decodeText(const QByteArray& bytes) {
    // A byte order mark settles the encoding before any guessing, and its three bytes are left out
    // of the text.
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                             QStringConverter::Flag::Default);
        return utf16.decode(bytes.mid(2));
    }
    // Plain ASCII reads the same either way; anything beyond it is UTF-8 only
    // when every byte sequence is, else the Windows code page.
    bool ascii = true;
    // The cast matters: where plain char is signed, bytes from 0x80 up are negative and the
    // comparison would never hold.
    for (const char c : bytes)
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return QString::fromLatin1(bytes);
    // Stateless makes a sequence cut off at the end of the data an error, where a stateful decoder
    // would wait for more. A text whose last byte is a lone E1 therefore fails here and is read in
    // the code page.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) return text;
    return AnsiCodec::fromAnsi(bytes);
}

bool TTextEngine::open(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return fail(QFileInfo::exists(file) ? m_texts("7102", "A fájl nem olvasható (nincs hozzá jog, vagy olvasási hiba).")
                                            : m_texts("7100", "A fájl nem található."));
    const QString text = decodeText(f.readAll());
    m_lines.clear();
    m_characters = 0;
    qsizetype start = 0;
    const QChar* d = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = d[i].unicode();
        // With "a\r\nb\rc" the CR at 1 closes "a" and the LF at 2 is skipped, so the next line
        // starts at 3. The CR at 4 closes "b", and "c" is left for the step after the loop.
        if (c != u'\r' && c != u'\n') continue;
        m_lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < n && d[i + 1] == QLatin1Char('\n')) ++i;
        start = i + 1;
    }
    // A break at the very end opens no further line: "a\n" is one line, "a\n\n" is two, the second
    // empty, and an empty file has none.
    if (start < n) m_lines << text.mid(start);
    for (const QString& l : m_lines) m_characters += l.size();
    m_description = m_texts("249", "Karakterek: %d").replace(QLatin1String("%d"), QString::number(m_characters));
    return ready();
}

QString TTextEngine::displayText() const {
    // A line of many thousand characters makes the memo lay out one huge
    // paragraph at every change; shown in pieces of kDisplayLine characters
    // (broken after a blank where one is near) it reads the same, wrapped.
    QString out;
    // An estimate that only spares reallocations: one break for each line and one for each full
    // kDisplayLine characters. Pieces cut early at a blank may need a few more, and the string
    // then grows.
    qsizetype total = 0;
    for (const QString& l : m_lines) total += l.size() + 1;
    out.reserve(total + total / kDisplayLine + 1);
    bool first = true;
    for (const QString& l : m_lines) {
        if (!first) out += QLatin1Char('\n');
        first = false;
        qsizetype at = 0;
        // A line of exactly 2000 characters stays whole. Blanks are sought backwards through the
        // last quarter of the piece only, so a piece has more than 1500 characters and the loop
        // moves on. A blank at index 1800 gives a first piece of 1801 characters, with the blank
        // kept at its end. 4500 characters without a blank give 2000, 2000 and 500.
        while (l.size() - at > kDisplayLine) {
            qsizetype cut = at + kDisplayLine;
            for (qsizetype k = cut; k > at + kDisplayLine * 3 / 4; --k)
                if (l.at(k - 1) == QLatin1Char(' ')) {
                    cut = k;
                    break;
                }
            out += QStringView(l).mid(at, cut - at);
            out += QLatin1Char('\n');  // the memo lays out each piece on its own
            at = cut;
        }
        out += QStringView(l).mid(at);
    }
    return out;
}

QString TTextEngine::linesText() const {
    return m_texts("250", "Sorok: %d").replace(QLatin1String("%d"), QString::number(m_lines.size()));
}

void TTextEngine::close() {
    m_lines.clear();
    m_characters = 0;
    TPlayerEngine::close();
}

// ---------------------------------------------------------------- media player

bool TMediaEngine::open(const QString& file) {
    m_player.SetFileName(file);
    const bool ok = m_player.Open();
    // Asked before the result is looked at, because a source may open and still have no device to
    // play on.
    m_noDevice = m_player.NoAudioDevice();
    if (!ok) return fail(m_player.ErrorText());
    return ready();
}

// The player belongs to someone else and may serve other engines, so it is closed and its file
// name emptied, not destroyed. Ask for userErrorText() before this, since it judges by the
// player's file name.
void TMediaEngine::close() {
    m_player.Close();
    m_player.SetFileName(QString());
    TPlayerEngine::close();
}

bool TMediaEngine::play() {
    if (!m_player.Play()) {
        m_noDevice = m_player.NoAudioDevice();
        return fail(m_player.ErrorText());
    }
    m_state = TEngineState::esPlaying;
    return true;
}

bool TMediaEngine::pause() {
    if (!m_player.Pause()) return fail(m_player.ErrorText());
    // The state is read back from the player, not assumed: after the call it may be paused or
    // playing, and anything but mpPaused counts as playing.
    m_state = m_player.Mode() == TMediaPlayer::mpPaused ? TEngineState::esPaused : TEngineState::esPlaying;
    return true;
}

bool TMediaEngine::stop() {
    if (m_player.Mode() == TMediaPlayer::mpPlaying) m_player.Stop();
    // A failure outlasts stop(), so its state and error text can still be shown afterwards.
    if (m_state != TEngineState::esFailed) m_state = TEngineState::esStopped;
    return true;
}

qint64 TMediaEngine::position() const { return m_player.Position(); }
qint64 TMediaEngine::length() const { return m_player.Length(); }

bool TMediaEngine::seek(qint64 ms) {
    if (!m_player.SetPosition(ms)) return fail(m_player.ErrorText());
    return true;
}

QString TMediaEngine::userErrorText(const TTextFn& texts) const {
    return soundFailureText(m_player.FileName(), texts);
}

// Without a device identifier nothing is open, and a source that is not open does not count as
// ended.
bool TMediaEngine::ended() const { return m_player.DeviceID() != 0 && m_player.Ended(); }

QString waveDescription(const TmWave& wave, const TTextFn& t) {
    QString d;
    if (wave.SampleRate() > 0) d = QString::number(wave.SampleRate()) + QLatin1Char(' ') + t("251", "Hz");
    d += QStringLiteral(", ");
    switch (wave.Wavemode()) {
    case TmWave::wmLeft:
    case TmWave::wmRight:
    case TmWave::wmMono8:
    case TmWave::wmStereo8: d += t("252", "8 bit"); break;
    case TmWave::wmMono16:
    case TmWave::wmStereo16: d += t("253", "16 bit"); break;
    default:
        // Other layouts (24 and 32 bits, more channels) say what they are.
        d += t("6404", "%d bit").replace(QLatin1String("%d"), QString::number(wave.BitsPerSample()));
        break;
    }
    d += QLatin1Char(' ');
    // Relies on the order of the enumeration: whatever is not above wmMono16 is called mono, and
    // the stereo modes are tested after it. A mode added below wmMono16 would be called mono too.
    // Layouts outside these go by their channel count.
    if (wave.Wavemode() <= TmWave::wmMono16) d += t("254", "Mono");
    else if (wave.Wavemode() == TmWave::wmStereo8 || wave.Wavemode() == TmWave::wmStereo16) d += t("255", "Stereo");
    else if (wave.Channels() == 1) d += t("254", "Mono");
    else if (wave.Channels() == 2) d += t("255", "Stereo");
    else d += t("6401", "%d csatorna").replace(QLatin1String("%d"), QString::number(wave.Channels()));
    // The comma was added whether or not there was a rate. With rate 0 the text is ", 16 bit
    // Stereo" here and becomes "16 bit Stereo".
    if (d.startsWith(QLatin1Char(','))) d = d.mid(1).trimmed();
    return d;
}

// The header serves the sound picture and the description only, and the result is that of the
// media player alone. A wave with a refused header can therefore open and play, with refusal()
// saying why there is no picture. The description made here survives, as TMediaEngine::open() does
// not touch it.
bool TWaveEngine::open(const QString& file) {
    m_wave.SetFileName(file);
    const int code = m_wave.LoadHeader();
    m_refusal.clear();
    if (code != TmWave::lhOk) {
        // Nothing of the file before may stand for this one.
        m_wave.Clear();
        m_refusal = code == TmWave::lhNotPcm
                        ? m_texts("6403", "Tömörített hanghullám: a képe nem rajzolható.")
                        : m_texts("6402", "A hanghullám fejléce hibás vagy hiányos: a képe nem rajzolható.");
        m_description = m_refusal;
    } else {
        m_description = waveDescription(m_wave, m_texts);
    }
    return TMediaEngine::open(file);
}

bool TMidiEngine::open(const QString& file) {
    // The vector is emptied and refilled in place, so references given out by notes() stay valid
    // but show the new file. A file that cannot be read or parsed leaves no notes, and whether the
    // sound opens is decided separately below.
    m_notes->clear();
    QFile f(file);
    if (f.open(QIODevice::ReadOnly)) {
        const TMidiFileInfo info = readMidiFile(f.readAll());
        if (info.ok) *m_notes = info.notes;
    }
    return TMediaEngine::open(file);
}

// ---------------------------------------------------------------- MP3

QString TMp3Engine::userErrorText(const TTextFn& texts) const {
    // Without the decoder library the reason is already the user's.
    return m_mpeg ? soundFailureText(m_file, texts) : m_error;
}

bool TMp3Engine::open(const QString& file) {
    m_noDevice = false;
    m_file = file;
    if (!m_mpeg) {
        return fail(m_texts("4263", "MP3 hang nem játszható le: a dekóder könyvtár (libqxmpeg.so) "
                                    "nem található a program indulásakor."));
    }
    if (auto r = m_mpeg->SetStreamName(file); !r) return fail(r.error().Message());
    bool tagged = false;
    // Tags are optional: without a reader, or with a file that has no names, the description stops
    // after the bitrate and frequency.
    if (m_tags) {
        m_tags->ReadFromFile(file);
        tagged = m_tags->HasNames();
    }
    if (auto r = m_mpeg->Open(); !r) return fail(r.error().Message());
    const auto rate = m_mpeg->GetBitrate();
    const auto freq = m_mpeg->GetFrequency();
    if (!rate || !freq) return fail((!rate ? rate.error() : freq.error()).Message());
    m_description = m_texts("4260", "%4.0f kb/s  %4.1f kHz");
    // The localised text is itself the printf format, so a translation must keep two
    // floating-point conversions in this order. 128000 and 44100 are scaled by 0.001 and give "
    // 128 kb/s  44.1 kHz".
    m_description = QString::asprintf(m_description.toUtf8().constData(), rate.value() * 0.001, freq.value() * 0.001);
    if (tagged)
        m_description +=
            QLatin1Char(' ') + m_tags->NameArtist().left(30) + QStringLiteral(" - ") + m_tags->NameTitle().left(30);
    const auto len = m_mpeg->GetLength();
    // An unknown length does not stop the file from opening. It is kept as 0, which position()
    // takes as having no upper limit.
    m_length = len ? len.value() : 0;
    return ready();
}

void TMp3Engine::close() {
    // The result is dropped on purpose, as the engine ends up closed either way. The component
    // itself is not owned here.
    if (m_mpeg && m_mpeg->Opened()) (void)m_mpeg->Close();
    m_length = 0;
    TPlayerEngine::close();
}

bool TMp3Engine::play() {
    if (!m_mpeg) return fail(QStringLiteral("no MPEG component"));
    if (auto r = m_mpeg->Play(); !r) {
        // Code 5: no output module could open an audio device.
        m_noDevice = r.error().Code() == 5;
        return fail(r.error().Message());
    }
    m_state = TEngineState::esPlaying;
    return true;
}

// Works as a toggle: a second call resumes through play(). The paused state is asked first, and a
// stream that is neither paused nor playing is left alone and reported as success.
bool TMp3Engine::pause() {
    if (!m_mpeg) return false;
    if (m_mpeg->Paused()) return play();
    if (!m_mpeg->Playing()) return true;
    if (auto r = m_mpeg->Pause(true); !r) return fail(r.error().Message());
    m_state = TEngineState::esPaused;
    return true;
}

bool TMp3Engine::stop() {
    if (!m_mpeg || !m_mpeg->Opened()) return true;
    // Stopping ends the playback: the stream is opened afresh at its start.
    (void)m_mpeg->Close();
    if (auto r = m_mpeg->Open(); !r) return fail(r.error().Message());
    m_state = TEngineState::esStopped;
    return true;
}

qint64 TMp3Engine::position() const {
    if (!m_mpeg || !m_mpeg->Opened()) return 0;
    if (m_mpeg->EndReached()) return m_length;
    const auto pos = m_mpeg->GetCurrentPos();
    // Holds the position within the known length: with 180000 ms, a reported 180040 becomes
    // 180000. With length 0 the reported value passes unchanged.
    return pos ? std::min<qint64>(pos.value(), m_length > 0 ? m_length : pos.value()) : 0;
}

qint64 TMp3Engine::length() const { return m_length; }

bool TMp3Engine::seek(qint64 ms) {
    if (!m_mpeg || !m_mpeg->Opened()) return false;
    // Has to be read before the stream is closed, as the reopened stream no longer tells whether
    // it was playing.
    const bool playing = m_mpeg->Playing() && !m_mpeg->Paused();
    (void)m_mpeg->Close();
    if (auto r = m_mpeg->Open(); !r) return fail(r.error().Message());
    if (!playing) return true;
    // The start is kept from 1 to one millisecond before the end. With a length of 180000 ms, 0
    // becomes 1 and 200000 becomes 179999. The inner max keeps the upper bound from falling below
    // the lower one, which std::clamp does not allow.
    m_mpeg->SetStartPos(int(std::clamp<qint64>(ms, 1, std::max<qint64>(m_length - 1, 1))));
    const auto r = m_mpeg->Play();
    // Put back before the result is tested, so that a later play() starts at the beginning even
    // when this one failed.
    m_mpeg->SetStartPos(0);
    if (!r) return fail(r.error().Message());
    return true;
}

bool TMp3Engine::ended() const { return m_mpeg && m_mpeg->Opened() && m_mpeg->EndReached(); }

// ---------------------------------------------------------------- movie

bool aviFrameSize(const QString& file, QSize& size) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // 72 bytes reach just to the end of the height field, which takes bytes 68 to 71.
    const QByteArray b = f.read(72);
    if (b.size() < 72) return false;
    // "RIFF" size "AVI " "LIST" size "hdrl" "avih" size, then the main header
    // whose width and height stand at bytes 32 and 36 of it (file bytes 64, 68).
    if (!b.startsWith("RIFF") || b.mid(8, 4) != "AVI " || b.mid(12, 4) != "LIST" || b.mid(20, 4) != "hdrl" ||
        b.mid(24, 4) != "avih")
        return false;
    // Bytes go through quint8 so that values from 0x80 up are not sign-extended, and the result
    // does not depend on the machine's byte order. The bytes 80 02 00 00 give 640.
    auto le = [&b](int at) {
        return qint32(quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 | quint32(quint8(b[at + 2])) << 16 |
                      quint32(quint8(b[at + 3])) << 24);
    };
    const qint32 w = le(64), h = le(68);
    // The header starts at byte 32 and must be at least 40 bytes long to hold the height, which
    // ends at byte 72. Values too large for a signed integer turn negative and are refused with
    // the rest. `size` is written only after this, and headerSize() relies on that to keep its
    // default.
    if (le(28) < 40 || w < 1 || h < 1 || w > 16384 || h > 16384) return false;
    size = QSize(w, h);
    return true;
}

QSize TMovieEngine::headerSize(const QString& file) {
    QSize s(320, 200);
    if (QFileInfo(file).suffix().toUpper() == QLatin1String("AVI")) aviFrameSize(file, s);
    return s;
}

bool TMovieEngine::open(const QString& file) {
    // Set afresh for each file, so the size of the movie before cannot remain when the container
    // gives none.
    m_size = headerSize(file);
    m_description.clear();
    const bool ok = TMediaEngine::open(file);
    const QSize fromContainer = m_player.Info().frameSize;
    if (ok && fromContainer.width() > 0 && fromContainer.height() > 0 && fromContainer.width() <= 16384 &&
        fromContainer.height() <= 16384)
        m_size = fromContainer;
    // An AVI is described even when it does not open, by its header or by the default size. Other
    // movies that fail keep an empty description.
    if (ok || QFileInfo(file).suffix().toUpper() == QLatin1String("AVI"))
        m_description = QStringLiteral("%1×%2").arg(m_size.width()).arg(m_size.height());
    return ok;
}

bool TSoundEngine::open(const QString& file) {
    const bool ok = TMediaEngine::open(file);
    m_description.clear();
    TMediaInfo info;
    // An open player already knows the details. After a failure they are read from the file
    // itself, so a sound that cannot be played may still be described.
    if (ok) info = m_player.Info();
    else TMediaPlayer::ReadInfo(file, info);
    m_description = mediaDescription(info, m_texts);
    return ok;
}

QString mediaDescription(const TMediaInfo& info, const TTextFn& t) {
    QStringList parts;
    if (info.frameSize.isValid() && !info.frameSize.isEmpty())
        parts << QStringLiteral("%1×%2").arg(info.frameSize.width()).arg(info.frameSize.height());
    if (!info.videoCodec.isEmpty()) parts << info.videoCodec;
    if (!info.audioCodec.isEmpty()) parts << info.audioCodec;
    if (info.sampleRate > 0) parts << QString::number(info.sampleRate) + QLatin1Char(' ') + t("251", "Hz");
    if (info.channels == 1) parts << t("254", "Mono");
    else if (info.channels == 2) parts << t("255", "Stereo");
    else if (info.channels > 2)
        parts << t("6401", "%d csatorna").replace(QLatin1String("%d"), QString::number(info.channels));
    if (info.durationMs > 0) {
        // Rounded to the nearest second: 125000 ms gives "2:05" and 3725400 ms gives 3725 s, shown
        // as "1:02:05". Hours appear only from 3600 s on.
        const qint64 s = (info.durationMs + 500) / 1000;
        parts << (s >= 3600 ? QStringLiteral("%1:%2:%3")
                                  .arg(s / 3600)
                                  .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                                  .arg(s % 60, 2, 10, QLatin1Char('0'))
                            : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0')));
    }
    return parts.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------- layout rules

bool drawWavePicture(TmWave& wave, QPainter& canvas, const QRect& rect, bool samplesRead) {
    // With `samplesRead` true, the view and samples left by an earlier call are drawn as they
    // stand. Otherwise the order counts: the view is set first, the zoom derived from it, and the
    // samples read at that zoom.
    if (!samplesRead) {
        wave.SetViewStart(0);
        // 176400 bytes in blocks of 4 give a width of 44100. A block size of 0 gives width 0
        // instead of a division by zero.
        wave.SetViewWidth(wave.BlockSize() ? int(wave.DataSize() / uint32_t(wave.BlockSize())) : 0);
        wave.DeriveZoom();
        wave.ReadSamples(0, wave.ViewRes(), wave.DataZoom());
    }
    wave.DrawWave(canvas, rect);
    return true;
}

QString positionText(qint64 ms, const TTextFn& t) {
    // Part seconds are cut off, not rounded as in mediaDescription(). Minutes are padded to three
    // places, a blank and then a zero, so the text keeps its width up to 999 minutes: 5 gives "
    // 05", 42 gives " 42" and 123 stays as it is.
    qint64 seconds = ms / 1000;
    const qint64 minutes = seconds / 60;
    seconds %= 60;
    QString s = t("4262", "Pozíció:") + QLatin1Char(' ');
    if (minutes < 100) s += QLatin1Char(' ');
    if (minutes < 10) s += QLatin1Char('0');
    s += QString::number(minutes) + QLatin1Char(':');
    if (seconds < 10) s += QLatin1Char('0');
    return s + QString::number(seconds);
}

// The floor of 100 holds even when the screen has less room than that, so later steps do not get a
// zero or negative size.
QSize pictureRoom(QSize available, const QMargins& frame) {
    return QSize(std::max(available.width() - frame.left() - frame.right() - 50, 100),
                 std::max(available.height() - frame.top() - frame.bottom() - 50, 100));
}

QSize shownPictureSize(QSize picture, QSize room, bool fit) {
    const int rw = std::max(room.width() - 25, 1), rh = std::max(room.height() - 65, 1);
    if (!fit || picture.isEmpty() || (picture.width() <= rw && picture.height() <= rh)) return picture;
    // One factor for both sides keeps the shape. A room of 1000 x 700 leaves 975 x 635, so a
    // picture of 1950 x 1000 takes the smaller factor 0.5 and is shown at 975 x 500. The clamp
    // keeps a very flat or narrow picture at least one pixel thick after rounding.
    const double f = std::min(double(rw) / picture.width(), double(rh) / picture.height());
    return QSize(std::clamp(int(std::lround(picture.width() * f)), 1, rw),
                 std::clamp(int(std::lround(picture.height() * f)), 1, rh));
}

// The room has the last word, even over the width of the panels. A picture of 500 x 300 with
// panels of 600 in a room of 1000 x 700 gives 600 x 365.
QSize pictureClientSize(QSize shown, int panelsWidth, QSize room) {
    return QSize(std::min(std::max(shown.width() + 25, panelsWidth), room.width()),
                 std::min(shown.height() + 65, room.height()));
}

QRect placedClientRect(QSize client, QPoint frameTopLeft, const QMargins& frame, const QRect& available) {
    const int fw = client.width() + frame.left() + frame.right();
    const int fh = client.height() + frame.top() + frame.bottom();
    int left = frameTopLeft.x(), top = frameTopLeft.y();
    // QRect::right() is the last column inside, hence the + 1. The right and bottom edges are
    // corrected first and left and top last, so a window larger than the free area keeps its
    // top-left corner in view and runs over on the other side.
    if (left + fw > available.right() + 1) left = available.right() + 1 - fw;
    if (top + fh > available.bottom() + 1) top = available.bottom() + 1 - fh;
    left = std::max(left, available.left());
    top = std::max(top, available.top());
    return QRect(QPoint(left + frame.left(), top + frame.top()), client);
}

QSize fitMovie(QSize movie, int w, int h) {
    const int mw = movie.width(), mh = movie.height();
    // With no room to fit into there is no scale to work out, so the movie's own size comes back,
    // negative sides as 0. Callers that need a limit apply their own.
    if (mw <= 0 || mh <= 0 || w <= 0 || h <= 0) return QSize(std::max(mw, 0), std::max(mh, 0));
    if (mw <= w && mh <= h) return movie;
    // The smaller of the two scales, so that both sides fit.
    if (qint64(mw) * h > qint64(mh) * w) return QSize(w, std::max(1, mulDiv(mh, w, mw)));
    // Reached when the height is the tighter side. The test above compares the two shapes by
    // 64-bit products, without division: 1920 x 1080 in 960 x 900 is wider than its box and
    // becomes 960 x 540.
    return QSize(std::max(1, mulDiv(mw, h, mh)), h);
}

// On a 1920 x 1080 screen with a control of 40, the extra height is 107 and a 640 x 480 movie
// keeps its size. The window becomes 665 x 587 and stands at 627, 246.
QRect movieWindowBounds(QSize movie, int controlHeight, QSize screen, int minWidth) {
    const int extraH = 67 + controlHeight;
    const QSize shown = fitMovie(movie, screen.width() - 50 - 25, screen.height() - 50 - extraH);
    const int w = std::min(std::max(shown.width() + 25, minWidth), screen.width() - 50);
    const int h = std::min(shown.height() + extraH, screen.height() - 50);
    return QRect(std::max((screen.width() - w) / 2, 0), std::max((screen.height() - h) / 2, 0), w, h);
}

QRect moviePanelRect(QSize movie, int w, int h) {
    const QSize shown = fitMovie(movie, w, h);
    return QRect((w - shown.width()) / 2, (h - shown.height()) / 2, shown.width(), shown.height());
}
