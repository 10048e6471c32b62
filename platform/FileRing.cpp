#include "FileRing.h"

#include <liburing.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {
// What a completion is about, in the high bits of its user data; the slot in the low ones.
constexpr uint64_t kOpen = 1ull << 32, kRead = 2ull << 32, kClose = 3ull << 32;
constexpr uint64_t kKindMask = 0xFFFFFFFFull << 32;
}  // namespace

struct TFileRing::Ring {
    io_uring ring{};
    bool ready = false;
    std::vector<char> buffers = std::vector<char>(size_t(kSlots) * kBuffer);
    std::vector<std::string> names = std::vector<std::string>(kSlots);
    ~Ring() {
        if (ready) io_uring_queue_exit(&ring);
    }
};

TFileRing::TFileRing() {
    auto r = std::make_unique<Ring>();
    if (io_uring_queue_init(kSlots * 4, &r->ring, 0) < 0) return;
    r->ready = true;
    // Opening into the ring's table needs a table, and the three calls.
    io_uring_probe* probe = io_uring_get_probe_ring(&r->ring);
    const bool calls = probe && io_uring_opcode_supported(probe, IORING_OP_OPENAT) &&
                       io_uring_opcode_supported(probe, IORING_OP_READ) &&
                       io_uring_opcode_supported(probe, IORING_OP_CLOSE);
    if (probe) io_uring_free_probe(probe);
    if (!calls || io_uring_register_files_sparse(&r->ring, kSlots) < 0) return;
    m_ring = std::move(r);
}

TFileRing::~TFileRing() = default;

bool TFileRing::read(size_t count,
                     const std::function<void(size_t k, std::string& folder, std::string& name, size_t& length)>& locate,
                     const std::function<void(size_t k, const char* data, long n)>& done,
                     const std::function<bool()>& keepGoing) {
    if (!m_ring) return false;
    Ring& r = *m_ring;
    std::vector<long> openResult(kSlots), readResult(kSlots);
    // The folders the kernel opens files in: the current one, and those
    // left during a round, which stay open until the round is done.
    struct Folders {
        std::string path;
        int fd = -1;
        std::vector<int> left;
        int at(const std::string& folder) {
            if (fd < 0 || folder != path) {
                if (fd >= 0) left.push_back(fd);
                path = folder;
                fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            }
            return fd;
        }
        void roundDone() {
            for (int f : left) ::close(f);
            left.clear();
        }
        ~Folders() {
            roundDone();
            if (fd >= 0) ::close(fd);
        }
    } folders;
    std::string folder;
    for (size_t next = 0; next < count;) {
        if (next > 0 && keepGoing && !keepGoing()) return false;
        const unsigned n = unsigned(std::min<size_t>(kSlots, count - next));
        for (unsigned s = 0; s < n; ++s) {
            size_t length = 0;
            locate(next + s, folder, r.names[s], length);
            length = std::min(length, kBuffer);
            // A folder that does not open: the file by its whole path.
            int dir = folders.at(folder);
            if (dir < 0) {
                dir = AT_FDCWD;
                r.names[s].insert(0, folder);
            }
            openResult[s] = 0;
            readResult[s] = -ECANCELED;
            // A failed open or read still runs the rest of the chain, so
            // that the slot is always closed before the next round uses it.
            io_uring_sqe* open = io_uring_get_sqe(&r.ring);
            io_uring_sqe* read = open ? io_uring_get_sqe(&r.ring) : nullptr;
            io_uring_sqe* close = read ? io_uring_get_sqe(&r.ring) : nullptr;
            if (!close) {
                // No room in the queue (it holds every round whole): the ring is not what it seemed.
                m_ring.reset();
                return false;
            }
            io_uring_prep_openat_direct(open, dir, r.names[s].c_str(), O_RDONLY, 0, s);
            open->flags |= IOSQE_IO_HARDLINK | IOSQE_CQE_SKIP_SUCCESS;
            open->user_data = kOpen | s;
            io_uring_prep_read(read, int(s), r.buffers.data() + size_t(s) * kBuffer, unsigned(length), 0);
            read->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
            read->user_data = kRead | s;
            io_uring_prep_close_direct(close, s);
            close->user_data = kClose | s;
        }
        for (unsigned submitted = 0; submitted < 3 * n;) {
            const int more = io_uring_submit(&r.ring);
            if (more == -EINTR) continue;
            if (more <= 0) {
                // The ring cannot be trusted any more: the caller reads the rest by plain calls.
                m_ring.reset();
                return false;
            }
            submitted += unsigned(more);
        }
        // Every read and every close ends with a completion; an open only when it failed.
        unsigned reads = 0, closes = 0;
        while (reads < n || closes < n) {
            io_uring_cqe* cqe = nullptr;
            const int w = io_uring_wait_cqe(&r.ring, &cqe);
            if (w == -EINTR) continue;
            if (w < 0) {
                m_ring.reset();
                return false;
            }
            const uint64_t kind = cqe->user_data & kKindMask;
            const unsigned s = unsigned(cqe->user_data & ~kKindMask);
            if (s < n) {
                if (kind == kOpen) openResult[s] = cqe->res;
                else if (kind == kRead) readResult[s] = cqe->res, ++reads;
                else if (kind == kClose) ++closes;
            }
            io_uring_cqe_seen(&r.ring, cqe);
        }
        folders.roundDone();
        for (unsigned s = 0; s < n; ++s) {
            const long result = openResult[s] < 0 ? openResult[s] : readResult[s];
            done(next + s, result < 0 ? nullptr : r.buffers.data() + size_t(s) * kBuffer, result);
        }
        next += n;
    }
    return true;
}
