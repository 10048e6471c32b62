// An image control with its own bitmap canvas, the size of the control: the
// player draws the sound picture and the play marker on it.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>

class TSoundPicture : public QWidget {
    Q_OBJECT
public:
    explicit TSoundPicture(QWidget* parent = nullptr);
    // The canvas, made the size of the control when the control resizes
    // (its content is then cleared to the fill colour).
    QImage& canvas() { return m_canvas; }
    const QImage& canvas() const { return m_canvas; }
    void setFillColor(const QColor& c) { m_fill = c; }

    std::function<void(Qt::MouseButton, int x, int y)> OnMouseDown;
    // After the canvas was made anew for a new size.
    std::function<void()> OnResize;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QImage m_canvas;
    QColor m_fill = Qt::black;
};
