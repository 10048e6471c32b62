// Text boxes and lists keep all four frame lines at the scale the test runs
// at (QT_SCALE_FACTOR, set per run): a widget edge that falls inside a device
// pixel must not cost the frame its left and top, or right and bottom, line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStyle>
#include <QStyleFactory>
#include <QTextEdit>
#include <algorithm>

#include "CrispFrames.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "shell_frames_test";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        auto* made = new QApplication(argc, argv);
        QApplication::setStyle(QStyleFactory::create("Fusion"));  // the style of a desktop without a theme
        return made;
    }();
    return *a;
}

struct Sides {
    int left, top, right, bottom;  // the darkest grey of the two device pixels inside each edge
};

// Each side looked at across its whole length, less the corners.
Sides sidesOf(const QImage& shot, const QRect& logical) {
    const double d = shot.devicePixelRatio();
    const int l = qRound(logical.left() * d), t = qRound(logical.top() * d);
    const int r = qRound((logical.right() + 1) * d) - 1, b = qRound((logical.bottom() + 1) * d) - 1;
    Sides s{255, 255, 255, 255};
    auto grey = [&](int x, int y) { return qGray(shot.pixel(x, y)); };
    // Any point of a side without its line counts: the side's lightest.
    int left = 0, right = 0, top = 0, bottom = 0;
    for (int y = t + 4; y < b - 4; ++y) {
        left = std::max(left, std::min(grey(l, y), grey(l + 1, y)));
        right = std::max(right, std::min(grey(r, y), grey(r - 1, y)));
    }
    for (int x = l + 4; x < r - 4; ++x) {
        top = std::max(top, std::min(grey(x, t), grey(x, t + 1)));
        bottom = std::max(bottom, std::min(grey(x, b), grey(x, b - 1)));
    }
    s = {left, top, right, bottom};
    return s;
}

}  // namespace

TEST(CrispFrames, EveryFrameLineOfTextBoxesAndListsIsThere) {
    app();
    useCrispFrames();
    ASSERT_NE(qobject_cast<CrispFrameStyle*>(QApplication::style()), nullptr);
    QWidget window;
    window.resize(420, 420);
    QList<QWidget*> boxes;
    // Every position modulo four logical pixels: at 1.25, 1.5 and 1.75 the
    // edges fall on and between device pixels.
    for (int off = 0; off < 4; ++off) {
        QWidget* row[] = {new QLineEdit(&window), new QTextEdit(&window), new QListWidget(&window),
                          new QPlainTextEdit(&window)};
        for (int k = 0; k < 4; ++k) {
            row[k]->setGeometry(10 + off + 100 * k, 10 + off + 100 * off, 80, k == 0 ? 26 : 70);
            boxes << row[k];
        }
    }
    window.show();
    QApplication::processEvents();
    window.setFocus();  // no box shows its focus colour
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    const int background = qGray(window.palette().window().color().rgb());
    for (QWidget* box : boxes) {
        SCOPED_TRACE(QString("%1 at %2,%3 (scale %4)")
                         .arg(box->metaObject()->className())
                         .arg(box->x())
                         .arg(box->y())
                         .arg(shot.devicePixelRatio())
                         .toStdString());
        const Sides s = sidesOf(shot, box->geometry());
        // A frame line is clearly darker than the window and the white inside.
        for (const int side : {s.left, s.top, s.right, s.bottom}) EXPECT_LT(side, background - 25);
    }
}
