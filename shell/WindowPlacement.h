// A window's placement as the ten integers of its stored text: flags, show
// state, minimized x and y, maximized x and y, normal rectangle left, top,
// right, bottom. Show states are the platform's show codes (0 hidden,
// 1 normal, 2 minimized, 3 maximized, ...).
#pragma once

#include <QMargins>
#include <QString>
#include <array>

class QRect;
class QSize;
class QWidget;

struct WindowPlacement {
    int flags = 0;
    int showCmd = 0;
    int minX = 0, minY = 0;
    int maxX = 0, maxY = 0;
    int left = 0, top = 0, right = 0, bottom = 0;

    bool operator==(const WindowPlacement&) const = default;
};

enum TShowCode : int {
    swHide = 0, swShowNormal = 1, swShowMinimized = 2, swShowMaximized = 3, swShowNoActivate = 4,
    swShow = 5, swMinimize = 6, swShowMinNoActive = 7, swShowNA = 8, swRestore = 9
};

// "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d".
QString formatPlacement(const WindowPlacement& p);
// Fills `p` from a placement text; on any malformed field returns false and
// leaves `p` as it was.
bool parsePlacement(const QString& text, WindowPlacement& p);

// `wanted` moved (and shrunk) onto the available area of the screen that
// holds its centre, else its top-left corner, else the primary screen, with
// the window's frame: its own area is kept inside that area less the frame (the
// window manager's, or a usual title bar and border before it framed the
// window), and a minimum size larger than that is brought down to it, so
// that a window whose controls need more room than a small or scaled-up
// screen has still shows its title bar and edges.
QRect placedOnScreen(QWidget* window, const QRect& wanted);
// The frame taken for a window the window manager has not framed yet.
inline const QMargins kUnframedMargins(4, 28, 4, 4);
// The normal rectangle of a placement, and setting it.
QRect normalRectOf(const WindowPlacement& p);
void setNormalRect(WindowPlacement& p, const QRect& r);

// Gives the window its normal rectangle and the show state of `p` (hidden:
// the window is hidden; normal, minimized, maximized: shown so).
void applyPlacement(QWidget* window, const WindowPlacement& p);
// The window's current placement: flags and the minimized and maximized
// positions are taken from `base` (Qt has no such values), the show state and
// normal rectangle from the window.
WindowPlacement placementOf(const QWidget* window, const WindowPlacement& base);
