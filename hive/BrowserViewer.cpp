/*
 * Opens and closes the thumbnail window by commands and sends each picture either there or to the
 * editor. m_holder owns the pixmap and m_info.Picture points at it, so the two are set and cleared
 * together. Both opening and closing end by posting ccRefreshThumb, as the thumbnail must then be
 * shown in the other place.
 */
#include "BrowserViewer.h"

#include "TCardEditor.h"
#include "TCommandEvent.h"
#include "TFormView.h"

#include <QAction>

TBrowserViewer::TBrowserViewer(AppContext& context, QWidget* window, QWidget* keyTarget, TThumbInfo& info,
                               TCardEditor* editor, QAction* item)
    : m_context(context), m_window(window), m_keyTarget(keyTarget), m_info(info), m_editor(editor), m_item(item) {}

TBrowserViewer::~TBrowserViewer() = default;

// The view outlives its closing, so its existence alone proves nothing.
bool TBrowserViewer::isOpen() const { return m_view && m_view->isVisible() && m_holder; }

void TBrowserViewer::command(int command) {
    // The viewer's holder, the check mark and the layout follow the commands.
    if (command == ccViewerClose) {
        // With no visible window nothing would report the closing, so the else branch sends it
        // directly and the check mark and layout are still reset.
        if (m_view && m_view->isVisible()) m_view->close();  // it posts 1027/2
        else TCommandEvent::send(m_window, cgViewer, ccViewerClosed);
    } else if (command == ccViewerOpen) {
        // A repeated open keeps the pixmap, and with it the address in m_info.Picture.
        if (!m_holder) m_holder = std::make_unique<QPixmap>();
        m_info.Picture = m_holder.get();
        if (!m_view) {
            m_view = new TFormView(m_context, m_window, m_keyTarget, m_window);
            // Keeps the window alive after close() for the next opening.
            m_view->setAttribute(Qt::WA_DeleteOnClose, false);
        }
        m_view->show();
        m_item->setChecked(true);
        m_editor->setViewerOpen(true);
        TCommandEvent::post(m_window, cgViewer, ccRefreshThumb);
    } else if (command == ccViewerClosed) {
        m_holder.reset();
        m_info.Picture = nullptr;
        m_item->setChecked(false);
        m_editor->setViewerOpen(false);
        TCommandEvent::post(m_window, cgViewer, ccRefreshThumb);
    }
}

bool TBrowserViewer::show(const QImage& picture) {
    if (!isOpen()) {
        m_editor->showThumbnail(QPixmap::fromImage(picture));
        return false;
    }
    // The pixmap is then assigned through the holder, not replaced, so m_info.Picture stays valid
    // for ShowCard().
    m_editor->clearThumbnailChanged();
    *m_holder = QPixmap::fromImage(picture);
    m_view->ShowCard(m_info);
    return true;
}

void TBrowserViewer::pictureChanged(const QPixmap& picture) {
    if (!isOpen()) return;
    *m_holder = picture;
    m_view->ShowCard(m_info);
}
