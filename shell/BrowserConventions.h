// What users expect of a Linux program's main window beyond its own menus:
// the usual shortcuts (Ctrl+N new item, Ctrl+S save, Ctrl+F search, Ctrl+Q
// quit), the last hives and lists in "Legutóbbi kaptárak", hives and lists
// opened by dropping them on the window, sources dropped on it recorded (one
// file: the new item wizard with the file and its type chosen; several files
// or a folder: the collection from their folder), and the choice of the
// interface language under "Beállítások" (it takes effect at the next start).
#pragma once

#include <QObject>
#include <QStringList>

class AppContext;
class QMenu;
class TFormKalvorBrowser;

class BrowserConventions : public QObject {
public:
    static constexpr int kRecentCount = 8;

    // Lives as a child of `window`.
    BrowserConventions(TFormKalvorBrowser& window, const AppContext& context);

    // The recent files, newest first, as kept in the user's settings.
    QStringList recentFiles() const;
    // Puts `file` first (once) and keeps the newest eight.
    void rememberFile(const QString& file);
    // The languages there are files for ("HUN" always first), by id.
    QStringList languages() const;
    // Keeps `languageId` as the user's interface language for the next start.
    void chooseLanguage(const QString& languageId);

    QMenu* recentMenu() const { return m_recent; }
    QMenu* languageMenu() const { return m_language; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillRecent();
    void fillLanguages();
    // The hives and lists among dropped files.
    static QStringList openableOf(const QStringList& files);
    // What a drop of `files` does; empty when the window cannot take them now.
    enum class DropKind { None, Open, Wizard, Collect };
    DropKind kindOf(const QStringList& files) const;
    // The dialog the drop opens is filled in as it shows.
    void presetDialog(QWidget* dialog);
    QString m_wizardFile;     // waiting for the wizard to show
    QString m_collectFolder;  // waiting for the collection to show

    TFormKalvorBrowser& m_window;
    const AppContext& m_context;
    QMenu* m_recent = nullptr;
    QMenu* m_language = nullptr;
};
