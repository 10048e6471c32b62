// Record look-ups for the hits of a scan over a store whose files the scan
// holds open, and the field helpers the scans share. A look-up gives the same
// record as FindName/ReadRecord; wherever it cannot answer exactly as those
// would (the old index layout, a record opened for writing) the store's own
// read answers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "BigBuffer.h"
#include "TBase.h"

// The ANSI upper-case rule byte by byte (it maps each byte on its own).
const std::array<char, 256>& upperAnsiTable();

// Record lookup by name for the hits of a scan.
class TRecordLookup {
public:
    explicit TRecordLookup(TTBase& db);
    // 0 and the record lines when a live record has this name, as ReadRecord.
    int read(const std::string& name, TStringList& rec);
    // The record text (lines ended by CR LF) of a live record with this name:
    // a view into the loaded data file or into `scratch`.
    bool text(const std::string& name, std::string& scratch, std::string_view& text);

private:
    struct Entry {
        std::string_view name;
        int32_t pos = 0, len = 0;
        uint8_t flags = 0;
        bool live() const { return pos > 0 && (flags & 1); }
    };
    bool entryAt(int64_t i, Entry& e);
    // The entry the store's name search finds: the first whose name equals
    // `name` under the store's comparison.
    bool find(const std::string& name, Entry& e);
    // Reads the primary index whole.
    bool loadIndex();
    // Reads both files whole and hashes the live names.
    void loadWhole();
    TTBase& m_db;
    bool m_usable = false;  // the primary index has the current layout
    int m_entrySize = 0, m_keyLength = 0, m_headerSize = 0;
    int64_t m_count = 0, m_fileSize = 0;
    int m_lookups = 0;
    bool m_triedWhole = false;
    // Pages of the primary index read so far: a search reads the few its
    // bisection touches, and later searches reuse the upper ones.
    std::unordered_map<int64_t, std::vector<uint8_t>> m_pages;
    // After many lookups: the whole index, the data file, and the live names
    // hashed by their exact bytes (the index is unique under the store's
    // comparison, so a byte-equal live name is the one the search would find;
    // other spellings still bisect).
    TBigBuffer m_indexBytes, m_dataBytes, m_tableBytes;
    const uint8_t* m_entries = nullptr;
    const char* m_data = nullptr;
    int64_t m_dataSize = -1;
    uint32_t* m_table = nullptr;  // entry number + 1, 0 empty
    size_t m_mask = 0;
};

// The lines of a field in a record text; false when the record has no such field.
bool recordField(std::string_view text, std::string_view field, std::vector<std::string_view>& lines);

// Where the value lines of a field lie in a record text: from `begin` to `end`
// (the start of the next tag line or the end of the text, line breaks
// included). False when the record has no such field.
bool fieldSpan(std::string_view text, std::string_view field, size_t& begin, size_t& end);
