// Block readers over the files of a store that a scan has opened: the entries
// of an index read many at a time, the primary index as a table of names, and
// the data file kept in memory for a scan that visits every record. They give
// the same entries and records as ReadIndexEntry, FindName/ReadRecord and
// ReadRecordAt, without a file operation per entry.
#pragma once

#include <cstdint>
#include <string>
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

// Record lookup by name for many hits in one scan. Falls back to the store's
// own ReadRecord wherever the table cannot answer exactly as it would.
class TRecordLookup {
public:
    explicit TRecordLookup(TTBase& db) : m_db(db) {}
    // 0 and the record when a live record has this name, as ReadRecord.
    int read(const std::string& name, TStringList& rec);
    // The record of a main-index entry, from memory when the data file was loaded.
    int readAt(const TMDXrec& entry, TStringList& rec);
    // Loads the data file for a scan that reads every record; false when it is
    // not worth it or cannot be done (then records are read one at a time).
    bool loadData();

private:
    void buildTable();
    TTBase& m_db;
    int m_lookups = 0;
    bool m_tableBuilt = false;
    bool m_tableUsable = false;
    std::unordered_map<std::string, TMDXrec> m_table;  // upper-cased ASCII name -> first entry
    std::string m_data;
    bool m_dataLoaded = false;
    bool m_dataTried = false;
};
