#include "IndexReader.h"

#include <algorithm>
#include <cstring>

#include "Collation.h"

namespace {

constexpr int64_t kBlockBytes = 1 << 16;
// A data file above this size is read record by record instead.
constexpr int64_t kMaxDataInMemory = int64_t(256) << 20;
// Reading the whole data file once pays off past this many record lookups.
constexpr int kLookupsBeforeData = 256;

void splitLines(const char* p, size_t n, TStringList& out) {
    out.clear();
    size_t i = 0;
    while (i < n) {
        size_t j = i;
        while (j < n && p[j] != '\r' && p[j] != '\n') ++j;
        out.emplace_back(p + i, j - i);
        if (j < n && p[j] == '\r') ++j;
        if (j < n && p[j] == '\n') ++j;
        i = j;
    }
}

}  // namespace

TIndexBlockReader::TIndexBlockReader(TTBase& db, int index, int32_t first) : m_db(db), m_index(index) {
    const TIndexInfo& info = db.GetIndexInfo(index);
    m_filePos = int64_t(info.HeaderSize) + int64_t(std::max(first, 0)) * info.EntrySize;
}

bool TIndexBlockReader::fill() {
    const TIndexInfo& info = m_db.GetIndexInfo(m_index);
    TTopFile* f = m_db.fileOf(fkIndex, m_index);
    if (!f || !f->IsOpen() || info.EntrySize <= 0) return false;
    const int64_t per = std::max<int64_t>(1, kBlockBytes / info.EntrySize);
    m_block.resize(size_t(per * info.EntrySize));
    if (f->Seek(m_filePos, 0) < 0) return false;
    int64_t got = f->Read(m_block.data(), int64_t(m_block.size()));
    if (got < info.EntrySize) return false;
    m_block.resize(size_t(got - got % info.EntrySize));
    m_filePos += int64_t(m_block.size());
    m_at = 0;
    return true;
}

bool TIndexBlockReader::next(TTDXrec& e) {
    if (m_at >= m_block.size() && !fill()) return false;
    const TIndexInfo& info = m_db.GetIndexInfo(m_index);
    const uint8_t* p = m_block.data() + m_at;
    e = TTBase::DecodeIndexEntry(info, p);
    m_at += size_t(info.EntrySize);
    return true;
}

std::vector<TMDXrec> readMainEntries(TTBase& db) {
    std::vector<TMDXrec> out;
    if (db.IndexCount() == 0) return out;
    const TIndexInfo& info = db.GetIndexInfo(0);
    TTopFile* f = db.fileOf(fkIndex, 0);
    if (!f || !f->IsOpen() || info.EntrySize <= 0) return out;
    const int64_t size = f->Size();
    if (size <= info.HeaderSize) return out;
    std::vector<uint8_t> bytes(size_t(size - info.HeaderSize));
    if (f->Seek(info.HeaderSize, 0) < 0) return out;
    const int64_t got = f->Read(bytes.data(), int64_t(bytes.size()));
    const int64_t count = std::min<int64_t>(std::max<int64_t>(got, 0) / info.EntrySize, info.EntryCount);
    out.reserve(size_t(count));
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* p = bytes.data() + i * info.EntrySize;
        out.push_back(TTBase::DecodeMainEntry(info, p));
    }
    return out;
}

const uint8_t* TRecordLookup::mainEntry(int64_t i) {
    const TIndexInfo& info = m_db.GetIndexInfo(0);
    const int64_t b = i / m_perBlock;
    auto it = m_blocks.find(b);
    if (it == m_blocks.end()) {
        TTopFile* f = m_db.fileOf(fkIndex, 0);
        std::vector<uint8_t> bytes(size_t(m_perBlock * info.EntrySize));
        if (f->Seek(int64_t(info.HeaderSize) + b * m_perBlock * info.EntrySize, 0) < 0) return nullptr;
        int64_t got = f->Read(bytes.data(), int64_t(bytes.size()));
        bytes.resize(size_t(std::max<int64_t>(got, 0)));
        it = m_blocks.emplace(b, std::move(bytes)).first;
    }
    const size_t at = size_t((i % m_perBlock) * info.EntrySize);
    if (at + size_t(info.EntrySize) > it->second.size()) return nullptr;
    return it->second.data() + at;
}

// The store's name lookup over blocks of the primary index: the first entry
// whose name equals the name under the store's comparison.
bool TRecordLookup::findName(const std::string& name, TMDXrec& entry) {
    const TIndexInfo& info = m_db.GetIndexInfo(0);
    bool readError = false;
    auto entryAt = [&](int64_t i) {
        TMDXrec e;
        const uint8_t* p = mainEntry(i);
        if (!p) {
            readError = true;
            return e;
        }
        return TTBase::DecodeMainEntry(info, p);
    };
    int64_t lo = 0, hi = m_indexCount - 1;
    bool found = false;
    while (lo <= hi) {
        int64_t mid = lo + (hi - lo) / 2;
        TMDXrec e = entryAt(mid);
        if (readError) return false;
        int r = m_db.Compare(e.Name, name);
        if (r < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (r == 0) {
                found = true;
                entry = std::move(e);
            }
        }
    }
    return found;
}

int TRecordLookup::read(const std::string& name, TStringList& rec) {
    ++m_lookups;
    if (!m_dataTried && m_lookups > kLookupsBeforeData) {
        m_dataTried = true;
        loadData();
    }
    if (m_indexCount < 0) {
        m_indexCount = 0;
        TTopFile* f = m_db.IndexCount() > 0 ? m_db.fileOf(fkIndex, 0) : nullptr;
        const TIndexInfo* info = f ? &m_db.GetIndexInfo(0) : nullptr;
        if (f && f->IsOpen() && info->EntrySize > 0 && f->Size() > info->HeaderSize) {
            m_indexCount = (f->Size() - info->HeaderSize) / info->EntrySize;
            m_perBlock = std::max<int64_t>(1, kBlockBytes / info->EntrySize);
        }
    }
    if (m_indexCount > 0) {
        TMDXrec e;
        if (findName(name, e)) {
            if (!e.live()) return -4;
            // A record held for writing takes the store's path and its answer.
            if (!(e.Flags & 2)) return readAt(e, rec);
        }
    }
    return m_db.ReadRecord(name, &rec, 32);
}

bool TRecordLookup::loadData() {
    if (m_dataLoaded) return true;
    if (m_db.IndexCount() == 0 || m_db.GetIndexInfo(0).Format == 0) return false;
    TTopFile* f = m_db.fileOf(fkData, 0);
    if (!f || !f->IsOpen()) return false;
    const int64_t size = f->Size();
    if (size < 0 || size > kMaxDataInMemory) return false;
    // Not zero-filled first: every byte is read over.
    m_dataBytes.reset(new char[size_t(size) + 1]);
    if (f->Seek(0, 0) < 0 || f->Read(m_dataBytes.get(), size) != size) {
        m_dataBytes.reset();
        return false;
    }
    m_data = std::string_view(m_dataBytes.get(), size_t(size));
    m_dataLoaded = true;
    return true;
}

bool TRecordLookup::textAt(const TMDXrec& entry, std::string& buffer, std::string_view& text) {
    if (m_dataLoaded && entry.Pos >= 0 && entry.Len >= 0 && int64_t(entry.Pos) + entry.Len <= int64_t(m_data.size())) {
        text = m_data.substr(size_t(entry.Pos), size_t(entry.Len));
        return true;
    }
    TStringList lines;
    if (m_db.ReadRecordAt(entry, &lines) != 0) return false;
    buffer.clear();
    for (const auto& l : lines) {
        buffer += l;
        buffer += "\r\n";
    }
    text = buffer;
    return true;
}

bool recordField(std::string_view text, std::string_view field, std::vector<std::string_view>& lines) {
    lines.clear();
    bool inField = false, found = false;
    const char* p = text.data();
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        // A line ends at CR or LF, whichever comes first; records end lines with CR LF.
        const void* cr = std::memchr(p + i, '\r', n - i);
        size_t j = cr ? size_t(static_cast<const char*>(cr) - p) : n;
        if (const void* lf = std::memchr(p + i, '\n', j - i)) j = size_t(static_cast<const char*>(lf) - p);
        std::string_view line(p + i, j - i);
        if (j < n && p[j] == '\r') ++j;
        if (j < n && p[j] == '\n') ++j;
        i = j;
        if (!line.empty() && (line[0] == '#' || line[0] == '$')) {
            if (found) break;
            std::string_view tag = line.substr(1);
            inField = tag.size() == field.size() &&
                      std::equal(tag.begin(), tag.end(), field.begin(), [](char a, char b) {
                          return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b);
                      });
            found = inField;
        } else if (inField) {
            lines.push_back(line);
        }
    }
    return found;
}

int TRecordLookup::readAt(const TMDXrec& entry, TStringList& rec) {
    if (m_dataLoaded && entry.Pos >= 0 && entry.Len >= 0 && int64_t(entry.Pos) + entry.Len <= int64_t(m_data.size())) {
        splitLines(m_data.data() + entry.Pos, size_t(entry.Len), rec);
        return 0;
    }
    return m_db.ReadRecordAt(entry, &rec);
}
