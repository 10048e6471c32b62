// A small file system of the test's own: a tmpfs mounted on a folder, so that
// a disk really fills up (ENOSPC) or is really read-only (EROFS), even for
// root, whom file rights do not stop. Mounting needs the rights to mount
// (root outside a locked-down container); `mounted()` is false otherwise and
// the test skips.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>

class SmallVolume {
public:
    SmallVolume(const QString& at, qint64 bytes) : m_at(QDir::cleanPath(at)) {
        QDir().mkpath(m_at);
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
        if (::mount("kalvor-test", QFile::encodeName(m_at).constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
        else
            m_why = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallVolume() {
        if (!m_mounted) return;
        const QByteArray at = QFile::encodeName(m_at);
        if (::umount2(at.constData(), 0) != 0) ::umount2(at.constData(), MNT_DETACH);
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool mounted() const { return m_mounted; }
    // Why the mount was refused, for the skip message.
    QString why() const { return m_why; }
    QString path() const { return m_at; }

    // Mounts the volume again read-only (or writable again).
    bool setReadOnly(bool readOnly) {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0UL);
        return ::mount("kalvor-test", QFile::encodeName(m_at).constData(), "tmpfs", flags, nullptr) == 0;
    }

    qint64 freeBytes() const {
        struct statvfs s{};
        if (::statvfs(QFile::encodeName(m_at).constData(), &s) != 0) return -1;
        return qint64(s.f_bavail) * qint64(s.f_frsize);
    }

    // Fills the volume with a file of its own until about `room` bytes are
    // left (to a page). False when less than `room` is free already.
    bool leaveFree(qint64 room) {
        const qint64 fill = freeBytes() - room;
        if (fill < 0) return false;
        QFile f(m_at + QStringLiteral("/.filler"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
        const QByteArray block(64 * 1024, 'f');
        for (qint64 done = 0; done < fill;) {
            const qint64 n = std::min<qint64>(block.size(), fill - done);
            if (f.write(block.constData(), n) != n) return false;
            done += n;
        }
        return f.flush();
    }

    // Gives the space of the filler back.
    void emptyFiller() { QFile::remove(m_at + QStringLiteral("/.filler")); }

private:
    QString m_at;
    bool m_mounted = false;
    QString m_why;
};
