// Colours and pictures that follow the user's screen: the identifier cue
// fields and the help pages stay readable in a dark colour scheme, and a
// help picture wider than the pane is shown scaled to it.
#include "ModalsAbove.h"
#include "ShellTestSupport.h"
#include "THelpBrowser.h"
#include "TypeIcons.h"

#include <QDialog>
#include <QFile>
#include <QTimer>
#include <QWindow>
#include <QImage>
#include <QPalette>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

double luminance(QColor c) {
    auto ch = [](double v) { v /= 255.0; return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * ch(c.red()) + 0.7152 * ch(c.green()) + 0.0722 * ch(c.blue());
}
double contrast(QColor a, QColor b) {
    double la = luminance(a), lb = luminance(b);
    if (la < lb) std::swap(la, lb);
    return (la + 0.05) / (lb + 0.05);
}

QPalette darkScheme() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(40, 40, 40));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(25, 25, 25));
    p.setColor(QPalette::AlternateBase, QColor(55, 55, 60));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(50, 50, 50));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Link, QColor(120, 180, 255));
    p.setColor(QPalette::LinkVisited, QColor(200, 150, 255));
    return p;
}

// The colours of the rendered page inside `r`, the page's background left out.
QList<QColor> inkIn(const QImage& shot, const QRect& r, QColor background) {
    QList<QColor> ink;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (contrast(c, background) > 1.5) ink << c;
        }
    return ink;
}

}  // namespace

TEST(Appearance, HelpPagesKeepTheirHeadingsAndTablesReadableInADarkScheme) {
    testApp();
    QTemporaryDir dir;
    writeBytes(dir.path() + "/help.css", "h1 { color: #005a78; } th { background: #dde9ee; }");
    writeBytes(dir.path() + "/page.html",
               "<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"help.css\"></head><body>"
               "<h1>Heading</h1><table class=\"keys\"><tr><th>Key</th><th>Action</th></tr></table></body></html>");
    const QPalette dark = darkScheme();
    // The sheet's colours are the palette's.
    const QString css = THelpBrowser::styleSheetFor(dark);
    EXPECT_TRUE(css.contains(dark.color(QPalette::Link).name()));
    EXPECT_TRUE(css.contains(dark.color(QPalette::Text).name()));
    EXPECT_FALSE(css.contains("#005a78"));

    THelpBrowser browser;
    browser.setPalette(dark);
    browser.resize(500, 300);
    browser.setSource(QUrl::fromLocalFile(dir.path() + "/page.html"));
    browser.show();
    QCoreApplication::processEvents();
    QImage shot(browser.viewport()->size(), QImage::Format_RGB32);
    browser.viewport()->render(&shot);
    const QColor base = dark.color(QPalette::Base);
    // The heading and the table head: every drawn pixel stands out from the page.
    const QList<QColor> heading = inkIn(shot, QRect(0, 0, 300, 50), base);
    ASSERT_GT(heading.size(), 20);
    int readable = 0;
    for (const QColor& c : heading) readable += contrast(c, base) > 3.0;
    EXPECT_GT(readable, heading.size() / 3);
    // No light table head with light writing on it: the head's shade is dark.
    const QColor head = shot.pixelColor(5, 75);
    EXPECT_LT(luminance(head), 0.2) << head.name().toStdString();
}

TEST(Appearance, AHelpPictureWiderThanThePaneIsScaledToIt) {
    testApp();
    QTemporaryDir dir;
    QImage wide(2000, 300, QImage::Format_RGB32);
    wide.fill(Qt::darkCyan);
    ASSERT_TRUE(wide.save(dir.path() + "/wide.png"));
    writeBytes(dir.path() + "/page.html", "<html><body><p><img src=\"wide.png\"></p></body></html>");
    THelpBrowser browser;
    browser.resize(600, 400);
    browser.show();
    QCoreApplication::processEvents();
    browser.setSource(QUrl::fromLocalFile(dir.path() + "/page.html"));
    QCoreApplication::processEvents();
    EXPECT_EQ(browser.horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(browser.document()->idealWidth(), browser.viewport()->width());
    // Smaller pictures stay as they are.
    EXPECT_EQ(THelpBrowser::fitted(QImage(300, 100, QImage::Format_RGB32), 500).size(), QSize(300, 100));
    EXPECT_EQ(THelpBrowser::fitted(wide, 500).size(), QSize(500, 75));
}

// At 2x the type icons are drawn at the screen's resolution, not a 16 x 16
// bitmap blown up: same size in the window, twice the pixels, other pixels
// than the small one doubled.
TEST(Appearance, TypeIconsAreDrawnAtTheScreensPixelRatio) {
    testApp();
    const TTypeIcons small(1.0), large(2.0);
    for (const QChar letter : {QChar('P'), QChar('S'), QChar('F'), QChar('?')}) {
        const QPixmap& a = small.icon(letter);
        const QPixmap& b = large.icon(letter);
        EXPECT_EQ(a.size(), QSize(16, 16));
        EXPECT_EQ(b.size(), QSize(32, 32));
        EXPECT_EQ(b.deviceIndependentSize(), QSizeF(16, 16));
        const QImage doubled = a.toImage().scaled(32, 32, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage drawn = b.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        int differ = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) differ += doubled.pixel(x, y) != drawn.pixel(x, y);
        EXPECT_GT(differ, 10) << QString(letter).toStdString();
    }
}

// A dialog the user must answer comes up above the player and the viewer,
// which stay on top of everything; without such a window it stays ordinary.
TEST(Appearance, ADialogToAnswerIsAboveTheWindowsOnTop) {
    testApp();
    ModalsAbove above;
    auto flagsOfModal = [] {
        QDialog dialog;
        dialog.setModal(true);
        Qt::WindowFlags seen;
        QTimer::singleShot(0, &dialog, [&] {
            seen = dialog.windowHandle() ? dialog.windowHandle()->flags() : Qt::WindowFlags();
            dialog.reject();
        });
        dialog.exec();
        return seen;
    };
    EXPECT_FALSE(flagsOfModal() & Qt::WindowStaysOnTopHint);
    QWidget player(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    player.show();
    EXPECT_TRUE(flagsOfModal() & Qt::WindowStaysOnTopHint);
    player.hide();
    EXPECT_FALSE(flagsOfModal() & Qt::WindowStaysOnTopHint);
}
