/*
 * Paints a card's thumbnail in a small tool window and passes the user's actions on to other
 * objects. ShowCard sets caption and status text, then hands the picture through DrawThumb to
 * TViewImage, which stores it and repaints itself. A click returns as a signal that shrinks the
 * window, while closing and key presses are forwarded to the main window and the key target.
 */
#include "TFormView.h"

#include "AppContext.h"
#include "SlideGeometry.h"
#include "TCommandEvent.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStatusBar>
#include <QVBoxLayout>

TViewImage::TViewImage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Image"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TViewImage::setPicture(const QPixmap& picture) {
    m_picture = picture;
    update();
}

void TViewImage::mouseReleaseEvent(QMouseEvent* e) {
    // Qt sends the release to the widget that took the press, even outside its area, so dragging
    // off before letting go cancels the click.
    if (rect().contains(e->position().toPoint())) emit clicked();
}

void TViewImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Button));
    // Worked out anew on each paint, so resizing needs no stored geometry; without a picture the
    // size passed is 0 x 0.
    const slides::ViewerLayout layout = slides::viewerLayout(size(), m_picture.size());
    const QColor shadow = pal.color(QPalette::Dark), light = pal.color(QPalette::Light);
    // A 1-pixel frame: `first` on the top and left, `second` on the bottom and right.
    auto frame = [&p](const QRect& r, const QColor& first, const QColor& second) {
        p.setPen(first);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(second);
        // Drawn after the first pair, so the shared bottom-left and top-right corners take the
        // second colour.
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    };
    frame(layout.sunkenFrame, shadow, light);
    frame(layout.raisedFrame, light, shadow);
    const QRect d = layout.picture;
    if (!m_picture.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(d, m_picture);
        return;
    }
    // No thumbnail: an embossed cross. The end points are exclusive edges.
    const int left = d.left(), top = d.top(), right = d.left() + d.width(), bottom = d.top() + d.height();
    // For a 10 x 10 area at 0,0 white runs (0,1)-(8,9) and shadow (1,0)-(9,8): one pixel apart,
    // and both inside the area.
    p.setPen(Qt::white);
    p.drawLine(left, top + 1, right - 2, bottom - 1);
    p.drawLine(left + 1, bottom - 1, right - 1, top + 1);
    p.setPen(shadow);
    p.drawLine(left + 1, top, right - 1, bottom - 2);
    p.drawLine(left, bottom - 2, right - 2, top);
}

TFormView::TFormView(AppContext& context, QObject* mainWindow, QWidget* keyTarget, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint),
      m_context(context), m_mainWindow(mainWindow), m_keyTarget(keyTarget) {
    setObjectName(QStringLiteral("FormView"));
    setProperty("HelpContext", 7);
    setWindowTitle(m_context.LocalText(QStringLiteral("4460"), QStringLiteral("Dia")));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Image = new TViewImage(this);
    FootBar = new QStatusBar(this);
    FootBar->setObjectName(QStringLiteral("FootBar"));
    FootBar->setSizeGripEnabled(false);
    // Stretch 1 gives the picture all spare height; the status bar keeps its own.
    layout->addWidget(Image, 1);
    layout->addWidget(FootBar);
    resize(293, 273);
    connect(Image, &TViewImage::clicked, this, &TFormView::ImageClick);
}

void TFormView::ShowCard(const TThumbInfo& card) {
    // No card: the window's own name, not the program's that an empty title shows.
    setWindowTitle(card.ID.isEmpty() ? m_context.LocalText(QStringLiteral("4460"), QStringLiteral("Dia")) : card.ID);
    FootBar->showMessage(card.Name);
    DrawThumb(card);
}

void TFormView::DrawThumb(const TThumbInfo& card) {
    // A card without a picture passes a null pixmap, which clears the previous thumbnail and makes
    // paintEvent draw the cross.
    Image->setPicture(card.Picture ? *card.Picture : QPixmap());
}

void TFormView::ImageClick() {
    // The picture area inside the frames becomes 114 x 114.
    resize(122, 122 + FootBar->sizeHint().height());
}

void TFormView::closeEvent(QCloseEvent* e) {
    if (m_mainWindow) TCommandEvent::post(m_mainWindow, cgViewer, ccViewerClosed);
    e->accept();
}

void TFormView::keyPressEvent(QKeyEvent* e) {
    // Every key goes on to the card list, so Up and Down step through the
    // cards while the viewer has the focus.
    if (m_keyTarget) {
        // sendEvent delivers before returning and takes no ownership, so a local event is enough.
        QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat(), ushort(e->count()));
        QApplication::sendEvent(m_keyTarget, &copy);
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}
