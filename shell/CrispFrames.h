// Frames of text boxes and lists that stay whole at fractional scales.
//
// Fusion draws a scroll area's frame (a text box, a list) as a rectangle with
// a pen one logical pixel wide. At 1.25, 1.5 or 1.75 a widget edge falls
// inside a device pixel: the line is rasterized on the pixel the widget's clip
// leaves out, and the frame loses its left and top (or right and bottom)
// line. This style draws that frame on the device pixels the widget covers,
// as many of them wide as the scale rounds to.
#pragma once

#include <QProxyStyle>

class CrispFrameStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit CrispFrameStyle(QStyle* base);
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

// Puts the application's style under a CrispFrameStyle when it is Fusion
// (the style this fault belongs to); once.
void useCrispFrames();
