#include "IndexReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ByteOps.h"
#include "StoreHelpers.h"
#include "Collation.h"

namespace {

// A scan's hits are matched in one pass over the primary index when they are
// at least this share (1/n) of its entries; fewer go down it together (the
// pass reads and hashes every entry: at a million entries it costs about as
// much as 15,000 names looked up together).
constexpr int64_t kPassShare = 64;
// Records of a scan's hits closer than this in the data file are read together.
constexpr int64_t kReadGap = 8192;
// A joined read grows no further than this; a single record longer than it is still read whole.
constexpr int64_t kMostRead = int64_t(1) << 20;

// A null or closed file counts as a failed read, so callers need only the one test.
bool readRaw(TTopFile* f, int64_t offset, void* to, int64_t count) {
    return f && f->IsOpen() && kalvor::store::readAllAt(f->Handle(), offset, to, count);
}

using kalvor::store::getI32;
using kalvor::store::xorBytes;

bool isBreak(char c) { return c == '\r' || c == '\n'; }

// The end of the line that starts at `i`, and the start of the next one.
size_t lineEnd(std::string_view t, size_t i) {
    while (i < t.size() && !isBreak(t[i])) ++i;
    return i;
}
// CR LF, a lone CR and a lone LF each count as one break. Just one is skipped, so blank lines
// survive as empty lines.
size_t afterBreak(std::string_view t, size_t i) {
    if (i < t.size() && t[i] == '\r') ++i;
    if (i < t.size() && t[i] == '\n') ++i;
    return i;
}

// Tag lines (lines that begin with '#' or '$') of a record text, in order.
// The text is looked at 64 bytes at a time: a mask of the bytes that are '#'
// or '$', so a record costs a few vector compares rather than a search call
// per line.
class TagLines {
public:
    explicit TagLines(std::string_view t) : m_t(t) {}
    // The start of the first tag line at or after `from`, or the text's size.
    size_t next(size_t from) {
        const size_t n = m_t.size();
        while (from < n) {
            const size_t chunk = from / 64;
            if (chunk != m_chunk) load(chunk);
            // Drops the marks before `from`: for 70, piece 1 is looked at and its bits 0 to 5 are
            // cleared.
            uint64_t bits = m_bits & (~uint64_t(0) << (from % 64));
            while (bits) {
                const size_t p = chunk * 64 + size_t(__builtin_ctzll(bits));
                // A '#' or '$' inside a line is no tag; the next line of code clears the lowest
                // mark and the search goes on.
                if (p == 0 || isBreak(m_t[p - 1])) return p;
                bits &= bits - 1;
            }
            from = (chunk + 1) * 64;
        }
        return n;
    }

private:
    // Bit i of m_bits stands for byte chunk * 64 + i of the text. The piece stays loaded, so calls
    // that move on within it do not scan it again.
    void load(size_t chunk) {
        m_chunk = chunk;
        m_bits = 0;
        const size_t at = chunk * 64, len = std::min<size_t>(64, m_t.size() - at);
        const char* p = m_t.data() + at;
        // A last, short piece is looked at through a zero-filled copy.
        char tail[64];
        if (len < 64) {
            std::memset(tail, 0, sizeof tail);
            std::memcpy(tail, p, len);
            p = tail;
        }
#if defined(__SSE2__)
        const __m128i dollar = _mm_set1_epi8('$'), hash = _mm_set1_epi8('#');
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i m = _mm_or_si128(_mm_cmpeq_epi8(v, dollar), _mm_cmpeq_epi8(v, hash));
            m_bits |= uint64_t(uint32_t(_mm_movemask_epi8(m))) << (16 * k);
        }
#else
        for (size_t i = 0; i < 64; ++i) m_bits |= uint64_t(p[i] == '$' || p[i] == '#') << i;
#endif
    }
    std::string_view m_t;
    // No piece has this number, so the first next() on a text that is not empty loads one.
    size_t m_chunk = size_t(-1);
    uint64_t m_bits = 0;
};

// Ignores case for A to Z only; other bytes must be equal.
bool sameTag(std::string_view tag, std::string_view field) {
    return tag.size() == field.size() && std::equal(tag.begin(), tag.end(), field.begin(), [](char a, char b) {
               return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b);
           });
}

}  // namespace

const std::array<char, 256>& upperAnsiTable() {
    // Built on the first call and shared afterwards, so a byte is folded by one array access
    // instead of a string call.
    static const std::array<char, 256> table = [] {
        std::array<char, 256> t{};
        for (int b = 0; b < 256; ++b) t[size_t(b)] = kalvor::collation::upperAnsi(std::string(1, char(b)))[0];
        return t;
    }();
    return table;
}

TRecordLookup::TRecordLookup(TTBase& db, TUpperEntries* upper) : m_db(db) {
    if (db.IndexCount() == 0) return;
    const TIndexInfo& info = db.GetIndexInfo(0);
    TTopFile* f = db.fileOf(fkIndex, 0);
    // An entry is the name field, two 4-byte numbers and a flag byte, so a 20-byte name needs at
    // least 29 bytes. When a test fails here, m_usable is not set and look-ups go through
    // ReadRecord.
    if (info.Format == 0 || info.EntrySize <= info.KeyLength + 8 || info.KeyLength > 255 || !f || !f->IsOpen()) return;
    m_entrySize = info.EntrySize;
    m_keyLength = info.KeyLength;
    m_headerSize = info.HeaderSize;
    m_fileSize = f->Size();
    // Only whole entries count: 1000 bytes with a 100-byte header and 29-byte entries hold 31, and
    // the last odd byte is ignored. The count is taken once, so entries appended later are not
    // seen by this object.
    m_count = std::max<int64_t>(0, (m_fileSize - info.HeaderSize) / m_entrySize);
    m_probe.reset(f, m_headerSize, m_entrySize, m_count, upper);
    m_usable = true;
}

namespace {
// Longer than any coarse file time stamp's step, and than a clock's small
// corrections.
constexpr int64_t kSettledNs = int64_t(3) * 1000000000;
// The most pages kept of one file (8 MiB).
constexpr size_t kMostPages = 2048;
}  // namespace

void TUpperEntries::bind(const TTopFile& file, int64_t headerSize, int entrySize) {
    struct stat st {};
    const struct stat* locked = file.LockedStat();
    const bool known = locked ? (st = *locked, true) : ::fstat(file.Handle(), &st) == 0;
    const int64_t mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    const int64_t ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    if (known && m_dev == uint64_t(st.st_dev) && m_ino == uint64_t(st.st_ino) && m_size == int64_t(st.st_size) &&
        m_mtimeNs == mtimeNs && m_ctimeNs == ctimeNs && m_header == headerSize && m_entrySize == entrySize)
        return;
    m_entrySize = std::max(entrySize, 1);
    m_header = headerSize;
    clear();
    if (!known) return;
    m_dev = uint64_t(st.st_dev);
    m_ino = uint64_t(st.st_ino);
    m_size = int64_t(st.st_size);
    m_mtimeNs = mtimeNs;
    m_ctimeNs = ctimeNs;
    // The file is held with a shared lock now: no writer changes it until the
    // search ends. Its pages are kept only when its last change lies well in
    // the past, so that a later one cannot leave the same time behind.
    timespec now {};
    m_trusted = ::clock_gettime(CLOCK_REALTIME, &now) == 0 &&
                int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - std::max(mtimeNs, ctimeNs) > kSettledNs;
}

void TUpperEntries::clear() {
    m_at.assign(64, -1);
    m_bytes.assign(64 * size_t(m_entrySize), 0);
    m_count = 0;
    m_pages.clear();
    m_trusted = false;
    // Until bound again, no file matches.
    m_size = -1;
}

const uint8_t* TUpperEntries::page(int64_t n) const {
    if (!m_trusted) return nullptr;
    auto it = m_pages.find(n);
    return it == m_pages.end() ? nullptr : it->second.data();
}

void TUpperEntries::keepPage(int64_t n, const uint8_t* bytes, int64_t count) {
    if (!m_trusted || count <= 0) return;
    if (m_pages.size() >= kMostPages) m_pages.clear();
    m_pages[n].assign(bytes, bytes + count);
}

namespace {
// The product's low bits depend only on the low bits of the index, so the shift brings better
// mixed bits down to where the mask takes them.
size_t slotHash(int64_t i) { return size_t(uint64_t(i) * 0x9E3779B97F4A7C15ULL >> 20); }
}  // namespace

// The pointer holds until the table grows or is cleared. A slot of -1 ends the probe, and insert()
// keeps at least half of the slots that way.
const uint8_t* TUpperEntries::find(int64_t i) const {
    if (m_at.empty()) return nullptr;
    const size_t mask = m_at.size() - 1;
    for (size_t at = slotHash(i) & mask; m_at[at] >= 0; at = (at + 1) & mask)
        if (m_at[at] == i) return m_bytes.data() + at * size_t(m_entrySize);
    return nullptr;
}

// Call it only after find() has returned null, since it does not look for an existing copy. The
// caller must fill the returned bytes. With 64 slots the 33rd entry makes the table grow to 128,
// because 33 * 2 is more than 64.
uint8_t* TUpperEntries::insert(int64_t i) {
    if (m_at.empty() || (m_count + 1) * 2 > m_at.size()) {
        // Grow: the kept entries move to a table twice the size.
        std::vector<int64_t> at(std::max<size_t>(64, m_at.size() * 2), -1);
        std::vector<uint8_t> bytes(at.size() * size_t(m_entrySize));
        const size_t mask = at.size() - 1;
        for (size_t k = 0; k < m_at.size(); ++k) {
            if (m_at[k] < 0) continue;
            size_t to = slotHash(m_at[k]) & mask;
            while (at[to] >= 0) to = (to + 1) & mask;
            at[to] = m_at[k];
            std::memcpy(bytes.data() + to * size_t(m_entrySize), m_bytes.data() + k * size_t(m_entrySize),
                        size_t(m_entrySize));
        }
        m_at.swap(at);
        m_bytes.swap(bytes);
    }
    const size_t mask = m_at.size() - 1;
    size_t to = slotHash(i) & mask;
    while (m_at[to] >= 0) to = (to + 1) & mask;
    m_at[to] = i;
    ++m_count;
    return m_bytes.data() + to * size_t(m_entrySize);
}

void TEntryProbe::reset(TTopFile* file, int64_t headerSize, int entrySize, int64_t count, TUpperEntries* upper) {
    m_file = file;
    m_header = headerSize;
    m_entrySize = entrySize;
    m_count = count;
    m_entries = nullptr;
    m_upper = upper ? upper : &m_ownUpper;
    if (file && file->IsOpen()) m_upper->bind(*file, headerSize, entrySize);
    else m_upper->clear();
    m_windowFirst = m_windowEnd = 0;
}

bool TEntryProbe::readKept(int64_t from, int64_t to, uint8_t* out) {
    if (!m_upper->keepsPages()) return false;
    // The file's pages that hold the bytes, kept or read once and kept.
    constexpr int64_t P = TUpperEntries::kPageBytes;
    const int64_t p0 = from / P, p1 = (to - 1) / P;
    bool all = true;
    for (int64_t pg = p0; pg <= p1 && all; ++pg) all = m_upper->page(pg) != nullptr;
    if (!all) {
        const int64_t fileSize = m_file ? m_file->Size() : -1;
        const int64_t spanEnd = std::min((p1 + 1) * P, fileSize);
        m_span.resize(size_t(std::max<int64_t>(0, spanEnd - p0 * P)));
        all = spanEnd >= to && readRaw(m_file, p0 * P, m_span.data(), int64_t(m_span.size()));
        for (int64_t pg = p0; all && pg <= p1; ++pg)
            m_upper->keepPage(pg, m_span.data() + (pg - p0) * P, std::min(P, spanEnd - pg * P));
        all = all && m_upper->keepsPages();
        for (int64_t pg = p0; all && pg <= p1; ++pg) all = m_upper->page(pg) != nullptr;
    }
    if (!all) return false;
    for (int64_t pg = p0; pg <= p1; ++pg) {
        const int64_t a = std::max(from, pg * P), b = std::min(to, (pg + 1) * P);
        std::memcpy(out + (a - from), m_upper->page(pg) + (a - pg * P), size_t(b - a));
    }
    return true;
}

bool TEntryProbe::readWindow(int64_t first, int64_t end) {
    if (first >= m_windowFirst && end <= m_windowEnd) return true;
    m_window.resize(size_t((end - first) * m_entrySize));
    const int64_t from = m_header + first * m_entrySize, to = from + int64_t(m_window.size());
    if (!readKept(from, to, m_window.data()) && !readRaw(m_file, from, m_window.data(), int64_t(m_window.size()))) {
        m_windowFirst = m_windowEnd = 0;
        return false;
    }
    m_windowFirst = first;
    m_windowEnd = end;
    return true;
}

const uint8_t* TEntryProbe::upperEntry(int64_t i) {
    if (const uint8_t* kept = m_upper->find(i)) return kept;
    // Read into m_one first: a slot is taken only after the read succeeded, so a failure leaves no
    // entry without its bytes.
    m_one.resize(size_t(m_entrySize));
    if (!readRaw(m_file, m_header + i * m_entrySize, m_one.data(), m_entrySize)) return nullptr;
    uint8_t* p = m_upper->insert(i);
    std::memcpy(p, m_one.data(), size_t(m_entrySize));
    return p;
}

const uint8_t* TEntryProbe::entry(int64_t i) {
    if (i < 0 || i >= m_count) return nullptr;
    if (m_entries) return m_entries + i * m_entrySize;
    if (i >= m_windowFirst && i < m_windowEnd) return m_window.data() + (i - m_windowFirst) * m_entrySize;
    // Kept pages are the file as it is (see TUpperEntries).
    m_one.resize(size_t(m_entrySize));
    const int64_t from = m_header + i * m_entrySize;
    if (!readKept(from, from + m_entrySize, m_one.data()) && !readRaw(m_file, from, m_one.data(), m_entrySize))
        return nullptr;
    return m_one.data();
}

bool TRecordLookup::entryAt(int64_t i, Entry& e) {
    const uint8_t* p = m_probe.entry(i);
    if (!p) return false;
    decode(p, e);
    return true;
}

void TRecordLookup::decode(const uint8_t* p, Entry& e) const {
    // A name that fills its field has no zero byte: in an 8-byte field "ABC" ends at 3 and
    // "ABCDEFGH" at 8. The view points into the entry's bytes and lives no longer than they do.
    const void* z = std::memchr(p, 0, size_t(m_keyLength));
    e.name = std::string_view(reinterpret_cast<const char*>(p),
                              z ? size_t(static_cast<const uint8_t*>(z) - p) : size_t(m_keyLength));
    e.pos = getI32(p + m_keyLength);
    e.len = getI32(p + m_keyLength + 4);
    e.flags = p[m_keyLength + 8];
}

namespace {
// A hash of a name field as it stands in an entry: its bytes, zero-padded
// to the field's length, eight at a time.
uint64_t hashField(const uint8_t* p, int n) {
    uint64_t h = 0x9E3779B97F4A7C15ULL;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        // Copied because an entry may start at any address, not just a multiple of eight.
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDULL;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    std::memcpy(&w, p + i, size_t(n - i));
    h = (h ^ w) * 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 29);
}
}  // namespace

bool TRecordLookup::loadIndex() {
    if (m_entries) return true;
    // On failure m_entries stays null and resolve() goes on by bisection; on success later calls
    // reuse the bytes.
    const int64_t indexSize = m_count * m_entrySize;
    if (!m_indexBytes.reserve(size_t(indexSize) + 1) ||
        !readRaw(m_db.fileOf(fkIndex, 0), m_headerSize, m_indexBytes.data(), indexSize))
        return false;
    m_entries = m_indexBytes.data();
    m_probe.useWhole(m_entries);
    return true;
}

bool TRecordLookup::find(const std::string& name, Entry& found) {
    // The store's name search finds the first entry equal to the name.
    const int method = m_db.CompareMethod();
    // The index has to be searched under the comparison it is sorted by, which is why the store's
    // method is asked for. The entry comes back whatever its flags say, so callers test live()
    // themselves.
    const int64_t at = m_probe.lowerBound([&](const uint8_t* p) {
        Entry e;
        decode(p, e);
        return kalvor::collation::compare(method, e.name, name) < 0;
    });
    if (at < 0 || at >= m_count || !entryAt(at, found)) return false;
    return kalvor::collation::compare(method, found.name, name) == 0;
}

bool TRecordLookup::text(const std::string& name, std::string& scratch, std::string_view& text) {
    if (m_usable) {
        Entry e;
        if (!find(name, e) || !e.live()) return false;
        // A record held for writing, or an entry that points past the data
        // file, takes the store's path and its answer.
        TTopFile* data = m_db.fileOf(fkData, 0);
        // The sum is taken in 64 bits, as 2,000,000,000 + 500,000,000 does not fit in 32. If the
        // read fails, control falls through to ReadRecord below.
        if (!(e.flags & 2) && e.len >= 0 && data && int64_t(e.pos) + e.len <= data->Size()) {
            scratch.resize(size_t(e.len));
            if (readRaw(data, e.pos, scratch.data(), e.len)) {
                if (e.pos >= data->HeaderSize()) xorBytes(reinterpret_cast<uint8_t*>(scratch.data()), scratch.size(), data->Key());
                // The view points into `scratch`, so it holds only until the caller changes or
                // reuses that string.
                text = scratch;
                return true;
            }
        }
    }
    TStringList rec;
    if (m_db.ReadRecord(name, &rec, 32) != 0) return false;
    scratch.clear();
    // Every line gets its break back, so the field functions find lines here as in a text read
    // directly.
    for (const auto& l : rec) scratch.append(l).append("\r\n");
    text = scratch;
    return true;
}

void TRecordLookup::resolve(const std::vector<std::string>& names, bool withText,
                            const std::function<void(size_t, std::string_view)>& f) {
    std::string scratch;
    std::string_view t;
    if (!m_usable) {
        for (size_t i = 0; i < names.size(); ++i)
            if (text(names[i], scratch, t)) f(i, withText ? t : std::string_view());
        return;
    }
    std::vector<std::pair<size_t, Entry>> found;
    std::vector<char> done(names.size(), 0);
    const int kl = m_keyLength;
    if (int64_t(names.size()) * kPassShare > m_count && loadIndex()) {
        // One pass over the index against a table of the names' key fields:
        // a live entry with the same bytes is the record the store's search
        // finds (the index is unique under its comparison). Names spelled
        // otherwise are bisected below.
        size_t slots = 16;
        while (slots < names.size() * 2) slots *= 2;
        const size_t mask = slots - 1;
        std::vector<uint32_t> table(slots, 0);
        std::vector<uint8_t> fields(names.size() * size_t(kl), 0);
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i].size() > size_t(kl)) continue;
            uint8_t* field = fields.data() + i * size_t(kl);
            if (!names[i].empty()) std::memcpy(field, names[i].data(), names[i].size());
            size_t at = hashField(field, kl) & mask;
            while (table[at]) at = (at + 1) & mask;
            table[at] = uint32_t(i + 1);
        }
        for (int64_t e = 0; e < m_count; ++e) {
            const uint8_t* p = m_entries + e * m_entrySize;
            if (!(getI32(p + kl) > 0 && (p[kl + 8] & 1))) continue;
            for (size_t at = hashField(p, kl) & mask; table[at]; at = (at + 1) & mask) {
                const size_t i = table[at] - 1;
                if (done[i] || std::memcmp(fields.data() + i * size_t(kl), p, size_t(kl)) != 0) continue;
                done[i] = 1;
                Entry entry;
                decode(p, entry);
                found.emplace_back(i, entry);
                break;
            }
        }
    }
    // The others are looked up together, in the index's order.
    const int method = m_db.CompareMethod();
    std::vector<size_t> order;
    for (size_t i = 0; i < names.size(); ++i)
        if (!done[i]) order.push_back(i);
    if (order.size() > 1) {
        std::vector<std::string> keys(names.size());
        for (size_t i : order) kalvor::collation::appendSortKey(method, names[i], keys[i]);
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    }
    m_probe.lowerBounds(
        order.size(),
        [&](const uint8_t* p, size_t k) {
            Entry e;
            decode(p, e);
            return kalvor::collation::compare(method, e.name, names[order[k]]) < 0;
        },
        [&](size_t k, int64_t at, const uint8_t* p) {
            const size_t i = order[k];
            Entry e;
            // The first entry not below the name holds it, if any does.
            bool hit = false;
            if (at < 0) {
                hit = find(names[i], e);
            } else if (p) {
                decode(p, e);
                hit = kalvor::collation::compare(method, e.name, names[i]) == 0;
            }
            if (hit && e.live()) found.emplace_back(i, e);
        });
    if (!withText) {
        for (const auto& [i, e] : found) f(i, {});
        return;
    }
    readTexts(found, names, f);
}

void TRecordLookup::readTexts(const std::vector<std::pair<size_t, Entry>>& found,
                              const std::vector<std::string>& names,
                              const std::function<void(size_t, std::string_view)>& f) {
    std::string scratch;
    std::string_view t;
    TTopFile* data = m_db.fileOf(fkData, 0);
    const int64_t dataSize = data ? data->Size() : -1;
    // Pointers into `found`, which must not change while they are in use.
    std::vector<const std::pair<size_t, Entry>*> order;
    order.reserve(found.size());
    for (const auto& h : found) {
        const Entry& e = h.second;
        // A record held for writing, or an entry that points outside the
        // records, takes the single look-up and its answer.
        if ((e.flags & 2) || e.len < 0 || e.pos <= 0 || !data || e.pos < data->HeaderSize() ||
            int64_t(e.pos) + e.len > dataSize) {
            if (text(names[h.first], scratch, t)) f(h.first, t);
        } else {
            order.push_back(&h);
        }
    }
    std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->second.pos < b->second.pos; });
    std::vector<uint8_t> block;
    for (size_t k = 0; k < order.size();) {
        // Records close together are read as one piece.
        const int64_t from = order[k]->second.pos;
        // After a record at 1000 of 200 bytes, one at 5000 of 100 joins (gap 3800, `to` becomes
        // 5100), while one at 20000 starts a new read. Overlapping records give a negative gap and
        // join as well.
        int64_t to = from + order[k]->second.len;
        size_t last = k + 1;
        while (last < order.size() && order[last]->second.pos - to <= kReadGap &&
               int64_t(order[last]->second.pos) + order[last]->second.len - from <= kMostRead) {
            // The maximum keeps `to` from moving back when a record lies inside an earlier one.
            to = std::max<int64_t>(to, int64_t(order[last]->second.pos) + order[last]->second.len);
            ++last;
        }
        block.resize(size_t(to - from));
        if (readRaw(data, from, block.data(), to - from)) {
            // The piece is treated in one go, gaps included, while text() starts at each record;
            // both agree only as long as the key works the same at every offset.
            xorBytes(block.data(), block.size(), data->Key());
            for (; k < last; ++k) {
                const Entry& e = order[k]->second;
                f(order[k]->first, std::string_view(reinterpret_cast<const char*>(block.data()) + (e.pos - from),
                                                    size_t(e.len)));
            }
        } else {
            // One bad stretch should not cost the whole group, so each record is tried again by
            // itself.
            for (; k < last; ++k)
                if (text(names[order[k]->first], scratch, t)) f(order[k]->first, t);
        }
    }
}

namespace {
// The start of the value lines of a field: after its tag line, the whole
// line of which is the field's letters after '#' or '$'.
bool fieldBegin(TagLines& tags, std::string_view text, std::string_view field, size_t& begin) {
    for (size_t at = tags.next(0); at < text.size(); at = tags.next(at + 1)) {
        // The tag is the whole line: the field's letters, then a break or the end.
        const size_t le = at + 1 + field.size();
        if (le > text.size() || (le < text.size() && !isBreak(text[le])) ||
            !sameTag(text.substr(at + 1, field.size()), field))
            continue;
        begin = afterBreak(text, le);
        return true;
    }
    return false;
}
}  // namespace

bool fieldSpan(std::string_view text, std::string_view field, size_t& begin, size_t& end) {
    TagLines tags(text);
    if (!fieldBegin(tags, text, field, begin)) return false;
    end = tags.next(begin);
    return true;
}

bool fieldFirstLine(std::string_view text, std::string_view field, std::string_view& line) {
    TagLines tags(text);
    size_t begin = 0;
    if (!fieldBegin(tags, text, field, begin)) return false;
    // A tag line right after the tag: the field has no value lines.
    if (begin < text.size() && (text[begin] == '#' || text[begin] == '$')) line = {};
    else line = text.substr(begin, lineEnd(text, begin) - begin);
    return true;
}

// The lines are views into `text` and live as long as its bytes. A field that is present but empty
// gives true with no lines, a missing one false; blank lines inside a field come out as empty
// views.
bool recordField(std::string_view text, std::string_view field, std::vector<std::string_view>& lines) {
    lines.clear();
    size_t begin = 0, end = 0;
    if (!fieldSpan(text, field, begin, end)) return false;
    for (size_t i = begin; i < end;) {
        const size_t le = lineEnd(text, i);
        lines.push_back(text.substr(i, le - i));
        i = afterBreak(text, le);
    }
    return true;
}
