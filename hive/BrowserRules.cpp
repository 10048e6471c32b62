/*
 * Turns a snapshot of the main window's state into enabling flags, and plain arguments into list
 * texts, a sort order and editor rectangles. The functions keep nothing between calls and touch no
 * widget, so a caller fills a new TBrowserState after a change and applies the result itself.
 * Localized words come in through the lookup or the AppContext passed.
 */
#include "BrowserRules.h"

#include "AnsiCodec.h"
#include "AppContext.h"
#include "Collation.h"
#include "HiveFiles.h"

TBrowserEnabling browserEnabling(const TBrowserState& s) {
    TBrowserEnabling e;
    const bool writable = !s.storeReadOnly;
    const bool working = s.hiveOpen && !s.busy;
    e.search = working;
    e.newCard = working && s.modifyRight && writable;
    e.saveCard = e.newCard && s.modified;
    e.deleteCard = e.newCard && s.selected > 0 && s.cardLoaded;
    e.cardMenu = e.newCard || e.saveCard || e.deleteCard;
    e.cardList = working;
    e.editFields = working && writable && s.modifyRight && !s.idEmpty && s.cardLoaded;
    e.showModified = s.modified;
    // For a loaded card with an identifier, in a hive that is open and not busy, exactly one of
    // editFields and showReadOnly is true; a condition added to one needs its opposite in the
    // other.
    e.showReadOnly = working && !s.idEmpty && s.cardLoaded && (s.storeReadOnly || !s.modifyRight);

    // W = a hive open and not busy; M = W and the store writable.
    const bool W = working;
    const bool M = W && writable;
    // Stays on with no hive open, and busy plays no part.
    e.newHive = !(s.hiveOpen && s.storeReadOnly);
    e.listSave = M && s.entries > 0;
    e.maintenance = M;
    // A list of one entry counts as chosen even when nothing is selected.
    e.useItem = W && (s.selected == 1 || s.entries == 1);
    e.projector = s.hiveOpen && s.entries > 0 && !s.busy;
    e.protection = M;
    return e;
}

QString cardListText(int entries, int selected, int loadedIndex, const TTextLookup& text) {
    if (entries <= 0) return QString();
    if (selected <= 0) return text(QStringLiteral("4036"), QStringLiteral("%d elem"), entries).replace(QLatin1String("%d"), QString::number(entries));
    QString f;
    int second = 0;
    if (selected == 1) {
        f = text(QStringLiteral("4035"), QStringLiteral("%d elemből a(z) %d. kijelölve"), entries);
        second = loadedIndex + 1;
    } else {
        f = text(QStringLiteral("4034"), QStringLiteral("%d elemből %d kijelölve"), entries);
        second = selected;
    }
    // The format's two numbers, in order.
    const qsizetype first = f.indexOf(QLatin1String("%d"));
    // Replaced one at a time, since QString::replace on the text "%d" would put the total in both
    // places. With 12 entries, one selected and loadedIndex 4, the numbers become 12 and 5, so a
    // translation must name the total first.
    if (first >= 0) f.replace(first, 2, QString::number(entries));
    const qsizetype next = f.indexOf(QLatin1String("%d"), first < 0 ? 0 : first + QString::number(entries).size());
    if (next >= 0) f.replace(next, 2, QString::number(second));
    return f;
}

int compareEntries(const QString& a, const QString& b) {
    std::string x, y;
    // Entries come from the hive, so they have a Windows-1250 form.
    AnsiCodec::toAnsi(a, x);
    AnsiCodec::toAnsi(b, y);
    return kalvor::collation::compare(cmAnsiCompareText, x, y);
}

TEditorLayout cardEditorLayout(int W, int H, int L, int h, bool viewerOpen, QSize picture, int idWidth,
                               int modifWidth) {
    TEditorLayout r;
    const int F = W - L - 10;
    // Taken as unsigned: a negative height becomes huge and is cut to 104.
    unsigned K = unsigned(H - 4 * h - 60) / 2u;
    if (K > 104u || !viewerOpen) K = 104u;
    const int keys = int(K);
    // The description gets what is left. With the viewer open, H 300 and h 24, K is (300 - 96 -
    // 60) / 2 = 72 and D is 300 - 96 - 72 - 70 = 62: the memo runs from 228 to 290, 10 above the
    // panel's end.
    const int D = H - 4 * h - keys - 70;

    r.editID = QRect(L, 10, idWidth, h);
    r.editModif = QRect(L + idWidth + 7, 10, modifWidth, h);
    const int buttons = r.editModif.right() + 1 + 10;  // L + 180 at the design widths
    r.btnNewCard = QRect(buttons, 6, 28, 28);
    r.btnSaveCard = QRect(buttons + 28, 6, 28, 28);
    r.btnDeleteCard = QRect(buttons + 56, 6, 28, 28);
    r.editName = QRect(L, 20 + h, F, h);
    // QRect::bottom() is top + height - 1, hence the + 1 before each gap of 10.
    const int keysTop = r.editName.bottom() + 1 + 10;
    if (viewerOpen) {
        r.panelDiaVisible = false;
        r.lbKeys = QRect(L, keysTop, F, keys);
    } else {
        r.panelDiaVisible = true;
        // Gives up 104 for the thumbnail panel and 10 for the gap; the closed viewer forced keys
        // to 104, so both end level.
        r.lbKeys = QRect(L, keysTop, F - 114, keys);
        r.panelDia = QRect(L + F - 104, keysTop, 104, 104);
        // Counted from the panel's own corner, so without L: an 80 x 60 picture lands at 12, 22.
        r.imgDia = QRect((100 - picture.width()) / 2 + 2, (100 - picture.height()) / 2 + 2, picture.width(),
                         picture.height());
    }
    r.coLabel = QRect(L, r.lbKeys.bottom() + 1 + 10, F, h);
    r.editFile = QRect(L, r.coLabel.bottom() + 1 + 10, F - h - 7, h);
    r.btnBrowseFile = QRect(L + F - h, r.editFile.top(), h, h);
    r.memoDesc = QRect(L, r.editFile.bottom() + 1 + 10, F, D);
    return r;
}

QString writeRefusalText(const AppContext& c, const TBrowserState& s) {
    if (!s.hiveOpen) return {};
    // Tested before the plain read-only case, which is also true then and would hide the more
    // exact reason. Busy gives no text, though hiveWritable() is false meanwhile.
    if (s.storeReadOnly && s.shareUnsafe) return HiveFiles::unsafeShareText(c);
    if (s.storeReadOnly) return c.LocalText("6020", "A kaptár fájljai írásvédettek, ezért a kaptár nem módosítható.");
    if (!s.modifyRight)
        return c.LocalText("6021", "A kaptárt csak megtekintésre nyitotta meg: a módosításhoz a módosítási jelszó kell.");
    return {};
}

bool hiveWritable(const TBrowserState& s) { return s.hiveOpen && !s.busy && !s.storeReadOnly && s.modifyRight; }

bool groupAllowed(const TBrowserState& s) { return hiveWritable(s) && s.selected > 1; }
