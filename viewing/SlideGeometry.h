// Where the thumbnail viewer and the projector draw a picture: plain
// arithmetic, kept apart from the windows so it can be checked alone.
#pragma once

#include <QRect>
#include <QSize>

namespace slides {

// The viewer's drawing inside an image area of `client` size, for a picture
// of `picture` size (empty: no thumbnail, drawn as a 100 x 100 cell).
struct ViewerLayout {
    QRect sunkenFrame;   // 1-pixel sunken frame, one pixel in from the edge
    QRect raisedFrame;   // 1-pixel raised frame around the picture
    QRect picture;       // where the picture (or the empty mark) is stretched
};
ViewerLayout viewerLayout(QSize client, QSize picture);

// The projector's rectangle for a picture on a screen of `client` size with
// the largest enlargement `maxZoom` percent (0 or less: no limit): the
// picture fitted inside the screen both ways, centred (letterboxed).
QRect projectorRect(QSize picture, QSize client, int maxZoom);

// a * b / c rounded to the nearest integer, halves away from zero.
int mulDiv(int a, int b, int c);

}  // namespace slides
