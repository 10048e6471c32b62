// Whole-index and whole-store visitors: reads in large pieces into buffers,
// no mapping (a fault per page of a mapping costs more than copying the page).
#include <algorithm>
#include <cstring>
#include <vector>

#include "BigBuffer.h"
#include "ByteOps.h"
#include "StoreHelpers.h"
#include "TBase.h"

using namespace kalvor::store;

namespace {

constexpr int64_t kBlockBytes = 1 << 16;
constexpr int64_t kChunkBytes = int64_t(4) << 20;

std::string_view zView(const uint8_t* p, int n) {
    const void* z = std::memchr(p, 0, size_t(n));
    return {reinterpret_cast<const char*>(p), z ? size_t(static_cast<const uint8_t*>(z) - p) : size_t(n)};
}

// Entry numbers sorted by the record position of their entries: pairs of
// position and number, two passes of a radix sort over the position's halves.
// Returns the order in the front of `buffer`, or null.
const uint32_t* orderByPosition(const uint8_t* entries, size_t n, int entrySize, int keyLength, TBigBuffer& buffer) {
    if (n == 0 || n >= size_t(UINT32_MAX) || !buffer.reserve(n * 2 * sizeof(uint64_t))) return nullptr;
    auto* a = reinterpret_cast<uint64_t*>(buffer.data());
    uint64_t* b = a + n;
    for (size_t i = 0; i < n; ++i)
        a[i] = uint64_t(uint32_t(getI32(entries + i * size_t(entrySize) + keyLength))) << 32 | i;
    std::vector<uint32_t> counts(65536);
    for (int shift : {32, 48}) {
        std::fill(counts.begin(), counts.end(), 0);
        for (size_t i = 0; i < n; ++i) ++counts[(a[i] >> shift) & 0xFFFF];
        uint32_t sum = 0;
        for (auto& c : counts) {
            const uint32_t k = c;
            c = sum;
            sum += k;
        }
        for (size_t i = 0; i < n; ++i) b[counts[(a[i] >> shift) & 0xFFFF]++] = a[i];
        std::swap(a, b);
    }
    // After an even number of passes the sorted pairs are in the front half:
    // move them to the back half, then narrow them into the front.
    auto* front = reinterpret_cast<uint64_t*>(buffer.data());
    uint64_t* back = front + n;
    if (a == front) std::memcpy(back, front, n * sizeof(uint64_t));
    auto* order = reinterpret_cast<uint32_t*>(buffer.data());
    for (size_t i = 0; i < n; ++i) order[i] = uint32_t(back[i]);
    return order;
}

}  // namespace

bool TTBase::ForEachEntry(int index, const EntryVisitor& f, int32_t first) {
    if (index < 0 || index >= IndexCount()) return false;
    TIndexInfo& info = *m_indexes[size_t(index)];
    bool opened = false;
    if (!info.File->IsOpen()) {
        if (!OpenStoreFile(fkIndex, index, 346, 32)) return false;
        opened = true;
        if (ReadHeader(fkIndex, index) != 0) {
            info.File->Close();
            return false;
        }
    }
    const int es = info.EntrySize, kl = info.KeyLength;
    const int64_t size = info.File->Size();
    std::vector<uint8_t> block;
    bool ok = es > 0;
    // A scan that stops after a few entries (a start or exact search) reads a
    // page; blocks grow to kBlockBytes for scans that go on.
    int64_t blockBytes = 4096;
    for (int64_t off = info.HeaderSize + int64_t(std::max(first, 0)) * es; ok && off + es <= size;) {
        const int64_t want = std::min(std::max<int64_t>(1, blockBytes / es) * es, (size - off) / es * es);
        blockBytes = std::min(blockBytes * 4, kBlockBytes);
        block.resize(size_t(want));
        if (!readAllAt(info.File->Handle(), off, block.data(), want)) break;
        off += want;
        for (int64_t at = 0; ok && at < want; at += es) {
            const uint8_t* p = block.data() + at;
            if (index == 0) {
                int32_t pos;
                uint8_t flags;
                std::string_view name;
                if (info.Format == 0) {
                    pos = getI32(p);
                    flags = pos >= 1 ? 1 : 0;
                    name = zView(p + 5, std::min<int>(p[4], std::min(123, es - 5)));
                } else {
                    name = zView(p, kl);
                    pos = getI32(p + kl);
                    flags = p[kl + 8];
                }
                ok = f(name, {}, pos > 0 && (flags & 1));
            } else {
                std::string_view key = zView(p, kl);
                std::string_view id = zView(p + kl, std::min(info.IdLength, es - kl));
                ok = f(key, id, !id.empty());
            }
        }
    }
    if (opened) info.File->Close();
    return true;
}

bool TTBase::ForEachRecord(const RecordTextVisitor& f) {
    return scanRecords([&](std::string_view name, std::string_view text, uint8_t) { return f(name, text); }, true);
}

bool TTBase::ForEachStoredRecord(const StoredRecordVisitor& f) { return scanRecords(f, false); }

bool TTBase::scanRecords(const StoredRecordVisitor& f, bool undoTransform) {
    if (m_indexes.empty()) return false;
    TIndexInfo& main = *m_indexes[0];
    bool openedData = false, openedIndex = false;
    if (!m_dataFile.IsOpen()) {
        if (!OpenStoreFile(fkData, 0, 1200, 32)) return false;
        openedData = true;
        ReadHeader(fkData, 0);
    }
    if (!main.File->IsOpen()) {
        openedIndex = OpenStoreFile(fkIndex, 0, 346, 32) && ReadHeader(fkIndex, 0) == 0;
        if (!openedIndex) {
            main.File->Close();
            if (openedData) m_dataFile.Close();
            return false;
        }
    }
    auto finish = [&](bool r) {
        if (openedIndex) main.File->Close();
        if (openedData) m_dataFile.Close();
        return r;
    };
    const int es = main.EntrySize, kl = main.KeyLength;
    const int64_t count = es > 0 ? std::max<int64_t>(0, (main.File->Size() - main.HeaderSize) / es) : 0;
    const int64_t dataSize = m_dataFile.Size();
    TBigBuffer indexBytes, chunkBytes, orderBytes;
    if (main.Format != 0 && es > kl + 8 && dataSize >= 0 && indexBytes.reserve(size_t(count * es) + 1) &&
        chunkBytes.reserve(size_t(kChunkBytes)) &&
        readAllAt(main.File->Handle(), main.HeaderSize, indexBytes.data(), count * es)) {
        const uint8_t* entries = indexBytes.data();
        const uint32_t* order = orderByPosition(entries, size_t(count), es, kl, orderBytes);
        // The data file is read front to back in chunks; a record that does
        // not fit in what is loaded starts the next chunk (or, longer than a
        // chunk, is read on its own).
        int64_t chunkPos = 0, chunkLen = 0;
        const int64_t headerSize = m_dataFile.HeaderSize();
        const uint8_t key = m_dataFile.Key();
        // Kept as stored, the key comes with the text; a record read through
        // the store's own path is given back the transform.
        const uint8_t givenKey = undoTransform ? 0 : key;
        auto load = [&](int64_t pos, int64_t len, uint8_t* to) {
            if (!readAllAt(m_dataFile.Handle(), pos, to, len)) return false;
            const int64_t skip = std::clamp<int64_t>(headerSize - pos, 0, len);
            if (undoTransform) xorBytes(to + skip, size_t(len - skip), key);
            else if (skip > 0) xorBytes(to, size_t(skip), key);  // header bytes are never transformed
            return true;
        };
        std::string scratch;
        for (int64_t k = 0; k < count; ++k) {
            const uint8_t* p = entries + (order ? int64_t(order[k]) : k) * es;
            const int32_t pos = getI32(p + kl), len = getI32(p + kl + 4);
            if (!(pos > 0 && (p[kl + 8] & 1)) || len < 0) continue;
            std::string_view text;
            if (int64_t(pos) + len > dataSize) {
                // An entry pointing past the end gets what the store's read gives.
                TStringList lines;
                readRecordText(DecodeMainEntry(main, p), lines);
                scratch.clear();
                for (const auto& l : lines) scratch.append(l).append("\r\n");
                xorBytes(reinterpret_cast<uint8_t*>(scratch.data()), scratch.size(), givenKey);
                text = scratch;
            } else if (pos >= chunkPos && int64_t(pos) + len <= chunkPos + chunkLen) {
                text = std::string_view(reinterpret_cast<const char*>(chunkBytes.data()) + (pos - chunkPos), size_t(len));
            } else if (len <= kChunkBytes) {
                chunkPos = pos;
                chunkLen = std::min<int64_t>(kChunkBytes, dataSize - pos);
                if (!load(chunkPos, chunkLen, chunkBytes.data())) {
                    chunkLen = 0;
                    continue;
                }
                text = std::string_view(reinterpret_cast<const char*>(chunkBytes.data()), size_t(len));
            } else {
                scratch.resize(size_t(len));
                if (!load(pos, len, reinterpret_cast<uint8_t*>(scratch.data()))) continue;
                text = scratch;
            }
            if (!f(zView(p, kl), text, givenKey)) break;
        }
        return finish(true);
    }
    // Record by record in index order.
    const uint8_t givenKey = undoTransform ? 0 : m_dataFile.Key();
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        TMDXrec e;
        if (!readMainEntryAt(main, i, e)) break;
        if (!e.live()) continue;
        TStringList lines;
        readRecordText(e, lines);
        text.clear();
        for (const auto& l : lines) text.append(l).append("\r\n");
        xorBytes(reinterpret_cast<uint8_t*>(text.data()), text.size(), givenKey);
        if (!f(e.Name, text, givenKey)) break;
    }
    return finish(true);
}

bool TTBase::ForEachRecordText(const std::function<bool(std::string_view text)>& f) {
    return ForEachRecord([&](std::string_view, std::string_view text) { return f(text); });
}
