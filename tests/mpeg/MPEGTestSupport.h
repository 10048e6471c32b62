#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace mpegtest {

QString dataFile(const QString& name);
QByteArray readAll(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);
// Folder holding the built libqxmpeg.so.
QString binDir();

// The file decoded by libmpg123 itself: signed 16-bit samples at the
// stream's own rate and channel count.
struct Decoded {
    QByteArray pcm;
    long rate = 0;
    int channels = 0;
};
Decoded decodeReference(const QString& path);

// A 128-byte ID3 version 1 tag from Windows-1250 fields; a track number
// other than 0 makes it version 1.1.
QByteArray id3v1Tag(const QByteArray& title, const QByteArray& artist, const QByteArray& album,
                    const QByteArray& year, const QByteArray& comment, int track, int genre);

// The application object timers need; made once, on first use.
void ensureApplication();

// Runs the event loop until `done` holds or `timeoutMs` passes.
bool waitUntil(const std::function<bool()>& done, int timeoutMs);

// A PulseAudio server of the test's own with a null sink as default, reached
// through PULSE_SERVER, which start() sets for this process.
class PulseServer
{
public:
    ~PulseServer();
    bool start(QString* error);
    // Lines of `pactl list short sink-inputs` on this server.
    QStringList sinkInputs() const;
    // Records what the null sink plays (its monitor), as 16-bit stereo
    // samples at 44100 Hz, from startRecording() until stopRecording().
    bool startRecording(QString* error);
    QByteArray stopRecording();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QProcess> m_recorder;
    QString m_socket;
};

// Interleaved 16-bit stereo samples as doubles, one vector per channel.
struct Stereo {
    std::vector<double> left, right;
    size_t frames() const { return left.size(); }
};
Stereo stereoOf(const QByteArray& s16le);
// The file decoded by FFmpeg's own command, as 16-bit stereo at 44100 Hz
// (empty when ffmpeg is missing or fails).
QByteArray ffmpegDecode(const QString& file);
// Runs ffmpeg with `args` (after -y -loglevel error); true on success.
bool ffmpeg(const QStringList& args, QString* error = nullptr);
// The best correlation of `played` (left and right joined) against
// `reference` over every lag of the reference inside the recording; the
// lag found, in frames, goes to `lag`.
double bestCorrelation(const Stereo& played, const Stereo& reference, long* lag = nullptr);
// Milliseconds from the first to the last frame louder than `threshold`
// (of full scale 1.0) in either channel; 0 when none is.
double audibleMs(const Stereo& s, double threshold = 0.01);
// Peak of a channel, in dB of full scale.
double peakDb(const std::vector<double>& channel);

} // namespace mpegtest
