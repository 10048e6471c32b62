/*
 * Support code for the decoder tests: it locates and reads test data, builds ID3 tags, decodes a
 * file through libmpg123 for comparison, and runs a private PulseAudio server. Waiting rests on
 * one application object, created on demand, because waitUntil polls its condition while pumping
 * Qt events. PulseServer::start writes a configuration into its temporary folder, launches the
 * server, polls its socket through waitUntil, and then points PULSE_SERVER at it. A client has to
 * connect after start has returned true. sinkInputs then asks that same server what is playing.
 */
#include "MPEGTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <mpg123.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace mpegtest {

namespace {
// Probes by connecting and closing at once. A socket file alone is not enough, since connect
// succeeds only when something listens on it.
bool socketAnswers(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    // The name must leave room for the terminating zero that the zeroed struct supplies, so a name
    // exactly as long as sun_path is refused too.
    if (name.size() >= static_cast<qsizetype>(sizeof addr.sun_path))
        return false;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Reuses an application that already exists. Otherwise it creates one that is not deleted here.
// argc and argv are static because QCoreApplication keeps referring to them for its whole life.
QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "mpeg_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return instance ? *instance : *QCoreApplication::instance();
}
} // namespace

void ensureApplication() { app(); }

QString dataFile(const QString& name) { return QStringLiteral(KALVOR_MPEG_DATA "/") + name; }

// A file that cannot be opened gives the same empty array as an empty file, so callers cannot tell
// the two apart.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces existing content; a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString binDir()
{
    const QString fromEnv = qEnvironmentVariable("KALVOR_TEST_BIN");
    return fromEnv.isEmpty() ? QStringLiteral(KALVOR_MPEG_BIN) : fromEnv;
}

// On failure to create the handle or open the file, the result keeps its defaults: no samples,
// rate 0 and 0 channels.
Decoded decodeReference(const QString& path)
{
    Decoded out;
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh)
        return out;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clears the accepted output formats and then allows only signed 16-bit at each supported
    // rate, mono or stereo. The decoder therefore has no float or 8-bit output to choose.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open(mh, QFile::encodeName(path).constData()) == MPG123_OK) {
        int encoding = 0;
        mpg123_getformat(mh, &out.rate, &out.channels, &encoding);
        unsigned char buffer[16384];
        for (;;) {
            size_t done = 0;
            const int rc = mpg123_read(mh, buffer, sizeof buffer, &done);
            // Append before looking at the code, because the read that reports the end may still
            // deliver bytes.
            out.pcm.append(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(done));
            // A new format notice is not an end, so reading goes on. Other codes stop the loop and
            // keep what was decoded so far.
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_close(mh);
    }
    mpg123_delete(mh);
    return out;
}

// The fixed fields add up to 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes.
QByteArray id3v1Tag(const QByteArray& title, const QByteArray& artist, const QByteArray& album,
                    const QByteArray& year, const QByteArray& comment, int track, int genre)
{
    QByteArray tag("TAG");
    auto field = [&tag](const QByteArray& text, int size) {
        // Longer text is cut and shorter text is filled with zero bytes, so each field keeps its
        // exact width and the later offsets hold.
        tag += text.left(size).leftJustified(size, '\0');
    };
    field(title, 30);
    field(artist, 30);
    field(album, 30);
    field(year, 4);
    // Version 1.1 takes the last two comment bytes: 28 of text, a zero, then the track, which
    // again makes 30. The track is stored in one byte, so it has to lie within 1 to 255.
    if (track != 0) {
        field(comment, 28);
        tag += '\0';
        tag += static_cast<char>(track);
    } else {
        field(comment, 30);
    }
    tag += static_cast<char>(genre);
    return tag;
}

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of 0. It runs repeatedly and should be cheap.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    app();
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // processEvents returns as soon as nothing is pending; the short sleep keeps the loop from
        // spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Asks politely first and kills after three seconds. This body runs before the members are
// destroyed, so the server is stopped before m_dir removes the folder holding its socket and log.
PulseServer::~PulseServer()
{
    if (m_process) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

// On failure it returns false with the reason in error, which must not be null.
bool PulseServer::start(QString* error)
{
    app();
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString root = m_dir.path();
    m_socket = root + QStringLiteral("/native");
    const QString config = root + QStringLiteral("/server.pa");
    // The null sink gives playback a target without sound hardware. Anonymous access is needed
    // because clients run with a different home and so do not share the server's cookie.
    writeFile(config, QStringLiteral("load-module module-null-sink sink_name=kalvor_null\n"
                                     "set-default-sink kalvor_null\n"
                                     "load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n")
                          .arg(m_socket)
                          .toUtf8());
    // Its own home and runtime folder, so it neither meets a user's server nor
    // needs one; running as root is allowed with a warning in this mode.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(root + QStringLiteral("/server.log"));
    // -n skips the default script so that only the file given with -F is loaded. The negative idle
    // time keeps the server alive while no client is connected.
    m_process->start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("-F"), config, QStringLiteral("--daemonize=no"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                      QStringLiteral("--disable-shm=yes"), QStringLiteral("--realtime=no"),
                      QStringLiteral("--high-priority=no"), QStringLiteral("--log-target=stderr")});
    if (!m_process->waitForStarted(5000)) {
        *error = QStringLiteral("pulseaudio does not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    // A server that has died also ends the wait, so a bad start is reported at once and not after
    // ten seconds. That is why the state is checked again below.
    const bool ready = waitUntil(
        [this] {
            if (m_process->state() != QProcess::Running)
                return true;
            return socketAnswers(m_socket);
        },
        10000);
    // m_process stays set here, so the destructor still stops a server that runs but does not
    // answer. The log read back holds both output channels.
    if (!ready || m_process->state() != QProcess::Running) {
        *error = QStringLiteral("pulseaudio did not come up: ") + QString::fromUtf8(readAll(root + "/server.log"));
        return false;
    }
    // Set only once the server answers; a failed start leaves the variable as it was.
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + m_socket).toUtf8());
    return true;
}

// Names this object's socket explicitly, so it does not depend on the process-wide variable. An
// empty list means no streams, but also that pactl failed to start or took over five seconds.
QStringList PulseServer::sinkInputs() const
{
    QProcess pactl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + m_socket);
    pactl.setProcessEnvironment(env);
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(5000))
        return {};
    return QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace mpegtest
