#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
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

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_socket;
};

} // namespace mpegtest
