// A bulk collection into the open hive: the content index kept beside the
// hive tells which of the found files the hive holds already, and the run
// makes the items, each going into the card list as soon as it is stored.
#pragma once

#include "Collector.h"
#include "ContentIndex.h"

#include <functional>

class KeywordFile;
class LabelCatalogue;
class TCardEntries;
class TTBase;

// What the system adds to the job the dialog chose.
struct TCollectSetting {
    QString destinationPath;
    QString installCode;
    QString albumDir;
    QString hiveHighest;  // the hive's highest identifier counter
};

class HiveCollection {
public:
    // Reads the content index of `hiveFile` (a missing one is an empty index).
    HiveCollection(TTBase& hive, LabelCatalogue& catalogue, KeywordFile& keywords, const QString& hiveFile);

    // What the found files below `startFolder` hold among the hive's items and
    // among themselves; the index is brought in step with the hive first.
    ContentIndex::TFoundContent findKnown(const QString& startFolder, const collect::TFoundFiles& found,
                                          const std::function<bool()>& keepGoing);

    // Runs the collector on `job` completed with `setting`, through `run` (the
    // dialog's run, with its Cancel). The new items' lines are added to
    // `cards` as they are stored, unselected, in one update.
    using TRun = std::function<TCollectResult(Collector& collector, const TCollectJob& job)>;
    TCollectResult collect(TCollectJob job, const TCollectSetting& setting, TCardEntries& cards, const TRun& run);

private:
    TTBase& m_hive;
    LabelCatalogue& m_catalogue;
    KeywordFile& m_keywords;
    ContentIndex m_known;
};
