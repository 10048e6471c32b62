/*
 * Paints a 32-bit canvas of the control's size, makes it anew in the fill colour when the size
 * changes, and passes mouse presses to a handler if one is set.
 */
#include "TSoundPicture.h"

#include <QMouseEvent>
#include <QPainter>

TSoundPicture::TSoundPicture(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSoundPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_canvas.isNull()) p.drawImage(0, 0, m_canvas);
}

void TSoundPicture::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (m_canvas.size() == size()) return;
    // A zero side would give a null image, which cannot be painted on.
    m_canvas = QImage(size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_canvas.fill(m_fill);
    if (OnResize) OnResize();
}

void TSoundPicture::mousePressEvent(QMouseEvent* e) {
    if (OnMouseDown) OnMouseDown(e->button(), int(e->position().x()), int(e->position().y()));
}
