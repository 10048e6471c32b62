/*
 * Joins one hive's content index with the collector, so that both the search for known files and
 * the run that makes items work on the same m_known. The hive, catalogue and keyword file are held
 * by reference and must outlive the object.
 */
#include "HiveCollection.h"

#include "AnsiCodec.h"
#include "CardEntries.h"

HiveCollection::HiveCollection(TTBase& hive, LabelCatalogue& catalogue, KeywordFile& keywords, const QString& hiveFile)
    : m_hive(hive), m_catalogue(catalogue), m_keywords(keywords) {
    m_known.load(ContentIndex::fileOf(hiveFile));
}

ContentIndex::TFoundContent HiveCollection::findKnown(const QString& startFolder, const collect::TFoundFiles& found,
                                                      const std::function<bool()>& keepGoing) {
    // The index has to match the hive before it is asked, or items added or removed since would
    // give wrong matches.
    m_known.syncWithHive(m_hive, ContentIndex::itemFileResolver(m_hive, m_catalogue), keepGoing);
    return m_known.examine(startFolder, found, keepGoing);
}

TCollectResult HiveCollection::collect(TCollectJob job, const TCollectSetting& setting, TCardEntries& cards,
                                       const TRun& run) {
    job.destinationPath = setting.destinationPath;
    job.installCode = setting.installCode;
    job.albumDir = setting.albumDir;
    job.hiveHighest = setting.hiveHighest;
    Collector collector(m_hive, m_catalogue, m_keywords);
    collector.setContentIndex(&m_known);
    cards.beginUpdate();
    // Holds `cards` by reference, which is sound because the collector is local and ends with this
    // call.
    collector.made = [&cards](const QString& entry, const QString&) {
        std::string line;
        AnsiCodec::toAnsi(entry, line);
        cards.addLine(line, false);
    };
    const TCollectResult r = run(collector, job);
    cards.endUpdate();
    return r;
}
