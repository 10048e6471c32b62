#include "TFormKalvorBrowser.h"

#include "AppContext.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QAction* item(QMenu* menu, const char* name, const QString& caption, int helpContext = 0,
              const QKeySequence& key = QKeySequence()) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    if (helpContext) a->setProperty("HelpContext", helpContext);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setEnabled(false);  // enabled once its work is wired in
    return a;
}

QMenu* submenu(QMenuBar* bar, const char* name, const QString& caption, int helpContext = 0) {
    QMenu* m = bar->addMenu(caption);
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    if (helpContext) m->menuAction()->setProperty("HelpContext", helpContext);
    return m;
}

QLabel* statusPanel(QWidget* parent, const char* name, int width) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    if (width > 0) l->setFixedWidth(width);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    return l;
}

}  // namespace

TFormKalvorBrowser::TFormKalvorBrowser(AppContext& context, QWidget* splash, QWidget* parent)
    : QMainWindow(parent), m_context(context), m_splash(splash) {
    setObjectName(QStringLiteral("FormKalvorBrowser"));
    setWindowTitle(QStringLiteral("Kalvor Vendula"));
    setProperty("HelpContext", 4020);
    createMenus();
    createPanels();
    m_cardListWidth = m_context.CardList_Width;

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(2000);
    connect(Timer1, &QTimer::timeout, this, &TFormKalvorBrowser::Timer1Timer);
    Timer1->start();
}

void TFormKalvorBrowser::createMenus() {
    const AppContext& c = m_context;
    QMenuBar* bar = menuBar();

    mmFile = submenu(bar, "mmFile", c.LocalText("4100", "&Fájl"));
    mmNew = item(mmFile, "mmNew", c.LocalText("4101", "Új kaptár &létrehozása ..."), 4050);
    mmOpen = item(mmFile, "mmOpen", c.LocalText("4102", "Kaptár &megnyitása ..."), 4050,
                  QKeySequence(Qt::CTRL | Qt::Key_O));
    mmFile->addSeparator();
    mmListSave = item(mmFile, "mmListSave", c.LocalText("4103", "Le&gyűjtés elmentése ..."), 4070);
    mmImport = item(mmFile, "mmImport", c.LocalText("4104", "Kaptár &importálása ..."), 4070);
    mmExport = item(mmFile, "mmExport", c.LocalText("4105", "Kijelölés &exportálása ..."), 4070);
    mmFile->addSeparator();
    mmPackTDB = item(mmFile, "mmPackTDB", c.LocalText("4106", "Kaptár k&arbantartása"), 4060);
    mmFile->addSeparator();
    mmUseLink = item(mmFile, "mmUseLink", c.LocalText("4107", "Kijelölt elem &csatolása és kilépés"), 4100);
    mmUseCopy = item(mmFile, "mmUseCopy", c.LocalText("4108", "Kijelölt elem m&ásolása és kilépés"));
    // The hand-off items show only when a calling program is given.
    mmUseLink->setVisible(false);
    mmUseCopy->setVisible(false);
    mmFile->addSeparator();
    mmExit = item(mmFile, "mmExit", c.LocalText("4109", "&Kilépés"));
    mmExit->setEnabled(true);
    connect(mmExit, &QAction::triggered, this, &QWidget::close);

    mmSearch = bar->addAction(c.LocalText("4110", "&Keresés"));
    mmSearch->setObjectName(QStringLiteral("mmSearch"));
    mmSearch->setProperty("HelpContext", 4080);
    mmSearch->setEnabled(false);

    mmView = submenu(bar, "mmView", c.LocalText("4120", "&Nézet"), 4110);
    mmViewDia = item(mmView, "mmViewDia", c.LocalText("4121", "&Igazolványkép"), 4110, QKeySequence(Qt::Key_F11));
    mmViewSrc = item(mmView, "mmViewSrc", c.LocalText("4122", "&Forrás"), 4110, QKeySequence(Qt::Key_F12));
    mmProjector = item(mmView, "mmProjector", c.LocalText("4123", "&Kivetítő gép"), 4110, QKeySequence(Qt::Key_F9));
    mmViewDia->setCheckable(true);
    mmViewSrc->setCheckable(true);

    mmCard = submenu(bar, "mmCard", c.LocalText("4130", "&Elem..."));
    mmNewCard = item(mmCard, "mmNewCard", c.LocalText("4131", "Új elem rögzítése ..."), 4040);
    mmSaveCard = item(mmCard, "mmSaveCard", c.LocalText("4132", "Módosítások &mentése"), 4030);
    mmDeleteCard = item(mmCard, "mmDeleteCard", c.LocalText("4133", "Elem(ek) &törlése"), 4010);
    mmCard->addSeparator();
    mmCollect = item(mmCard, "mmCollect", c.LocalText("4134", "Források &begyűjtése"));
    mmGroup = mmCard->addMenu(QStringLiteral("&Csoport"));
    mmGroup->setObjectName(QStringLiteral("mmGroup"));
    mmGroup->menuAction()->setObjectName(QStringLiteral("mmGroup"));
    mmGroup->menuAction()->setVisible(false);
    mmGroupLabel = item(mmGroup, "mmGroupLabel", QStringLiteral("&Címke egységesítés ..."));
    mmGroupLabel->setData(0);
    mmGroupKeyDel = item(mmGroup, "mmGroupKeyDel", QStringLiteral("&Kulcsszavak egységesítése ..."));
    mmGroupKeyDel->setData(1);
    mmCard->menuAction()->setEnabled(false);  // enabled when new, save or delete is

    mmOptions = submenu(bar, "mmOptions", c.LocalText("4150", "&Beállítások"), 4090);
    mmDefKap = mmOptions->addMenu(c.LocalText("4151", "Alapértelmezett kaptár"));
    mmDefKap->setObjectName(QStringLiteral("mmDefKap"));
    mmDefKap->menuAction()->setObjectName(QStringLiteral("mmDefKap"));
    mmBrowseDefTDB = item(mmDefKap, "mmBrowseDefTDB", c.LocalText("4152", "Kaptár kiválasztása tallózva"));
    mmClearDefTDB = item(mmDefKap, "mmClearDefTDB", c.LocalText("4153", "Alapértelmezés törlése"));
    mmPathEdit = item(mmOptions, "mmPathEdit", c.LocalText("4154", "&Forráskönyvtárak"));
    mmProtect = item(mmOptions, "mmProtect", c.LocalText("4155", "Kaptár &védeleme"));
    mmCopyright = item(mmOptions, "mmCopyright", c.LocalText("4156", "&Szerzői bejegyzések"));

    mmHelp = submenu(bar, "mmHelp", c.LocalText("4160", "&Súgó"));
    mmHelpDoc = item(mmHelp, "mmHelpDoc", c.LocalText("4162", "&Leírás"));
}

void TFormKalvorBrowser::createPanels() {
    auto* central = new QWidget(this);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    Splitter1 = new QSplitter(Qt::Horizontal, central);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(false);

    Panel2 = new QWidget(Splitter1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* left = new QVBoxLayout(Panel2);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    Panel3 = new QWidget(Panel2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* head = new QHBoxLayout(Panel3);
    head->setContentsMargins(4, 2, 4, 2);
    LabelListCount = new QLabel(Panel3);
    LabelListCount->setObjectName(QStringLiteral("LabelListCount"));
    head->addWidget(LabelListCount, 1);
    left->addWidget(Panel3);
    lbCards = new QListWidget(Panel2);
    lbCards->setObjectName(QStringLiteral("lbCards"));
    lbCards->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbCards->setSortingEnabled(true);
    lbCards->setEnabled(false);  // enabled while a hive is open
    left->addWidget(lbCards, 1);

    Panel1 = new QWidget(Splitter1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Splitter1->addWidget(Panel2);
    Splitter1->addWidget(Panel1);
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    outer->addWidget(Splitter1, 1);

    PanelFoot = new QWidget(central);
    PanelFoot->setObjectName(QStringLiteral("PanelFoot"));
    PanelFoot->setAutoFillBackground(true);
    QPalette pal = PanelFoot->palette();
    pal.setColor(QPalette::Window, QColor(0x00, 0x60, 0x80));
    pal.setColor(QPalette::WindowText, Qt::white);
    PanelFoot->setPalette(pal);
    QFont footFont(QStringLiteral("Arial"));
    footFont.setPixelSize(11);
    PanelFoot->setFont(footFont);
    auto* foot = new QHBoxLayout(PanelFoot);
    foot->setContentsMargins(1, 1, 1, 1);
    foot->setSpacing(1);
    PanelLogo = statusPanel(PanelFoot, "PanelLogo", 48);
    PanelLogo->setText(QStringLiteral("Tovenark"));
    PanelLogo->setAlignment(Qt::AlignCenter);
    PanelReadOnly = statusPanel(PanelFoot, "PanelReadOnly", 60);
    PanelModified = statusPanel(PanelFoot, "PanelModified", 55);
    PanelStatus = statusPanel(PanelFoot, "PanelStatus", 0);
    foot->addWidget(PanelLogo);
    foot->addWidget(PanelReadOnly);
    foot->addWidget(PanelModified);
    foot->addWidget(PanelStatus, 1);
    outer->addWidget(PanelFoot);

    setCentralWidget(central);
}

int TFormKalvorBrowser::cardListWidth() const {
    return Panel2->isVisible() ? Panel2->width() : m_cardListWidth;
}

void TFormKalvorBrowser::setCardListWidth(int width) {
    m_cardListWidth = width;
    Panel2->resize(width, Panel2->height());
    layoutWindow();
}

void TFormKalvorBrowser::layoutWindow() {
    if (m_context.layoutSuspended) return;
    const int total = Splitter1->width() > 0 ? Splitter1->width() : width();
    Splitter1->setSizes({m_cardListWidth, std::max(0, total - m_cardListWidth - Splitter1->handleWidth())});
}

void TFormKalvorBrowser::Timer1Timer() {
    Timer1->stop();
    if (m_splash) m_splash->close();
}

void TFormKalvorBrowser::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (m_context.layoutSuspended) {
        m_context.layoutSuspended = false;
        layoutWindow();
    }
}

void TFormKalvorBrowser::closeEvent(QCloseEvent* e) {
    m_cardListWidth = cardListWidth();
    emit closing();
    m_context.layoutSuspended = true;
    e->accept();
}
