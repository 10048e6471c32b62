/*
 * Forwards file changes to the POSIX and C library calls through one process-wide layer pointer,
 * which can be swapped for a layer that injects a failure. The fault layer passes each call
 * through hit(), which counts it by kind and compares it with the plan set by failAt(). A chosen
 * call returns -1 with the planned errno; the others go to the real call. parseFaultPlan() arms
 * such a layer from text.
 */
#include "StoreFs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace kalvor::store {

namespace {
TFileSystem g_real;
TFileSystem* g_current = &g_real;
}  // namespace

ssize_t TFileSystem::write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
ssize_t TFileSystem::pwrite(int fd, const void* buf, size_t count, off_t offset) {
    return ::pwrite(fd, buf, count, offset);
}
int TFileSystem::fsync(int fd) { return ::fsync(fd); }
int TFileSystem::ftruncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int TFileSystem::rename(const char* from, const char* to) { return std::rename(from, to); }
int TFileSystem::link(const char* from, const char* to) { return ::link(from, to); }
int TFileSystem::unlink(const char* name) { return ::unlink(name); }

TFileSystem& fileSystem() { return *g_current; }
void setFileSystem(TFileSystem* fs) { g_current = fs ? fs : &g_real; }

// Clears the counts but keeps the plan, so the same plan can fire again afterwards.
void TFaultFileSystem::reset() {
    for (std::atomic<int>& c : m_calls) c = 0;
    m_fired = false;
}

void TFaultFileSystem::failAt(Kind kind, int n, int error, size_t partial) {
    m_kind = kind;
    m_at = n;
    m_error = error;
    m_partial = partial;
}

// The atomic increment gives each concurrent call its own number, so just one matches. With n = 3,
// calls 1 and 2 pass, 3 fails and 4 passes again.
bool TFaultFileSystem::hit(Kind kind) {
    int n = ++m_calls[kind];
    if (m_at > 0 && kind == m_kind && n == m_at) {
        m_fired = true;
        return true;
    }
    return false;
}

ssize_t TFaultFileSystem::write(int fd, const void* buf, size_t count) {
    if (hit(kWrite)) {
        // At least one byte is held back: partial 10 with count 4 writes 3. errno is set
        // afterwards because this write may change it.
        if (m_partial > 0 && count > 1) (void)::write(fd, buf, std::min(m_partial, count - 1));
        errno = m_error;
        return -1;
    }
    return ::write(fd, buf, count);
}

ssize_t TFaultFileSystem::pwrite(int fd, const void* buf, size_t count, off_t offset) {
    if (hit(kWrite)) {
        if (m_partial > 0 && count > 1) (void)::pwrite(fd, buf, std::min(m_partial, count - 1), offset);
        errno = m_error;
        return -1;
    }
    return ::pwrite(fd, buf, count, offset);
}

int TFaultFileSystem::fsync(int fd) {
    if (hit(kSync)) {
        errno = m_error;
        return -1;
    }
    return ::fsync(fd);
}

int TFaultFileSystem::ftruncate(int fd, off_t size) {
    if (hit(kWrite)) {
        errno = m_error;
        return -1;
    }
    return ::ftruncate(fd, size);
}

int TFaultFileSystem::rename(const char* from, const char* to) {
    if (hit(kRename)) {
        errno = m_error;
        return -1;
    }
    return std::rename(from, to);
}

int TFaultFileSystem::link(const char* from, const char* to) {
    if (hit(kRename)) {
        errno = m_error;
        return -1;
    }
    return ::link(from, to);
}

int TFaultFileSystem::unlink(const char* name) {
    if (hit(kRename)) {
        errno = m_error;
        return -1;
    }
    return ::unlink(name);
}

const char* TFaultFileSystem::kindName(Kind k) {
    switch (k) {
        case kWrite: return "write";
        case kSync: return "sync";
        case kRename: return "rename";
        default: return "?";
    }
}

bool parseFaultPlan(const std::string& plan, TFaultFileSystem& fs) {
    size_t c1 = plan.find(':');
    if (c1 == std::string::npos) return false;
    std::string kind = plan.substr(0, c1);
    std::string rest = plan.substr(c1 + 1);
    size_t c2 = rest.find(':');
    // Without a second colon c2 is npos and substr takes all of rest. Text that is no number gives
    // 0, refused below.
    int n = std::atoi(rest.substr(0, c2).c_str());
    int err = c2 == std::string::npos ? ENOSPC : std::atoi(rest.substr(c2 + 1).c_str());
    TFaultFileSystem::Kind k;
    if (kind == "write") k = TFaultFileSystem::kWrite;
    else if (kind == "sync") k = TFaultFileSystem::kSync;
    else if (kind == "rename") k = TFaultFileSystem::kRename;
    else return false;
    if (n <= 0 || err <= 0) return false;
    // Reached only by a valid plan, so a refused one leaves fs unchanged. Counting restarts,
    // making n relative to this point.
    fs.reset();
    fs.failAt(k, n, err);
    return true;
}

}  // namespace kalvor::store
