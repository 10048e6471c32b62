/*
 * Turns the main window's open, create, import and pack commands into store calls and messages.
 * openOnTrial and createEmpty work on a store apart from the open hive's, while pack changes the
 * store it is given. A chosen name goes through modeOf first; chosenToOpen or chosenToImport then
 * settles whether it can be read. The functions keep no state between calls.
 */
#include "HiveOpening.h"

#include "AppContext.h"
#include "TransferRun.h"

#include <QFileInfo>

THiveOpenResult HiveOpening::openOnTrial(TTBase& trial, TStoreDelegate* delegate, const QString& file,
                                         const QString& installCode, const TRightsCheck& rights,
                                         const std::function<void(int)>& progress) {
    // The design goes in before openHive, which reads or builds the hive's files under these
    // settings.
    HiveFiles::applyStoreDesign(trial);
    trial.SetPasteIDToList(true);
    trial.setDelegate(delegate);
    return HiveFiles::openHive(trial, file, installCode, rights, progress);
}

QString HiveOpening::failureText(const AppContext& c, const THiveOpenResult& r, const QString& file) {
    QString text;
    switch (r.failure) {
    case THiveOpenResult::None:
    case THiveOpenResult::Missing:
    case THiveOpenResult::Protected:
    case THiveOpenResult::NoViewRight:
        return {};
    case THiveOpenResult::CannotCreate:
        text = c.LocalText("220", "Nem lehet létrehozni a következő állományt: %s");
        break;
    case THiveOpenResult::NotAHive:
        text = c.LocalText("4094", "A fájl nem kaptár, vagy nem olvasható:|%s");
        break;
    case THiveOpenResult::BadIndexes:
        text = c.LocalText("4095", "A kaptár indexei nem olvashatók, és újra sem építhetők:|%s");
        break;
    }
    // Names the data file, not the name chosen: "X.tdp" is shown as "X.kap". A "|" from the
    // language table stays in the text.
    return text.replace(QLatin1String("%s"), HiveFiles::dataNameOf(file));
}

QString HiveOpening::createFailureText(const AppContext& c, const QString& dataFile) {
    return c.LocalText("220", "Nem lehet létrehozni a következő állományt: %s").replace(QLatin1String("%s"), dataFile);
}

QString HiveOpening::loadedText(const AppContext& c, const THiveOpenResult& r) {
    QString text = c.LocalText("4002", "%d elem betöltve", r.itemCount).replace(QLatin1String("%d"), QString::number(r.itemCount));
    if (r.onFuse) text += QStringLiteral(" — ") + HiveFiles::fuseNote(r, c);
    return text;
}

bool HiveOpening::createEmpty(TStoreDelegate* delegate, const QString& dataFile) {
    TTBase made;
    HiveFiles::applyStoreDesign(made);
    made.setDelegate(delegate);
    return HiveFiles::createHive(made, dataFile);
}

HiveOpening::KeywordStart HiveOpening::startKeywordList(KeywordFile& keywords, const QString& hiveFile) {
    keywords.clear();
    // Cleared before both early returns, so a missing or unreadable key file leaves the list not
    // ready. The file name stays set either way.
    keywords.ready = false;
    keywords.setFileName(KeywordFile::keyFileOf(hiveFile));
    if (!QFileInfo::exists(keywords.fileName())) return KeywordsToHarvest;
    if (!keywords.load()) return KeywordsUnreadable;
    keywords.ready = true;
    return KeywordsLoaded;
}

bool HiveOpening::pack(TTBase& db, const std::function<void()>& indexing) {
    if (db.Pack() < 0) return false;
    if (indexing) indexing();
    // Set after Pack has succeeded, so a failed pack leaves the format alone, and before Reindex,
    // so that the rebuild runs with it.
    db.SetIndexFormat(if3_2);
    return db.Reindex() >= 0;
}

QString HiveOpening::packFailureText(const AppContext& c, const QString& hiveFile) {
    return c.LocalText("4096", "A kaptár tömörítése nem sikerült, a korábbi állapota megmaradt:|%s")
        .replace(QLatin1String("%s"), hiveFile);
}

// A known extension beats the filter: "old.KLG" gives 2 even with filterMode 1, while "old.txt"
// and "old" give filterMode. The last extension decides, so "a.kap.klg" is a list.
int HiveOpening::modeOf(const QString& chosen, int filterMode) {
    const QString ext = QFileInfo(chosen).suffix();
    if (ext.compare(QLatin1String("klg"), Qt::CaseInsensitive) == 0) return 2;
    if (ext.compare(QLatin1String("kap"), Qt::CaseInsensitive) == 0) return 1;
    return filterMode;
}

HiveOpening::TChosenFile HiveOpening::chosenToOpen(const AppContext& c, const QString& chosen, bool listFilter) {
    TChosenFile f{chosen, modeOf(chosen, listFilter ? 2 : 1), {}};
    // Looks for the data file, not the name chosen: "notes.txt" taken as a hive passes when
    // "notes.kap" exists.
    if (f.mode == 1 && !QFileInfo::exists(HiveFiles::dataNameOf(chosen))) {
        f.refusal = c.LocalText("4094", "A fájl nem kaptár, vagy nem olvasható:|%s");
        f.refusal.replace(QLatin1String("%s"), chosen).replace(QLatin1Char('|'), QLatin1Char('\n'));
    }
    return f;
}

HiveOpening::TChosenFile HiveOpening::chosenToImport(const AppContext& c, const QString& chosen, bool listFilter) {
    // The mode comes from the name as typed and then picks the default extension: "cards" under
    // the list filter gives mode 2 and "cards.klg".
    const int mode = modeOf(chosen, listFilter ? 2 : 1);
    TChosenFile f{withDefaultExt(chosen, mode == 2 ? QStringLiteral(".klg") : QStringLiteral(".kap")), mode, {}};
    // A folder of that name is refused like a missing file.
    if (!QFileInfo(f.file).isFile())
        f.refusal = c.LocalText("6219", "A fájl nem található:|%s").replace(QLatin1String("%s"), f.file);
    return f;
}
