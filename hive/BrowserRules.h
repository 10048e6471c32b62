// The main window's rules kept apart from its widgets: which menu items,
// buttons and fields are enabled in a given state, the card list's status
// text, the order of its entries and the card editor's layout.
#pragma once

#include <QRect>
#include <QString>
#include <functional>

class AppContext;

struct TBrowserState {
    bool hiveOpen = false;
    bool busy = false;
    bool storeReadOnly = false;  // the open hive's store may not be written
    bool shareUnsafe = false;    // ... because its GlusterFS client loses writes (storeReadOnly too)
    bool modifyRight = false;
    bool modified = false;
    bool cardLoaded = false;
    bool idEmpty = true;         // the identifier field is empty
    int entries = 0;             // entries in the card list
    int selected = 0;            // selected entries
};

struct TBrowserEnabling {
    // Refresh status.
    bool search = false;
    bool newCard = false;    // btnNewCard, mmNewCard, mmCollect
    bool saveCard = false;   // btnSaveCard, mmSaveCard
    bool deleteCard = false; // btnDeleteCard, mmDeleteCard
    bool cardMenu = false;   // mmCard
    bool cardList = false;   // lbCards
    bool editFields = false; // name, keywords, label, source file, description, browse
    bool showModified = false;
    bool showReadOnly = false;
    // When the File menu opens.
    bool newHive = false;
    bool listSave = false;   // mmListSave, mmExport
    bool maintenance = false; // mmPackTDB, mmImport
    bool useItem = false;    // mmUseLink, mmUseCopy, pmUseLink, pmUseCopy
    // When the View menu opens.
    bool projector = false;
    // When the Options menu opens.
    bool protection = false; // mmProtect, mmCopyright

    bool operator==(const TBrowserEnabling&) const = default;
};

TBrowserEnabling browserEnabling(const TBrowserState& s);
// The open hive may be changed now: not busy, its files writable, the
// modify right given (packing, the author note, undoing a deletion).
bool hiveWritable(const TBrowserState& s);
// The group dialog: two or more cards selected in a hive that may be changed.
bool groupAllowed(const TBrowserState& s);

// The card list's status text. `loadedIndex` is the entry whose card the
// editor shows. `text(id, default, count)` fetches the localized format for
// the number of entries (languages whose words change with the number).
using TTextLookup = std::function<QString(const QString& id, const QString& fallback, int count)>;
QString cardListText(int entries, int selected, int loadedIndex, const TTextLookup& text);
// Why the commands that change the open hive are off in state `s`: its files
// are read-only, or it was opened without the modify right; empty when they
// are not, or no hive is open.
QString writeRefusalText(const AppContext& c, const TBrowserState& s);

// The order of the card list: the platform's case-insensitive locale order.
int compareEntries(const QString& a, const QString& b);

// Card editor geometry for a panel of `width` x `height`, label column
// `labelColumn`, edit height `editHeight`, with the thumbnail viewer open or
// closed, and the thumbnail picture's size.
struct TEditorLayout {
    QRect editID, editModif, btnNewCard, btnSaveCard, btnDeleteCard;
    QRect editName, lbKeys, panelDia, imgDia, coLabel, editFile, btnBrowseFile, memoDesc;
    bool panelDiaVisible = true;
    // Caption tops: the control's top + 4.
    int labelTop(const QRect& control) const { return control.top() + 4; }
    // A shadow: the control's bounds moved 4 right and 4 down.
    static QRect shadow(const QRect& control) { return control.translated(4, 4); }
};
// The identifier and modification fields are `idWidth` and `modifWidth`
// wide (design 65 and 98; wider where their texts need it), the buttons
// follow them.
TEditorLayout cardEditorLayout(int width, int height, int labelColumn, int editHeight, bool viewerOpen,
                               QSize picture, int idWidth = 65, int modifWidth = 98);
