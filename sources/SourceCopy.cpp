/*
 * Copies a file so that the target name appears only once the content is complete. copy asks
 * targetState whether the name is free, writes to a temporary file in the target's folder, sets
 * rights and time, and then gives it the final name by a hard link or a rename. Failures are
 * sorted into a few kinds for the caller, with a text beside them. insideScope is a separate test
 * of whether a folder lies under another.
 */
#include "SourceCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString cleanFolder(const QString& f) {
    QString c = QDir::cleanPath(QFileInfo(f).absoluteFilePath());
    // The closing slash makes the prefix test in insideScope stop at whole folder names: "/a/bc/"
    // does not start with "/a/b/", though "/a/bc" starts with "/a/b".
    if (!c.endsWith(QLatin1Char('/'))) c += QLatin1Char('/');
    return c;
}

QString sysError(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

}  // namespace

bool SourceCopy::insideScope(const QString& folder, const QString& callerFolder) {
    // A blank caller folder sets no limit.
    if (callerFolder.trimmed().isEmpty()) return true;
    QString scope = callerFolder;
    scope.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return cleanFolder(folder).startsWith(cleanFolder(scope));
}

SourceCopy::TTargetState SourceCopy::targetState(const QString& source, const QString& target) {
    const QFileInfo t(target);
    // exists() follows links and is false for a link whose target is gone; the second test counts
    // such a name as taken.
    if (!t.exists() && !t.isSymLink()) return tsFree;
    const QFileInfo s(source);
    // Canonical paths resolve links, so a target that is a link to the source is recognised as the
    // same file.
    if (s.exists() && s.canonicalFilePath() == t.canonicalFilePath()) return tsSameFile;
    return tsExists;
}

namespace {

SourceCopy::TCopyFailure failureOf(int err) {
    switch (err) {
    case EEXIST: return SourceCopy::cfExists;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return SourceCopy::cfDiskFull;
    case EROFS:
    case EACCES:
    case EPERM: return SourceCopy::cfReadOnly;
    default: return SourceCopy::cfOther;
    }
}

}  // namespace

bool SourceCopy::copy(const QString& source, const QString& target, bool overwrite, QString* error,
                      TCopyFailure* failure) {
    // `overwrite` may be set below for a file system without hard links.
    TCopyFailure kind = cfOther;
    auto fail = [&](const QString& e) {
        if (error) *error = e;
        if (failure) *failure = kind;
        return false;
    };
    if (failure) *failure = cfNone;
    switch (targetState(source, target)) {
    // Nothing to copy, and replacing the target here would replace the source itself.
    case tsSameFile: return true;
    case tsExists:
        kind = cfExists;
        if (!overwrite) return fail(QStringLiteral("%1 exists already").arg(target));
        kind = cfOther;
        if (QFileInfo(target).isDir()) return fail(QStringLiteral("%1 is a folder").arg(target));
        break;
    case tsFree: break;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        kind = cfSourceUnreadable;
        return fail(QStringLiteral("cannot read %1: %2").arg(source, in.errorString()));
    }
    const QString folder = QFileInfo(target).absolutePath();
    // The temporary file lies in the target's folder because link and rename work only within one
    // file system.
    QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.kalvor-copy-XXXXXX"));
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        // errno is saved at once, since the calls that build the message may change it.
        const int e = errno;
        kind = failureOf(e);
        return fail(QStringLiteral("cannot write in %1: %2").arg(folder, sysError(e)));
    }
    bool ok = true;
    int err = 0;
    QByteArray buf(1 << 20, Qt::Uninitialized);
    while (ok) {
        const qint64 n = in.read(buf.data(), buf.size());
        if (n < 0) {
            ok = false;
            err = EIO;
            kind = cfSourceUnreadable;
            break;
        }
        if (n == 0) break;
        // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
        // interrupted call is simply repeated.
        for (qint64 done = 0; done < n;) {
            const ssize_t w = ::write(fd, buf.constData() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                err = errno;
                break;
            }
            done += w;
        }
    }
    // Data is forced to disk before the file gets its final name, so write errors that show up
    // late still stop the copy.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (ok) {
        // mkstemp makes the file private; a copy gets the usual rights.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        const struct timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
        struct stat st{};
        if (::stat(QFile::encodeName(source).constData(), &st) == 0) {
            // The copy takes the source's modification time; UTIME_OMIT leaves the access time
            // alone. Failing to set either rights or time does not fail the copy.
            struct timespec t[2] = {times[0], st.st_mtim};
            ::futimens(fd, t);
        }
    }
    // The descriptor is closed in every case, but its error counts only if nothing failed earlier,
    // so the first cause is the one reported.
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    const QByteArray dest = QFile::encodeName(target);
    bool renamed = false;
    if (ok && !overwrite) {
        // Without overwrite a file that appeared meanwhile is left alone: a
        // hard link fails when the name is taken. File systems without links
        // get the check and the rename.
        if (::link(temp.constData(), dest.constData()) != 0) {
            err = errno;
            // These codes are taken to mean that linking is not possible here, not that the name
            // is in use. Setting overwrite sends the copy on to the rename below.
            if (err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK) {
                if (QFileInfo::exists(target)) ok = false, err = EEXIST;
                else overwrite = true;
            } else {
                ok = false;
            }
        }
    }
    if (ok && overwrite) {
        // rename replaces an existing target in one step, so the old content stays in place until
        // the new file is complete.
        renamed = ::rename(temp.constData(), dest.constData()) == 0;
        if (!renamed) ok = false, err = errno;
    }
    // After a successful link the file has two names and this removes the temporary one; after a
    // failure it removes the unfinished copy. A rename has already used the name up.
    if (!renamed) ::unlink(temp.constData());
    if (!ok) {
        // An unreadable source keeps its own kind; otherwise the kind comes from the error number,
        // so a full disk gives cfDiskFull.
        if (kind != cfSourceUnreadable) kind = failureOf(err);
        if (err == EEXIST) return fail(QStringLiteral("%1 exists already").arg(target));
        return fail(QStringLiteral("cannot copy %1 to %2: %3").arg(source, target, sysError(err)));
    }
    return true;
}
