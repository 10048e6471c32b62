// The help viewer: the pages of the program's help in its language, with
// back and forward, the contents, a search over the pages and the links
// between them. One window for the run; its placement is kept in the
// per-user settings ("Help_Bounds") like the other windows'.
#pragma once

#include "HelpCatalogue.h"
#include "WindowPlacement.h"

#include <QWidget>

class AppContext;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTextBrowser;
class QToolButton;

class TFormHelp : public QWidget {
    Q_OBJECT
public:
    explicit TFormHelp(const AppContext& context, QWidget* parent = nullptr);
    ~TFormHelp() override;

    const HelpCatalogue& catalogue() const { return m_catalogue; }

    // Shows the page of a context number or topic; an unknown key shows the
    // contents page with a note. False when the help is not installed.
    bool showKey(const QString& key);
    // Shows a page of the language folder by its file name.
    bool showPage(const QString& file);
    // The file name of the page shown ("" before the first).
    QString currentPage() const;
    // Runs the search of the search page for `query` and lists the hits.
    int search(const QString& query);

    // Writes the placement to the per-user settings.
    void savePlacement();

    QTextBrowser* Browser = nullptr;
    QToolButton* btnBack = nullptr;
    QToolButton* btnForward = nullptr;
    QToolButton* btnContents = nullptr;
    QTabWidget* Tabs = nullptr;
    QListWidget* lbContents = nullptr;
    QLineEdit* edSearch = nullptr;
    QPushButton* btnFind = nullptr;
    QListWidget* lbHits = nullptr;
    QLabel* LabelNote = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void bringUp();
    void syncContents(const QString& file);

    const AppContext& m_context;
    HelpCatalogue m_catalogue;
    WindowPlacement m_placement;
    bool m_placed = false;
};
