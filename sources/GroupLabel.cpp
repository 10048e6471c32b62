/*
 * Sets one label and one time stamp in the PROPS of many records. The label and the hive's write
 * permission are checked before a record is read. The records are then read one by one, changed in
 * memory and handed over together after the loop, so an early return leaves the hive as it was.
 */
#include "GroupLabel.h"

#include "LabelCatalogue.h"

#include "AnsiCodec.h"
#include "ItemRecord.h"

QString GroupLabel::labelProblem(const QString& label) { return labelNameProblem(label).english; }

TGroupLabelResult GroupLabel::apply(TTBase& db, const QStringList& ids, const QString& label,
                                    const QString& timeStamp, const std::function<void(int, int)>& progress) {
    TGroupLabelResult r;
    const QString problem = labelProblem(label);
    if (!problem.isEmpty()) {
        r.failed = true;
        r.error = problem;
        return r;
    }
    if (db.IsReadOnly()) {
        r.failed = true;
        r.error = QStringLiteral("the hive's files may not be written");
        return r;
    }
    std::string lab, stamp;
    toStore(label, lab);
    toStore(timeStamp, stamp);
    const int total = int(ids.size());
    std::vector<TStringList> records;
    records.reserve(size_t(total));
    db.SetActive(true);
    int done = 0;
    for (const QString& id : ids) {
        std::string name;
        TStringList lines;
        if (!toStore(id, name) || db.ReadRecord(name, &lines, 32) != 0) {
            ++r.missing;
        } else {
            TStringList props;
            db.GetField(&lines, ItemTags::Props, props);
            // A shorter PROPS grows to three lines: one line "OLD" becomes label, empty line,
            // stamp. Longer ones keep their further lines.
            props.resize(std::max<size_t>(props.size(), 3));
            props[0] = lab;
            props[2] = stamp;
            db.SetField(&lines, ItemTags::Props, &props);
            records.push_back(std::move(lines));
        }
        // Reading counts as half the work: 200 identifiers report 32, 64, 96 and 100 of 200.
        if (progress && (++done % 64 == 0 || done == total)) progress(done / 2, total);
    }
    db.SetActive(false);
    if (records.empty()) {
        if (progress) progress(total, total);
        return r;
    }
    const std::vector<bool> stored = db.UpdateRecords(records);
    for (bool s : stored) r.changed += s ? 1 : 0;
    // A partial write also counts as failed, with `changed` still telling how many records were
    // stored.
    if (r.changed != int(records.size())) {
        r.failed = true;
        r.error = QStringLiteral("the hive took %1 of %2 changed records").arg(r.changed).arg(records.size());
    }
    if (progress) progress(total, total);
    return r;
}
