// Colours and pictures that follow the user's screen: the identifier cue
// fields and the help pages stay readable in a dark colour scheme, and a
// help picture wider than the pane is shown scaled to it.
#include "CardListView.h"
#include "CrispFrames.h"
#include "DesktopScheme.h"
#include "DialogHabits.h"
#include "ShellTestSupport.h"
#include "THelpBrowser.h"
#include "TypeIcons.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>
#include <QTimer>
#include <QWindow>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

// A dark scheme as the program makes one for a dark desktop.
QPalette darkScheme() { return darkFusionPalette(); }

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
    // The pane made narrower after the page was shown (the window fitted to
    // a small screen): the picture is fitted again.
    browser.resize(350, 400);
    QTest::qWait(300);
    EXPECT_EQ(browser.horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(browser.document()->idealWidth(), browser.viewport()->width());
    // A page taller than the pane (its scroll bar comes with it) settles:
    // no reload after reload.
    writeBytes(dir.path() + "/long.html", "<html><body><p><img src=\"wide.png\" width=\"1500\"></p>" +
                                              QByteArray("<p>sor</p>").repeated(80) + "</body></html>");
    browser.setSource(QUrl::fromLocalFile(dir.path() + "/long.html"));
    QTest::qWait(300);
    int reloads = 0;
    QObject::connect(&browser, &QTextBrowser::sourceChanged, [&reloads] { ++reloads; });
    auto* doc = browser.document();
    QObject::connect(doc, &QTextDocument::contentsChanged, [&reloads] { ++reloads; });
    QTest::qWait(500);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(browser.horizontalScrollBar()->maximum(), 0);
    // Regression: the help window loads its page before it is shown (and
    // laid out); a picture the page gives a width stayed that wide.
    THelpBrowser hidden;
    hidden.setSource(QUrl::fromLocalFile(dir.path() + "/long.html"));
    hidden.resize(420, 400);
    hidden.show();
    QTest::qWait(300);
    EXPECT_EQ(hidden.horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(hidden.document()->idealWidth(), hidden.viewport()->width());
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

// Every type icon stands out from the list it is drawn on, light or dark:
// enough of its pixels differ clearly from the list's colour.
TEST(Appearance, TypeIconsStayVisibleOnALightAndADarkList) {
    testApp();
    for (const QColor base : {QColor(Qt::white), darkScheme().color(QPalette::Base)}) {
        const TTypeIcons icons(1.0, base);
        for (const QChar letter : {QChar('P'), QChar('T'), QChar('S'), QChar('M'), QChar('F'), QChar('?')}) {
            QImage shown(16, 16, QImage::Format_RGB32);
            shown.fill(base);
            QPainter(&shown).drawPixmap(0, 0, icons.icon(letter));
            int clear = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) clear += contrast(shown.pixelColor(x, y), base) >= 3.0;
            EXPECT_GE(clear, 20) << QString(letter).toStdString() << " on " << base.name().toStdString();
        }
    }
}

// Each type icon at 1, 1.5 and 2 device pixels a pixel, on a light list and
// on the program's dark list: 16 x 16 in the window's units with the screen's
// own pixels, drawn (not blank), standing out from the list, and at whole
// ratios with hard edges where the drawing has them: the frame's (or the
// film's) outer column is its exact colour right beside a clear pixel, not a
// blurred blow-up of a small bitmap.
TEST(Appearance, TypeIconsAreSharpAndVisibleAtEveryScale) {
    testApp();
    struct Edge {
        char letter;
        int x, y;            // a pixel of the outer column, in the window's units
        QRgb light, dark;    // its colour on a light and on a dark list
    };
    const Edge edges[] = {
        {'P', 1, 8, qRgb(0x40, 0x40, 0x40), qRgb(0x40, 0x40, 0x40)},
        {'T', 3, 10, qRgb(0x40, 0x40, 0x40), qRgb(0x40, 0x40, 0x40)},
        {'M', 1, 8, qRgb(0x30, 0x30, 0x30), qRgb(0xc8, 0xc8, 0xc8)},
        {'?', 2, 8, qRgb(0x60, 0x60, 0x60), qRgb(0x60, 0x60, 0x60)},
        {'S', -1, 0, 0, 0},
        {'F', -1, 0, 0, 0},
    };
    for (const QColor base : {QColor(Qt::white), darkFusionPalette().color(QPalette::Base)}) {
        const bool dark = base.lightness() < 128;
        for (const qreal ratio : {1.0, 1.5, 2.0}) {
            const TTypeIcons icons(ratio, base);
            const int side = qRound(16 * ratio);
            for (const Edge& e : edges) {
                const std::string what = std::string(1, e.letter) + " at " + std::to_string(ratio) +
                                         (dark ? " on dark" : " on light");
                const QPixmap& pixmap = icons.icon(QChar(e.letter));
                ASSERT_EQ(pixmap.size(), QSize(side, side)) << what;
                EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(16, 16)) << what;
                const QImage own = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
                int drawn = 0;
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x) drawn += qAlpha(own.pixel(x, y)) >= 128;
                EXPECT_GE(drawn, side * side / 16) << what;

                QImage shown(side, side, QImage::Format_RGB32);
                shown.fill(base);
                QPainter(&shown).drawImage(0, 0, own);
                int clear = 0;
                for (int y = 0; y < side; ++y)
                    for (int x = 0; x < side; ++x) clear += contrast(shown.pixelColor(x, y), base) >= 3.0;
                EXPECT_GE(clear, side * side / 16) << what;

                if (e.x < 0 || ratio != std::floor(ratio)) continue;
                const int r = int(ratio), x = e.x * r, y = e.y * r;
                EXPECT_EQ(qAlpha(own.pixel(x - 1, y)), 0) << what;
                for (int i = 0; i < r; ++i)
                    EXPECT_EQ(own.pixel(x + i, y) | 0xff000000u, dark ? e.dark : e.light) << what;
                EXPECT_EQ(qAlpha(own.pixel(x, y)), 255) << what;
            }
        }
    }
}

// A card without a thumbnail shows its type icon in the grid at the icon's
// size in the window's units, whatever the screen's pixel ratio: at 2x it
// was drawn twice as large (its 32 device pixels taken for window units).
TEST(Appearance, TheGridShowsATypeIconAtItsOwnSizeAtEveryRatio) {
    testApp();
    for (const qreal ratio : {1.0, 2.0}) {
        const TTypeIcons icons(ratio);
        TCardEntries entries;
        entries.insert("hang\tSA0010005");
        TCardListView view(entries, icons);
        view.setThumbnailGrid(true);
        view.resize(300, 300);
        view.show();
        QCoreApplication::processEvents();
        const QImage shot = view.viewport()->grab().toImage();
        const QColor base = view.palette().color(QPalette::Base);
        const QRect cell = view.rowRect(0).adjusted(4, 4, -4, -30);  // inside the focus frame, above the name
        QRect ink;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (contrast(shot.pixelColor(x, y), base) >= 3.0) ink |= QRect(x, y, 1, 1);
        EXPECT_GE(ink.width(), 8) << ratio;
        EXPECT_LE(ink.width(), 16) << ratio;
        EXPECT_LE(ink.height(), 16) << ratio;
    }
}

// A dialog the user must answer comes up above the player and the viewer,
// which stay on top of everything; without such a window it stays ordinary.
TEST(Appearance, ADialogToAnswerIsAboveTheWindowsOnTop) {
    testApp();
    DialogHabits above;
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

// Any file dialog of the program shows its sizes, kinds and dates whole.
TEST(Appearance, FileDialogColumnsShowTheirTextsWhole) {
    testApp();
    DialogHabits habits;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"lecke.kap", "kep.bmp", "hosszabb nevu dallam.mid"}) {
        QFile f(dir.path() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(123456, 'x'));
    }
    QFileDialog dialog(nullptr, "x", dir.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(700, 400);
    dialog.show();
    auto* view = dialog.findChild<QTreeView*>("treeView");
    ASSERT_TRUE(view);
    for (int wait = 0; wait < 300 && view->model()->rowCount(view->rootIndex()) < 3; ++wait) QTest::qWait(10);
    QTest::qWait(50);
    ASSERT_EQ(view->model()->rowCount(view->rootIndex()), 3);
    for (int c = 1; c < 4; ++c)
        for (int r = 0; r < 3; ++r) {
            const QString text = view->model()->index(r, c, view->rootIndex()).data().toString();
            EXPECT_LE(view->fontMetrics().horizontalAdvance(text) + 6, view->header()->sectionSize(c)) << text.toStdString();
        }
}

// A dark desktop gets a dark program when Qt has no theme of its own: GTK_THEME
// naming a dark variant, or GNOME's colour scheme (asked only without GTK_THEME).
TEST(Appearance, ADarkDesktopGetsDarkColours) {
    testApp();
    int asked = 0;
    auto gnome = [&asked](const char* answer) {
        return std::function<QString()>([&asked, answer] {
            ++asked;
            return QString::fromLatin1(answer);
        });
    };
    const struct {
        const char* gtkTheme;
        const char* gnomeScheme;
        bool dark;
    } cases[] = {
        {"Adwaita:dark", "'default'", true}, {"Adwaita-dark", "'default'", true}, {"Adwaita", "'prefer-dark'", false},
        {"", "'prefer-dark'", true},         {"", "'default'", false},           {"", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktopPrefersDark(QString::fromLatin1(c.gtkTheme), gnome(c.gnomeScheme)), c.dark)
            << c.gtkTheme << " / " << c.gnomeScheme;
    asked = 0;
    desktopPrefersDark("Adwaita", gnome("'prefer-dark'"));
    EXPECT_EQ(asked, 0) << "GTK_THEME decides alone";

    // Under the program's proxy style, as the shell runs it.
    useCrispFrames();
    const QPalette before = QApplication::palette();
    ASSERT_GE(before.color(QPalette::Window).lightness(), 128);
    EXPECT_FALSE(followDesktopScheme("", gnome("'default'")));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), before.color(QPalette::Window));
    EXPECT_TRUE(followDesktopScheme("", gnome("'prefer-dark'")));
    const QPalette dark = QApplication::palette();
    EXPECT_LT(dark.color(QPalette::Window).lightness(), 80);
    EXPECT_GT(contrast(dark.color(QPalette::Text), dark.color(QPalette::Base)), 7.0);
    EXPECT_GT(contrast(dark.color(QPalette::WindowText), dark.color(QPalette::Window)), 7.0);
    // Already dark: left alone.
    EXPECT_FALSE(followDesktopScheme("Adwaita:dark", gnome("")));
    QApplication::setPalette(before);
}
