#include "TopFile.h"

#include "StoreFs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

bool fileExists(const std::string& name) { return TTopFile::Exists(name); }

int accessOf(uint16_t mode) { return mode == TTopFile::kCreate ? 2 : (mode & 3); }
bool writes(uint16_t mode) { return mode == TTopFile::kCreate || (mode & 3) != 0; }

// Sharing part of a mode as a flock operation (0 = no lock).
int lockOf(uint16_t mode) {
    if (mode == TTopFile::kCreate) return LOCK_EX;
    switch (mode & 0x70) {
        case 0x20: return LOCK_SH;   // others may not write
        case 0x40: return 0;         // no restriction
        default: return LOCK_EX;     // exclusive, others may not read, compatibility
    }
}

// File systems whose clients may cache what another machine wrote: FUSE (a
// GlusterFS or sshfs mount), NFS, SMB/CIFS, Ceph, AFS, 9p.
bool cachesOthersWrites(const struct statfs& fs) {
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x65735546UL:  // FUSE
        case 0x6969UL:      // NFS
        case 0x517BUL:      // SMB
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2
        case 0x00C36400UL:  // Ceph
        case 0x5346414FUL:  // AFS
        case 0x01021997UL:  // 9p
            return true;
        default:
            return false;
    }
}

bool cachesOthersWrites(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && cachesOthersWrites(fs);
}

bool cachesOthersWrites(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    struct statfs fs {};
    return ::statfs(folder.c_str(), &fs) == 0 && cachesOthersWrites(fs);
}

}  // namespace

bool TTopFile::dropsCacheOnLock(int fd) { return cachesOthersWrites(fd); }

bool TTopFile::Exists(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) return S_ISREG(st.st_mode);
    // The client's name led to a file the server no longer has (another
    // client replaced or removed it): the folder's listing says whether the
    // name is there now, and renews the name for the next look-up.
    return errno == ESTALE && listedNow(name) == 1;
}

int TTopFile::listedNow(const std::string& name, uint64_t* ino) {
    // A client of a shared file system may go on giving a name the file it
    // led to before another machine renamed a new one over it or removed it,
    // as long as its caches of names and attributes hold (a second on a
    // GlusterFS mount by default), and a look-up of the name is answered from
    // them. A listing of the folder is always asked of the server; on FUSE it
    // also renews the names the kernel keeps for the files it lists.
    const size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return -1;
    int found = 0;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (leaf != e->d_name) continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            type = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_REG) {
            found = 1;
            if (ino) *ino = e->d_ino;
        }
        errno = 0;
        break;
    }
    if (!found && errno != 0) found = -1;
    ::closedir(dir);
    return found;
}

namespace {

// The mount of device `dev` as /proc/self/mountinfo lists it: its folder and
// its file system type; false when it is not listed.
bool mountOf(dev_t dev, std::string& folder, std::string& type) {
    std::FILE* f = std::fopen("/proc/self/mountinfo", "re");
    if (!f) return false;
    char line[4096];
    const std::string wanted = std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) {
        // id parent major:minor root mount-point options [fields] - type source ...
        char devText[64], point[2048], fsType[256];
        if (std::sscanf(line, "%*s %*s %63s %*s %2047s", devText, point) != 2 || wanted != devText) continue;
        const char* dash = std::strstr(line, " - ");
        if (!dash || std::sscanf(dash + 3, "%255s", fsType) != 1) continue;
        // The folder is written with octal escapes for blanks and the like.
        folder.clear();
        for (const char* p = point; *p; ++p) {
            if (p[0] == '\\' && p[1] >= '0' && p[1] <= '3' && p[2] >= '0' && p[2] <= '7' && p[3] >= '0' && p[3] <= '7') {
                folder.push_back(char((p[1] - '0') * 64 + (p[2] - '0') * 8 + (p[3] - '0')));
                p += 3;
            } else {
                folder.push_back(*p);
            }
        }
        type = fsType;
        found = true;
    }
    std::fclose(f);
    return found;
}

std::string fileText(const std::string& name) {
    std::string text;
    if (std::FILE* f = std::fopen(name.c_str(), "re")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65536) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// What a GlusterFS client's ".meta" folder (the mount's folder + "/.meta")
// says of its caches: whether it answers look-ups of names from them — its
// metadata cache is in the client's graph (the volume's
// performance.stat-prefetch, on by default), or the kernel keeps names or
// attributes for a while (the mount's entry-timeout and attribute-timeout, a
// second by default) — and whether its graph has the quick-read cache of
// small files' contents (performance.quick-read, on by default).
struct GlusterClient {
    bool namesKept = true;
    bool quickRead = false;
};

bool hasOption(const std::string& cmdline, const char* option) {
    const std::string o = option;
    return cmdline.find(o + " ") != std::string::npos || cmdline.find(o + "\"") != std::string::npos;
}

GlusterClient glusterClient(const std::string& meta) {
    GlusterClient client;
    const std::string cmdline = fileText(meta + "/cmdline");
    DIR* graph = ::opendir((meta + "/graphs/active").c_str());
    if (!graph) return client;  // not readable: assume the defaults
    bool cached = false;
    while (const dirent* e = ::readdir(graph)) {
        if (e->d_name[0] == '.') continue;
        const std::string type = fileText(meta + "/graphs/active/" + e->d_name + "/type");
        if (type.rfind("performance/md-cache", 0) == 0) cached = true;
        if (type.rfind("performance/quick-read", 0) == 0) client.quickRead = true;
    }
    ::closedir(graph);
    const bool timeOuts = cmdline.empty() || !hasOption(cmdline, "--entry-timeout=0") ||
                          !hasOption(cmdline, "--attribute-timeout=0");
    client.namesKept = timeOuts || cached;
    return client;
}

struct MountFacts {
    bool namesKept = false;
    bool writesUnsafe = false;
};

// What the client of the mount of `dev` keeps, asked once per mount; only a
// GlusterFS mount has anything to say.
MountFacts factsOf(dev_t dev) {
    static std::mutex lock;
    static std::map<dev_t, MountFacts> known;
    {
        std::lock_guard<std::mutex> g(lock);
        auto it = known.find(dev);
        if (it != known.end()) return it->second;
    }
    MountFacts facts;
    std::string folder, type;
    if (mountOf(dev, folder, type) && type == "fuse.glusterfs") {
        const GlusterClient client = glusterClient(folder + "/.meta");
        facts.namesKept = client.namesKept;
        facts.writesUnsafe = client.quickRead && !client.namesKept;
    }
    std::lock_guard<std::mutex> g(lock);
    known[dev] = facts;
    return facts;
}

bool namesKeptOn(dev_t dev) { return factsOf(dev).namesKept; }

}  // namespace

bool TTopFile::namesMayBeStale(const std::string& path) {
    struct stat st {};
    struct statfs fs {};
    return ::stat(path.c_str(), &st) == 0 && ::statfs(path.c_str(), &fs) == 0 && cachesOthersWrites(fs) &&
           namesKeptOn(st.st_dev);
}

bool TTopFile::writesMayBeLost(const std::string& path) {
    struct stat st {};
    struct statfs fs {};
    return ::stat(path.c_str(), &st) == 0 && ::statfs(path.c_str(), &fs) == 0 && cachesOthersWrites(fs) &&
           factsOf(st.st_dev).writesUnsafe;
}

bool TTopFile::glusterWritesMayBeLost(const std::string& meta) {
    const GlusterClient client = glusterClient(meta);
    return client.quickRead && !client.namesKept;
}

bool TTopFile::readFreshAfterLock(int fd, const std::string& name) {
    // Under the lock a client of a shared file system may still hold the file's
    // size and pages as they were before another machine's write, and its name
    // may still lead to a file that another machine's pack has since replaced:
    // the folder's listing says which file the name is now, the server is
    // asked for the attributes again and every cached page is let go, so that
    // what is read next is what the last holder left.
    struct stat held {};
    if (::fstat(fd, &held) != 0) return false;
    uint64_t listed = 0;
    if (namesKeptOn(held.st_dev) && (listedNow(name, &listed) != 1 || listed != uint64_t(held.st_ino)))
        return false;  // replaced or removed under its name: the caller opens the name again
    // A GlusterFS client answers even a forced attribute request from its
    // metadata cache (the size another client left a moment ago is not seen);
    // an fsync reaches the server, and its answer renews that cache.
    ::fsync(fd);
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_SIZE | STATX_NLINK, &sx) == 0 &&
        (sx.stx_mask & STATX_NLINK) && sx.stx_nlink == 0)
        return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return true;
}

TTopFile::~TTopFile() {
    Close();
    closeKept();
}

namespace {
// The mode a kept descriptor serves: read access, shared lock.
constexpr uint16_t kKeptMode = 32;
}  // namespace

void TTopFile::SetKeepHandle(bool keep) {
    m_keep = keep;
    if (!keep) closeKept();
}

void TTopFile::closeKept() {
    if (m_kept > 0) ::close(m_kept);
    m_kept = 0;
    m_keptName.clear();
}

int TTopFile::relockKept(const std::string& name) {
    const int r = retryUntilDeadline([&](int& error) {
        if (::flock(m_kept, LOCK_SH | LOCK_NB) != 0) {
            // Only a holder goes away by waiting; anything else: open anew.
            if (errno != EWOULDBLOCK && errno != EINTR) return 0;
            error = EWOULDBLOCK;
            return -1;
        }
        // Under the lock, the name must still lead to the kept file (a lock
        // on a file no longer in use would keep nobody out). A descriptor's
        // file never changes, so what the name leads to now is that file
        // exactly when device and inode are those it had when it was kept.
        struct stat named {};
        if (::stat(name.c_str(), &named) != 0 || named.st_ino != m_locked.st_ino || named.st_dev != m_locked.st_dev)
            return 0;
        m_locked = named;
        m_lockedKnown = true;
        return m_kept;
    });
    if (r > 0) {
        m_kept = 0;
        m_keptName.clear();
        return r;
    }
    if (r == 0) {
        closeKept();
        return 0;
    }
    return -3;
}

using kalvor::store::fileSystem;

int TTopFile::tryOpen(const std::string& name, uint16_t mode, bool create, int* error, struct stat* heldOut,
                       bool onlyNew) {
    int flags = O_CLOEXEC;
    switch (accessOf(mode)) {
        case 0: flags |= O_RDONLY; break;
        case 1: flags |= O_WRONLY; break;
        default: flags |= O_RDWR; break;
    }
    if (create) flags |= O_CREAT;
    if (create && onlyNew) flags |= O_EXCL;
    int fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0) {
        if (error) *error = errno;
        // A client of a shared file system whose name still leads to a file
        // the server no longer has answers ESTALE or ENOENT: when the folder
        // lists the name, the listing has renewed it; try again.
        const int e = errno;
        if ((e == ESTALE || e == ENOENT) && cachesOthersWrites(name) && listedNow(name) == 1) {
            if (error) *error = EWOULDBLOCK;
        }
        return -1;
    }
    if (fd == 0) {  // keep 0 free: a handle is valid only when greater than 0
        int d = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        if (d < 0) return -1;
        fd = d;
    }
    int lk = lockOf(create ? kCreate : mode);
    if (lk && ::flock(fd, lk | LOCK_NB) != 0) {
        if (error) *error = EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    // Between the open and the lock the name may have been given to another
    // file (a pack or rebuild putting its new file in place and letting go of
    // the old one): the lock is then on a file no longer in use. Try again.
    struct stat held {}, named {};
    if (lk && (::fstat(fd, &held) != 0 || ::stat(name.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
               held.st_dev != named.st_dev)) {
        if (error) *error = EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    if (heldOut) *heldOut = held;
    if (lk && cachesOthersWrites(fd)) {
        if (!readFreshAfterLock(fd, name)) {
            if (error) *error = EWOULDBLOCK;
            ::close(fd);
            return -1;
        }
        // The attributes as the server has them now.
        if (heldOut && ::fstat(fd, heldOut) != 0) *heldOut = held;
    }
    // A new file is emptied only once it is ours, never under another holder.
    if (create && fileSystem().ftruncate(fd, 0) != 0) {
        if (error) *error = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

int TTopFile::createWork(const std::string& name, int* error) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            // A link or a folder planted under a work file's name: whatever
            // it leads to is not the store's to write.
            if (error) *error = ELOOP;
            return -1;
        }
        if (fileSystem().unlink(name.c_str()) != 0 && errno != ENOENT) {
            if (error) *error = errno;
            return -1;
        }
    }
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error) *error = errno == EEXIST ? EWOULDBLOCK : errno;
        return -1;
    }
    if (fd == 0) {
        int d = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        if (d < 0) {
            if (error) *error = EMFILE;
            ::unlink(name.c_str());
            return -1;
        }
        fd = d;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error) *error = EWOULDBLOCK;
        ::close(fd);
        return -1;
    }
    return fd;
}

int TTopFile::retryUntilDeadline(const std::function<int(int& error)>& attempt) {
    m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100 * m_timeOut);
    bool waited = false;
    int fd;
    m_lastError = 0;
    for (;;) {
        int error = 0;
        fd = attempt(error);
        if (fd >= 0) break;
        m_lastError = error;
        // Only a holder goes away by waiting: a file without the rights asked
        // for, or a read-only disk, does not.
        if (error == EACCES || error == EROFS || error == EPERM || error == ENOENT || error == EISDIR ||
            error == ELOOP || error == ENOSPC || error == EDQUOT || error == ENOTDIR || error == EEXIST ||
            error == ENAMETOOLONG || error == EINVAL || error == EILSEQ || error == ENXIO || error == ENODEV)
            break;
        if (!waited) {
            waited = true;
            if (OnWait) OnWait(true);
        }
        if (std::chrono::steady_clock::now() >= m_deadline) break;
        // A short pause lets the holder run instead of spinning a core.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (waited && OnWait) OnWait(false);
    return fd;
}

int TTopFile::retryOpen(const std::string& name, uint16_t mode, bool create, struct stat* held, bool onlyNew) {
    return retryUntilDeadline([&](int& error) {
        const int fd =
            mode == kCreateWork ? createWork(name, &error) : tryOpen(name, mode, create, &error, held, onlyNew);
        return fd > 0 ? fd : -1;
    });
}

int TTopFile::Open(const std::string& name, uint16_t mode) {
    if (IsOpen()) {
        if (name == m_fileName && mode == m_mode) return m_handle;
        Close();
    }
    if (name.empty()) return -1;
    m_lockedKnown = false;
    if (m_kept > 0) {
        if (mode == kKeptMode && name == m_keptName) {
            const int fd = relockKept(name);
            if (fd > 0) {
                m_handle = fd;
                m_fileName = name;
                m_mode = mode;
                m_keepable = true;
                return m_handle;
            }
            if (fd < 0) {
                // Held by a writer until the deadline, as an open would be.
                m_fileName.clear();
                m_mode = 0;
                return -3;
            }
            // Another file has the name now: it is opened below.
        } else {
            closeKept();
        }
    }
    bool create = mode == kCreate || mode == kCreateWork;
    // A missing file opened for writing is made new, but only if it is still
    // missing: a file that another program created meanwhile (or that a
    // client's cache did not show) is opened as it is, never emptied.
    struct stat held {};
    auto makeNew = [&]() {
        int made = retryOpen(name, kCreate, true, &held, true);
        if (made > 0) mode = kCreate;
        else if (m_lastError == EEXIST) made = retryOpen(name, mode, false, &held);
        return made;
    };
    int fd;
    if (!create && !fileExists(name)) {
        if (!writes(mode)) return -2;
        fd = makeNew();
    } else {
        fd = retryOpen(name, mode, create, &held);
        // Gone since it was seen (a client's cache still showed it).
        if (fd <= 0 && !create && writes(mode) && m_lastError == ENOENT) fd = makeNew();
    }
    if (fd <= 0) {
        m_fileName.clear();
        m_mode = 0;
        return -3;
    }
    m_handle = fd;
    m_fileName = name;
    m_mode = mode == kCreateWork ? kCreate : mode;
    // Read access under the shared lock: nobody changes the file until Close.
    if (m_mode == kKeptMode) {
        m_locked = held;
        m_lockedKnown = true;
    }
    m_shared = cachesOthersWrites(fd);
    m_dirty = create;  // a new file was emptied
    m_keepable = m_keep && m_mode == kKeptMode && !m_shared;
    return m_handle;
}

int TTopFile::OpenHandle(const std::string& name, uint16_t mode) {
    if (name.empty()) return -1;
    bool create = mode == kCreate || (!fileExists(name) && writes(mode));
    return retryOpen(name, create ? kCreate : mode, create);
}

const uint8_t* TTopFile::BusyView(int64_t& size) {
    // Reads before a file is worth mapping: a look-up in an index takes about
    // twenty, so a file opened for one operation is read, one kept open is mapped.
    constexpr uint32_t kReadsBeforeMapping = 48;
    if (m_view || ++m_reads > kReadsBeforeMapping) return View(size);
    size = 0;
    return nullptr;
}

void TTopFile::dropView() {
    if (m_view) ::munmap(m_view, size_t(m_viewSize));
    m_view = nullptr;
    m_viewSize = 0;
}

const uint8_t* TTopFile::View(int64_t& size) {
    size = 0;
    if (!IsOpen()) return nullptr;
    if (!m_view) {
        int64_t s = Size();
        if (s <= 0 || (m_mode & 3) == 1) return nullptr;  // empty, or opened write-only
        void* v = ::mmap(nullptr, size_t(s), PROT_READ, MAP_SHARED, m_handle, 0);
        if (v == MAP_FAILED) return nullptr;
        m_view = static_cast<uint8_t*>(v);
        m_viewSize = s;
    }
    size = m_viewSize;
    return m_view;
}

bool TTopFile::Close() {
    dropView();
    m_journal.clear();
    m_journaling = false;
    m_failed = false;
    m_reads = 0;
    // A client of a shared file system may keep written data back and let the
    // lock go first (GlusterFS's write-behind does): the next holder on
    // another machine would then read what was there before.
    if (m_handle > 0 && m_shared && m_dirty) fileSystem().fsync(m_handle);
    m_shared = m_dirty = false;
    const bool lockedKnown = m_lockedKnown;
    m_lockedKnown = false;
    if (m_handle > 0 && m_keep && m_keepable && lockedKnown && m_mode == kKeptMode &&
        ::flock(m_handle, LOCK_UN) == 0) {
        // m_locked keeps the device and inode of the kept file.
        closeKept();
        m_kept = m_handle;
        m_keptName = m_fileName;
        m_handle = 0;
    }
    m_keepable = false;
    if (m_handle > 0) ::close(m_handle);
    m_handle = 0;
    m_mode = 0;
    m_fileName.clear();
    return true;
}

int64_t TTopFile::Position() const {
    if (!IsOpen()) return -1;
    return ::lseek(m_handle, 0, SEEK_CUR);
}

int64_t TTopFile::Size() const {
    if (!IsOpen()) return -1;
    if (m_lockedKnown) return m_locked.st_size;
    struct stat st;
    if (::fstat(m_handle, &st) != 0) return -1;
    return st.st_size;
}

bool TTopFile::Eof() const {
    if (!IsOpen()) return false;
    return Position() == Size();
}

int64_t TTopFile::Seek(int64_t offset, int origin) {
    if (!IsOpen()) return -1;
    int whence = origin == 1 ? SEEK_CUR : (origin == 2 ? SEEK_END : SEEK_SET);
    off_t r = ::lseek(m_handle, offset, whence);
    return r < 0 ? -1 : r;
}

void TTopFile::transform(uint8_t* p, int64_t count, int64_t filePos) const {
    if (m_key == 0) return;
    int64_t skip = m_headerSize - filePos;
    for (int64_t i = skip > 0 ? skip : 0; i < count; ++i) p[i] ^= m_key;
}

int64_t TTopFile::ReadRaw(void* buffer, int64_t count) {
    if (!IsOpen()) return -1;
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = ::read(m_handle, p + done, size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TTopFile::Read(void* buffer, int64_t count) {
    int64_t pos = Position();
    int64_t n = ReadRaw(buffer, count);
    if (n > 0) transform(static_cast<uint8_t*>(buffer), n, pos);
    return n;
}

int64_t TTopFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
    if (!IsOpen() || offset < 0 || count < 0) return -1;
    int64_t size = 0;
    const uint8_t* v = BusyView(size);
    if (!v) return ReadAtUnmapped(offset, buffer, count);
    const int64_t n = std::max<int64_t>(0, std::min(count, size - offset));
    if (n > 0) {
        std::memcpy(buffer, v + offset, size_t(n));
        transform(static_cast<uint8_t*>(buffer), n, offset);
    }
    return n;
}

int64_t TTopFile::ReadAtUnmapped(int64_t offset, void* buffer, int64_t count) {
    if (!IsOpen() || offset < 0 || count < 0) return -1;
    int64_t n = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (n < count) {
        ssize_t r = ::pread(m_handle, p + n, size_t(count - n), offset + n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        n += r;
    }
    if (n > 0) transform(p, n, offset);
    return n;
}

std::string TTopFile::ReadLine() {
    std::string line;
    if (!IsOpen()) return line;
    const uint8_t cr = m_key ^ 13, lf = m_key ^ 10;
    uint8_t block[256];
    bool crSeen = false;
    for (;;) {
        int64_t start = Position();
        int64_t n = ReadRaw(block, sizeof block);
        if (n <= 0) return line;
        for (int64_t i = 0; i < n; ++i) {
            uint8_t b = block[i];
            if (b == cr) {
                crSeen = true;
            } else if (b == lf) {
                if (crSeen) {
                    Seek(start + i + 1, 0);
                    return line;
                }
            } else {
                line.push_back(char(b ^ m_key));
            }
        }
    }
}

int64_t TTopFile::WriteRaw(const void* buffer, int64_t count) {
    if (!IsOpen()) return -1;
    // A write that grows the file leaves the view short; one inside keeps it
    // (the mapping is shared with the file).
    if (m_view && Position() + count > m_viewSize) dropView();
    if (m_journaling && count > 0) remember(Position(), count);
    int64_t done = 0;
    m_dirty = true;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = fileSystem().write(m_handle, p + done, size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    noteResult(done == count);
    return done;
}

int64_t TTopFile::Write(const void* buffer, int64_t count) {
    if (!IsOpen()) return -1;
    if (m_key == 0 || count <= 0) return WriteRaw(buffer, count);
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(buffer),
                              static_cast<const uint8_t*>(buffer) + count);
    transform(copy.data(), count, Position());
    return WriteRaw(copy.data(), count);
}

bool TTopFile::WriteString(const std::string& s) {
    if (!IsOpen()) return false;
    return Write(s.data(), int64_t(s.size())) == int64_t(s.size());
}

bool TTopFile::Insert(const void* buffer, int64_t count) {
    if (!IsOpen()) return false;
    int64_t p = Position(), s = Size();
    if (p < 0 || s < 0) return false;
    if (count <= 0) return count == 0;
    // Past the end there is no tail to move.
    if (p >= s) return Write(buffer, count) == count;
    bool ok = insertRuns({{p, std::string(static_cast<const char*>(buffer), size_t(count))}});
    Seek(p + count, 0);
    return ok;
}

bool TTopFile::InsertMany(const std::vector<std::pair<int64_t, std::string>>& inserts) {
    if (!IsOpen()) return false;
    int64_t s = Size();
    if (s < 0) return false;
    for (const auto& [off, bytes] : inserts)
        if (off < 0 || off > s) return false;
    if (inserts.empty()) return true;
    return insertRuns(inserts);
}

namespace {

// pread until `count` bytes are in or the file ends; false when short.
bool readFully(int fd, uint8_t* buf, int64_t count, int64_t offset) {
    int64_t got = 0;
    while (got < count) {
        ssize_t r = ::pread(fd, buf + got, size_t(count - got), offset + got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += r;
    }
    return true;
}

}  // namespace

bool TTopFile::moveBytes(int64_t from, int64_t to, int64_t count, const std::function<void(int64_t, int64_t)>& done,
                         std::pair<int64_t, std::string>* failedChunk) {
    if (count <= 0 || from == to) return true;
    constexpr int64_t kChunk = int64_t(1) << 20;
    const int64_t size = std::min(kChunk, count);
    std::unique_ptr<uint8_t[]> buf(new uint8_t[size_t(size)]);
    const bool up = to > from;
    // Up: last chunk first; down: first chunk first.
    int64_t left = count;
    while (left > 0) {
        const int64_t len = std::min(size, left);
        const int64_t src = up ? from + left - len : from + (count - left);
        if (!readFully(m_handle, buf.get(), len, src)) return false;
        if (fileSystem().pwrite(m_handle, buf.get(), size_t(len), src + (to - from)) != len) {
            if (failedChunk) *failedChunk = {src, std::string(reinterpret_cast<const char*>(buf.get()), size_t(len))};
            return false;
        }
        if (done) done(src, len);
        left -= len;
    }
    return true;
}

bool TTopFile::insertRuns(const std::vector<std::pair<int64_t, std::string>>& inserts) {
    dropView();
    m_dirty = true;
    const int64_t s = Size();
    int64_t total = 0;
    for (const auto& ins : inserts) total += int64_t(ins.second.size());
    // The journal keeps no copy of the tail: undoing moves each run back down
    // and cuts the file to its old size, which drops the inserted bytes too.
    // Only the runs moved completely are listed, so a failure part way undoes
    // just what happened.
    size_t undo = m_journal.size();
    if (m_journaling) m_journal.push_back(Undo{0, {}, s, {}});
    int64_t end = s, shift = total;
    for (size_t k = inserts.size(); k-- > 0;) {
        // From the last insertion back: move the run after it by everything
        // inserted before and at it, then put its bytes in front of that run.
        const int64_t off = inserts[k].first;
        const std::string& bytes = inserts[k].second;
        auto moved = [&](int64_t from, int64_t len) {
            if (!m_journaling) return;
            auto& runs = m_journal[undo].moved;
            if (!runs.empty() && runs.back().shift == shift && runs.back().offset == from + len) {
                runs.back().offset = from;
                runs.back().length += len;
            } else {
                runs.push_back({from, len, shift});
            }
        };
        std::pair<int64_t, std::string> lost{0, {}};
        if (!moveBytes(off, off + shift, end - off, moved, &lost)) {
            // The failed write may have spoilt bytes of the chunk that had not
            // been moved yet: they go back from the copy read for the move.
            if (m_journaling && !lost.second.empty()) m_journal.push_back(Undo{lost.first, std::move(lost.second), -1, {}});
            noteResult(false);
            return false;
        }
        shift -= int64_t(bytes.size());
        std::vector<uint8_t> put(bytes.begin(), bytes.end());
        transform(put.data(), int64_t(put.size()), off + shift);
        if (fileSystem().pwrite(m_handle, put.data(), put.size(), off + shift) != ssize_t(put.size())) {
            noteResult(false);
            return false;
        }
        end = off;
    }
    return true;
}

bool TTopFile::Flush() {
    if (!IsOpen()) return false;
    bool ok = fileSystem().fsync(m_handle) == 0;
    if (ok) m_dirty = false;
    noteResult(ok);
    return ok;
}

void TTopFile::StartWriteBack(int64_t offset, int64_t count) {
    if (IsOpen() && count > 0) ::sync_file_range(m_handle, offset, count, SYNC_FILE_RANGE_WRITE);
}

bool TTopFile::Truncate(int64_t size) {
    dropView();
    if (!IsOpen()) return false;
    if (m_journaling) {
        int64_t s = Size();
        if (size < s) remember(size, s - size);
        else remember(s, 0);
    }
    m_dirty = true;
    bool ok = fileSystem().ftruncate(m_handle, size) == 0;
    noteResult(ok);
    return ok;
}

void TTopFile::BeginJournal() {
    m_journal.clear();
    m_journaling = IsOpen();
    m_failed = false;
}

void TTopFile::EndJournal() {
    m_journal.clear();
    m_journaling = false;
    m_failed = false;
}

void TTopFile::remember(int64_t offset, int64_t count) {
    int64_t size = Size();
    Undo u{offset, {}, size};
    int64_t have = std::max<int64_t>(0, std::min(count, size - offset));
    if (have > 0) {
        u.bytes.resize(size_t(have));
        int64_t got = 0;
        while (got < have) {
            ssize_t r = ::pread(m_handle, u.bytes.data() + got, size_t(have - got), offset + got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += r;
        }
        // What could not be read cannot be put back.
        if (got < have) m_failed = true;
        u.bytes.resize(size_t(got));
    }
    m_journal.push_back(std::move(u));
}

bool TTopFile::Rollback() {
    if (!IsOpen()) return m_journal.empty();
    dropView();
    m_dirty = true;
    bool ok = true;
    for (size_t k = m_journal.size(); k-- > 0;) {
        const Undo& u = m_journal[k];
        if (!u.bytes.empty() &&
            fileSystem().pwrite(m_handle, u.bytes.data(), u.bytes.size(), u.offset) != ssize_t(u.bytes.size()))
            ok = false;
        // Lowest run first: each goes back below where the later ones still are.
        for (size_t r = u.moved.size(); r-- > 0;) {
            const MovedRun& run = u.moved[r];
            if (!moveBytes(run.offset + run.shift, run.offset, run.length)) ok = false;
        }
        if (u.size >= 0 && Size() != u.size && fileSystem().ftruncate(m_handle, u.size) != 0) ok = false;
    }
    m_journal.clear();
    m_journaling = false;
    m_failed = false;
    return ok;
}

void TTopFile::Swap(TTopFile& o) {
    // A kept descriptor belongs to its name in this object: not exchanged.
    closeKept();
    o.closeKept();
    std::swap(m_keepable, o.m_keepable);
    std::swap(m_locked, o.m_locked);
    std::swap(m_lockedKnown, o.m_lockedKnown);
    std::swap(m_fileName, o.m_fileName);
    std::swap(m_handle, o.m_handle);
    std::swap(m_mode, o.m_mode);
    std::swap(m_timeOut, o.m_timeOut);
    std::swap(m_deadline, o.m_deadline);
    std::swap(m_key, o.m_key);
    std::swap(m_headerSize, o.m_headerSize);
    std::swap(m_view, o.m_view);
    std::swap(m_viewSize, o.m_viewSize);
    std::swap(m_reads, o.m_reads);
    std::swap(m_shared, o.m_shared);
    std::swap(m_dirty, o.m_dirty);
    std::swap(m_journal, o.m_journal);
    std::swap(m_journaling, o.m_journaling);
    std::swap(m_failed, o.m_failed);
    std::swap(m_lastError, o.m_lastError);
}

bool TTopFile::RenameTo(const std::string& name) {
    if (!IsOpen()) return false;
    bool ok = fileSystem().rename(m_fileName.c_str(), name.c_str()) == 0;
    if (ok) m_fileName = name;
    return ok;
}

std::string TTopFile::BackupName(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name;
    std::string ext = name.substr(dot, 4);
    if (ext.size() < 2) return name;
    ext[1] = '~';
    return name.substr(0, dot) + ext;
}

bool TTopFile::MakeBackup(const std::string& name) {
    std::string backup = BackupName(name);
    // A name without an extension would be its own backup: leave the file alone.
    if (backup == name) return false;
    fileSystem().unlink(backup.c_str());
    return fileSystem().rename(name.c_str(), backup.c_str()) == 0;
}
