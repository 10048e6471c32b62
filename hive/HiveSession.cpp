/*
 * Makes the store opened on trial the session's own and brings what depends on the hive in line
 * with it.
 */
#include "HiveSession.h"

THiveSession::THiveSession() {
    HiveFiles::applyStoreDesign(store);
    store.SetPasteIDToList(true);
}

QString THiveSession::file() const { return HiveFiles::fromStoreName(store.DataName()); }

HiveOpening::KeywordStart THiveSession::takeOver(TTBase& trial, const THiveOpenResult& r, const QString& hiveFile) {
    // Kept aside because Assign would replace it with the trial's.
    const auto progress = store.OnProgrDisp;
    store.Assign(trial);
    store.OnProgrDisp = progress;
    store.FilesExist();
    open = true;
    modifyRight = r.rights & hrModify;
    writesUnsafe = r.writesUnsafe;
    highestCounter = r.highestCounter;
    viewPsw = r.viewPsw;
    modifyPsw = r.modifyPsw;
    album.load(hiveFile);
    // After Assign, file() names the new hive, so the keywords and the undo check below go by it.
    const HiveOpening::KeywordStart keywordStart = HiveOpening::startKeywordList(keywords, file());
    if (!undo.canUndo(file())) undo.forget();
    return keywordStart;
}
