// The card list's entries without a window: order, selection, removal, the
// shown and current entries and the collected identifiers, as a table of
// steps on one small list.
#include "CardEntries.h"
#include "CardEntryTexts.h"
#include "CardListDeletion.h"
#include "HiveFiles.h"
#include "StartupItem.h"
#include "HiveSession.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// "Name\tID" lines; a leading '*' in the fixture marks a selected entry.
std::vector<std::string> linesOf(const TCardEntries& c) {
    // Rows are read through count(), isSelected() and line(), so one comparison of the result
    // checks order, text and selection together. An empty list gives an empty vector.
    std::vector<std::string> out;
    for (int i = 0; i < c.count(); ++i) out.push_back((c.isSelected(i) ? "*" : "") + c.line(i));
    return out;
}

// Merges into whatever the list already holds; nothing is cleared first, and later steps rely on
// that. The '*' is cut off before the line is added, so a fixture line cannot begin with a literal
// '*'. Rows may be addressed by their sorted position only after this returns, since the lines are
// put in order as one update.
void fill(TCardEntries& c, const std::vector<std::string>& lines) {
    c.beginUpdate();
    for (const std::string& l : lines) {
        const bool sel = !l.empty() && l[0] == '*';
        c.addLine(sel ? l.substr(1) : l, sel);
    }
    c.endUpdate();
}

// One row of the table. A step starts from the list the step before it left behind, so `lines`,
// `collected` and `loaded` describe the whole state after `act`, not just what `act` changed.
// `loaded` is -1 when no entry is shown.
struct Step {
    const char* what;
    std::function<void(TCardEntries&)> act;
    std::vector<std::string> lines;     // expected, '*' selected
    std::vector<std::string> collected; // expected identifiers, sorted
    int loaded;                         // expected shown row
};

}  // namespace

// The steps run on a single list and cannot be reordered or taken out alone. `collected` is a set
// of identifiers rather than a copy of the rows: with "Barack" and "barack" both under PA06 it
// holds PA06 once, and it keeps it when row 2 goes, because the other entry still carries it.
TEST(CardEntries, StepsKeepOrderSelectionMarksAndIdentifiersInStep) {
    // Körte is shown (row 2 after sorting); "\xE1" is á in Windows-1250: "árpa"
    // sorts after "Alma" and before "Barack".
    const std::vector<Step> steps = {
        {"lines added in one update are sorted, case ignored",
         [](TCardEntries& c) {
             // Given out of order on purpose of the check: after sorting, Alma is row 0, "\xE1rpa"
             // row 1, "k\xF6rte" row 2 and szilva row 3, and the mark on Alma travels with it.
             fill(c, {"k\xF6rte\tPA02", "*Alma\tPA01", "szilva\tTA04", "\xE1" "rpa\tPA05"});
             c.setLoadedRow(2);
         },
         {"*Alma\tPA01", "\xE1" "rpa\tPA05", "k\xF6rte\tPA02", "szilva\tTA04"},
         {"PA01", "PA02", "PA05", "TA04"}, 2},
        {"an insertion lands at its place and the shown entry moves with it",
         [](TCardEntries& c) { EXPECT_EQ(c.insert("Barack\tPA06"), 2); },
         {"*Alma\tPA01", "\xE1" "rpa\tPA05", "Barack\tPA06", "k\xF6rte\tPA02", "szilva\tTA04"},
         {"PA01", "PA02", "PA05", "PA06", "TA04"}, 3},
        {"an equal line goes after the one present",
         [](TCardEntries& c) { EXPECT_EQ(c.insert("barack\tPA06"), 3); },
         {"*Alma\tPA01", "\xE1" "rpa\tPA05", "Barack\tPA06", "barack\tPA06", "k\xF6rte\tPA02", "szilva\tTA04"},
         {"PA01", "PA02", "PA05", "PA06", "TA04"}, 4},
        {"removing one of two entries of an identifier keeps it collected",
         [](TCardEntries& c) { c.removeRows({2}); },
         {"*Alma\tPA01", "\xE1" "rpa\tPA05", "barack\tPA06", "k\xF6rte\tPA02", "szilva\tTA04"},
         {"PA01", "PA02", "PA05", "PA06", "TA04"}, 3},
        {"invert", [](TCardEntries& c) { c.invertSelection(); },
         {"Alma\tPA01", "*\xE1" "rpa\tPA05", "*barack\tPA06", "*k\xF6rte\tPA02", "*szilva\tTA04"},
         {"PA01", "PA02", "PA05", "PA06", "TA04"}, 3},
        {"a toggled range", [](TCardEntries& c) { c.selectRange(0, 1, TCardEntries::rangeToggle); },
         {"*Alma\tPA01", "\xE1" "rpa\tPA05", "*barack\tPA06", "*k\xF6rte\tPA02", "*szilva\tTA04"},
         {"PA01", "PA02", "PA05", "PA06", "TA04"}, 3},
        {"removing the selected takes the shown entry and their identifiers",
         [](TCardEntries& c) { EXPECT_EQ(c.removeSelected(), 4); },
         {"\xE1" "rpa\tPA05"}, {"PA05"}, -1},
        {"select all, then lines merged unselected keep the selection of the rest",
         [](TCardEntries& c) {
             // One entry is left here, with no shown row. It is selected and shown as row 0; the
             // merge then puts Alma before it, so both its mark and the shown row move to 1, while
             // the two merged lines arrive unselected.
             c.selectAll();
             c.setLoadedRow(0);
             fill(c, {"Zab\tPA07", "Alma\tPA01"});
         },
         {"Alma\tPA01", "*\xE1" "rpa\tPA05", "Zab\tPA07"}, {"PA01", "PA05", "PA07"}, 1},
        {"a new name keeps the row; a new identifier replaces the collected one",
         [](TCardEntries& c) { c.replace(2, "Zab2\tPA08"); },
         {"Alma\tPA01", "*\xE1" "rpa\tPA05", "Zab2\tPA08"}, {"PA01", "PA05", "PA08"}, 1},
        {"a line without a separator collects nothing",
         [](TCardEntries& c) { c.insert("Zzz"); },
         {"Alma\tPA01", "*\xE1" "rpa\tPA05", "Zab2\tPA08", "Zzz"}, {"PA01", "PA05", "PA08"}, 1},
        {"clear", [](TCardEntries& c) { c.clear(); }, {}, {}, -1},
    };
    // Declared outside the loop so that its state carries over from step to step.
    TCardEntries c;
    for (const Step& s : steps) {
        // Failures below name the step. As the checks do not stop the test, one broken step can
        // make the following ones fail too; the first reported is the one to look at.
        SCOPED_TRACE(s.what);
        s.act(c);
        EXPECT_EQ(linesOf(c), s.lines);
        EXPECT_EQ(c.collected().items(), s.collected);
        EXPECT_EQ(c.loadedRow(), s.loaded);
        // The expected count and rows are derived from the '*' marks, so the table needs no
        // columns for them. This holds selectedCount() and selectedRows() to the same selection
        // that isSelected() reports.
        int selected = 0;
        for (const std::string& l : s.lines) selected += !l.empty() && l[0] == '*';
        EXPECT_EQ(c.selectedCount(), selected);
        std::vector<int> rows;
        for (size_t i = 0; i < s.lines.size(); ++i)
            if (s.lines[i][0] == '*') rows.push_back(int(i));
        // The rows must come in ascending order, as `rows` is built from the top down.
        EXPECT_EQ(c.selectedRows(), rows);
    }
}

// removeLines() differs from removeRows() and removeSelected() in that it leaves the collected
// identifiers untouched. Whoever calls it has to bring them into step, or they go on naming
// entries that are no longer listed.
TEST(CardEntries, TheSearchsRemovalsLeaveTheIdentifiersToIt) {
    TCardEntries c;
    fill(c, {"a\tA1", "b\tA2", "c\tA3"});
    c.removeLines({0, 2});
    EXPECT_EQ(linesOf(c), std::vector<std::string>({"b\tA2"}));
    EXPECT_EQ(c.collected().count(), 3);  // the search takes them out itself
    // The lookup ignores case and searches the rows, not the collected identifiers: A1 is still
    // collected at this point, yet gives -1 because its row has gone.
    EXPECT_EQ(c.indexOfIdentifier("a2"), 0);
    EXPECT_EQ(c.indexOfIdentifier("A1"), -1);
    // Identifiers beyond ASCII compare by the Windows-1250 upper case ("\xE1" á, "\xC1" Á).
    c.insert("d\tX\xE1");
    EXPECT_EQ(c.indexOfIdentifier("x\xC1"), 1);
    // Only case is folded, not accents: "x\xC1" finds "X\xE1", but a plain "a" does not match it.
    EXPECT_EQ(c.indexOfIdentifier("xa"), -1);
}

TEST(CardEntries, ListenersHearOneChangeAnUpdateAndNothingWhileItRuns) {
    TCardEntries c;
    int about = 0, changed = 0, selection = 0, countSeen = -1;
    // The first callback and the second are counted apart, and the second also reads the list,
    // which shows that all 100 lines are in place by the time it is called. The third is for
    // changes of the selection alone.
    c.setListener({[&] { ++about; }, [&] {
                       ++changed;
                       countSeen = c.count();
                   },
                   [&] { ++selection; }});
    c.beginUpdate();
    // Every even number is selected, 50 of the 100. Row 1 is "n1", an unselected one, so the next
    // statement makes it 51, and the inversion further down leaves 100 - 51 = 49.
    for (int i = 0; i < 100; ++i) c.addLine("n" + std::to_string(i) + "\tP" + std::to_string(i), i % 2 == 0);
    c.setSelected(1, true);
    EXPECT_EQ(changed, 0);
    // Ending the update is what lets the listener hear of it: one call before and one after,
    // however many lines were added. The selection set meanwhile is covered by that change and
    // gives no call of its own.
    c.endUpdate();
    EXPECT_EQ(about, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(countSeen, 100);
    EXPECT_EQ(selection, 0);
    c.invertSelection();
    EXPECT_EQ(selection, 1);
    EXPECT_EQ(c.selectedCount(), 49);
    // A snapshot of the selection puts it back.
    const std::vector<uint8_t> snap = c.selection();
    // `snap` is a vector of its own, so clearing the list's selection does not empty it. It is put
    // back before any row is added or removed, so its positions still fit.
    c.clearSelection();
    c.setSelection(snap);
    EXPECT_EQ(c.selectedCount(), 49);
    EXPECT_FALSE(c.isSelected(1));
}

// The shown and the current entry are tracked separately, and both are held as row numbers that
// must be adjusted with each insertion and removal.
TEST(CardEntries, ShownAndCurrentEntriesFollowTheirEntriesThroughAMerge) {
    TCardEntries c;
    fill(c, {"m\tP1", "n\tP2"});
    c.setLoadedRow(1);
    c.setCurrentRow(0);
    // "a" and "b" go in front, so "m" moves from row 0 to 2 and "n" from 1 to 3; "z" lands behind
    // and shifts neither.
    fill(c, {"a\tP3", "b\tP4", "z\tP5"});
    EXPECT_EQ(c.line(c.loadedRow()), "n\tP2");
    EXPECT_EQ(c.line(c.currentRow()), "m\tP1");
    // Losing the current entry resets only the current row. The shown one moves up from 3 to 2 and
    // still names "n".
    c.removeRows({2});  // "m" goes
    EXPECT_EQ(c.currentRow(), -1);
    EXPECT_EQ(c.line(c.loadedRow()), "n\tP2");
}

TEST(CardEntries, TextOfRemovedEntriesIsGivenBackWithoutLosingTheRest) {
    // Enough text for several blocks, copied anew once most of it was
    // removed; one line longer than a block sits among the others.
    TCardEntries c;
    // 3 << 19 is 1,572,864 characters.
    const std::string huge(3 << 19, 'x');
    c.beginUpdate();
    // Numbers from 1000 up are selected, so 199,000 entries go and the first 1,000 stay, together
    // with the long line.
    for (int i = 0; i < 200000; ++i) c.addLine("entry " + std::to_string(100000 + i) + "\tP" + std::to_string(i), i >= 1000);
    c.addLine("entry 1000500 " + huge + "\tBIG", false);
    c.endUpdate();
    // Taken after the update has ended, so that the comparison is between two finished states of
    // the list.
    const size_t before = c.memoryUse();
    EXPECT_EQ(c.removeSelected(), 199000);
    EXPECT_LT(c.memoryUse(), before / 2);
    // The rows read below exist only if the count is right, so a wrong one ends the test here.
    ASSERT_EQ(c.count(), 1001);
    EXPECT_EQ(c.line(0), "entry 100000\tP0");
    // The long line sorts after "entry 100050", of which it is a longer form, and before "entry
    // 100051", hence row 51. Comparing inside EXPECT_TRUE keeps a failure from printing both huge
    // strings.
    EXPECT_TRUE(c.line(51) == "entry 1000500 " + huge + "\tBIG");
    EXPECT_EQ(c.line(1000), "entry 100999\tP999");
    EXPECT_EQ(c.collected().count(), 1001);
    EXPECT_EQ(c.indexOfIdentifier("p998"), 999);
    // P5 is already in use by another entry; insertion goes by the line's text and does not reject
    // a repeated identifier.
    EXPECT_EQ(c.insert("entry 1000501\tP5"), 52);  // after "entry 1000500 x..."
}

TEST(CardEntries, ADeletionTakesTheEntriesThatWentAndAnUndoBringsThemBackSelected) {
    TCardEntries c;
    fill(c, {"a\tP1", "b\tP2", "c\tP3", "d\tP4", "e\tP5"});
    c.setLoadedRow(1);
    // Rows 1, 2 and 4 were chosen; the record of row 2 was not there any more.
    CardListDeletion::applyToList(c, {1, 2, 4}, {true, false, true});
    EXPECT_EQ(linesOf(c), std::vector<std::string>({"a\tP1", "*c\tP3", "d\tP4"}));
    EXPECT_EQ(c.collected().items(), std::vector<std::string>({"P1", "P3", "P4"}));
    EXPECT_EQ(c.loadedRow(), -1);
    // The lines come back in any order and are sorted in. The result, 1, is the row of "b", the
    // first of them in the list. Only the restored entries are selected, so "c" loses its mark.
    EXPECT_EQ(CardListDeletion::restoreToList(c, {"e\tP5", "b\tP2"}, true), 1);
    EXPECT_EQ(linesOf(c), std::vector<std::string>({"a\tP1", "*b\tP2", "c\tP3", "d\tP4", "*e\tP5"}));
    EXPECT_EQ(c.collected().count(), 5);
    EXPECT_EQ(CardListDeletion::restoreToList(c, {}, false), 1);  // nothing back: the selection stays
}

// The hive, the list and the undo record have to agree after each call: records leave the store,
// their entries leave the list, and the undo holds the removed cards under the path of the hive.
TEST(CardEntries, DeletingTheSelectedCardsFromTheHiveRemembersThemAndAnUndoBringsThemBack) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString kap = dir.path() + "/h.kap";
    THiveSession hive;
    ASSERT_TRUE(HiveFiles::createHive(hive.store, kap));
    for (const char* id : {"PA0010001", "PA0010002", "PA0010003"}) {
        // Each marker is followed by its text: the identifier after #NAME, the name after $DENOM.
        TStringList rec{"#NAME", id, "$DENOM", "Elem"};
        ASSERT_TRUE(hive.store.AppendRecord(&rec));
    }
    // The store was created directly, so the session's flag is set by hand.
    hive.open = true;
    TCardEntries c;
    // PA0010009 stands in the list but not in the hive.
    fill(c, {"*a\tPA0010001", "b\tPA0010002", "*c\tPA0010003", "*d\tPA0010009"});
    c.setLoadedRow(1);
    // Called anew each time, because the selection changes with every deletion.
    const auto chosen = [&c] { return cardEntryTexts::selectedLines(c); };
    EXPECT_TRUE(CardListDeletion::includesCard(chosen(), "pa0010003"));
    EXPECT_FALSE(CardListDeletion::includesCard(chosen(), "PA0010002"));

    EXPECT_EQ(CardListDeletion::deleteSelected(hive, c, c.selectedRows(), chosen()), 2);
    EXPECT_EQ(linesOf(c), std::vector<std::string>({"b\tPA0010002", "*d\tPA0010009"}));
    // The shown entry was "b", which was not deleted, and still no row is shown: a deletion that
    // removed something drops it.
    EXPECT_EQ(c.loadedRow(), -1);
    EXPECT_EQ(HiveFiles::itemCount(hive.store), 1);
    ASSERT_TRUE(hive.undo.canUndo(kap));
    EXPECT_EQ(hive.undo.count(), 2);

    // Nothing of a second choice is in the hive: the list, its shown entry
    // and the first deletion's undo stay.
    c.setLoadedRow(0);
    // "d" is the one entry still selected. With 0 deleted, the shown row stays at 0, unlike after
    // the first deletion.
    EXPECT_EQ(CardListDeletion::deleteSelected(hive, c, c.selectedRows(), chosen()), 0);
    EXPECT_EQ(linesOf(c), std::vector<std::string>({"b\tPA0010002", "*d\tPA0010009"}));
    EXPECT_EQ(c.loadedRow(), 0);
    EXPECT_EQ(hive.undo.count(), 2);

    // Undoing brings both cards back in one go and uses up the record. `first` is the row of "a";
    // the restored entries become the selection in place of "d".
    const CardListDeletion::TListUndo u = CardListDeletion::undoDeletion(hive, c, true);
    EXPECT_FALSE(u.result.failed);
    EXPECT_EQ(u.first, 0);
    EXPECT_EQ(linesOf(c), std::vector<std::string>({"*a\tPA0010001", "b\tPA0010002", "*c\tPA0010003", "d\tPA0010009"}));
    EXPECT_EQ(HiveFiles::itemCount(hive.store), 3);
    EXPECT_FALSE(hive.undo.canUndo(kap));
}

TEST(StartupItem, TheCallersItemIsListedByItsNameWhenTheHiveHoldsIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TTBase db;
    ASSERT_TRUE(HiveFiles::createHive(db, dir.path() + "/h.kap"));
    // The store holds Windows-1250 bytes while the entry comes back as Unicode, so the name is
    // converted on the way. The $KEYS text has no part in the entry.
    TStringList rec{"#NAME", "PA0010001", "$DENOM", "K\xF6rte", "$KEYS", "gy\xFCm\xF6lcs"};
    ASSERT_TRUE(db.AppendRecord(&rec));
    EXPECT_EQ(startupEntry(db, true, "PA0010001"), QString::fromUtf8("Körte\tPA0010001"));
    // In Qt a null and an empty QString compare equal, so these checks ask only for an empty
    // result.
    EXPECT_EQ(startupEntry(db, false, "PA0010001"), QString());  // no hive open
    EXPECT_EQ(startupEntry(db, true, "PA0010009"), QString());   // not in the hive
    EXPECT_EQ(startupEntry(db, true, QString()), QString());     // nothing asked for
    EXPECT_EQ(startupEntry(db, true, QString::fromUtf8("P\u4e00")), QString());  // no Windows-1250 form
}

TEST(CardEntryTexts, LinesIdentifiersAndWhatASavedListHoldsFollowTheSelection) {
    // "\xD5" is Ő in Windows-1250; one entry has no identifier.
    const QStringList all = {"Alma\tPA01", QString::fromUtf8("Körte\tPA02"), "nincs azonosító",
                             QString::fromUtf8("Őszibarack\tPA03")};
    // `selected` holds rows in the sorted order of `all`. `ids` can be shorter than `lines`, since
    // an entry without an identifier is left out, so the two cannot be matched up by position.
    const struct Case {
        const char* what;
        std::vector<int> selected;
        QStringList lines, ids, saved;
    } cases[] = {
        {"nothing selected: a saved list takes every line", {}, {}, {}, all},
        {"one selected: still every line", {1}, {all[1]}, {"PA02"}, all},
        {"two selected: only they, the one without identifier among the lines", {1, 2}, {all[1], all[2]}, {"PA02"},
         {all[1], all[2]}},
        {"all selected", {0, 1, 2, 3}, all, {"PA01", "PA02", "PA03"}, all},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TCardEntries c;
        fill(c, {"K\xF6rte\tPA02", "\xD5szibarack\tPA03", "nincs azonos\xEDt\xF3", "Alma\tPA01"});
        for (int r : k.selected) c.setSelected(r, true);
        EXPECT_EQ(cardEntryTexts::lines(c), all);
        EXPECT_EQ(cardEntryTexts::selectedLines(c), k.lines);
        EXPECT_EQ(cardEntryTexts::selectedIdentifiers(c), k.ids);
        // A single selected line counts as no choice for saving: with none or one selected all
        // four lines are saved, with two only those two.
        EXPECT_EQ(cardEntryTexts::linesToSave(c), k.saved);
        // The collected identifiers do not depend on the selection.
        EXPECT_EQ(cardEntryTexts::collectedIdentifiers(c), QStringList({"PA01", "PA02", "PA03"}));
    }
}

TEST(CardEntryTexts, ManyLinesMergeInOnceAndLetTheirTextGo) {
    TCardEntries c;
    fill(c, {"*Barack\tPA02", "Dinnye\tPA04"});
    c.setLoadedRow(1);
    int changes = 0;
    // Set after the list was filled, so that `changes` counts only what addLines() causes.
    c.setListener({[] {}, [&changes] { ++changes; }, {}});
    // A named list is needed because addLines() changes the one it is given.
    QStringList none;
    cardEntryTexts::addLines(c, none);
    EXPECT_EQ(changes, 0);  // nothing to add: the view is not told
    QStringList lines = {QString::fromUtf8("Ćitrom\tPA03"), "alma\tPA01", "Eper\tPA05"};
    cardEntryTexts::addLines(c, lines);
    EXPECT_EQ(changes, 1);
    // Each string is emptied as it is taken over, but the list keeps its length. A caller that
    // needs the texts afterwards must keep a copy.
    EXPECT_EQ(lines, QStringList({QString(), QString(), QString()}));
    // "\xC6" is Ć in Windows-1250: it sorts after C, before D.
    EXPECT_EQ(linesOf(c), std::vector<std::string>({"alma\tPA01", "*Barack\tPA02", "\xC6itrom\tPA03", "Dinnye\tPA04",
                                                    "Eper\tPA05"}));
    EXPECT_EQ(c.loadedRow(), 3);  // the shown entry follows its line
    EXPECT_EQ(c.collected().count(), 5);
}

TEST(StartupItem, TheLastListOrHiveNamedOnTheCommandLineIsOpenedAtStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // "c.txt" exists but has no accepted extension; it is there to show that existence alone is
    // not enough.
    for (const char* name : {"a.klg", "B.KAP", "c.txt", "Lecke.zip"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A directory with a matching extension, which must not be taken for a list.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.klg")));
    const QString a = dir.filePath("a.klg"), b = dir.filePath("B.KAP");
    const QString cwd = QDir::currentPath();
    // The working directory belongs to the whole process. It is changed so that the bare "a.klg"
    // can be resolved, and put back at the end, before `dir` removes the folder.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const struct Case {
        QStringList arguments;
        QString file;
    } cases[] = {
        {{"kalvor"}, {}},
        {{"kalvor", a}, a},
        {{"kalvor", a, b}, b},  // the last wins, its extension in any case
        {{a}, {}},              // the program itself is not an argument
        {{"kalvor", b, dir.filePath("missing.klg"), dir.filePath("c.txt"), dir.filePath("folder.klg")}, b},
        {{"kalvor", "a.klg", "/P=12"}, a},  // made absolute
        {{"kalvor", "Lecke.zip"}, dir.filePath("Lecke.zip")},  // a package to unpack
    };
    // The checks do not stop the test, so the working directory is restored even when a case
    // fails.
    for (const Case& c : cases) EXPECT_EQ(startFileOf(c.arguments), c.file) << c.arguments.join(' ').toStdString();
    QDir::setCurrent(cwd);
}

// The result is the row of a newly placed line, or -1 when there is nothing to select. A new card
// is inserted by its name unless its identifier is listed already; for an older one, `name`
// against `nameAtLoad` decides whether the shown row gets new text.
TEST(CardEntryTexts, ASavedCardIsListedOnceAndARenamedOneKeepsItsRow) {
    const struct Case {
        const char* what;
        QString id, name, nameAtLoad;
        bool wasNew;
        int row;                         // to be selected
        std::vector<std::string> lines;  // '*' selected
    } cases[] = {
        {"a new card goes to its place", "PA04", QString::fromUtf8("Körte"), {}, true, 1,
         {"Alma\tPA01", "K\xF6rte\tPA04", "Szilva\tPA02"}},
        {"a new card listed already stays once", "PA02", "Szilva", {}, true, -1, {"Alma\tPA01", "Szilva\tPA02"}},
        {"a renamed card keeps the shown row", "PA02", "Barack", "Szilva", false, -1, {"Alma\tPA01", "Barack\tPA02"}},
        {"the same name: nothing changes", "PA02", "Szilva", "Szilva", false, -1, {"Alma\tPA01", "Szilva\tPA02"}},
    };
    for (const Case& c : cases) {
        TCardEntries list;
        fill(list, {"Alma\tPA01", "Szilva\tPA02"});
        // "Szilva" is shown, the row a rename writes to.
        list.setLoadedRow(1);
        EXPECT_EQ(cardEntryTexts::placeSavedCard(list, c.id, c.name, c.wasNew, c.nameAtLoad), c.row) << c.what;
        EXPECT_EQ(linesOf(list), c.lines) << c.what;
    }
    // No shown entry: a renamed card's line is not put anywhere.
    TCardEntries list;
    fill(list, {"Alma\tPA01"});
    // PA01 is listed, but with no row shown its line keeps the old name: the row is not searched
    // for by identifier.
    EXPECT_EQ(cardEntryTexts::placeSavedCard(list, "PA01", "Barack", false, "Alma"), -1);
    EXPECT_EQ(linesOf(list), std::vector<std::string>({"Alma\tPA01"}));
}
