/*
 * Passes one-line messages of three integers between processes of the same user over a Unix stream
 * socket. The receiving side calls listen with a number and then receive once per message; the
 * sender calls notify with the same number. The number names the socket file in a per-user folder,
 * and both listen and notify check that folder before they use the socket.
 */
#include "CallerLink.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The length is counted in encoded bytes, not characters. It must stay below the size of sun_path,
// so that one zero byte from the memset is left to end the name.
bool fillAddress(const QString& path, sockaddr_un& addr) {
    const QByteArray p = QFile::encodeName(path);
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (std::size_t(p.size()) >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, p.constData(), std::size_t(p.size()));
    return true;
}

// Call it straight after the failing call, before another one overwrites errno.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

}  // namespace

QString CallerLink::endpointFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) return runtime + QStringLiteral("/kalvor/");
    return QStringLiteral("/tmp/kalvor-%1/").arg(::getuid());
}

bool CallerLink::folderIsSafe(const QString& folder, QString* why) {
    // With a trailing slash lstat would follow a link to its target, and the link test below would
    // not see it.
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    struct stat st {};
    auto no = [&](const QString& reason) {
        if (why) *why = path + QStringLiteral(": ") + reason;
        return false;
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return no(errnoText());
    if (S_ISLNK(st.st_mode)) return no(QStringLiteral("is a link, not a folder of its own"));
    if (!S_ISDIR(st.st_mode)) return no(QStringLiteral("is not a folder"));
    if (st.st_uid != ::geteuid()) return no(QStringLiteral("belongs to another user (uid %1)").arg(st.st_uid));
    // The permission bits must be exactly 700: 755 is refused, and so is 500.
    if ((st.st_mode & 0777) != 0700)
        return no(QStringLiteral("others may enter it (mode %1, not 700)").arg(st.st_mode & 0777, 3, 8, QLatin1Char('0')));
    return true;
}

QString CallerLink::endpointPath(quint32 number) {
    return endpointFolder() + QStringLiteral("caller-") + QString::number(number);
}

bool CallerLink::notify(quint32 number, int message, int wParam, int lParam, QString* why) {
    // An endpoint in a folder others can write may be theirs, not the caller's.
    if (!folderIsSafe(endpointFolder(), why)) return false;
    sockaddr_un addr;
    if (!fillAddress(endpointPath(number), addr)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (ok) {
        // For example message 5 with 0 and -1 goes out as "5 0 -1" and a newline.
        const QByteArray line = QByteArray::number(message) + ' ' + QByteArray::number(wParam) + ' ' +
                                QByteArray::number(lParam) + '\n';
        qsizetype done = 0;
        while (ok && done < line.size()) {
            // send may take only part of the line, hence the loop. Without MSG_NOSIGNAL a receiver
            // that has hung up would raise SIGPIPE, which by default ends the process.
            const ssize_t n = ::send(fd, line.constData() + done, std::size_t(line.size() - done), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += n;
        }
    }
    ::close(fd);
    // True means that the socket took the whole line, not that the receiver has read it.
    return ok;
}

CallerEndpoint::~CallerEndpoint() { close(); }

bool CallerEndpoint::listen(quint32 number) {
    // Has to come before m_path changes, because close() unlinks the name held there.
    close();
    const QString folder = CallerLink::endpointFolder();
    // Made here when missing, never taken over: a folder someone else made
    // (or a link) is refused as it is.
    QString bare = folder;
    while (bare.size() > 1 && bare.endsWith(QLatin1Char('/'))) bare.chop(1);
    // EEXIST is let through because the check that follows judges an existing folder.
    if (::mkdir(QFile::encodeName(bare).constData(), 0700) != 0 && errno != EEXIST) {
        m_error = bare + QStringLiteral(": ") + errnoText();
        return false;
    }
    if (!CallerLink::folderIsSafe(folder, &m_error)) return false;
    m_path = CallerLink::endpointPath(number);
    sockaddr_un addr;
    if (!fillAddress(m_path, addr)) {
        m_error = m_path + QStringLiteral(": the name is too long for a socket");
        return false;
    }
    ::unlink(addr.sun_path);
    // The unlink above clears a socket file left by an earlier run, on which bind would fail with
    // EADDRINUSE.
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_fd, 4) != 0) {
        // The reason is taken before close(), whose own system calls may change errno.
        m_error = m_path + QStringLiteral(": ") + errnoText();
        close();
        return false;
    }
    return true;
}

void CallerEndpoint::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
    m_fd = -1;
}

// Serves one connection per call. An empty result can mean a timeout, an error, no listening
// socket or an empty line. A negative timeout waits without limit for a connection.
QByteArray CallerEndpoint::receive(int timeoutMs) {
    if (m_fd < 0) return {};
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return {};
    const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return {};
    QByteArray line;
    char buf[256];
    // A sender writes one short line and closes; a stalled one is dropped.
    while (line.size() < 4096) {
        pollfd q{c, POLLIN, 0};
        // The second is allowed for each wait, not for the whole line.
        if (::poll(&q, 1, 1000) <= 0) break;
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(buf, n);
        if (line.contains('\n')) break;
    }
    ::close(c);
    // Text after the first newline is dropped; if the sender closed or stalled before a newline,
    // what came so far is returned.
    const qsizetype end = line.indexOf('\n');
    if (end >= 0) line.truncate(end);
    if (line.endsWith('\r')) line.chop(1);
    return line;
}
