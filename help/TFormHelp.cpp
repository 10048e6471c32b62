/*
 * Builds the help window and moves between its pages. The contents list, the hit list and key
 * look-ups all lead to showPage, which sets the browser's source and brings the window up. The
 * browser's sourceChanged signal then clears the note and marks the page in the contents, so links
 * and the back and forward buttons keep the list in step too. The placement is read in the
 * constructor, applied at the first showing and written back whenever the window closes or hides.
 */
#include "TFormHelp.h"

#include "AppContext.h"
#include "UserSettings.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>

#include "THelpBrowser.h"
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
const QString kPlacementName = QStringLiteral("Help_Bounds");
// Serves both when nothing is stored and when the stored text can't be parsed.
const QString kDefaultPlacement = QStringLiteral("0,1,-1,-1,-1,-1,120,80,900,640");
}  // namespace

// The context is kept by reference and used again for notes and for saving, so it must outlive the
// window. Qt::Window makes this a separate window even when it has a parent.
TFormHelp::TFormHelp(const AppContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), m_context(context), m_catalogue(HelpCatalogue::forContext(context)) {
    setObjectName(QStringLiteral("FormHelp"));
    setWindowTitle(context.LocalText(QStringLiteral("4900"), QStringLiteral("Kalvor súgó")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    // Buttons stand on the bar in the order of these calls.
    auto tool = [this, bar](const char* name, const QString& caption) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(caption);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        bar->addWidget(b);
        return b;
    };
    btnBack = tool("btnBack", context.LocalText(QStringLiteral("4901"), QStringLiteral("&Vissza")));
    btnForward = tool("btnForward", context.LocalText(QStringLiteral("4902"), QStringLiteral("&Előre")));
    btnContents = tool("btnContents", context.LocalText(QStringLiteral("4903"), QStringLiteral("&Tartalom")));
    btnBack->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    btnForward->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    LabelNote = new QLabel(this);
    LabelNote->setObjectName(QStringLiteral("LabelNote"));
    bar->addWidget(LabelNote, 1);
    outer->addLayout(bar);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("HelpSplitter"));
    // The order of the addTab calls matters: the contents become tab 0 and the search page tab 1,
    // the index that search() switches to.
    Tabs = new QTabWidget(split);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    lbContents = new QListWidget(Tabs);
    lbContents->setObjectName(QStringLiteral("lbContents"));
    Tabs->addTab(lbContents, stripAccelerators(context.LocalText(QStringLiteral("4903"), QStringLiteral("&Tartalom"))));

    auto* searchPage = new QWidget(Tabs);
    auto* sl = new QVBoxLayout(searchPage);
    auto* searchRow = new QHBoxLayout;
    edSearch = new QLineEdit(searchPage);
    edSearch->setObjectName(QStringLiteral("edSearch"));
    edSearch->setPlaceholderText(
        stripAccelerators(context.LocalText(QStringLiteral("4904"), QStringLiteral("Keresendő szavak"))));
    btnFind = new QPushButton(context.LocalText(QStringLiteral("4905"), QStringLiteral("&Keresés")), searchPage);
    btnFind->setObjectName(QStringLiteral("btnFind"));
    searchRow->addWidget(edSearch, 1);
    searchRow->addWidget(btnFind);
    sl->addLayout(searchRow);
    lbHits = new QListWidget(searchPage);
    lbHits->setObjectName(QStringLiteral("lbHits"));
    sl->addWidget(lbHits, 1);
    Tabs->addTab(searchPage, stripAccelerators(context.LocalText(QStringLiteral("4905"), QStringLiteral("&Keresés"))));

    Browser = new THelpBrowser(split);
    Browser->setObjectName(QStringLiteral("Browser"));
    Browser->setOpenExternalLinks(true);
    // Fixes the order in the splitter: tabs at 0, browser at 1. The stretch factor below refers to
    // that index and gives extra width to the browser.
    split->addWidget(Tabs);
    split->addWidget(Browser);
    split->setStretchFactor(1, 3);
    split->setSizes({260, 560});
    outer->addWidget(split, 1);

    // Each item carries its page's file name in UserRole. The click handlers open that name and
    // syncContents looks for it, so the shown title can be any text.
    for (const THelpPage& p : m_catalogue.contents()) {
        auto* it = new QListWidgetItem(p.title, lbContents);
        it->setData(Qt::UserRole, p.file);
    }

    // The availability signals report later changes only, so the state before the first page is
    // set by hand.
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);
    connect(btnBack, &QToolButton::clicked, Browser, &QTextBrowser::backward);
    connect(btnForward, &QToolButton::clicked, Browser, &QTextBrowser::forward);
    connect(Browser, &QTextBrowser::backwardAvailable, btnBack, &QWidget::setEnabled);
    connect(Browser, &QTextBrowser::forwardAvailable, btnForward, &QWidget::setEnabled);
    connect(btnContents, &QToolButton::clicked, this, [this] { showKey(QStringLiteral("KV_menu")); });
    // The signal comes before source() changes: the page is its argument.
    connect(Browser, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) {
        LabelNote->clear();
        syncContents(url.fileName());
    });
    // Where one click also activates an item, both handlers run. The second call finds the source
    // already set and doesn't load the page again.
    connect(lbContents, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* it) { showPage(it->data(Qt::UserRole).toString()); });
    connect(lbContents, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* it) { showPage(it->data(Qt::UserRole).toString()); });
    connect(lbHits, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* it) { showPage(it->data(Qt::UserRole).toString()); });
    connect(lbHits, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* it) { showPage(it->data(Qt::UserRole).toString()); });
    connect(btnFind, &QPushButton::clicked, this, [this] { search(edSearch->text()); });
    connect(edSearch, &QLineEdit::returnPressed, this, [this] { search(edSearch->text()); });

    // The placement is only parsed here; bringUp applies it when the window is first shown.
    const UserSettings s(context.userSettingsFile(), context.userKey());
    if (!parsePlacement(s.readString(kPlacementName, kDefaultPlacement), m_placement))
        parsePlacement(kDefaultPlacement, m_placement);
}

TFormHelp::~TFormHelp() = default;

bool TFormHelp::showKey(const QString& key) {
    if (!m_catalogue.isLoaded()) return false;
    QString page = m_catalogue.pageOf(key);
    const bool known = !page.isEmpty();
    // An unknown key falls back to the page that the contents button opens.
    if (!known) page = m_catalogue.pageOf(QStringLiteral("KV_menu"));
    if (!showPage(page)) return false;
    // Written after showPage, because a change of page clears the note through sourceChanged. For
    // the key 9999 the built-in text ends in "súgóoldal: 9999".
    if (!known)
        LabelNote->setText(m_context.LocalText(QStringLiteral("4906"), QStringLiteral("Ehhez nincs súgóoldal: %s"))
                               .replace(QLatin1String("%s"), key));
    return true;
}

bool TFormHelp::showPage(const QString& file) {
    if (!m_catalogue.isLoaded() || file.isEmpty()) return false;
    const QString path = m_catalogue.pathOf(file);
    const QUrl url = QUrl::fromLocalFile(path);
    // Setting the same source again would reload the page and lose the reader's place in it.
    if (Browser->source() != url) Browser->setSource(url);
    bringUp();
    // A page that yields no text gives false, though the window is already up by then.
    return !Browser->document()->isEmpty();
}

QString TFormHelp::currentPage() const { return Browser->source().fileName(); }

int TFormHelp::search(const QString& query) {
    // The text is set only when it differs, since setText moves the cursor to the end; a search
    // started from the field itself leaves it alone.
    if (edSearch->text() != query) edSearch->setText(query);
    Tabs->setCurrentIndex(1);
    lbHits->clear();
    const QVector<THelpHit> hits = m_catalogue.search(query);
    for (const THelpHit& h : hits) {
        auto* it = new QListWidgetItem(QStringLiteral("%1 (%2)").arg(h.title).arg(h.score), lbHits);
        it->setData(Qt::UserRole, h.file);
    }
    // A blank query, such as two spaces, lists nothing and gets no note, as nothing was looked
    // for.
    if (hits.isEmpty() && !query.trimmed().isEmpty())
        LabelNote->setText(m_context.LocalText(QStringLiteral("4907"), QStringLiteral("Nincs találat.")));
    else
        LabelNote->clear();
    return int(hits.size());
}

// Selecting a row from code emits neither itemClicked nor itemActivated, so this doesn't call
// showPage again. A page that isn't in the contents leaves no row selected.
void TFormHelp::syncContents(const QString& file) {
    for (int i = 0; i < lbContents->count(); ++i)
        if (lbContents->item(i)->data(Qt::UserRole).toString() == file) {
            lbContents->setCurrentRow(i);
            return;
        }
    lbContents->clearSelection();
}

void TFormHelp::bringUp() {
    if (!isVisible()) {
        // The stored placement is applied once. Later showings use plain show(), which keeps the
        // window where the user left it.
        if (!m_placed) {
            WindowPlacement p = m_placement;
            // Any state other than maximized opens as normal, so a window saved while minimized
            // doesn't come back minimized.
            if (p.showCmd != swShowMaximized) p.showCmd = swShowNormal;
            applyPlacement(this, p);
            m_placed = true;
        } else {
            show();
        }
    }
    raise();
    activateWindow();
}

void TFormHelp::savePlacement() {
    // Before the first showing the widget has no placement of its own, and saving would overwrite
    // the stored one.
    if (!m_placed) return;
    m_placement = placementOf(this, m_placement);
    UserSettings s(m_context.userSettingsFile(), m_context.userKey());
    s.writeString(kPlacementName, formatPlacement(m_placement));
    s.flush();
}

void TFormHelp::closeEvent(QCloseEvent* e) {
    savePlacement();
    QWidget::closeEvent(e);
}

// Covers hiding without a close. Closing a visible window hides it as well, so the placement is
// then written twice, which does no harm.
void TFormHelp::hideEvent(QHideEvent* e) {
    savePlacement();
    QWidget::hideEvent(e);
}
