#include "SlideGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace slides {

int mulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long p = static_cast<long long>(a) * b;
    // Half the divisor is added before dividing, and the sign comes back afterwards: 5 * 1 / 2
    // gives (5 + 1) / 2 = 3, and -5 gives -3.
    const long long q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
    return int((p < 0) != (c < 0) ? -q : q);
}

ViewerLayout viewerLayout(QSize client, QSize picture) {
    ViewerLayout out;
    int pw = picture.width(), ph = picture.height();
    if (pw <= 0 || ph <= 0) pw = ph = 100;
    // Rectangles as left, top, right, bottom with the right and bottom edges
    // outside, as the frame arithmetic counts them.
    int l = 1, t = 1, r = client.width() - 1, b = client.height() - 1;
    out.sunkenFrame = QRect(QPoint(l, t), QPoint(r - 1, b - 1));
    l += 3; t += 3; r -= 3; b -= 3;  // the frame's pixel and two more
    // The smaller ratio keeps both sides inside: a square picture in a 200 x 100 client has 192 x
    // 92 left, so it becomes 92 x 92 at (54, 4).
    const double s = std::min(double(r - l) / pw, double(b - t) / ph);
    const int dw = std::max(0, int(std::nearbyint(s * pw)));
    const int dh = std::max(0, int(std::nearbyint(s * ph)));
    const int dl = (r + l - dw) / 2, dt = (b + t - dh) / 2;
    out.picture = QRect(dl, dt, dw, dh);
    out.raisedFrame = out.picture.adjusted(-1, -1, 1, 1);
    return out;
}

QRect projectorRect(QSize picture, QSize client, int maxZoom) {
    const int pw = picture.width(), ph = picture.height(), cw = client.width(), ch = client.height();
    if (pw <= 0 || ph <= 0) return {};
    int w, h;
    // The side that meets the screen first is fitted, so that the whole
    // picture shows, with black bars on the other sides.
    if (static_cast<long long>(pw) * ch >= static_cast<long long>(ph) * cw) {
        w = cw;
        if (maxZoom > 0 && maxZoom < mulDiv(cw, 100, pw)) w = mulDiv(pw, maxZoom, 100);
        h = mulDiv(ph, w, pw);
    } else {
        h = ch;
        if (maxZoom > 0 && maxZoom < mulDiv(ch, 100, ph)) h = mulDiv(ph, maxZoom, 100);
        w = mulDiv(pw, h, ph);
    }
    return QRect((cw - w) / 2, (ch - h) / 2, w, h);
}

}  // namespace slides
