/*
 * Reports on and draws four kinds of media source: pictures, wave files, MP3 files and formula
 * sheets. A table ties each kind's extensions to a function that writes a text report and, where
 * the kind can be drawn, to one that makes a PNG. A caller looks up the entry for a file and calls
 * through it; the functions load the file afresh and keep nothing between calls. A load failure
 * ends as msUnreadable and a PNG that cannot be written as msUnwritable, with the reason on the
 * error stream.
 */
#include "MediaKinds.h"

#include <FormulaMedia.h>
#include <PictureFormats.h>
#include <PictureLoader.h>
#include <TMPEGAudio.h>
#include <TmWave.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

namespace {

// Used when no size is given: a sound has no width and height of its own to fall back on.
constexpr QSize kDefaultWaveSize(600, 200);

// The shared last step of the render functions. The format is named outright, so the output is a
// PNG whatever extension the given name has.
int writePng(const QImage &image, const QString &png, QTextStream &err)
{
    QImageWriter writer(png, "png");
    if (!writer.write(image)) {
        err << "kalvor-media: " << png << ": cannot write the picture: " << writer.errorString() << "\n";
        return msUnwritable;
    }
    return msOk;
}

// ---- pictures ----

int pictureInfo(const QString &file, QTextStream &out, QTextStream &err)
{
    std::unique_ptr<QImage> bitmap;
    PictureInfo info;
    QString error;
    // The report takes its sizes from info and not from the decoded image, so it states the
    // source's own size even where the two differ.
    if (!LoadPicture(bitmap, file, &info, &error)) {
        err << "kalvor-media: " << file << ": cannot read the picture: " << error << "\n";
        return msUnreadable;
    }
    out << "kind: picture\n"
        << "format: " << info.format << "\n"
        << "width: " << info.sourceWidth << "\n"
        << "height: " << info.sourceHeight << "\n"
        << "depth: " << (info.depth > 0 ? QString::number(info.depth) + " bits" : QStringLiteral("vector")) << "\n";
    return msOk;
}

// The loader gets the box and does the fitting where it can; the image is scaled here only when
// the result does not fit yet. Without a usable size the picture keeps the size the loader gave
// it.
int pictureRender(const QString &file, const QString &png, QSize size, QTextStream &err)
{
    std::unique_ptr<QImage> bitmap;
    QString error;
    // A given size is a box the picture is fitted into, keeping its shape;
    // metafiles are redrawn at that size, bitmaps scaled.
    // A JPEG is decoded at the smallest reduced scale that still fills the box.
    const QSize box = size.isValid() && !size.isEmpty() ? size : QSize();
    if (!LoadPicture(bitmap, file, nullptr, &error, box, box)) {
        err << "kalvor-media: " << file << ": cannot read the picture: " << error << "\n";
        return msUnreadable;
    }
    QImage image = *bitmap;
    // Fitted means inside the box and touching it on at least one axis. For a 400x400 box a
    // 400x300 image is kept as it is, while 200x150 touches no edge and 800x600 sticks out, so
    // both are scaled to 400x300.
    const bool fitted = image.width() <= size.width() && image.height() <= size.height()
        && (image.width() == size.width() || image.height() == size.height());
    if (size.isValid() && !size.isEmpty() && !fitted)
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return writePng(image, png, err);
}

// ---- wave files ----

QString waveError(int code)
{
    switch (code) {
    case TmWave::lhNoFile: return QStringLiteral("the file does not exist or cannot be opened");
    case TmWave::lhNotRiff: return QStringLiteral("not a RIFF file");
    case TmWave::lhNotWave: return QStringLiteral("a RIFF file, but not a wave file");
    case TmWave::lhNoFormat: return QStringLiteral("the wave file has no format chunk before its sound data");
    case TmWave::lhShortFormat: return QStringLiteral("the wave file ends inside its format chunk");
    case TmWave::lhNotPcm: return QStringLiteral("the sound is not PCM (compressed wave files are not drawn)");
    case TmWave::lhCutShort: return QStringLiteral("the wave file is cut short");
    case TmWave::lhBadFormat: return QStringLiteral("the wave file's format is damaged (values no sound can have)");
    }
    // A code without a text of its own still shows up by its number.
    return QStringLiteral("unknown error %1").arg(code);
}

// On false the reason has already gone to err, so callers only return their status. On true the
// header fields can be read, but waveRender still has to call ReadSamples.
bool loadWave(TmWave &wave, const QString &file, QTextStream &err)
{
    wave.SetFileName(file);
    const int code = wave.LoadHeader();
    if (code != 0) {
        err << "kalvor-media: " << file << ": cannot read the wave header (" << code << "): " << waveError(code)
            << "\n";
        return false;
    }
    return true;
}

int waveInfo(const QString &file, QTextStream &out, QTextStream &err)
{
    TmWave wave;
    if (!loadWave(wave, file, err))
        return msUnreadable;
    out << "kind: wave\n"
        << "mode: " << TmWave::modeName(wave.Wavemode()) << "\n"
        << "channels: " << wave.Channels() << "\n"
        << "sample rate: " << wave.SampleRate() << " Hz\n"
        << "bits per sample: " << wave.BitsPerSample() << "\n"
        << "block size: " << wave.BlockSize() << " bytes\n"
        << "average bytes per second: " << wave.AvgBytesPerSec() << "\n"
        << "data size: " << wave.DataSize() << " bytes\n"
        << "data offset: " << wave.DataOffset() << "\n"
        << "frame count: " << wave.FrameCount() << "\n";
    // A rate of 0 would divide by zero, so the line is left out then. The conversion to double
    // keeps the fraction: 66150 frames at 44100 Hz give 1.500 s.
    if (wave.SampleRate() > 0)
        out << "duration: " << QString::number(double(wave.FrameCount()) / wave.SampleRate(), 'f', 3) << " s\n";
    return msOk;
}

int waveRender(const QString &file, const QString &png, QSize size, QTextStream &err)
{
    TmWave wave;
    if (!loadWave(wave, file, err))
        return msUnreadable;
    // Here the size is the exact size of the PNG, not a box that keeps a shape.
    if (!size.isValid() || size.isEmpty())
        size = kDefaultWaveSize;
    // The sound picture as the player draws it: the whole sound in one view.
    wave.SetViewStart(0);
    // The order counts: the zoom is derived from the view just set, and ViewRes and DataZoom are
    // then read back to tell ReadSamples what to fetch. DrawWave comes last, once the samples are
    // in.
    wave.SetViewWidth(wave.FrameCount());
    wave.DeriveZoom();
    wave.ReadSamples(0, wave.ViewRes(), wave.DataZoom());
    QImage image(size, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before the painter draws on it.
    image.fill(Qt::white);
    QPainter painter(&image);
    wave.DrawWave(painter, QRect(QPoint(0, 0), size));
    // Ends painting explicitly, so the image is complete and released before it is written.
    painter.end();
    return writePng(image, png, err);
}

// ---- MP3 files ----

QString channelModeName(TMPEGChannelMode mode)
{
    switch (mode) {
    case TMPEGChannelMode::cmStereo: return QStringLiteral("stereo");
    case TMPEGChannelMode::cmJointStereo: return QStringLiteral("joint stereo");
    case TMPEGChannelMode::cmDualChannel: return QStringLiteral("dual channel");
    case TMPEGChannelMode::cmMono: return QStringLiteral("mono");
    case TMPEGChannelMode::cmUnknown: break;
    }
    return QStringLiteral("unknown");
}

QString versionName(TMPEGVersion version)
{
    switch (version) {
    case TMPEGVersion::mpegv1: return QStringLiteral("1");
    case TMPEGVersion::mpegv2: return QStringLiteral("2");
    case TMPEGVersion::mpegv25: return QStringLiteral("2.5");
    case TMPEGVersion::mpegvUnknown: break;
    }
    return QStringLiteral("unknown");
}

int mp3Info(const QString &file, QTextStream &out, QTextStream &err)
{
    TMPEGAudio audio;
    if (!audio.ReadFromFile(file)) {
        err << "kalvor-media: " << file << ": cannot read the MP3 file: " << audio.ErrorText() << "\n";
        return msUnreadable;
    }
    out << "kind: mp3\n"
        << "mpeg version: " << versionName(audio.Version()) << "\n"
        << "layer: " << audio.Layer() << "\n"
        << "bit rate: " << audio.BitRate() << " kbit/s" << (audio.VBR() ? " (variable, mean)" : "") << "\n"
        << "frequency: " << audio.Frequency() << " Hz\n"
        << "channel mode: " << channelModeName(audio.ChannelMode()) << "\n"
        << "channels: " << audio.Channels() << "\n"
        << "first frame at: " << audio.HeaderPosition() << "\n"
        << "frame count: " << audio.FrameCount() << "\n"
        << "duration: " << QString::number(audio.Duration() / 1000.0, 'f', 3) << " s\n"
        << "id3v2 tag: " << (audio.HasID3v2() ? "yes" : "no") << "\n";
    // The version 1 tag is what the viewers show; without one the lines are left out.
    if (audio.Tag().isEmpty()) {
        out << "tag: none\n";
    } else {
        out << "tag: " << audio.Tag() << "\n"
            << "artist: " << audio.Artist() << "\n"
            << "title: " << audio.Title() << "\n"
            << "album: " << audio.Album() << "\n"
            << "year: " << audio.Year() << "\n"
            << "comment: " << audio.Comment() << "\n";
        // Track and genre have further conditions of their own: a track of 0 and a genre of 255
        // leave their lines out even when there is a tag.
        if (audio.Track() > 0)
            out << "track: " << audio.Track() << "\n";
        if (audio.Genre() != 255)
            out << "genre: " << audio.Genre() << "\n";
    }
    return msOk;
}

// ---- formula sheets ----

QString rectText(const TFormulaRect &r)
{
    return QStringLiteral("%1, %2, %3, %4").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
}

int formulaInfo(const QString &file, QTextStream &out, QTextStream &err)
{
    const kalvor::formula::FormulaSheetInfo info = kalvor::formula::formulaSheetInfo(file);
    if (!info.ok) {
        err << "kalvor-media: cannot read the formula sheet: " << info.error << "\n";
        return msUnreadable;
    }
    // The picture size is the right and bottom edge of the drawn bounds, not their width and
    // height: a drawing from 10 to 110 across gives 110. A negative edge prints as 0.
    const auto &d = info.drawBounds;
    out << "kind: formula sheet\n"
        << "version: " << info.version << "\n"
        << "items: " << info.itemCount << "\n"
        << "bounds: " << rectText(info.bounds) << "\n"
        << "picture size: " << qMax(d.right, 0) << "x" << qMax(d.bottom, 0) << "\n";
    return msOk;
}

// With a size given the drawing is scaled even if it is smaller than the box: 100x50 in a 400x400
// box becomes 400x200.
int formulaRender(const QString &file, const QString &png, QSize size, QTextStream &err)
{
    QImage image;
    QString error;
    // A sheet larger than the box (or than a bitmap may be) is drawn scaled
    // down to it, then fitted.
    const QSize box = size.isValid() && !size.isEmpty() ? size : QSize();
    if (!kalvor::formula::renderFormulaSheet(file, image, error, box)) {
        err << "kalvor-media: cannot draw the formula sheet: " << error << "\n";
        return msUnreadable;
    }
    // As with pictures, a given size is a box the drawing is fitted into.
    if (size.isValid() && !size.isEmpty())
        image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return writePng(image, png, err);
}

} // namespace

const std::vector<MediaKind> &mediaKinds()
{
    // Built on the first call and kept until the program ends, so the pointers mediaKindFor
    // returns stay valid. Pictures must stay first, because mediaKindFor takes front() for a file
    // recognised by its content. The mp3 entry's render function is empty and must be tested
    // before a call.
    static const std::vector<MediaKind> kinds = {
        {QStringLiteral("picture"),
         {QStringLiteral("BMP"), QStringLiteral("RLE"), QStringLiteral("JPG"), QStringLiteral("JPEG"),
          QStringLiteral("WMF"), QStringLiteral("EMF"), QStringLiteral("ICO"), QStringLiteral("GIF"),
          QStringLiteral("PNG"), QStringLiteral("WEBP"), QStringLiteral("TIF"), QStringLiteral("TIFF"),
          QStringLiteral("SVG"), QStringLiteral("HEIC"), QStringLiteral("HEIF"), QStringLiteral("AVIF")},
         pictureInfo, pictureRender},
        {QStringLiteral("wave"), {QStringLiteral("WAV")}, waveInfo, waveRender},
        {QStringLiteral("mp3"), {QStringLiteral("MP3")}, mp3Info, {}},
        {QStringLiteral("formula sheet"), {QStringLiteral("FRM")}, formulaInfo, formulaRender},
    };
    return kinds;
}

const MediaKind *mediaKindFor(const QString &file)
{
    // The extension wins over the content: a PNG named a.wav is taken as a wave file, while one
    // named a.dat is found by the look inside below. A name without a dot gives an empty string,
    // which no entry lists.
    const QString ext = QFileInfo(file).suffix().toUpper();
    for (const MediaKind &kind : mediaKinds())
        if (kind.extensions.contains(ext))
            return &kind;
    // A picture under another name is still read as the picture it is.
    QFile f(file);
    // A file that cannot be opened counts as unknown here; the caller gets null and no reason.
    if (f.open(QIODevice::ReadOnly) && sniffPictureFormat(f.read(4096)) != TPictureFormat::pfNone)
        return &mediaKinds().front();
    return nullptr;
}
