/*
 * Adds shortcuts and two submenus to the main window and turns dropped files into opened hives, a
 * filled-in wizard or a collection run. The constructor builds the menus and installs the object
 * as event filter on both the window and the application. Recent files and the chosen language
 * live in the per-user settings, which are read again when needed, not cached here. A drop is
 * sorted by kindOf(); for a wizard or collection the path waits in a member until the dialog's
 * Show event passes through the application filter and presetDialog() hands it over.
 */
#include "BrowserConventions.h"

#include "AppContext.h"
#include "CollectWalk.h"
#include "QtTranslations.h"
#include "TFormCollect.h"
#include "TFormWizard.h"
#include "TFormKalvorBrowser.h"
#include "TMsgDialog.h"
#include "UserSettings.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace {

// The help pages of opening hives and of the options.
constexpr int kOpenHelp = 4050;
constexpr int kOptionsHelp = 4090;

// A hive, a saved list, or a package in one ".zip" (no source the program
// records comes as a ".zip").
bool isHiveOrList(const QString& file) {
    // Just the part after the last dot counts, in either case: "A.KAP" passes, "a.kap.bak" does
    // not.
    const QString suffix = QFileInfo(file).suffix().toLower();
    return suffix == QLatin1String("kap") || suffix == QLatin1String("klg") || suffix == QLatin1String("zip");
}

QStringList localFiles(const QMimeData* data) {
    QStringList out;
    // No data or no URLs gives an empty list, which kindOf() answers with None.
    if (!data || !data->hasUrls()) return out;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) out << url.toLocalFile();
    return out;
}

// The language's own name ("magyar" as "Magyar"), or its id when unknown.
QString languageName(const QString& id) {
    const QString code = qtLanguageOf(id);
    if (code.isEmpty()) return id;
    const QLocale locale(code);
    // Qt's native name for plain "en" is that of a regional variety, "American English", so the
    // name is set by hand.
    QString name = code == QLatin1String("en") ? QStringLiteral("English") : locale.nativeLanguageName();
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name.isEmpty() ? id : name;
}

}  // namespace

BrowserConventions::BrowserConventions(TFormKalvorBrowser& w, const AppContext& c)
    : QObject(&w), m_window(w), m_context(c) {
    setObjectName(QStringLiteral("BrowserConventions"));
    // Shortcuts where the menus have none of their own.
    const std::pair<QAction*, QKeySequence> keys[] = {
        {w.mmNewCard, QKeySequence(Qt::CTRL | Qt::Key_N)},
        {w.mmSaveCard, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {w.mmSearch, QKeySequence(Qt::CTRL | Qt::Key_F)},
        {w.mmExit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    // A shortcut the action already has is kept, and a null action is passed over.
    for (const auto& [action, key] : keys)
        if (action && action->shortcut().isEmpty()) action->setShortcut(key);

    m_recent = new QMenu(c.LocalText("6630", "&Legutóbbi kaptárak"), w.mmFile);
    m_recent->setObjectName(QStringLiteral("mmRecent"));
    m_recent->menuAction()->setObjectName(QStringLiteral("mmRecent"));
    m_recent->menuAction()->setProperty("HelpContext", kOpenHelp);
    // Both insertions go directly before the exit entry, so the order becomes recent files,
    // separator, exit.
    w.mmFile->insertMenu(w.mmExit, m_recent);
    w.mmFile->insertSeparator(w.mmExit);
    connect(m_recent, &QMenu::aboutToShow, this, &BrowserConventions::fillRecent);
    fillRecent();
    connect(&w, &TFormKalvorBrowser::fileOpened, this, &BrowserConventions::rememberFile);

    m_language = new QMenu(c.LocalText("6631", "&Nyelv"), w.mmOptions);
    m_language->setObjectName(QStringLiteral("mmLanguage"));
    m_language->menuAction()->setObjectName(QStringLiteral("mmLanguage"));
    m_language->menuAction()->setProperty("HelpContext", kOptionsHelp);
    w.mmOptions->addSeparator();
    w.mmOptions->addMenu(m_language);
    fillLanguages();

    w.setAcceptDrops(true);
    w.installEventFilter(this);
    qApp->installEventFilter(this);  // the dialogs a drop opens
}

// Reads the keys Recent1 to Recent8 in order. Empty and repeated entries are skipped, so a
// position in the result need not match the key's number.
QStringList BrowserConventions::recentFiles() const {
    const UserSettings s(m_context.userSettingsFile(), m_context.userKey());
    QStringList out;
    for (int i = 1; i <= kRecentCount; ++i) {
        const QString f = s.readString(QStringLiteral("Recent%1").arg(i), QString());
        if (!f.isEmpty() && !out.contains(f)) out << f;
    }
    return out;
}

void BrowserConventions::rememberFile(const QString& file) {
    const QString full = QFileInfo(file).absoluteFilePath();
    QStringList list = recentFiles();
    // Taking the path out before putting it in front moves a known file up: A, B, C with C
    // remembered becomes C, A, B.
    list.removeAll(full);
    list.prepend(full);
    UserSettings s(m_context.userSettingsFile(), m_context.userKey());
    // All eight keys are rewritten. After the prepend the list can hold nine paths, and the ninth
    // is dropped; keys past a shorter list are emptied, so no old entry lingers.
    for (int i = 1; i <= kRecentCount; ++i)
        s.writeString(QStringLiteral("Recent%1").arg(i), i <= list.size() ? list[i - 1] : QString());
    s.flush();
}

void BrowserConventions::fillRecent() {
    m_recent->clear();
    const QStringList files = recentFiles();
    int n = 0;
    for (const QString& f : files) {
        ++n;
        // "&1 name — folder": the number is the key, the name what users look for.
        QString name = QFileInfo(f).fileName();
        // A single "&" would be taken as a key marker, so "R&D.kap" is doubled to "R&&D.kap" and
        // shows as "R&D.kap".
        name.replace(QLatin1Char('&'), QLatin1String("&&"));
        // Name and folder go in through one two-argument arg(), so a "%3" inside a file name is
        // not mistaken for a place to fill.
        QAction* a = m_recent->addAction(QStringLiteral("&%1 %2 — %3").arg(n).arg(name, QFileInfo(f).absolutePath()));
        a->setData(f);
        a->setProperty("HelpContext", kOpenHelp);
        // A file that is gone stays listed but greyed, and can be chosen again once it is back
        // when the menu is next filled.
        a->setEnabled(QFileInfo(f).isFile());
        connect(a, &QAction::triggered, this, [this, f] {
            m_window.openHive(f, f.endsWith(QLatin1String(".kap"), Qt::CaseInsensitive) ? 1 : 2);
        });
    }
    m_recent->menuAction()->setEnabled(!files.isEmpty());
}

QStringList BrowserConventions::languages() const {
    QStringList ids{QStringLiteral("HUN")};
    for (const QString& folder : {m_context.programDir(), m_context.programDir() + QStringLiteral("Program/"), m_context.dataDir()}) {
        // An empty path would make QDir search the working directory.
        if (folder.isEmpty()) continue;
        for (const QFileInfo& f : QDir(folder).entryInfoList({QStringLiteral("Kalvor2_*.lng")}, QDir::Files)) {
            // The prefix "Kalvor2_" has eight characters: "Kalvor2_ger.lng" gives "GER". An id
            // found in several folders is listed once.
            const QString id = f.completeBaseName().mid(8).toUpper();
            if (!id.isEmpty() && !ids.contains(id)) ids << id;
        }
    }
    return ids;
}

void BrowserConventions::fillLanguages() {
    // The group is exclusive by default, so ticking one language unticks the other.
    auto* group = new QActionGroup(m_language);
    // Brought to the upper-case form of the ids, or the comparison below would miss; a language in
    // use that has no entry leaves nothing ticked.
    const QString current = m_context.languageId().trimmed().toUpper();
    for (const QString& id : languages()) {
        QAction* a = m_language->addAction(languageName(id));
        a->setObjectName(QStringLiteral("mmLanguage") + id);
        a->setCheckable(true);
        a->setProperty("HelpContext", kOptionsHelp);
        a->setChecked(id == current);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, id] { chooseLanguage(id); });
    }
}

void BrowserConventions::chooseLanguage(const QString& languageId) {
    UserSettings s(m_context.userSettingsFile(), m_context.userKey());
    s.writeString(QStringLiteral("LanguageID"), languageId);
    s.flush();
    // The check comes after the write on purpose: with HUN running, choosing GER and then HUN
    // again must overwrite the stored GER, though nothing needs to be announced.
    if (languageId.compare(m_context.languageId(), Qt::CaseInsensitive) == 0) return;
    PlatformMessageBox(&m_window, QMessageBox::Information, m_context.LocalText("101", "Figyelem!"),
                       m_context.LocalText("6632", "A program a választott nyelven a következő indításkor szól."),
                       QMessageBox::Ok);
}

QStringList BrowserConventions::openableOf(const QStringList& files) {
    QStringList out;
    for (const QString& f : files)
        if (isHiveOrList(f) && QFileInfo(f).isFile()) out << f;
    return out;
}

// The tests run in order of precedence: one openable file among the dropped ones makes the whole
// drop an Open, and the sources beside it are ignored.
BrowserConventions::DropKind BrowserConventions::kindOf(const QStringList& files) const {
    if (files.isEmpty()) return DropKind::None;
    if (!openableOf(files).isEmpty()) return DropKind::Open;
    // Sources are recorded only where new items may be made.
    if (!m_window.mmNewCard->isEnabled()) {
        // The action's enabled state can lag behind the window's, so it is refreshed once before
        // the drop is refused.
        m_window.refreshStatus();
        if (!m_window.mmNewCard->isEnabled()) return DropKind::None;
    }
    // One file goes to the wizard. One folder or several paths go to the collection, unless one of
    // them does not exist, which refuses the drop.
    if (files.size() == 1 && QFileInfo(files.first()).isFile()) return DropKind::Wizard;
    for (const QString& f : files)
        if (!QFileInfo::exists(f)) return DropKind::None;
    return DropKind::Collect;
}

void BrowserConventions::presetDialog(QWidget* dialog) {
    if (auto* wizard = qobject_cast<TFormWizard*>(dialog); wizard && !m_wizardFile.isEmpty()) {
        // Taken and cleared at once, so a wizard opened later by hand starts without the dropped
        // file.
        const QString file = m_wizardFile;
        m_wizardFile.clear();
        // The type the file's name tells, as the collection would read it.
        const TFilters& f = m_context.filters();
        const collect::TPatternTexts patterns =
            collect::buildPatternTexts({f.pictures, f.texts, f.sounds, f.movies, f.formulas}, {true, true, true, true, true});
        const QChar letter = collect::typeLetterOf(QFileInfo(file).fileName(), patterns);
        // The letter's position is the button's id: "S" gives 2. No letter gives -1 and leaves the
        // wizard's own choice of type.
        const int type = letter.isNull() ? -1 : int(QStringLiteral("PTSMF").indexOf(letter));
        // click() rather than setChecked() lets the wizard's click handlers run; the path is set
        // after them.
        if (type >= 0)
            if (QAbstractButton* b = wizard->rgTypeButtons->button(type)) b->click();
        wizard->EditPath->setText(file);
    } else if (auto* collect = qobject_cast<TFormCollect*>(dialog); collect && !m_collectFolder.isEmpty()) {
        collect->EditPath->setText(m_collectFolder);
        m_collectFolder.clear();
    }
}

bool BrowserConventions::eventFilter(QObject* watched, QEvent* event) {
    // The application filter sees widgets of all kinds, so isWindow() narrows it to top-level
    // ones. Another window showing first leaves the path waiting, and false lets the event go on.
    if (event->type() == QEvent::Show && (!m_wizardFile.isEmpty() || !m_collectFolder.isEmpty())) {
        if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) presetDialog(w);
        return false;
    }
    if (watched != &m_window) return false;
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        // Drag enter and drag move events both derive from QDropEvent, so one cast serves for the
        // two.
        auto* e = static_cast<QDropEvent*>(event);
        if (kindOf(localFiles(e->mimeData())) != DropKind::None) {
            e->acceptProposedAction();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::Drop) {
        auto* e = static_cast<QDropEvent*>(event);
        const QStringList dropped = localFiles(e->mimeData());
        const DropKind kind = kindOf(dropped);
        if (kind == DropKind::None) return false;
        e->acceptProposedAction();
        m_window.activateWindow();
        if (kind == DropKind::Open) {
            // One file opens; of several the first hive, else the first list.
            const QStringList files = openableOf(dropped);
            // Without a hive the drop's order decides: "a.zip" before "b.klg" opens the package.
            QString file = files.first();
            for (const QString& f : files)
                if (f.endsWith(QLatin1String(".kap"), Qt::CaseInsensitive)) {
                    file = f;
                    break;
                }
            if (file.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) {
                // Unpacking asks first: once the drop has ended.
                QMetaObject::invokeMethod(&m_window, [w = &m_window, file] { w->openPackage(file); }, Qt::QueuedConnection);
                return true;
            }
            m_window.openHive(file, file.endsWith(QLatin1String(".kap"), Qt::CaseInsensitive) ? 1 : 2);
            return true;
        }
        // The dialogs run modally: started once the drop has ended.
        if (kind == DropKind::Wizard) {
            // Set before the trigger is queued, since the wizard's Show event looks for it.
            m_wizardFile = QFileInfo(dropped.first()).absoluteFilePath();
            QMetaObject::invokeMethod(m_window.mmNewCard, &QAction::trigger, Qt::QueuedConnection);
        } else {
            const QFileInfo first(dropped.first());
            // A single folder is used itself; otherwise the folder holding the first path is:
            // "/a/x.jpg" and "/a/y.jpg" lead to "/a".
            m_collectFolder = withSlash(dropped.size() == 1 && first.isDir() ? first.absoluteFilePath()
                                                                              : first.absolutePath());
            QMetaObject::invokeMethod(m_window.mmCollect, &QAction::trigger, Qt::QueuedConnection);
        }
        return true;
    }
    return false;
}
