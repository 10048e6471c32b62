#include "HiveTransfer.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "BigBuffer.h"
#include "Collation.h"
#include "HiveFiles.h"
#include "ItemRecord.h"
#include "KeywordFile.h"

namespace {

// Record names compared as the hive's indexes compare them (case ignored):
// plain ASCII names by their upper-case form, others by their sort key. The
// key goes into `out`.
void nameKey(std::string_view name, std::string& out) {
    out.assign(name);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            out.assign(1, '\x01');
            kalvor::collation::appendSortKey(cmAnsiCompareText, name, out);
            return;
        }
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
}

// The lines of a record as the data file holds them (LF or CR LF line ends).
void splitRecord(std::string_view text, std::vector<std::string_view>& out) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        out.push_back(text.substr(start, stop - start));
        start = end + 1;
    }
}

// Why `target` refused a batch of `batchBytes` bytes of records: asked of
// the volume after the failure.
TTransferFailure whyRefused(TTBase& target, qint64 batchBytes) {
    if (target.LastFailure() == TStoreFailure::sfBusy) return tfBusy;
    const QString data = HiveFiles::fromStoreName(target.DataName());
    QStorageInfo volume(QFileInfo(data).absolutePath());
    if (target.IsReadOnly() || (volume.isValid() && volume.isReadOnly())) return tfReadOnly;
    if (target.LastFailure() == TStoreFailure::sfReadOnly) return tfReadOnly;
    // The batch goes into the data file and the indexes, grown by the batch's
    // entries, are rewritten beside themselves. The entries of a record take
    // about as much as its text: without twice the room of the records and
    // the indexes the batch cannot go in.
    qint64 indexes = 0;
    for (int j = 0; j < target.IndexCount(); ++j)
        indexes += QFileInfo(HiveFiles::fromStoreName(target.GetIndexInfo(j).FileName)).size();
    if (volume.isValid() && volume.bytesAvailable() < 2 * (batchBytes + indexes)) return tfDiskFull;
    return tfWriteFailed;
}

size_t limitOf(const TTransferHooks& hooks) { return std::max<size_t>(hooks.batchLimit, 1); }

int liveEntries(TTBase& db) {
    if (db.IndexCount() == 0 || db.ReadHeader(fkIndex, 0) != 0) return -1;
    return db.GetIndexInfo(0).LiveCount;
}

}  // namespace

bool HiveTransfer::openOther(TTBase& db, const QString& file, bool exportTarget, QString* error, bool* created) {
    const TOtherHive o = open(db, file, exportTarget);
    if (error) *error = o.error;
    if (created) *created = o.created;
    return o.ok;
}

TOtherHive HiveTransfer::open(TTBase& db, const QString& file, bool exportTarget, const TRightsCheck& rights) {
    TOtherHive o;
    const QString data = HiveFiles::dataNameOf(file);
    o.hive = data;
    auto fail = [&](TTransferFailure f, const QString& e) {
        o.failure = f;
        o.error = e;
        return o;
    };
    HiveFiles::applyStoreDesign(db);
    if (QFileInfo::exists(data)) {
        db.SetDataName(HiveFiles::storeName(data));
        if (db.DataName().empty()) {
            if (db.LastFailure() == TStoreFailure::sfBusy)
                return fail(tfBusy, QStringLiteral("another program holds %1").arg(data));
            if (db.LastFailure() == TStoreFailure::sfReadOnly)
                return fail(tfSourceUnreadable, QStringLiteral("%1 may not be read").arg(data));
            return fail(tfNotAHive, QStringLiteral("%1 is not a hive data file").arg(data));
        }
    } else {
        // Made as the program makes a new hive, with an empty key file that
        // the copy adds to; a creation that fails takes away what it made, so
        // no half-made hive is left under the name.
        QString why;
        if (!HiveFiles::createHive(db, data, &why)) return fail(tfCannotCreate, why);
        o.created = true;
    }
    bool ok = false;
    const bool rebuilt = HiveFiles::attachHiveIndexes(db, false, true, {}, &ok);
    if (ok && !rebuilt && exportTarget) ok = db.ReadHeader(fkIndex, 2) == 0;
    if (!ok) {
        if (db.LastFailure() == TStoreFailure::sfBusy)
            return fail(tfBusy, QStringLiteral("another program holds %1").arg(data));
        return fail(exportTarget ? tfTargetUnreadable : tfSourceUnreadable,
                    QStringLiteral("cannot read or build the indexes of %1").arg(data));
    }
    if (!o.created) {
        // The rights before anything is read out or written in.
        QString view, modify;
        HiveFiles::readPasswords(db, view, modify);
        if (!view.isEmpty() || !modify.isEmpty()) {
            const int needed = exportTarget ? hrModify : hrView;
            const int granted = rights ? rights(view, modify) : hrNone;
            if (!(granted & needed)) return fail(tfNoRight, QStringLiteral("no right to %1 the hive %2")
                                                                .arg(exportTarget ? QStringLiteral("modify")
                                                                                  : QStringLiteral("view"),
                                                                     data));
        }
        if (exportTarget) {
            QString why;
            const TTransferFailure f = checkTarget(db, &why);
            if (f != tfNone) return fail(f, why);
        }
    }
    o.ok = true;
    return o;
}

TTransferFailure HiveTransfer::checkTarget(TTBase& db, QString* error) {
    auto fail = [&](TTransferFailure f, const QString& e) {
        if (error) *error = e;
        return f;
    };
    const QString data = HiveFiles::fromStoreName(db.DataName());
    if (db.MaintenanceInterrupted())
        return fail(tfDamaged, QStringLiteral("a pack or rebuild of %1 did not finish").arg(data));
    if (db.ReadHeader(fkData, 0) != 0) {
        if (db.LastFailure() == TStoreFailure::sfBusy) return fail(tfBusy, QStringLiteral("another program holds %1").arg(data));
        return fail(tfTargetUnreadable, QStringLiteral("the header of %1 cannot be read").arg(data));
    }
    const int32_t records = db.Header().LiveCount;
    for (int i = 0; i < db.IndexCount(); ++i) {
        if (db.ReadHeader(fkIndex, i) != 0) {
            if (db.LastFailure() == TStoreFailure::sfBusy) return fail(tfBusy, QStringLiteral("another program holds %1").arg(data));
            return fail(tfDamaged, QStringLiteral("index %1 of %2 has a bad header").arg(i).arg(data));
        }
        const TIndexInfo& ix = db.GetIndexInfo(i);
        const qint64 size = QFileInfo(HiveFiles::fromStoreName(ix.FileName)).size();
        if (ix.EntryCount < 0 || ix.LiveCount < 0 || ix.LiveCount > ix.EntryCount ||
            size != qint64(ix.HeaderSize) + qint64(ix.EntryCount) * ix.EntrySize)
            return fail(tfDamaged, QStringLiteral("index %1 of %2 does not match its header").arg(i).arg(data));
        // Every live record has a name in the main index.
        if (i == 0 && ix.LiveCount < records)
            return fail(tfDamaged, QStringLiteral("the main index of %1 misses records").arg(data));
    }
    // The full check reads the whole hive; up to this size it costs less
    // than a tenth of a second.
    constexpr qint64 kFullCheckBytes = 4 << 20;
    if (QFileInfo(data).size() <= kFullCheckBytes) {
        TStringList problems;
        if (!db.Check(problems)) {
            if (db.LastFailure() == TStoreFailure::sfBusy) return fail(tfBusy, QStringLiteral("another program holds %1").arg(data));
            return fail(tfDamaged, QStringLiteral("%1 fails the store's check: %2")
                                       .arg(data, problems.empty() ? QString() : fromStore(problems.front())));
        }
    }
    return tfNone;
}

bool HiveTransfer::sameHive(const QString& a, const QString& b) {
    const QFileInfo fa(HiveFiles::dataNameOf(a)), fb(HiveFiles::dataNameOf(b));
    if (fa.exists() && fb.exists()) return fa.canonicalFilePath() == fb.canonicalFilePath();
    // File names keep their case: another case is another file.
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

QStringList HiveTransfer::allIdentifiers(TTBase& source) {
    TStringList names;
    source.SetActiveIndex(0);
    source.FillList(names);
    QStringList out;
    out.reserve(qsizetype(names.size()));
    for (const std::string& n : names)
        if (source.Compare(n, ItemTags::RightsRecord) != 0) out << fromStore(n);
    return out;
}

TTransferResult HiveTransfer::copy(TTBase& source, TTBase& target, const QStringList& ids,
                                   const TTransferHooks& hooks) {
    TTransferResult r;
    const int total = int(ids.size());
    auto progress = [&] {
        if (hooks.progress) hooks.progress(r.copied, total);
    };
    if (target.IsReadOnly()) {
        r.failed = true;
        r.failure = tfReadOnly;
        r.failedHive = HiveFiles::fromStoreName(target.DataName());
        r.error = QStringLiteral("the target hive %1 may not be written")
                      .arg(HiveFiles::fromStoreName(target.DataName()));
        return r;
    }
    {
        QString why;
        const TTransferFailure f = checkTarget(target, &why);
        if (f != tfNone) {
            r.failed = true;
            r.failure = f;
            r.failedHive = HiveFiles::fromStoreName(target.DataName());
            r.error = why;
            return r;
        }
    }
    auto sourceUnreadable = [&] {
        r.failed = true;
        r.failure = tfSourceUnreadable;
        r.failedHive = HiveFiles::fromStoreName(source.DataName());
        r.error = QStringLiteral("the source hive cannot be read");
        return r;
    };

    // The wanted records, in the order asked for: each one's lines, views
    // into the texts copied out of the source.
    const size_t count = size_t(total);
    constexpr uint32_t kNone = TStringTable::kNone;
    // Whole hives' records are many fresh pages: taken in huge pages.
    TPieces<char> texts;
    TPieces<std::string_view> lines;
    std::vector<std::string_view> split;
    std::vector<TRecordLines> records(count);
    std::vector<bool> found(count, false);
    // The key of each record's first name (kNone without a name), numbered
    // in `firstNames`, taken while its text is at hand.
    TStringTable firstNames;
    firstNames.reserve(count * 12, count);
    std::vector<uint32_t> nameOf(count, kNone);
    std::string key;
    auto firstNameOf = [&](TRecordLines rec) {
        const TRecordLines names = TTBase::FieldLines(rec, "NAME");
        if (names.empty()) return kNone;
        nameKey(names[0], key);
        return firstNames.intern(key);
    };
    auto keepRecord = [&](std::string_view text) {
        const std::span<char> kept = texts.keep(text);
        split.clear();
        splitRecord(std::string_view(kept.data(), kept.size()), split);
        return TRecordLines(lines.keep(split));
    };
    const int sourceLive = liveEntries(source);
    if (sourceLive < 0) return sourceUnreadable();
    std::string id;
    if (count > size_t(sourceLive) / 8) {
        // Many of the source's records: one pass over its data file. The
        // wanted names by key, a name asked for twice chained to its repeat.
        TStringTable keys;
        keys.reserve(count * 12, count);
        std::vector<uint32_t> firstAsking, nextAsking(count, kNone);
        for (size_t i = 0; i < count; ++i) {
            toStore(ids[qsizetype(i)], id);
            nameKey(id, key);
            const uint32_t k = keys.intern(key);
            if (k == firstAsking.size()) firstAsking.push_back(kNone);
            nextAsking[i] = firstAsking[k];
            firstAsking[k] = uint32_t(i);
        }
        const bool ok = source.ForEachRecord([&](std::string_view name, std::string_view text) {
            nameKey(name, key);
            const uint32_t k = keys.find(key);
            if (k == kNone) return true;
            const TRecordLines kept = keepRecord(text);
            const uint32_t first = firstNameOf(kept);
            for (uint32_t i = firstAsking[k]; i != kNone; i = nextAsking[i]) {
                records[i] = kept;
                nameOf[i] = first;
                found[i] = true;
            }
            return true;
        });
        if (!ok) return sourceUnreadable();
    } else {
        source.SetActive(true);
        TStringList rec;
        for (size_t i = 0; i < count; ++i) {
            toStore(ids[qsizetype(i)], id);
            if (source.ReadRecord(id, &rec, 32) != 0) continue;
            split.clear();
            for (const std::string& l : rec) {
                const std::span<char> kept = texts.keep(l);
                split.emplace_back(kept.data(), kept.size());
            }
            records[i] = lines.keep(split);
            nameOf[i] = firstNameOf(records[i]);
            found[i] = true;
        }
        source.SetActive(false);
    }

    // The target's names, so that a duplicate is known before its batch; the
    // names of the records put into a batch join them.
    std::vector<uint8_t> present(firstNames.size(), 0);
    if (!target.ForEachEntry(0, [&](std::string_view name, std::string_view, bool live) {
            if (live) {
                nameKey(name, key);
                const uint32_t k = firstNames.find(key);
                if (k != kNone) present[k] = 1;
            }
            return true;
        })) {
        r.failed = true;
        r.failure = tfTargetUnreadable;
        r.failedHive = HiveFiles::fromStoreName(target.DataName());
        r.error = QStringLiteral("the target hive cannot be read");
        return r;
    }
    // The keywords of the records stored, for the target's key file: the
    // views lie in `texts`; exact repeats are dropped at once.
    std::vector<std::string_view> newKeywords;
    std::unordered_set<std::string_view> seenKeywords;
    auto noteKeywords = [&](TRecordLines rec) {
        for (std::string_view k : TTBase::FieldLines(rec, "KEYS"))
            if (!k.empty() && seenKeywords.insert(k).second) newKeywords.push_back(k);
    };

    // A batch checks every name against the target's index on disk and
    // rewrites every index once: a later batch costs more than an earlier
    // one of the same size. So the records between two duplicates go in one
    // batch; only a very long copy is cut (`batchLimit`).
    std::vector<TRecordLines> batch;
    batch.reserve(std::min(count, limitOf(hooks)));
    const size_t limit = limitOf(hooks);
    auto flush = [&]() -> bool {
        if (batch.empty()) return true;
        // Judged by what this batch stored: other programs may add to (or
        // take from) the target meanwhile.
        const std::vector<bool> stored = target.AppendRecords(batch);
        int n = 0;
        for (size_t j = 0; j < batch.size() && j < stored.size(); ++j)
            if (stored[j]) {
                ++n;
                noteKeywords(batch[j]);
            }
        r.copied += n;
        const bool whole = n == int(batch.size());
        qint64 bytes = 0;
        if (!whole)
            for (const TRecordLines rec : batch)
                for (std::string_view l : rec) bytes += qint64(l.size()) + 2;
        batch.clear();
        progress();
        if (!whole) {
            r.failed = true;
            r.failure = whyRefused(target, bytes);
            r.failedHive = HiveFiles::fromStoreName(target.DataName());
            const QString why = r.failure == tfDiskFull   ? QStringLiteral("its disk is full")
                                : r.failure == tfReadOnly ? QStringLiteral("its files may not be written")
                                : r.failure == tfBusy     ? QStringLiteral("another program holds its files")
                                                          : QStringLiteral("writing failed");
            r.error = QStringLiteral("the target hive %1 did not take the records (%2); %3 items were copied before "
                                     "the stop")
                          .arg(r.failedHive, why)
                          .arg(r.copied);
        }
        return whole;
    };
    bool yesToAll = false;
    auto finish = [&]() -> TTransferResult& {
        if (r.copied > 0) r.keyFileWritten = updateKeyFile(target, newKeywords);
        return r;
    };
    progress();
    for (size_t i = 0; i < count; ++i) {
        if (!found[i]) {
            ++r.missing;
            continue;
        }
        const TRecordLines rec = records[i];
        const uint32_t name = nameOf[i];
        if (name == kNone) {
            ++r.missing;
            continue;
        }
        if (present[name]) {
            ++r.duplicates;
            if (yesToAll) continue;
            // Everything before the duplicate is stored before the question.
            if (!flush()) return finish();
            const QString dup = fromStore(std::string(TTBase::FieldLines(rec, "NAME")[0]));
            TDuplicateAnswer a = daNo;
            if (hooks.askDuplicateForAll) a = hooks.askDuplicateForAll(dup);
            else if (hooks.askDuplicate) a = hooks.askDuplicate(dup) ? daYes : daNo;
            if (a == daYesAll) yesToAll = true;
            if (a == daNo || a == daNoAll) {
                r.stoppedByUser = true;
                return finish();
            }
            continue;
        }
        present[name] = 1;
        batch.push_back(rec);
        if (batch.size() >= limit) {
            if (!flush()) return finish();
        }
    }
    flush();
    return finish();
}

bool HiveTransfer::updateKeyFile(TTBase& target, const std::vector<std::string_view>& keywords) {
    KeywordFile keys;
    keys.setFileName(KeywordFile::keyFileOf(HiveFiles::fromStoreName(target.DataName())));
    if (!QFileInfo::exists(keys.fileName())) {
        // A hive without a key file gets one of all its keywords, as opening
        // it would harvest them.
        return keys.harvest(target) && keys.save();
    }
    if (!keys.load()) return false;
    return keys.addManyBytes(keywords) == 0 || keys.save();
}
