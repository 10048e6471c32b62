/*
 * Builds sample media in memory: drawn pictures, a GIF, a WAV sound, a MIDI tune, an AVI movie and
 * the text of a formula sheet. The binary formats are put together byte by byte: small helpers
 * append integers in the byte order a format needs, and chunk() and list() nest the parts into the
 * RIFF structure that wave() and avi() share. wave() and midi() play the same constant note table.
 * The functions keep no state between calls, so they can be called in any order, and they return
 * their result without touching the disk.
 */
#include "DemoSources.h"

#include "JpegWriter.h"

#include <QPainter>
#include <QColor>
#include <QtEndian>
#include <cmath>
#include <vector>

namespace DemoSources {

namespace {
// Low byte first, as GIF and RIFF want it; anything above 16 bits is cut off.
void put16(QByteArray& b, int v) {
    b.append(char(v & 0xFF));
    b.append(char((v >> 8) & 0xFF));
}
void put32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xFF));
}
// High byte first, for the lengths in a MIDI file.
void putBE32(QByteArray& b, quint32 v) {
    for (int i = 3; i >= 0; --i) b.append(char((v >> (8 * i)) & 0xFF));
}
void patch32(QByteArray& b, qsizetype at, quint32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}
// A chunk: four-character id, size, data, pad byte to an even length.
QByteArray chunk(const char* id, const QByteArray& data) {
    // The id must have at least four characters, which is why "fmt " carries a space. The size
    // leaves out the header and the pad byte: 5 bytes of data give a size of 5 and a chunk of 8 +
    // 5 + 1 = 14 bytes.
    QByteArray c(id, 4);
    put32(c, quint32(data.size()));
    c += data;
    if (data.size() % 2) c.append('\0');
    return c;
}
// The type counts as data, so the size of a list is its content plus 4.
QByteArray list(const char* type, const QByteArray& data) { return chunk("LIST", QByteArray(type, 4) + data); }
}  // namespace

// Shapes are placed in fractions of the size, so a picture looks alike at any scale. The variant
// picks one of four backgrounds and wraps round, 5 giving the same as 1; it must not be negative.
// The caption takes the lowest sixth: at height 300 it lies in a 50-pixel band with 30-pixel
// letters.
QImage picture(int width, int height, int variant, const QString& caption) {
    QImage img(width, height, QImage::Format_RGB32);
    const QColor back[] = {QColor(250, 240, 200), QColor(200, 230, 250), QColor(220, 250, 210), QColor(250, 215, 230)};
    img.fill(back[variant % 4]);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(230, 90, 40));
    p.drawEllipse(QRectF(width * 0.1, height * 0.1, width * 0.35, height * 0.35));
    p.setBrush(QColor(40, 120, 200));
    p.drawRect(QRectF(width * 0.5, height * 0.3, width * 0.4, height * 0.4));
    p.setBrush(QColor(60, 170, 60));
    const QPointF tri[] = {{width * 0.2, height * 0.9}, {width * 0.45, height * 0.5}, {width * 0.7, height * 0.9}};
    p.drawPolygon(tri, 3);
    if (!caption.isEmpty()) {
        QFont f = p.font();
        f.setPixelSize(std::max(8, height / 10));
        p.setFont(f);
        p.drawText(QRect(0, height - height / 6, width, height / 6), Qt::AlignCenter, caption);
    }
    return img;
}

QByteArray gif(const QImage& source) {
    // Without dithering a flat area keeps a single palette index. The table is then filled up to
    // 256 entries, as the header announces that many and the loop below reads them all.
    QImage img = source.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    QList<QRgb> colors = img.colorTable();
    while (colors.size() < 256) colors << qRgb(0, 0, 0);
    QByteArray g("GIF89a");
    put16(g, img.width());
    put16(g, img.height());
    g.append(char(0xF7));  // global table of 256 colours
    g.append('\0');
    g.append('\0');
    for (int i = 0; i < 256; ++i) {
        g.append(char(qRed(colors[i])));
        g.append(char(qGreen(colors[i])));
        g.append(char(qBlue(colors[i])));
    }
    g.append(',');
    put16(g, 0);
    put16(g, 0);
    put16(g, img.width());
    put16(g, img.height());
    g.append('\0');
    g.append(char(8));  // minimum code size
    // Every code is 9 bits wide: a clear code comes before the table would
    // need a tenth bit, so no string is ever compressed.
    QByteArray data;
    quint32 acc = 0;
    int bits = 0;
    // Codes are packed from the low bit up, and whole bytes are moved out at once. The first code,
    // 256, gives a byte of 0 and leaves one bit set in acc; at most 7 bits stay behind, so acc
    // cannot overflow.
    auto putCode = [&](int code) {
        acc |= quint32(code) << bits;
        bits += 9;
        while (bits >= 8) {
            data.append(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    int sinceClear = 0;
    putCode(256);
    for (int y = 0; y < img.height(); ++y) {
        const uchar* line = img.constScanLine(y);
        for (int x = 0; x < img.width(); ++x) {
            // A decoder adds one table entry for each code after the first, starting at 258. After
            // 250 codes it has reached 258 + 249 = 507, still below 512, where codes would grow to
            // ten bits.
            if (sinceClear == 250) {
                putCode(256);
                sinceClear = 0;
            }
            putCode(line[x]);
            ++sinceClear;
        }
    }
    putCode(257);
    // The bits left after the end code go out in a last byte filled up with zeros.
    if (bits > 0) data.append(char(acc & 0xFF));
    // A length byte can say at most 255, so the data goes out in blocks: 600 bytes become 255, 255
    // and 90. The zero byte after the loop ends the series.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const qsizetype n = std::min<qsizetype>(255, data.size() - at);
        g.append(char(n));
        g.append(data.mid(at, n));
    }
    g.append('\0');
    g.append(';');
    return g;
}

namespace {
// A C major tune: MIDI note numbers and lengths in eighths.
const int kTune[][2] = {{60, 2}, {64, 2}, {67, 2}, {72, 4}, {67, 2}, {72, 4}};
}  // namespace

QByteArray wave(int rate) {
    QByteArray samples;
    for (const auto& n : kTune) {
        // Equal temperament from note 69 at 440 Hz: note 60 is nine semitones lower, about 261.6
        // Hz.
        const double freq = 440.0 * std::pow(2.0, (n[0] - 69) / 12.0);
        // A length of 2 lasts a quarter of a second, 2000 samples at a rate of 8000.
        const int count = rate * n[1] / 8;
        for (int i = 0; i < count; ++i) {
            // Falls to zero over the last 20 ms of a note, so that the tone does not break off
            // with a click.
            const double fade = std::min(1.0, (count - i) / (rate * 0.02));
            const double v = std::sin(2 * M_PI * freq * i / rate) * 0.4 * fade;
            put16(samples, int(std::lround(v * 32767)) & 0xFFFF);
        }
    }
    // Uncompressed PCM, one channel, 16 bits: 2 bytes a sample, hence rate * 2 bytes a second.
    QByteArray fmt;
    put16(fmt, 1);
    put16(fmt, 1);
    put32(fmt, quint32(rate));
    put32(fmt, quint32(rate * 2));
    put16(fmt, 2);
    put16(fmt, 16);
    QByteArray body("WAVE");
    body += chunk("fmt ", fmt);
    body += chunk("data", samples);
    return chunk("RIFF", body);
}

QByteArray midi() {
    QByteArray track;
    // Writes a time in groups of 7 bits, highest first, with the top bit set on all but the last
    // byte: 192 becomes 0x81 0x40, while 96 fits in one byte.
    auto delta = [&](quint32 v) {
        QByteArray vlq;
        vlq.prepend(char(v & 0x7F));
        while (v >>= 7) vlq.prepend(char((v & 0x7F) | 0x80));
        track += vlq;
    };
    delta(0);
    track += QByteArray("\xFF\x51\x03\x07\xA1\x20", 6);  // 120 beats a minute
    delta(0);
    // The length is given because the data contains a zero byte, at which a plain string would
    // end.
    track += QByteArray("\xC0\x00", 2);  // piano
    for (const auto& n : kTune) {
        delta(0);
        track.append(char(0x90)).append(char(n[0])).append(char(100));
        // An eighth is 48 ticks, half of the 96 ticks a beat set in the header below.
        delta(quint32(48 * n[1]));
        track.append(char(0x80)).append(char(n[0])).append(char(0));
    }
    delta(0);
    track += QByteArray("\xFF\x2F\x00", 3);
    QByteArray m("MThd");
    putBE32(m, 6);
    m.append('\0').append('\0');  // format 0
    m.append('\0').append('\1');  // one track
    m.append('\0').append(char(96));
    m += "MTrk";
    // The length is known only now, so the track is built first and its header written afterwards.
    putBE32(m, quint32(track.size()));
    m += track;
    return m;
}

QByteArray avi(int w, int h, int frames, int fps) {
    // Each frame a JPEG picture: what cameras write, and what every movie
    // decoder shows the same way (raw 24-bit frames come out striped in some).
    std::vector<QByteArray> jpegs;
    int largest = 0;
    for (int f = 0; f < frames; ++f) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(240, 220, 200));
        const int side = h / 3;
        // The square moves from the left edge in the first frame to the right edge in the last.
        // The max() avoids a division by zero for a single frame.
        const int sx = (w - side) * f / std::max(1, frames - 1);
        QPainter p(&img);
        p.fillRect(sx, side, side, side, QColor(220, 60, 30));
        p.end();
        jpegs.push_back(encodeJpeg(img, 90, nullptr));
        largest = std::max(largest, int(jpegs.back().size()));
    }
    QByteArray avih;
    // Microseconds for each frame, 40000 at 25 frames a second; fps must not be zero.
    put32(avih, quint32(1000000 / fps));
    put32(avih, quint32(largest * fps));
    put32(avih, 0);
    put32(avih, 0x10);  // has an index
    put32(avih, quint32(frames));
    put32(avih, 0);
    put32(avih, 1);
    put32(avih, quint32(largest));
    put32(avih, quint32(w));
    put32(avih, quint32(h));
    for (int i = 0; i < 4; ++i) put32(avih, 0);
    QByteArray strh("vidsMJPG");
    put32(strh, 0);
    put16(strh, 0);
    put16(strh, 0);
    put32(strh, 0);
    // The frame rate is the quotient of the next value and this one, so fps / 1.
    put32(strh, 1);
    put32(strh, quint32(fps));
    put32(strh, 0);
    put32(strh, quint32(frames));
    put32(strh, quint32(largest));
    put32(strh, 0xFFFFFFFFu);
    put32(strh, 0);
    put16(strh, 0);
    put16(strh, 0);
    put16(strh, w);
    put16(strh, h);
    QByteArray strf;
    put32(strf, 40);
    put32(strf, quint32(w));
    put32(strf, quint32(h));
    put16(strf, 1);
    put16(strf, 24);
    strf += "MJPG";
    put32(strf, quint32(w * h * 3));
    for (int i = 0; i < 4; ++i) put32(strf, 0);
    const QByteArray hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));

    QByteArray movi;
    QByteArray idx;
    for (const QByteArray& frame : jpegs) {
        idx += "00dc";
        put32(idx, 0x10);  // key frame
        // Offsets count from the list type "movi", so the first frame is at 4. Taken before the
        // frame is appended, and movi already includes the headers and pad bytes of the earlier
        // ones.
        put32(idx, quint32(4 + movi.size()));
        put32(idx, quint32(frame.size()));
        movi += chunk("00dc", frame);
    }
    QByteArray body("AVI ");
    body += hdrl;
    body += list("movi", movi);
    body += chunk("idx1", idx);
    return chunk("RIFF", body);
}

QByteArray formulaSheet() {
    struct Item {
        int kind;
        // Left, top, right and bottom, joined by underscores.
        const char* rect;
        const char* text;
        const char* font;
    };
    const Item items[] = {
        // Each text's rectangle holds its line: the ascent, the descent and
        // the two pixels the text is drawn in from the corner.
        {14, "20_40_45_80", "a", "0_24_F_T_F"},    {14, "45_30_57_52", "2", "0_12_F_F_F"},
        {14, "60_40_82_80", "+", "0_24_F_F_F"},    {14, "85_40_110_80", "b", "0_24_F_T_F"},
        {14, "110_30_122_52", "2", "0_12_F_F_F"},  {14, "125_40_147_80", "=", "0_24_F_F_F"},
        {14, "150_40_175_80", "c", "0_24_F_T_F"},  {14, "175_30_187_52", "2", "0_12_F_F_F"},
        {0, "20_90_120_134", "", "0_24_F_F_F"},    {14, "45_94_115_130", "x+1", "0_20_F_T_F"},
        {8, "200_112_260_116", "", "0_24_F_F_F"},  {14, "220_80_240_110", "1", "0_18_F_F_F"},
        {14, "220_118_240_148", "2", "0_18_F_F_F"},
    };
    QByteArray s = "Kalvor kepletlap\r\nVersion:1.1\r\n%PROP\r\n10_10_F\r\nTimes New Roman\r\nSymbol\r\n";
    for (const Item& it : items) {
        // An item takes six lines. An empty text still gives its own blank line, so the lines
        // after it keep their places.
        s += "%Item\r\n" + QByteArray::number(it.kind) + "\r\n" + it.rect + "\r\n" + it.text + "\r\n" + it.font +
             "\r\n0_0_128\r\n";
    }
    return s;
}

}  // namespace DemoSources
