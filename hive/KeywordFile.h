// The keyword list of a hive: every distinct keyword, sorted in the Hungarian
// case-insensitive order, with duplicates (ignoring case) taken once, as the
// first one met. Kept in the hive's ".key" file: Windows-1250, one keyword a
// line, CR LF, in list order, always written whole.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "TBase.h"

class KeywordFile {
public:
    // The hive's data file name with its extension replaced by ".key".
    static QString keyFileOf(const QString& hiveFile);

    const QString& fileName() const { return m_fileName; }
    void setFileName(const QString& file) { m_fileName = file; }

    // The list itself.
    void clear() { m_words.clear(); }
    int count() const { return int(m_words.size()); }
    bool contains(const QString& keyword) const;
    bool containsBytes(const std::string& keyword) const;
    // Inserts in order; false when it is already there (ignoring case), when it
    // is empty or when it has no Windows-1250 form.
    bool add(const QString& keyword);
    bool addBytes(const std::string& keyword);
    // Several at once: the list ends as after addBytes of each in turn (the
    // first spelling of a word wins), made in one merge. Returns how many
    // were added.
    int addManyBytes(std::span<const std::string_view> keywords);
    QStringList keywords() const;
    const std::vector<std::string>& bytes() const { return m_words; }

    // Reads the file into the list (replacing it) and records its time. False
    // when the file cannot be read; the list then stays as it was.
    bool load();
    // Writes the whole list and records the file's time. False on failure.
    bool save();
    // Adds the keywords not yet in the list; when any was added the file is
    // rewritten and its time recorded. Returns how many were added.
    int addKeywords(const QStringList& keywords);

    // Replaces the list with every keyword of the hive's keyword index (index
    // 1 of a store with the hive indexes) whose item is live and, unless
    // `typeLetter` is a blank, of that type. `progress` (may be empty) gets
    // whole percents as they change. False when the index cannot be read.
    bool harvest(TTBase& db, QChar typeLetter = QLatin1Char(' '), const std::function<void(int)>& progress = {});
    // The same pass filling this list with every keyword of the hive and
    // `typed` with those of items of `typeLetter`'s type: the shared key file
    // is written only from the whole list.
    bool harvestWithType(TTBase& db, QChar typeLetter, KeywordFile& typed,
                         const std::function<void(int)>& progress = {});

    // Modification time of the file in milliseconds when it was last read or
    // written here; 0 before that.
    qint64 fileTime() const { return m_fileTime; }
    // The file's modification time now; 0 when it does not exist.
    qint64 currentFileTime() const;
    // The file exists and is newer than when this list last read or wrote it.
    bool changedOnDisk() const;

    // Keyword list readiness, as the search window tracks it.
    bool ready = false;

private:
    bool harvestInto(TTBase& db, QChar typeLetter, KeywordFile* typed, const std::function<void(int)>& progress);
    size_t lowerBound(const std::string& k) const;
    QString m_fileName;
    std::vector<std::string> m_words;
    qint64 m_fileTime = 0;
};
