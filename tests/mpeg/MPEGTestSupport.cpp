/*
 * Gives the MPEG tests their sample files, hand-built tags, reference decodes by mpg123 and
 * ffmpeg, a private PulseAudio server to play into, and measures for what was played. A recording
 * needs the calls start, startRecording and stopRecording in this order; its bytes then go through
 * stereoOf to bestCorrelation, audibleMs or peakDb. start sets m_socket, through which the later
 * calls reach the server, and also changes PULSE_SERVER for the whole process. The recording and
 * the measures share one format, 16-bit stereo at 44100 Hz, so a change to it has to be made in
 * all of them.
 */
#include "MPEGTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <mpg123.h>

#include <cmath>
#include <cstring>
#include <algorithm>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace mpegtest {

namespace {
// Tries a real connection, because a socket file can exist with nobody listening behind it.
bool socketAnswers(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un addr{};
    // A name exactly as long as sun_path is refused too, as it would leave no room for the closing
    // zero. For shorter names the zeroed addr supplies it.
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

// Returns the application of the process and creates one only if there is none yet.
// QCoreApplication keeps references to argc and argv, so they are static like the object itself,
// which is never deleted.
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

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // WriteOnly empties an existing file first, so a test can write the same path again. A short
    // write counts as a failure.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QString binDir()
{
    // The variable wins over the path built in; set but empty, it counts as not set.
    const QString fromEnv = qEnvironmentVariable("KALVOR_TEST_BIN");
    return fromEnv.isEmpty() ? QStringLiteral(KALVOR_MPEG_BIN) : fromEnv;
}

// Decodes the file at its own rate and channel count, which are returned with the samples. If the
// file cannot be opened, the result comes back without samples, so callers should check pcm.
Decoded decodeReference(const QString& path)
{
    Decoded out;
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh)
        return out;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // All output formats are first ruled out, then 16-bit is allowed at each rate the library
    // lists, in mono and stereo. Without this the library could choose another sample encoding,
    // and the bytes would not be 16-bit samples.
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
            // Appended before the result is looked at, because the read that reports the end may
            // still deliver samples. A new format message is no end either, so the loop goes on
            // after it.
            out.pcm.append(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(done));
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_close(mh);
    }
    mpg123_delete(mh);
    return out;
}

QByteArray id3v1Tag(const QByteArray& title, const QByteArray& artist, const QByteArray& album,
                    const QByteArray& year, const QByteArray& comment, int track, int genre)
{
    QByteArray tag("TAG");
    // Cuts or zero-fills a text to exactly size bytes, so the tag always comes to 128. A text that
    // fills its field gets no closing zero.
    auto field = [&tag](const QByteArray& text, int size) {
        tag += text.left(size).leftJustified(size, '\0');
    };
    field(title, 30);
    field(artist, 30);
    field(album, 30);
    field(year, 4);
    // A track number takes the last two bytes of the comment: 28 + 1 + 1 is again 30. The zero
    // byte before it is what tells a reader that a track follows. Track 0 therefore means that
    // there is none.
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
// of 0. Events are processed between tests, because process states and signals would otherwise not
// move on while waiting.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    app();
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

PulseServer::~PulseServer()
{
    // The recorder is a client of the server and goes first. It is killed outright, as its data is
    // no longer wanted, while the server gets three seconds to leave by itself. Both are gone
    // before the members, m_dir among them, are destroyed.
    if (m_recorder) {
        m_recorder->kill();
        m_recorder->waitForFinished(3000);
    }
    if (m_process) {
        m_process->terminate();
        if (!m_process->waitForFinished(3000)) {
            m_process->kill();
            m_process->waitForFinished(3000);
        }
    }
}

// Returns true only once the server accepts connections. error must not be null, since every
// failure writes to it.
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
    // With the channels merged, the server's log on stderr lands in this file too; it is read back
    // for the message if the server does not come up.
    m_process->setStandardOutputFile(root + QStringLiteral("/server.log"));
    // The server stays in the foreground so that m_process is the server itself and can be ended
    // by the destructor. An idle time of -1 keeps it from leaving while no client is connected.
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
    const bool ready = waitUntil(
        [this] {
            // A server that has died also ends the wait, to save the rest of the ten seconds. That
            // is why the state is tested once more below: ready alone does not mean that it runs.
            if (m_process->state() != QProcess::Running)
                return true;
            return socketAnswers(m_socket);
        },
        10000);
    if (!ready || m_process->state() != QProcess::Running) {
        *error = QStringLiteral("pulseaudio did not come up: ") + QString::fromUtf8(readAll(root + "/server.log"));
        return false;
    }
    // Set only after the server has answered. Players in this process and child processes started
    // later then find this server and not the user's.
    qputenv("PULSE_SERVER", (QStringLiteral("unix:") + m_socket).toUtf8());
    return true;
}

// Gives one line for each stream now playing into the server. The list is also empty when pactl is
// missing or does not finish, so an empty list alone does not prove silence.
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

bool PulseServer::startRecording(QString* error)
{
    m_recorder = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + m_socket);
    m_recorder->setProcessEnvironment(env);
    // The monitor of the null sink delivers whatever is played into it. Rate, channels and sample
    // format are fixed here because the measures below count on them.
    m_recorder->start(QStringLiteral("parec"),
                      {QStringLiteral("--device=kalvor_null.monitor"), QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                       QStringLiteral("--latency-msec=20")});
    if (!m_recorder->waitForStarted(5000)) {
        *error = QStringLiteral("parec does not start");
        return false;
    }
    // Recording has begun once the first silence arrives.
    if (!waitUntil([this] { return m_recorder->bytesAvailable() > 0; }, 5000)) {
        *error = QStringLiteral("parec records nothing");
        return false;
    }
    // Drops the silence that proved the recorder is running, so the recording starts about here
    // and not at the launch of parec.
    m_recorder->readAllStandardOutput();
    return true;
}

QByteArray PulseServer::stopRecording()
{
    if (!m_recorder)
        return {};
    QByteArray data = m_recorder->readAllStandardOutput();
    m_recorder->terminate();
    m_recorder->waitForFinished(3000);
    // Fetches what arrived between the first read and the end of the recorder; without it the last
    // moments would be missing.
    data += m_recorder->readAllStandardOutput();
    m_recorder.reset();
    // Cuts to whole frames of two 16-bit samples: 1003 bytes become 1000. As the recorder has been
    // reset, a second call returns nothing.
    return data.left(data.size() / 4 * 4);
}

Stereo stereoOf(const QByteArray& s16le)
{
    Stereo s;
    // Samples lie interleaved, left before right, and are read in the machine's own byte order,
    // which has to be little-endian to fit the data. Dividing by 32768 maps them to -1 up to just
    // below 1.
    const auto* p = reinterpret_cast<const int16_t*>(s16le.constData());
    const qsizetype frames = s16le.size() / 4;
    s.left.resize(size_t(frames));
    s.right.resize(size_t(frames));
    for (qsizetype i = 0; i < frames; ++i) {
        s.left[size_t(i)] = p[2 * i] / 32768.0;
        s.right[size_t(i)] = p[2 * i + 1] / 32768.0;
    }
    return s;
}

bool ffmpeg(const QStringList& args, QString* error)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error")} + args);
    // A false waitForFinished covers both a timeout and a program that could not be started;
    // errorString then tells what stderr cannot.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAllStandardError()) + p.errorString();
        return false;
    }
    return true;
}

// Unlike decodeReference, this always converts to 44100 Hz stereo, the form that stereoOf and the
// recordings use. Failure gives an empty result.
QByteArray ffmpegDecode(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), file,
                                       QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("2"),
                                       QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

namespace {

// Correlates frame i of b with frame lag + i of a, using every step-th frame. Both channels go
// into the same sums, so swapped channels lower the result. Volume and a constant offset do not
// affect it.
double correlationAt(const Stereo& a, const Stereo& b, long lag, int step)
{
    double sab = 0, saa = 0, sbb = 0, sa = 0, sb = 0;
    long n = 0;
    // A negative lag skips the start of b: with -5 the loop begins at i = 5, which meets frame 0
    // of a, so j never falls below zero.
    for (size_t i = lag < 0 ? size_t(-lag) : 0; i < b.frames(); i += size_t(step)) {
        const size_t j = size_t(lag + long(i));
        if (j >= a.frames())
            break;
        for (int c = 0; c < 2; ++c) {
            const double x = c ? a.right[j] : a.left[j];
            const double y = c ? b.right[i] : b.left[i];
            sab += x * y;
            saa += x * x;
            sbb += y * y;
            sa += x;
            sb += y;
            ++n;
        }
    }
    if (n == 0)
        return 0;
    const double cov = sab - sa * sb / n;
    const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
    // Silence on either side has no variance; it gives 0 here instead of a division by zero.
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

} // namespace

double bestCorrelation(const Stereo& played, const Stereo& reference, long* lag)
{
    if (played.frames() == 0 || reference.frames() == 0)
        return 0;
    // The reference lies (nearly) whole inside the recording: a tenth of it
    // may be missing at either end.
    const long first = -long(reference.frames()) / 10;
    // For 88200 recorded and 44100 reference frames the lags run from -4410 to 88200 - 39690 =
    // 48510. The max keeps lag 0 in the range when the recording is too short.
    const long last = std::max(0L, long(played.frames()) - long(reference.frames()) * 9 / 10);
    // Coarse: every 8th lag on every 8th frame; then each lag around the best.
    long best = 0;
    // Below the lowest possible correlation of -1, so the first lag tried is always taken. On a
    // tie the earlier lag stays.
    double bestC = -2;
    for (long l = first; l <= last; l += 8) {
        const double c = correlationAt(played, reference, l, 8);
        if (c > bestC) {
            bestC = c;
            best = l;
        }
    }
    // A copy is needed because best changes inside the fine loop, whose end condition would
    // otherwise move along with it.
    const long around = best;
    bestC = -2;
    for (long l = std::max(first, around - 16); l <= std::min(last, around + 16); ++l) {
        const double c = correlationAt(played, reference, l, 1);
        if (c > bestC) {
            bestC = c;
            best = l;
        }
    }
    if (lag)
        *lag = best;
    return bestC;
}

// Measures from the first to the last frame above the threshold in either channel, so pauses in
// between count as audible. Frames 100 to 4509 are 4410 frames, or 100 ms.
double audibleMs(const Stereo& s, double threshold)
{
    long first = -1, last = -1;
    for (size_t i = 0; i < s.frames(); ++i)
        if (std::abs(s.left[i]) > threshold || std::abs(s.right[i]) > threshold) {
            if (first < 0)
                first = long(i);
            last = long(i);
        }
    return first < 0 ? 0 : (last - first + 1) * 1000.0 / 44100.0;
}

double peakDb(const std::vector<double>& channel)
{
    double peak = 0;
    for (double v : channel)
        peak = std::max(peak, std::abs(v));
    // Full scale is 0 dB and a peak of 0.5 about -6 dB. Silence and an empty channel give -200, as
    // the logarithm of 0 would be minus infinity.
    return peak > 0 ? 20 * std::log10(peak) : -200;
}

} // namespace mpegtest
