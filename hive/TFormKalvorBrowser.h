// The main window: card list on the left, card editor on the right, the menu
// bar and the status bar. Items whose work is not wired in yet stay disabled.
#pragma once

#include <QMainWindow>
#include <QPointer>

class AppContext;
class QAction;
class QLabel;
class QListWidget;
class QMenu;
class QSplitter;
class QTimer;

class TFormKalvorBrowser : public QMainWindow {
    Q_OBJECT
public:
    // `splash` (may be null) is closed by Timer1 2000 ms after creation.
    TFormKalvorBrowser(AppContext& context, QWidget* splash, QWidget* parent = nullptr);

    int cardListWidth() const;
    void setCardListWidth(int width);
    // Lays the window out unless layout is suspended.
    void layoutWindow();

    // Controls, named as the window's own.
    QMenu* mmFile = nullptr;
    QAction* mmNew = nullptr;
    QAction* mmOpen = nullptr;
    QAction* mmListSave = nullptr;
    QAction* mmImport = nullptr;
    QAction* mmExport = nullptr;
    QAction* mmPackTDB = nullptr;
    QAction* mmUseLink = nullptr;
    QAction* mmUseCopy = nullptr;
    QAction* mmExit = nullptr;
    QAction* mmSearch = nullptr;
    QMenu* mmView = nullptr;
    QAction* mmViewDia = nullptr;
    QAction* mmViewSrc = nullptr;
    QAction* mmProjector = nullptr;
    QMenu* mmCard = nullptr;
    QAction* mmNewCard = nullptr;
    QAction* mmSaveCard = nullptr;
    QAction* mmDeleteCard = nullptr;
    QAction* mmCollect = nullptr;
    QMenu* mmGroup = nullptr;
    QAction* mmGroupLabel = nullptr;
    QAction* mmGroupKeyDel = nullptr;
    QMenu* mmOptions = nullptr;
    QMenu* mmDefKap = nullptr;
    QAction* mmBrowseDefTDB = nullptr;
    QAction* mmClearDefTDB = nullptr;
    QAction* mmPathEdit = nullptr;
    QAction* mmProtect = nullptr;
    QAction* mmCopyright = nullptr;
    QMenu* mmHelp = nullptr;
    QAction* mmHelpDoc = nullptr;

    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    QLabel* LabelListCount = nullptr;
    QListWidget* lbCards = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* PanelFoot = nullptr;
    QLabel* PanelLogo = nullptr;
    QLabel* PanelReadOnly = nullptr;
    QLabel* PanelModified = nullptr;
    QLabel* PanelStatus = nullptr;
    QTimer* Timer1 = nullptr;

signals:
    // The close request was accepted: the window settings are to be written now.
    void closing();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void createMenus();
    void createPanels();
    void Timer1Timer();

    AppContext& m_context;
    QPointer<QWidget> m_splash;
    int m_cardListWidth = 180;
};
