/*
 * Turns the user's choice of file into a transfer between the open hive and another one, and the
 * result into text. importSource and exportTarget only settle names, identifiers and refusals.
 * runImport and runExport open the other hive and pass both stores to HiveTransfer::copy, whose
 * result transferReport words. runImport looks at the refusal in its TImportSource itself, while
 * runExport gets a bare file name, so its caller must check TExportTarget::refusal first.
 */
#include "TransferRun.h"

#include "AppContext.h"
#include "ItemIdentifier.h"
#include "SavedList.h"
#include "TransferTexts.h"

#include <QFileInfo>

// Whatever follows the last dot counts as an extension: "cards" gets `ext`, but "cards.2" is kept
// as it is.
QString withDefaultExt(const QString& chosen, const QString& ext) {
    return QFileInfo(chosen).suffix().isEmpty() ? HiveFiles::changeExt(chosen, ext) : chosen;
}

namespace {

QString sameHiveText(const AppContext& c) {
    return c.LocalText("4032", "A kijekölt kaptár már nyitva van, az exportálás |csak egy másik kaptárba történhet.");
}

}  // namespace

TImportSource importSource(const AppContext& c, const QString& chosen, bool savedList, const QString& openHive) {
    TImportSource s;
    if (savedList) {
        const QString klg = withDefaultExt(chosen, QStringLiteral(".klg"));
        SavedList list;
        TSavedListFailure failure = slNone;
        if (!SavedList::read(klg, list, nullptr, &failure)) {
            s.refusal = TImportSource::ListUnreadable;
            s.text = savedListFailureText(c, failure, klg);
            return s;
        }
        if (list.hiveFile.isEmpty() || !QFileInfo::exists(HiveFiles::dataNameOf(list.hiveFile))) {
            QString t = c.LocalText("4025", "Hiányzik az a kaptár, amelyből a kigyűjtés származik|(%s).");
            // "%s" takes the list's own file name; the hive it refers to is appended in brackets
            // as the last line.
            t.replace(QLatin1String("%s"), klg);
            t += '\r' + c.LocalText("4026", "Ha az eredeti kaptár megszűnt, nincs mit tenni.") + '\r' +
                 c.LocalText("4027", "Ha viszont csak áthelyezték, vagy átnevezték,|akkor az alábbi "
                                     "szövegfájl első sorában lévő|kaptár hivatkozást kell megfelelő képpen "
                                     "módosítani.") +
                 '\r' + "(" + list.hiveFile + ").";
            s.refusal = TImportSource::ListHiveMissing;
            s.text = t;
            return s;
        }
        s.source = list.hiveFile;
        for (const QString& e : list.entries) s.ids << identifierOfEntry(e);
        s.fromList = true;
    } else {
        s.source = withDefaultExt(chosen, QStringLiteral(".kap"));
    }
    // Tested for both kinds of source, so a saved list gathered from the open hive is refused too.
    // `source` and `ids` stay filled then, and only `refusal` tells.
    if (HiveTransfer::sameHive(s.source, openHive)) {
        s.refusal = TImportSource::SameHive;
        s.text = sameHiveText(c);
    }
    return s;
}

TExportTarget exportTarget(const AppContext& c, const QString& chosen, const QString& openHive, qsizetype selected) {
    TExportTarget t;
    t.file = withDefaultExt(chosen, QStringLiteral(".kap"));
    // Compared after the extension is added, so a name typed without ".kap" is still recognised.
    // This refusal comes before the empty selection when both apply.
    if (HiveTransfer::sameHive(t.file, openHive)) {
        t.refusal = TExportTarget::SameHive;
        t.text = sameHiveText(c);
    } else if (selected == 0) {
        t.refusal = TExportTarget::NoneSelected;
        t.text = c.LocalText("4961", "Nincs kijelölt elem, amelyet exportálni lehetne.");
    }
    return t;
}

TTransferReport transferReport(const AppContext& c, const QString& countId, const QString& countDefault,
                               const TTransferResult& r) {
    TTransferReport out;
    out.count = c.LocalText(countId, countDefault);
    // The count is filled in even when the copy failed, as records may have gone over before it
    // stopped.
    out.count.replace(QLatin1String("%d"), QString::number(r.copied));
    if (!r.failed) return out;
    const QString why = transferFailureText(c, r.failure, r.failedHive);
    out.failure = c.LocalText("4962", "Az átvitel megszakadt, %d elem került át.|%s");
    // "%d" goes first, so that a "%d" inside the hive's name, which arrives with `why`, is left
    // alone.
    out.failure.replace(QLatin1String("%d"), QString::number(r.copied)).replace(QLatin1String("%s"), why);
    // Must follow the insertion of `why`, which brings '|' line marks of its own.
    out.failure.replace(QLatin1Char('|'), QLatin1Char('\n'));
    return out;
}

TTransferRun runImport(TTBase& open, KeywordFile& keywords, const TImportSource& in, const TRightsCheck& rights,
                       const TTransferHooks& hooks, const std::function<void()>& started) {
    TTransferRun run;
    // An import never makes the hive it takes from: a refused source, or one
    // that is not there, starts nothing.
    run.other.hive = HiveFiles::dataNameOf(in.source);
    if (in.refusal != TImportSource::None) return run;
    if (!QFileInfo::exists(run.other.hive)) {
        run.other.failure = tfSourceUnreadable;
        return run;
    }
    TTBase target;
    // The copy writes through a second TTBase assigned from `open`, not through `open` itself.
    target.Assign(open);
    TTBase from;
    run.other = HiveTransfer::open(from, in.source, false, rights);
    if (!run.other.ok) return run;
    // The flag decides, not the number of identifiers: a saved list without entries brings nothing
    // rather than the whole source.
    const QStringList ids = in.fromList ? in.ids : HiveTransfer::allIdentifiers(from);
    if (started) started();
    run.result = HiveTransfer::copy(from, target, ids, hooks);
    // The keywords are read again only if the copy wrote the key file. When load() fails, `ready`
    // keeps its former value and `keywordsRead` stays false.
    if (run.result.keyFileWritten && keywords.load()) run.keywordsRead = keywords.ready = true;
    return run;
}

TTransferRun runExport(TTBase& open, const QString& target, const QStringList& ids, const TRightsCheck& rights,
                       const TTransferHooks& hooks, const std::function<void()>& started) {
    TTransferRun run;
    TTBase from;
    from.Assign(open);
    TTBase to;
    run.other = HiveTransfer::open(to, target, true, rights);
    if (!run.other.ok) return run;
    if (started) started();
    run.result = HiveTransfer::copy(from, to, ids, hooks);
    return run;
}
