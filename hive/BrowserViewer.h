// The thumbnail viewer beside the main window: its window, made at its first
// opening and kept; the picture holder it shows from while it is open; the
// check mark of its menu item and the editor's layout follow it.
#pragma once

#include "TThumbInfo.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <memory>

class AppContext;
class QAction;
class TCardEditor;
class TFormView;
class QWidget;

class TBrowserViewer {
public:
    // `window` receives the viewer's commands; `keyTarget` its keys.
    TBrowserViewer(AppContext& context, QWidget* window, QWidget* keyTarget, TThumbInfo& info, TCardEditor* editor,
                   QAction* item);
    ~TBrowserViewer();

    // The viewer commands: ccViewerOpen, ccViewerClose, ccViewerClosed.
    void command(int command);
    // The shown card's thumbnail: into the viewer when it is open (true),
    // else into the editor.
    bool show(const QImage& picture);
    // The editor's picture changed: an open viewer shows it.
    void pictureChanged(const QPixmap& picture);

private:
    bool isOpen() const;

    AppContext& m_context;
    QWidget* m_window;
    QWidget* m_keyTarget;
    TThumbInfo& m_info;
    TCardEditor* m_editor;
    QAction* m_item;
    std::unique_ptr<QPixmap> m_holder;  // the picture the viewer shows, while it is open
    QPointer<TFormView> m_view;
};
