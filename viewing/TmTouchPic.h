#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>

class QPainter;

// Shows a picture at its natural size inside a smaller rectangle; the user
// drags the picture with the mouse to see the hidden parts.  Optionally draws
// a bevelled frame and arrows pointing toward hidden parts.  Never scales.
class TmTouchPic : public QWidget
{
    Q_OBJECT
public:
    explicit TmTouchPic(QWidget *parent = nullptr);

    // Cursor numbers registered by the control: open hand and gripping hand.
    static constexpr int crTouchUp = 4;
    static constexpr int crTouchDown = 5;
    // The cursor a cursor number stands for; unknown numbers give the arrow.
    static QCursor cursorForNumber(int number);

    bool Autorefresh() const { return m_autorefresh; }
    void SetAutorefresh(bool v) { m_autorefresh = v; }
    bool Framed() const { return m_framed; }
    void SetFramed(bool v);
    bool Arrowed() const { return m_arrowed; }
    void SetArrowed(bool v);
    QColor FrameColor() const { return m_frameColor; }
    void SetFrameColor(const QColor &c);
    int FrameWidth() const { return m_frameWidth; }
    void SetFrameWidth(int v) { m_frameWidth = v; }
    QColor BackColor() const { return m_backColor; }
    void SetBackColor(const QColor &c);
    const QImage &Picture() const { return m_picture; }
    // Copies the picture; a null pointer leaves the picture as it is.
    void SetPicture(const QImage *picture);
    // A picture too large to hold as a bitmap, of `size`, drawn on demand:
    // `draw` paints it in its own coordinates, the painter clipped to the
    // part that shows.  Replaces the bitmap picture (and SetPicture this).
    using Drawing = std::function<void(QPainter &painter, const QRect &visible)>;
    void SetDrawing(QSize size, Drawing draw);
    bool HasDrawing() const { return bool(m_drawing); }
    // The size of what is shown: the bitmap's or the drawing's.
    QSize PictureSize() const { return m_drawing ? m_drawingSize : m_picture.size(); }
    int PosX() const { return m_posX; }
    int PosY() const { return m_posY; }
    // Clamped to 0 .. picture size - control size (negative when the picture
    // is smaller than the control); no repaint.
    void SetPosX(int v);
    void SetPosY(int v);
    int CursorDn() const { return m_cursorDn; }
    void SetCursorDn(int v) { m_cursorDn = v; }
    int CursorUp() const { return m_cursorUp; }
    void SetCursorUp(int v) { m_cursorUp = v; }
    bool AutoDrag() const { return m_autoDrag; }
    void SetAutoDrag(bool v) { m_autoDrag = v; }

    // Shades of the frame made from a base colour: each byte times 1.2
    // (keeping the low 8 bits) and times 0.8, rounded.
    static QColor lightShade(const QColor &c);
    static QColor darkShade(const QColor &c);

    using MouseEvent = std::function<void(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)>;
    MouseEvent OnMouseDown;
    MouseEvent OnMouseup;
    MouseEvent OnMousemove;
    std::function<void()> OnClick;
    std::function<void()> OnDblClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void drawArrows(QPainter &painter, int srcLeft, int srcTop, int srcRight, int srcBottom) const;
    // Draws the picture's `source` part into `target` of the painter.
    void drawPart(QPainter &painter, const QRect &target, const QRect &source) const;

    bool m_autorefresh = true;
    bool m_framed = false;
    bool m_arrowed = false;
    QColor m_frameColor = QColor(0xC0, 0xC0, 0xC0);
    int m_frameWidth = 10;
    QColor m_backColor;
    QImage m_picture;
    QSize m_drawingSize;
    Drawing m_drawing;
    int m_posX = 0;
    int m_posY = 0;
    int m_cursorDn = crTouchDown;
    int m_cursorUp = crTouchUp;
    bool m_autoDrag = true;

    bool m_dragging = false;
    bool m_pressed = false;
    int m_pressX = 0;
    int m_pressY = 0;
    int m_pressPosX = 0;
    int m_pressPosY = 0;
};
