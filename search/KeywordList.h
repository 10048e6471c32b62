// The keyword list of the open hive and its key file.
//
// The list is sorted in the caseless locale order with duplicates ignored (a
// keyword that differs only in case from one already there is not added). The
// key file beside the hive (".key") holds it as Windows-1250 lines ended by
// CR LF, always written whole. Several programs may share a hive: each records
// the key file's time when it reads or writes it, and reloads the file when it
// finds a later time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TTBase;

class TKeywordList {
public:
    const std::vector<std::string>& items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    bool contains(const std::string& keyword) const;
    // False when it was there already (case ignored).
    bool add(const std::string& keyword);
    void clear() { m_items.clear(); }

    bool ready() const { return m_ready; }
    void setReady(bool on) { m_ready = on; }

    // The hive's data file name with its extension replaced by ".key".
    static std::string keyFileNameFor(const std::string& dataName);
    const std::string& keyFileName() const { return m_keyFile; }
    void setKeyFileName(const std::string& name) { m_keyFile = name; }
    // Modification time (ms) of the key file when this list last read or wrote
    // it; 0 before that.
    int64_t keyFileTime() const { return m_keyFileTime; }
    // The key file's modification time in ms, or -1 when it does not exist.
    static int64_t fileTime(const std::string& name);

    // Loads the key file; on any error the list stays as it was.
    bool load();
    // Writes the key file whole and records its time; false on an error.
    bool save();

    // Opening a hive: with a key file the list is loaded from it and is ready;
    // without one the result is false and a harvest is due.
    bool openHive(const std::string& dataName);
    // Creating a hive: an empty list written to an empty key file.
    void createHive(const std::string& dataName);

    // The idle check: when the key file exists and is later than the recorded
    // time it is loaded. True when the list was reloaded.
    bool reloadIfChanged();

    // Harvests the keyword list from the keyword index (index 1) of a store set
    // up on the hive, and the identifier list (every live record name but
    // "_RIGHTS") from its primary index. typeLetter ' ' keeps every keyword,
    // another letter only keywords of items of that type. The list is not ready
    // while it runs; at the end it is saved to the key file and ready.
    // percent is called when the whole percent changes; processEvents after
    // every entry.
    void CollectKeywords(TTBase& store, char typeLetter, std::vector<std::string>& identifierList,
                         const std::function<void(int percent)>& percent = {},
                         const std::function<void()>& processEvents = {});

private:
    std::vector<std::string> m_items;
    bool m_ready = false;
    std::string m_keyFile;
    int64_t m_keyFileTime = 0;
};
