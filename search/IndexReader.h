// Block readers over the files of a store that a scan has opened: the entries
// of an index read many at a time, the primary index as a table of names, and
// the data file kept in memory for a scan that visits every record. They give
// the same entries and records as ReadIndexEntry, FindName/ReadRecord and
// ReadRecordAt, without a file operation per entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TBase.h"

// Sequential entries of secondary index n from a position on.
class TIndexBlockReader {
public:
    TIndexBlockReader(TTBase& db, int index, int32_t first);
    // False at the end of the file or on a read error.
    bool next(TTDXrec& entry);

private:
    bool fill();
    TTBase& m_db;
    int m_index;
    int64_t m_filePos;
    std::vector<uint8_t> m_block;
    size_t m_at = 0;
};

// Every entry of the primary index, in index order.
std::vector<TMDXrec> readMainEntries(TTBase& db);

// Record lookup by name for many hits in one scan, and record texts for a
// scan that reads every record. Falls back to the store's own ReadRecord and
// ReadRecordAt wherever the memory copy cannot answer exactly as they would.
class TRecordLookup {
public:
    explicit TRecordLookup(TTBase& db) : m_db(db) {}
    // 0 and the record when a live record has this name, as ReadRecord.
    int read(const std::string& name, TStringList& rec);
    // The record of a main-index entry, as ReadRecordAt.
    int readAt(const TMDXrec& entry, TStringList& rec);
    // The record text (lines ended by CR LF) of a main-index entry: a view into
    // the loaded data file, or into `buffer` when the record was read alone.
    bool textAt(const TMDXrec& entry, std::string& buffer, std::string_view& text);
    // Loads the data file for a scan that reads every record; false when it is
    // not worth it or cannot be done (then records are read one at a time).
    bool loadData();

private:
    const uint8_t* mainEntry(int64_t i);
    bool findName(const std::string& name, TMDXrec& entry);
    TTBase& m_db;
    int m_lookups = 0;
    bool m_indexOpened = false;
    int64_t m_indexCount = -1;  // entries of the primary index file; -1 before the first lookup
    int64_t m_perBlock = 0;
    // Blocks of the primary index read so far, by block number: a name lookup
    // reads the few blocks its binary search touches, later lookups reuse them.
    std::unordered_map<int64_t, std::vector<uint8_t>> m_blocks;
    std::unique_ptr<char[]> m_dataBytes;  // the data file, decoded
    std::string_view m_data;
    bool m_dataLoaded = false;
    bool m_dataTried = false;
};

// The lines of a field in a record text; false when the record has no such field.
bool recordField(std::string_view text, std::string_view field, std::vector<std::string_view>& lines);
