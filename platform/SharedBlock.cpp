/*
 * Attaches to or makes a POSIX shared-memory block, maps it and moves zero-terminated text through
 * it. open joins a block made elsewhere, while create makes one that this object owns and unlinks
 * again. Both call close first, so an object holds at most one mapping. text and writeText work
 * straight on the view and do nothing without one.
 */
#include "SharedBlock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

SharedBlock::~SharedBlock() { close(); }

QString SharedBlock::nameOf(quint32 number) {
    return QStringLiteral("/KALVOR_SHARED_STR_") + QString::number(number);
}

bool SharedBlock::open(quint32 number) {
    close();
    m_name = nameOf(number);
    const QByteArray n = m_name.toLatin1();
    // The mode argument is 0 because it counts only with O_CREAT, and open never creates a block.
    const int fd = ::shm_open(n.constData(), O_RDWR | O_NOFOLLOW, 0);
    if (fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(m_name, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat st {};
    // Only a block of this user's own is read and written: another user's
    // could hand the chosen path to someone else.
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || !S_ISREG(st.st_mode)) {
        m_error = QStringLiteral("%1: the block does not belong to this user").arg(m_name);
        ::close(fd);
        return false;
    }
    // A block shorter than the view would fault on access past its end.
    if (std::size_t(st.st_size) < kSize) {
        m_error = QStringLiteral("%1: the block is smaller than %2 bytes").arg(m_name).arg(kSize);
        ::close(fd);
        return false;
    }
    // The mapping outlives the descriptor, so the descriptor is closed at once whether or not mmap
    // succeeded.
    void* view = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
        m_error = QStringLiteral("%1: %2").arg(m_name, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_view = view;
    // close then unmaps only and leaves the name to the side that created it.
    m_owner = false;
    return true;
}

bool SharedBlock::create(quint32 number) {
    close();
    m_name = nameOf(number);
    const QByteArray n = m_name.toLatin1();
    ::shm_unlink(n.constData());
    // O_EXCL makes this fail if the name has reappeared since the unlink, so a mapped block is one
    // made here.
    const int fd = ::shm_open(n.constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("%1: %2").arg(m_name, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A new object has length zero; growing it supplies the zero bytes and the room that the view
    // needs.
    if (::ftruncate(fd, off_t(kSize)) != 0) {
        m_error = QStringLiteral("%1: %2").arg(m_name, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        ::shm_unlink(n.constData());
        return false;
    }
    void* view = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) {
        m_error = QStringLiteral("%1: %2").arg(m_name, QString::fromLocal8Bit(std::strerror(errno)));
        ::shm_unlink(n.constData());
        return false;
    }
    m_view = view;
    m_owner = true;
    return true;
}

void SharedBlock::close() {
    if (m_view) ::munmap(m_view, kSize);
    m_view = nullptr;
    // This uses m_name, so open and create must call close before they set the new name.
    if (m_owner) ::shm_unlink(m_name.toLatin1().constData());
    m_owner = false;
}

QByteArray SharedBlock::text() const {
    if (!m_view) return {};
    const char* p = static_cast<const char*>(m_view);
    const void* zero = std::memchr(p, 0, kSize);
    const std::size_t len = zero ? std::size_t(static_cast<const char*>(zero) - p) : kSize;
    // The bytes are copied, so the result stays valid after close.
    return QByteArray(p, qsizetype(len));
}

void SharedBlock::writeText(const QByteArray& bytes) {
    if (!m_view) return;
    // One byte is kept for the zero: of 70000 bytes, 65535 are copied and the zero goes to index
    // 65535.
    const std::size_t len = std::min<std::size_t>(std::size_t(bytes.size()), kSize - 1);
    char* p = static_cast<char*>(m_view);
    std::memcpy(p, bytes.constData(), len);
    p[len] = '\0';
}
