/*
 * Converts a window placement between its stored text, the struct and a live window. On the way
 * in, parsePlacement fills the struct and applyPlacement fits its normal rectangle to a screen
 * before it sets the show state. On the way out, placementOf reads the window and formatPlacement
 * writes the ten numbers.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <QRect>
#include <QWidget>

namespace {

// A whole text as a signed decimal integer: optional sign, at least one digit,
// nothing else, within 32 bits.
bool toField(QStringView s, int& out) {
    if (s.isEmpty()) return false;
    qsizetype i = 0;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    if (i >= s.size()) return false;
    qint64 v = 0;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c.unicode() - '0');
        // Stopping here keeps a long row of digits from overflowing 64 bits. 2147483648 itself
        // must pass, as "-2147483648" is valid; the check after the sign refuses it when positive.
        if (v > qint64(2147483648LL)) return false;
    }
    if (negative) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return false;
    out = int(v);
    return true;
}

}  // namespace

QString formatPlacement(const WindowPlacement& p) {
    return QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10")
        .arg(p.flags).arg(p.showCmd).arg(p.minX).arg(p.minY).arg(p.maxX)
        .arg(p.maxY).arg(p.left).arg(p.top).arg(p.right).arg(p.bottom);
}

bool parsePlacement(const QString& text, WindowPlacement& p) {
    std::array<int, 10> f{};
    QString rest = text;
    for (int i = 0; i < 9; ++i) {
        const qsizetype comma = rest.indexOf(',');
        if (comma < 0 || !toField(QStringView(rest).left(comma), f[size_t(i)])) return false;
        // At most 255 characters are kept after each comma.
        rest = rest.mid(comma + 1, 255);
    }
    if (!toField(rest, f[9])) return false;
    // `p` is written only once all ten fields have been read, so a failure leaves it untouched.
    p = WindowPlacement{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]};
    return true;
}

QRect placedOnScreen(QWidget* window, const QRect& wanted) {
    QScreen* screen = QGuiApplication::screenAt(wanted.center());
    if (!screen) screen = QGuiApplication::screenAt(wanted.topLeft());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return wanted;
    QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                   window->geometry().top() - window->frameGeometry().top(),
                   window->frameGeometry().right() - window->geometry().right(),
                   window->frameGeometry().bottom() - window->geometry().bottom());
    if (frame.isNull()) frame = kUnframedMargins;
    const QRect available = screen->availableGeometry();
    const QRect framed = available.marginsRemoved(frame);
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
    const QSize size = wanted.size().expandedTo(minimum);
    // A window that fits with its frame keeps its rectangle within the
    // available area; a larger one is made to fit, frame included.
    const bool fits = size.width() <= framed.width() && size.height() <= framed.height();
    // With 1920 x 1040 available and margins of 4, 28, 4, 4, `framed` is 1912 x 1008. A window
    // 1000 high may use the whole area; one 1020 high is cut to 1008 and starts 28 below the top.
    const QRect room = fits ? available : framed;
    if (!fits && (minimum.width() > room.width() || minimum.height() > room.height()))
        window->setMinimumSize(minimum.boundedTo(room.size()));
    QRect normal = wanted;
    // The window's minimum is read again because it may just have been lowered.
    normal.setSize(normal.size().boundedTo(room.size()).expandedTo(window->minimumSize()));
    if (normal.right() > room.right()) normal.moveRight(room.right());
    if (normal.bottom() > room.bottom()) normal.moveBottom(room.bottom());
    if (normal.left() < room.left()) normal.moveLeft(room.left());
    if (normal.top() < room.top()) normal.moveTop(room.top());
    return normal;
}

// QRect's right and bottom lie inside the rectangle, the placement's one past it: left 100 and
// right 500 make a width of 400.
QRect normalRectOf(const WindowPlacement& p) { return QRect(QPoint(p.left, p.top), QPoint(p.right - 1, p.bottom - 1)); }

void setNormalRect(WindowPlacement& p, const QRect& r) {
    p.left = r.left();
    p.top = r.top();
    p.right = r.left() + r.width();
    p.bottom = r.top() + r.height();
}

void applyPlacement(QWidget* window, const WindowPlacement& p) {
    const QRect normal = normalRectOf(p);
    // An all-zero placement gives an empty rectangle and leaves the geometry alone. The geometry
    // is set before the show state, so a maximized window has a normal rectangle to return to.
    if (normal.width() > 0 && normal.height() > 0) window->setGeometry(placedOnScreen(window, normal));
    switch (p.showCmd) {
    case swHide:
        window->hide();
        break;
    case swShowMinimized: case swMinimize: case swShowMinNoActive:
        window->showMinimized();
        break;
    case swShowMaximized:
        window->showMaximized();
        break;
    default:
        window->showNormal();
        break;
    }
}

WindowPlacement placementOf(const QWidget* window, const WindowPlacement& base) {
    WindowPlacement p = base;
    if (!window->isVisible()) p.showCmd = swHide;
    else if (window->isMinimized()) p.showCmd = swShowMinimized;
    else if (window->isMaximized()) p.showCmd = swShowMaximized;
    else p.showCmd = swShowNormal;
    // A maximized or minimized window reports the geometry it would be restored to, not the one it
    // has now.
    const QRect r = (window->isMaximized() || window->isMinimized()) ? window->normalGeometry()
                                                                     : window->geometry();
    setNormalRect(p, r);
    return p;
}
