/*
 * Keeps keywords in one sorted vector and mirrors it in a key file. Look-ups and insertions bisect
 * with the same caseless comparison, so both depend on the vector staying in that order. Loading
 * and harvesting pass each keyword through add, which keeps the order and drops duplicates. Load
 * and save both record the file's time, and reloadIfChanged compares against it to notice a later
 * write. The key file name has to be set, by opening or creating a hive or directly, before
 * anything is loaded or saved.
 */
#include "KeywordList.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "Collation.h"
#include "TBase.h"

namespace {
int caseless(const std::string& a, const std::string& b) {
    return kalvor::collation::compare(cmAnsiCompareText, a, b);
}
}  // namespace

bool TKeywordList::contains(const std::string& keyword) const {
    auto it = std::lower_bound(m_items.begin(), m_items.end(), keyword,
                               [](const std::string& a, const std::string& b) { return caseless(a, b) < 0; });
    return it != m_items.end() && caseless(*it, keyword) == 0;
}

bool TKeywordList::add(const std::string& keyword) {
    // Keys mostly arrive in order (from the index or the file): try the end first.
    if (m_items.empty() || caseless(m_items.back(), keyword) < 0) {
        // Strictly above the last item, so appending keeps the order and cannot add a duplicate.
        m_items.push_back(keyword);
        return true;
    }
    auto it = std::lower_bound(m_items.begin(), m_items.end(), keyword,
                               [](const std::string& a, const std::string& b) { return caseless(a, b) < 0; });
    if (it != m_items.end() && caseless(*it, keyword) == 0) return false;
    m_items.insert(it, keyword);
    return true;
}

std::string TKeywordList::keyFileNameFor(const std::string& dataName) {
    size_t slash = dataName.find_last_of('/');
    size_t dot = dataName.find_last_of('.');
    // A dot before the last slash belongs to a directory: "/a.b/hive" gives "/a.b/hive.key", not
    // "/a.key".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return dataName + ".key";
    return dataName.substr(0, dot) + ".key";
}

int64_t TKeywordList::fileTime(const std::string& name) {
    struct stat st;
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return -1;
    return int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

bool TKeywordList::load() {
    std::string bytes;
    {
        FILE* f = std::fopen(m_keyFile.c_str(), "rb");
        if (!f) return false;
        char buf[65536];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, got);
        const bool failed = std::ferror(f) != 0;
        std::fclose(f);
        if (failed) return false;
    }
    const int64_t t = fileTime(m_keyFile);
    if (t < 0) return false;
    // Filled apart and moved in at the end, so a failed read leaves the items and their time
    // untouched. Going through add also sorts a file whose lines are out of order.
    TKeywordList fresh;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        // The last line may lack its line break.
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) fresh.add(line);
        at = end + 1;
    }
    m_items = std::move(fresh.m_items);
    m_keyFileTime = t;
    return true;
}

bool TKeywordList::save() {
    if (m_keyFile.empty()) return false;
    std::string bytes;
    for (const auto& k : m_items) bytes += k + "\r\n";
    // Written beside and renamed over, so a reader never sees half a file.
    const std::string temp = m_keyFile + ".tmp";
    {
        FILE* f = std::fopen(temp.c_str(), "wb");
        if (!f) return false;
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // Closing flushes buffered bytes and can fail too, so its result counts; it stands first
        // so the file is closed even after a short write.
        ok = std::fclose(f) == 0 && ok;
        if (!ok) {
            std::remove(temp.c_str());
            return false;
        }
    }
    if (std::rename(temp.c_str(), m_keyFile.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    // Recording the time of its own write keeps reloadIfChanged from loading the same list back.
    int64_t t = fileTime(m_keyFile);
    if (t < 0) return false;
    m_keyFileTime = t;
    return true;
}

bool TKeywordList::openHive(const std::string& dataName) {
    m_keyFile = keyFileNameFor(dataName);
    if (fileTime(m_keyFile) < 0) return false;
    if (load()) m_ready = true;
    return true;
}

void TKeywordList::createHive(const std::string& dataName) {
    m_keyFile = keyFileNameFor(dataName);
    m_items.clear();
    save();
}

bool TKeywordList::reloadIfChanged() {
    const int64_t t = fileTime(m_keyFile);
    if (t < 0 || t <= m_keyFileTime) return false;
    return load();
}

void TKeywordList::CollectKeywords(TTBase& store, char typeLetter, std::vector<std::string>& identifierList,
                                   const std::function<void(int)>& percent,
                                   const std::function<void()>& processEvents) {
    m_items.clear();
    // processEvents may run other code while the list is half filled; ready() tells it so.
    m_ready = false;
    if (store.IndexCount() > 1) {
        store.ReadHeader(fkIndex, 1);
        const int32_t count = store.GetIndexInfo(1).EntryCount;
        if (store.OpenFile(fkIndex, 0, 32) == 0) {
            if (store.OpenFile(fkIndex, 1, 32) == 0) {
                int lastShown = -1;
                TTDXrec e;
                // Positioned once at entry 0; the reads below pass -1 instead of an entry number.
                if (store.SeekEntry(fkIndex, 1, 0) == 0) {
                    for (int32_t i = 0; i < count; ++i) {
                        if (store.ReadIndexEntry(1, -1, e) != 0) break;
                        if (!e.ID.empty() && (typeLetter == ' ' || e.ID[0] == typeLetter)) add(e.Key);
                        if (processEvents) processEvents();
                        // Rounded to the nearest percent: with 3 entries it gives 33, 67 and 100.
                        // The 64-bit product keeps large counts from overflowing, and count is
                        // above zero inside the loop.
                        int p = int((int64_t(i + 1) * 100 + count / 2) / count);
                        if (p != lastShown) {
                            lastShown = p;
                            if (percent) percent(p);
                        }
                    }
                }
                // The identifiers are listed with index 0 active, then the store gets back the
                // index that was active before.
                const int active = store.ActiveIndex();
                store.SetActiveIndex(0);
                store.FillList(identifierList);
                store.SetActiveIndex(active);
                store.CloseFile(fkIndex, 1);
            }
            store.CloseFile(fkIndex, 0);
        }
    }
    identifierList.erase(std::remove(identifierList.begin(), identifierList.end(), std::string("_RIGHTS")),
                         identifierList.end());
    save();
    m_ready = true;
}
