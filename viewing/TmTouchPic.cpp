/*
 * Shows a window onto a picture that may be larger than the control and lets the mouse drag it.
 * The content is either a stored image or a callback that draws the requested part; setting one
 * drops the other. m_posX and m_posY hold the picture point at the control's top left corner: a
 * press records them with the mouse position, moves derive new ones through SetPosX and SetPosY,
 * and paintEvent copies the matching part. The position setters do not repaint, so whoever calls
 * them must.
 */
#include "TmTouchPic.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace {

// Lines as the original canvas draws them: from the first point up to, but
// not including, the last one (only straight lines need the adjustment; the
// frame and the arrows' backs are straight).
void lineTo(QPainter &p, QPoint &at, const QPoint &to)
{
    // drawLine paints its end pixel too, so the end is pulled back by one: (0, 0) to (5, 0) paints
    // x from 0 to 4. "at" still moves to the full point, where the next segment starts.
    QPoint end = to;
    if (at.x() == to.x() && at.y() != to.y())
        end.ry() += at.y() < to.y() ? -1 : 1;
    else if (at.y() == to.y() && at.x() != to.x())
        end.rx() += at.x() < to.x() ? -1 : 1;
    if (at != to)
        p.drawLine(at, end);
    at = to;
}

void polyline(QPainter &p, std::initializer_list<QPoint> points)
{
    // The list must hold at least one point, as the first is read without a check.
    auto it = points.begin();
    QPoint at = *it++;
    for (; it != points.end(); ++it)
        lineTo(p, at, *it);
}

int shadeByte(int byte, double factor)
{
    // The mask keeps the low eight bits, so QColor gets 0 to 255: 200 by 1.2 gives 240, while 230
    // gives 276, which becomes 20.
    return int(std::lround(byte * factor)) & 0xFF;
}

} // namespace

TmTouchPic::TmTouchPic(QWidget *parent)
    : QWidget(parent)
    , m_backColor(palette().color(QPalette::Button))
{
    // Paints every pixel itself: nothing needs to be erased behind it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    // With tracking on, moves arrive without a pressed button too, so OnMousemove also runs while
    // the mouse merely passes over.
    setMouseTracking(true);
    resize(100, 100);
}

QCursor TmTouchPic::cursorForNumber(int number)
{
    switch (number) {
    case crTouchUp: return QCursor(Qt::OpenHandCursor);
    case crTouchDown: return QCursor(Qt::ClosedHandCursor);
    case -11: return QCursor(Qt::WaitCursor);
    case -21: return QCursor(Qt::PointingHandCursor);
    default: return QCursor(Qt::ArrowCursor);
    }
}

void TmTouchPic::SetFramed(bool v)
{
    if (v != m_framed) {
        m_framed = v;
        update();
    }
}

void TmTouchPic::SetArrowed(bool v)
{
    if (v != m_arrowed) {
        m_arrowed = v;
        update();
    }
}

void TmTouchPic::SetFrameColor(const QColor &c)
{
    if (c != m_frameColor) {
        m_frameColor = c;
        update();
    }
}

void TmTouchPic::SetBackColor(const QColor &c)
{
    if (c != m_backColor) {
        m_backColor = c;
        update();
    }
}

// A null pointer leaves the present content in place. The drawing has to be cleared because
// drawPart prefers it to the picture. The position is not adjusted here.
void TmTouchPic::SetPicture(const QImage *picture)
{
    if (!picture)
        return;
    m_picture = *picture;  // shared until one side changes it (copy on write)
    m_drawing = nullptr;
    m_drawingSize = QSize();
    update();
}

void TmTouchPic::SetDrawing(QSize size, Drawing draw)
{
    m_picture = QImage();
    // The size must be taken before the move below, which may leave draw empty. An empty callback
    // gives an empty size and thus a blank control.
    m_drawingSize = draw ? size : QSize();
    m_drawing = std::move(draw);
    update();
}

// Paints the source part of the content, in picture coordinates, into target. Both callers pass
// rectangles of equal size, so nothing is scaled.
void TmTouchPic::drawPart(QPainter &painter, const QRect &target, const QRect &source) const
{
    if (!m_drawing) {
        painter.drawImage(target, m_picture, source);
        return;
    }
    // Only the part that shows is drawn, 1:1, on white.
    QImage part(target.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    // A new QImage has undefined pixels, so it is filled before the callback draws.
    part.fill(Qt::white);
    {
        QPainter p(&part);
        // Lets the callback work in whole-picture coordinates: with source at (300, 200), that
        // point lands on pixel (0, 0) of the part.
        p.translate(-source.topLeft());
        p.setClipRect(source);
        m_drawing(p, source);
    }
    painter.drawImage(target.topLeft(), part);
}

// The order of the tests matters. Without a picture, a control 100 wide would get -100 from the
// second test, which the last one sets back to 0. A picture 80 wide gives -20, which the unframed
// paint replaces by 0.
void TmTouchPic::SetPosX(int v)
{
    if (v < 0)
        v = 0;
    if (v > PictureSize().width() - width())
        v = PictureSize().width() - width();
    if (PictureSize().width() <= 0)
        v = 0;
    m_posX = v;
}

void TmTouchPic::SetPosY(int v)
{
    if (v < 0)
        v = 0;
    if (v > PictureSize().height() - height())
        v = PictureSize().height() - height();
    if (PictureSize().height() <= 0)
        v = 0;
    m_posY = v;
}

QColor TmTouchPic::lightShade(const QColor &c)
{
    return QColor(shadeByte(c.red(), 1.2), shadeByte(c.green(), 1.2), shadeByte(c.blue(), 1.2));
}

QColor TmTouchPic::darkShade(const QColor &c)
{
    return QColor(shadeByte(c.red(), 0.8), shadeByte(c.green(), 0.8), shadeByte(c.blue(), 0.8));
}

// Takes the shown part's edges in picture coordinates and marks a side when more than 10 pixels
// are hidden there: with a picture 500 wide, a right edge at 480 gets an arrow and one at 495 does
// not.
void TmTouchPic::drawArrows(QPainter &p, int srcLeft, int srcTop, int srcRight, int srcBottom) const
{
    const int w = width(), h = height();
    const int pw = PictureSize().width(), ph = PictureSize().height();
    p.setPen(QPen(m_frameColor, 1));
    if (srcLeft > 10)
        polyline(p, {{15, h / 2}, {40, h / 2 - 10}, {40, h / 2 + 10}, {15, h / 2}});
    if (srcRight < pw - 10)
        polyline(p, {{w - 15, h / 2}, {w - 40, h / 2 - 10}, {w - 40, h / 2 + 10}, {w - 15, h / 2}});
    if (srcTop > 10)
        polyline(p, {{w / 2, 15}, {w / 2 - 10, 40}, {w / 2 + 10, 40}, {w / 2, 15}});
    if (srcBottom < ph - 10)
        polyline(p, {{w / 2, h - 15}, {w / 2 - 10, h - 40}, {w / 2 + 10, h - 40}, {w / 2, h - 15}});
}

void TmTouchPic::paintEvent(QPaintEvent *)
{
    const int w = width(), h = height();
    const int pw = PictureSize().width(), ph = PictureSize().height();
    QPainter painter(this);

    if (!m_framed) {
        int sl = m_posX, st = m_posY, sr = m_posX + w, sb = m_posY + h;
        int dr = w, db = h;
        // A picture narrower than the control is shown from its left edge at full width, and the
        // strip beside it is filled, since nothing else erases it.
        if (pw < w) {
            sl = 0;
            sr = pw;
            dr = pw;
            painter.fillRect(QRect(QPoint(pw, 0), QPoint(w - 1, h - 1)), m_backColor);
        }
        if (ph < h) {
            st = 0;
            sb = ph;
            db = ph;
            // Stops at dr - 1 because the strip on the right already reaches the bottom. QRect
            // takes both corners as inclusive, hence the - 1.
            painter.fillRect(QRect(QPoint(0, ph), QPoint(dr - 1, h - 1)), m_backColor);
        }
        if ((!m_picture.isNull() || m_drawing) && dr > 0 && db > 0) {
            // Transparent parts of a picture show the control's back colour.
            if (m_picture.hasAlphaChannel())
                painter.fillRect(QRect(0, 0, dr, db), m_backColor);
            drawPart(painter, QRect(0, 0, dr, db), QRect(sl, st, sr - sl, sb - st));
        }
        if (m_arrowed)
            drawArrows(painter, sl, st, sr, sb);
        return;
    }

    // Framed: compose off screen, then show in one go.  Parts the picture
    // does not cover show the background colour.
    QImage off(qMax(w, 1), qMax(h, 1), QImage::Format_RGB32);
    off.fill(m_backColor);
    {
        // The block ends this painter before the image is shown below.
        QPainter p(&off);
        if (!m_picture.isNull() || m_drawing)
            drawPart(p, QRect(0, 0, w, h), QRect(m_posX, m_posY, w, h));
        p.setPen(QPen(lightShade(m_frameColor), 1));
        // Light lines go on the outer left and top and the inner right and bottom, dark ones on
        // the opposite edges, which gives the frame a raised look.
        polyline(p, {{0, h}, {0, 0}, {w, 0}});
        polyline(p, {{2, h - 2}, {w - 2, h - 2}, {w - 2, 1}});
        p.setPen(QPen(darkShade(m_frameColor), 1));
        polyline(p, {{1, h - 1}, {1, 1}, {w - 1, 1}});
        polyline(p, {{1, h - 1}, {w - 1, h - 1}, {w - 1, 0}});
        if (m_arrowed)
            drawArrows(p, m_posX, m_posY, m_posX + w, m_posY + h);
    }
    painter.drawImage(0, 0, off);
}

void TmTouchPic::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // The handler runs before the drag is set up, so a position it changes becomes the start of
    // the drag.
    if (OnMouseDown)
        OnMouseDown(event->button(), event->modifiers(), at.x(), at.y());
    QWidget::mousePressEvent(event);
    m_pressed = true;
    setCursor(cursorForNumber(m_cursorDn));
    if (m_autoDrag) {
        m_dragging = true;
        m_pressX = at.x();
        m_pressY = at.y();
        m_pressPosX = m_posX;
        m_pressPosY = m_posY;
    }
}

void TmTouchPic::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // For move events button() is Qt::NoButton, even during a drag.
    if (OnMousemove)
        OnMousemove(event->button(), event->modifiers(), at.x(), at.y());
    QWidget::mouseMoveEvent(event);
    if (m_dragging && m_autoDrag) {
        // Computed from the press, not from the previous move, so clamping at an edge adds no
        // drift: pressed at 50 with position 200, a mouse at 30 gives 220.
        SetPosX(m_pressPosX + m_pressX - at.x());
        SetPosY(m_pressPosY + m_pressY - at.y());
        // repaint() paints at once, while update() lets Qt merge several moves into one paint.
        if (m_autorefresh)
            repaint();
        else
            update();
    }
}

void TmTouchPic::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (OnMouseup)
        OnMouseup(event->button(), event->modifiers(), at.x(), at.y());
    QWidget::mouseReleaseEvent(event);
    setCursor(cursorForNumber(m_cursorUp));
    if (m_autoDrag)
        m_dragging = false;
    // A click needs the press and the release inside the control; a drag that ends inside counts
    // as one too. The handler runs after dragging has ended.
    if (m_pressed && rect().contains(at) && OnClick)
        OnClick();
    m_pressed = false;
}

void TmTouchPic::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (OnDblClick)
        OnDblClick();
    // QWidget's default calls mousePressEvent, so a double click also runs OnMouseDown and
    // prepares a drag, and the release after it can run OnClick again.
    QWidget::mouseDoubleClickEvent(event);
}
