#pragma once

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>

class QFile;
class QPainter;
class QRect;

// Waveform of a RIFF/WAVE file: reads the header, picks a fixed number of
// frames spread over the sound data and draws them into a rectangle.
class TmWave
{
public:
    enum TWaveMode { wmLeft, wmRight, wmMono8, wmMono16, wmStereo8, wmStereo16, wmMas };

    // Result codes of LoadHeader.
    enum {
        lhOk = 0,
        lhNoFile = -1,      // missing or unreadable file
        lhNotRiff = -2,     // does not start with "RIFF"
        lhNotWave = -3,     // form type is not "WAVE"
        lhNoFormat = -4,    // the first chunk is not "fmt "
        lhShortFormat = -5, // the file ends inside the format block
        lhNotPcm = -6,      // format tag is not 1
        lhCutShort = -7,    // a RIFF file that ends before its form type
        lhBadFormat = -8,   // the format holds values no sound can have
    };

    // Largest sample rate a wave file is read with, in Hz.
    static constexpr int kMaxSampleRate = 768000;

    static constexpr int kCapacity = 2048; // frames of the sample buffer

    struct Sample {
        int16_t left = 0;
        int16_t right = 0;
    };

    TmWave() = default;

    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &name);

    TWaveMode Wavemode() const { return m_wavemode; }
    QColor ColorBack() const { return m_colorBack; }
    void SetColorBack(const QColor &c) { m_colorBack = c; }
    QColor ColorLeft() const { return m_colorLeft; }
    void SetColorLeft(const QColor &c) { m_colorLeft = c; }
    QColor ColorRight() const { return m_colorRight; }
    void SetColorRight(const QColor &c) { m_colorRight = c; }

    int ViewStart() const { return m_viewStart; }
    void SetViewStart(int v) { m_viewStart = v; }
    int ViewWidth() const { return m_viewWidth; }
    void SetViewWidth(int v) { m_viewWidth = v; }
    int ViewRes() const { return m_viewRes; }
    // Normally derived by DeriveZoom; set from outside it is stored as given
    // and only changes how wide the drawing spaces the samples.
    void SetViewRes(int v);
    int SelStart() const { return m_selStart; }
    void SetSelStart(int v) { m_selStart = v; }
    int SelWidth() const { return m_selWidth; }
    void SetSelWidth(int v) { m_selWidth = v; }
    int DataZoom() const { return m_dataZoom; }
    // Values below 1 become 1; ViewWidth follows as ViewRes * DataZoom.
    void SetDataZoom(int v);

    // Header values.
    int Channels() const { return m_channels; }
    int SampleRate() const { return m_sampleRate; }
    int FrameCount() const { return m_frameCount; }
    int AvgBytesPerSec() const { return m_avgBytesPerSec; }
    int BitsPerSample() const { return m_bitsPerSample; }
    uint32_t DataSize() const { return m_dataSize; }
    int64_t DataOffset() const { return m_dataOffset; }
    int BlockSize() const { return m_blockSize; }

    // 0 or one of the negative codes above; on failure every header value and
    // Wavemode keep what they held.  PCM is read from a plain format tag 1 and
    // from WAVE_FORMAT_EXTENSIBLE with the PCM sub-format; chunks before
    // "fmt " (JUNK, bext, LIST, ...) are passed over, a "data" chunk before it
    // gives lhNoFormat.
    int LoadHeader();
    void DeriveZoom();
    // Fills the buffer with frames start, start + step, ... (at most
    // kCapacity of them); frames that cannot be read are zero.
    void ReadSamples(int start, int count, int step);
    // Draws at the painter's origin, the size of rect.
    void DrawWave(QPainter &canvas, const QRect &rect) const;
    // Forgets the header values and the samples read, for a file whose
    // header was refused (LoadHeader itself keeps them).
    void Clear();
    // The colour of the centre lines and labels: visible on ColorBack.
    QColor LineColor() const;

    const std::array<Sample, kCapacity> &Samples() const { return m_samples; }

    static const char *modeName(TWaveMode mode);

private:
    // PCM of 1 to 4 bytes a sample in any channel count, read frame by frame.
    bool generalLayout() const;
    bool readFrame(QFile &file, Sample &s) const;

    QString m_fileName;
    TWaveMode m_wavemode = wmLeft;
    QColor m_colorBack = QColor(0xFF, 0xFF, 0xFF);
    QColor m_colorLeft = QColor(0xFF, 0x00, 0x00);
    QColor m_colorRight = QColor(0x00, 0x00, 0xFF);
    int m_viewStart = 0;
    int m_viewWidth = 1024;
    int m_viewRes = 1024;
    int m_selStart = 0;
    int m_selWidth = 0;
    int m_dataZoom = 1;

    int m_channels = 0;
    int m_sampleRate = 0;
    int m_frameCount = 0;
    int m_avgBytesPerSec = 0;
    int m_bitsPerSample = 0;
    uint32_t m_dataSize = 0;
    int64_t m_dataOffset = 0;
    int m_blockSize = 0;

    std::array<Sample, kCapacity> m_samples{};
};

// Windows' MulDiv: a * b / c rounded half away from zero, -1 when c is 0.
int mulDiv(int a, int b, int c);
