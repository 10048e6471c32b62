// The main window's rules without widgets: enabling, list text, editor layout.
#include "AppContext.h"
#include "BrowserRules.h"
#include "HiveFiles.h"
#include "LanguageTable.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The common starting point for the state tests: a writable hive with a loaded card and one of
// three entries selected. Rows state only how they differ from it, so a changed value here shifts
// the meaning of the rows in several tests. Fields not set here keep the defaults of
// TBrowserState.
TBrowserState openHive() {
    TBrowserState s;
    s.hiveOpen = true;
    s.modifyRight = true;
    s.cardLoaded = true;
    s.idEmpty = false;
    s.entries = 3;
    s.selected = 1;
    return s;
}

}  // namespace

TEST(BrowserRules, EnablingTable) {
    struct Row {
        const char* what;
        TBrowserState state;
        TBrowserEnabling expect;
    };
    // The change must take its argument by reference, as the rows do; it edits a fresh copy, so no
    // row affects another.
    auto st = [](auto change) {
        TBrowserState s = openHive();
        change(s);
        return s;
    };
    // The counterpart of st for expectations: it starts from what openHive() should give, and a
    // row then names only the flags that differ.
    auto en = [](auto change) {
        TBrowserEnabling e;
        // An open hive, a loaded card, one of three entries selected, unmodified.
        e.search = e.newCard = e.deleteCard = e.cardMenu = e.cardList = e.editFields = true;
        e.newHive = e.listSave = e.maintenance = e.useItem = e.projector = e.protection = true;
        change(e);
        return e;
    };
    // With nothing selected, useItem depends on the number of entries: off with three, still on
    // with one. deleteCard is off in both rows.
    const Row rows[] = {
        {"no hive", TBrowserState{}, [] {
             TBrowserEnabling e;
             e.newHive = true;
             return e;
         }()},
        {"open, one selected", openHive(), en([](TBrowserEnabling&) {})},
        {"modified", st([](TBrowserState& s) { s.modified = true; }),
         en([](TBrowserEnabling& e) { e.saveCard = e.showModified = true; })},
        {"busy", st([](TBrowserState& s) { s.busy = true; }), [] {
             // Built from an empty TBrowserEnabling instead of en, because newHive is the one flag
             // expected on while busy.
             TBrowserEnabling e;
             e.newHive = true;
             return e;
         }()},
        {"busy and modified", st([](TBrowserState& s) { s.busy = s.modified = true; }), [] {
             TBrowserEnabling e;
             // Being busy does not hide the modified mark, but saveCard stays off although there
             // is something to save.
             e.newHive = e.showModified = true;
             return e;
         }()},
        {"read-only store", st([](TBrowserState& s) { s.storeReadOnly = s.modified = true; }),
         en([](TBrowserEnabling& e) {
             // saveCard is not set here even though the card is modified: a read-only store shows
             // the change but does not offer to save it.
             e.newCard = e.deleteCard = e.cardMenu = e.editFields = false;
             e.newHive = e.listSave = e.maintenance = e.protection = false;
             e.showModified = e.showReadOnly = true;
         })},
        {"no modify right", st([](TBrowserState& s) { s.modifyRight = false; }),
         en([](TBrowserEnabling& e) {
             // A missing modify right blocks less than a read-only store: newHive, listSave,
             // maintenance and protection stay on.
             e.newCard = e.deleteCard = e.cardMenu = e.editFields = false;
             e.showReadOnly = true;
         })},
        {"nothing selected, three entries", st([](TBrowserState& s) { s.selected = 0; }),
         en([](TBrowserEnabling& e) { e.deleteCard = false; e.useItem = false; })},
        {"nothing selected, one entry", st([](TBrowserState& s) { s.selected = 0; s.entries = 1; }),
         en([](TBrowserEnabling& e) { e.deleteCard = false; })},
        {"two selected", st([](TBrowserState& s) { s.selected = 2; }),
         en([](TBrowserEnabling& e) { e.useItem = false; })},
        {"empty list", st([](TBrowserState& s) { s.selected = 0; s.entries = 0; s.cardLoaded = false; s.idEmpty = true; }),
         en([](TBrowserEnabling& e) {
             e.deleteCard = e.editFields = e.useItem = e.listSave = e.projector = false;
         })},
        {"no card loaded", st([](TBrowserState& s) { s.cardLoaded = false; s.modifyRight = false; }),
         en([](TBrowserEnabling& e) {
             // showReadOnly is left off although modifyRight is false, unlike in the row above
             // that has a card loaded.
             e.newCard = e.deleteCard = e.cardMenu = e.editFields = false;
         })},
    };
    for (const Row& r : rows) {
        const TBrowserEnabling got = browserEnabling(r.state);
        // The structs are compared as a whole, so the message spells out the flags to show which
        // one differs.
        EXPECT_EQ(got, r.expect) << r.what << ": search " << got.search << " new " << got.newCard << " save "
                                 << got.saveCard << " delete " << got.deleteCard << " card " << got.cardMenu
                                 << " list " << got.cardList << " fields " << got.editFields << " mod "
                                 << got.showModified << " ro " << got.showReadOnly << " newHive " << got.newHive
                                 << " listSave " << got.listSave << " maint " << got.maintenance << " use "
                                 << got.useItem << " proj " << got.projector << " prot " << got.protection;
    }
}

TEST(BrowserRules, ListTextInEachSelectionState) {
    // Hands back the built-in text whatever the id and count, so the expected strings below are
    // the program's own Hungarian defaults.
    const TTextLookup defaults = [](const QString&, const QString& d, int) { return d; };
    EXPECT_EQ(cardListText(0, 0, -1, defaults), QString());
    EXPECT_EQ(cardListText(5, 0, 2, defaults), QStringLiteral("5 elem"));
    // The third argument is a zero-based index and the text counts from one: 2 is shown as 3.
    EXPECT_EQ(cardListText(5, 1, 2, defaults), QStringLiteral("5 elemből a(z) 3. kijelölve"));
    // With several selected, the second number is how many are selected, and the index 0 does not
    // appear.
    EXPECT_EQ(cardListText(2, 2, 0, defaults), QStringLiteral("2 elemből 2 kijelölve"));
    // A localized format whose first number has as many digits as the second.
    const TTextLookup english = [](const QString& id, const QString& d, int) {
        return id == "4034" ? QStringLiteral("%d of %d selected") : d;
    };
    EXPECT_EQ(cardListText(12, 12, 0, english), QStringLiteral("12 of 12 selected"));
}

TEST(BrowserRules, ListTextTakesTheFormForTheNumberOfEntries) {
    // A language file with a form for one entry and one without.
    LanguageTable table;
    // 4036 serves no selection, 4035 one and 4034 several. The suffix ":1" marks the form for a
    // count of one; other counts take the plain id, as does 4034, which has no such form.
    table.loadBytes("CharSet=0\r\n4036=%d items\r\n4036:1=%d item\r\n"
                    "4035=%d items, item %d selected\r\n4035:1=%d item, item %d selected\r\n"
                    "4034=%d items, %d selected\r\n");
    // The table is captured by reference because it records the ids asked of it, and the checks
    // after the loop read that record.
    const TTextLookup lookup = [&](const QString& id, const QString& d, int n) { return table.text(id, d, n); };
    struct Case { int entries, selected, loaded; const char* text; };
    // The number of entries picks the form, not the number selected: {3, 1, 1} has one selected
    // but takes the plain 4035 and gives "3 items, item 2 selected".
    const Case cases[] = {
        {1, 0, -1, "1 item"},
        {2, 0, -1, "2 items"},
        {0, 0, -1, ""},
        {1, 1, 0, "1 item, item 1 selected"},
        {3, 1, 1, "3 items, item 2 selected"},
        {3, 2, 1, "3 items, 2 selected"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cardListText(c.entries, c.selected, c.loaded, lookup), QString::fromUtf8(c.text)) << c.entries;
    // A count form is not asked for as an id of its own: only the base id counts.
    EXPECT_TRUE(table.requestedIds().contains("4036"));
    for (const QString& id : table.requestedIds()) EXPECT_FALSE(id.contains(':')) << id.toStdString();
}

TEST(BrowserRules, EntriesSortWithoutRegardToCase) {
    EXPECT_LT(compareEntries("alma\tP1", "Banán\tP2"), 0);
    // By code point "Á" comes after "B", so this order needs a comparison that knows accented
    // letters.
    EXPECT_LT(compareEntries("Ádám\tP1", "Béla\tP2"), 0);
    EXPECT_EQ(compareEntries("KÉP\tP1", "kép\tP1"), 0);
}

TEST(BrowserRules, EditorLayoutViewerClosedAndOpen) {
    const int L = 80, h = 21;
    // Viewer closed: keywords 104 high, thumbnail panel at their right.
    TEditorLayout c = cardEditorLayout(500, 400, L, h, false, QSize(60, 80));
    // The common field width: 500 less the left edge 80 and a right margin of 10 gives 410.
    const int F = 500 - L - 10;
    EXPECT_EQ(c.editID, QRect(L, 10, 65, h));
    EXPECT_EQ(c.editModif, QRect(L + 72, 10, 98, h));
    EXPECT_EQ(c.btnNewCard.topLeft(), QPoint(L + 180, 6));
    EXPECT_EQ(c.btnSaveCard.topLeft(), QPoint(L + 208, 6));
    EXPECT_EQ(c.btnDeleteCard.topLeft(), QPoint(L + 236, 6));
    EXPECT_EQ(c.editName, QRect(L, 20 + h, F, h));
    // The 114 taken off is the 104 wide thumbnail panel plus a gap of 10: keywords end at x 376
    // and the panel starts at 386.
    EXPECT_EQ(c.lbKeys, QRect(L, 20 + 2 * h + 10, F - 114, 104));
    EXPECT_TRUE(c.panelDiaVisible);
    EXPECT_EQ(c.panelDia, QRect(L + F - 104, c.lbKeys.top(), 104, 104));
    // Half the panel less half the picture: 52 - 30 = 22 and 52 - 40 = 12. The halves are
    // truncated before subtracting, so the 101 by 103 picture at the end gives 52 - 50 = 2 and 52
    // - 51 = 1, where (104 - 101) / 2 would give 1.
    EXPECT_EQ(c.imgDia, QRect(22, 12, 60, 80));
    // QRect::bottom() is top + height - 1, so adding 11 leaves a gap of 10 pixels.
    EXPECT_EQ(c.coLabel, QRect(L, c.lbKeys.bottom() + 11, F, h));
    EXPECT_EQ(c.editFile, QRect(L, c.coLabel.bottom() + 11, F - h - 7, h));
    EXPECT_EQ(c.btnBrowseFile, QRect(L + F - h, c.editFile.top(), h, h));
    // The description takes what is left: 400 - 84 - 104 - 70 = 142. From its top at 248 it ends
    // at 390, 10 above the panel's edge.
    EXPECT_EQ(c.memoDesc, QRect(L, c.editFile.bottom() + 11, F, 400 - 4 * h - 104 - 70));
    EXPECT_EQ(TEditorLayout::shadow(c.editName), c.editName.translated(4, 4));
    EXPECT_EQ(c.labelTop(c.coLabel), c.coLabel.top() + 4);

    // Viewer open on a short panel: keywords take half the spare height.
    TEditorLayout o = cardEditorLayout(500, 300, L, h, true, QSize(60, 80));
    // (300 - 84 - 60) / 2 = 78, leaving 300 - 84 - 78 - 70 = 68 for the description. The assertion
    // below ensures that this case stays under the limit of 104.
    const int K = (300 - 4 * h - 60) / 2;
    ASSERT_LT(K, 104);
    EXPECT_FALSE(o.panelDiaVisible);
    EXPECT_EQ(o.lbKeys, QRect(L, 20 + 2 * h + 10, F, K));
    EXPECT_EQ(o.memoDesc.height(), 300 - 4 * h - K - 70);
    // Viewer open on a tall panel: at most 104.
    EXPECT_EQ(cardEditorLayout(500, 900, L, h, true, {}).lbKeys.height(), 104);
    // A panel too small for the formula: the unsigned height is cut to 104.
    EXPECT_EQ(cardEditorLayout(500, 40, L, h, true, {}).lbKeys.height(), 104);
    // An odd picture: the centring truncates toward zero.
    EXPECT_EQ(cardEditorLayout(500, 400, L, h, false, QSize(101, 103)).imgDia.topLeft(), QPoint(2, 1));
}

TEST(BrowserRules, TheHiveMayBeChangedAndGroupedOnlyWhenNothingStandsInTheWay) {
    // Grouping needs a writable hive and more than one selected card. The refusing rows select two
    // cards, so that only the obstacle can be what turns grouping off.
    const struct Case {
        const char* what;
        std::function<void(TBrowserState&)> change;
        bool writable, group;
    } cases[] = {
        {"one card selected", [](TBrowserState&) {}, true, false},
        {"two cards selected", [](TBrowserState& s) { s.selected = 2; }, true, true},
        {"no hive", [](TBrowserState& s) { s.hiveOpen = false, s.selected = 2; }, false, false},
        {"busy", [](TBrowserState& s) { s.busy = true, s.selected = 2; }, false, false},
        {"read-only files", [](TBrowserState& s) { s.storeReadOnly = true, s.selected = 2; }, false, false},
        {"no modify right", [](TBrowserState& s) { s.modifyRight = false, s.selected = 2; }, false, false},
    };
    for (const Case& c : cases) {
        TBrowserState s = openHive();
        c.change(s);
        EXPECT_EQ(hiveWritable(s), c.writable) << c.what;
        EXPECT_EQ(groupAllowed(s), c.group) << c.what;
    }
}

TEST(BrowserRules, WriteRefusalSaysWhyTheHiveCannotBeChanged) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Settings paths inside the temporary folder, with the environment ignored, keep the user's
    // own configuration from changing the texts compared below.
    AppContext::Origin origin;
    origin.programDir = dir.filePath("prog");
    origin.systemConfigFile = dir.filePath("none.ini");
    origin.userSettingsFile = dir.filePath("user.ini");
    origin.useEnvironment = false;
    const AppContext c(origin);
    const QString readOnly = "A kaptár fájljai írásvédettek, ezért a kaptár nem módosítható.";
    const QString viewOnly = "A kaptárt csak megtekintésre nyitotta meg: a módosításhoz a módosítási jelszó kell.";
    const struct Case {
        bool hiveOpen, storeReadOnly, modifyRight;
        QString why;
        // The default lets the other rows omit this field. The last row sets it along with
        // storeReadOnly, and the share text is expected to win over the read-only one.
        bool shareUnsafe = false;
    } cases[] = {
        {false, false, false, {}},  // no hive: nothing to refuse
        {true, false, true, {}},
        {true, true, true, readOnly},
        {true, false, false, viewOnly},
        {true, true, false, readOnly},  // the files come first: no password would help
        {true, true, true, HiveFiles::unsafeShareText(c), true},  // the mount, not the files
    };
    for (const Case& k : cases) {
        TBrowserState s = openHive();
        s.hiveOpen = k.hiveOpen;
        s.storeReadOnly = k.storeReadOnly;
        s.modifyRight = k.modifyRight;
        s.shareUnsafe = k.shareUnsafe;
        EXPECT_EQ(writeRefusalText(c, s), k.why) << k.hiveOpen << k.storeReadOnly << k.modifyRight;
    }
}
