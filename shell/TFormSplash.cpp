/*
 * Paints a fixed-size start-up window by hand, without child widgets, and tests the command line
 * for the switch that suppresses it.
 */
#include "TFormSplash.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

TFormSplash::TFormSplash()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FormSplash"));
    // With this off, close() only hides the window, so pointers to it stay valid and its holder
    // must delete it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(400, 300);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // A primary screen need not start at 0,0, so its left and top are added; 1920 x 1080 at
        // 0,0 gives 760,390.
        move(s.left() + (s.width() - 400) / 2, s.top() + (s.height() - 300) / 2);
    }
}

void TFormSplash::paintEvent(QPaintEvent*) {
    // The logo: the family name on the status bar's blue.
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0x00, 0x60, 0x80));
    g.setColorAt(1, QColor(0x00, 0x30, 0x40));
    p.fillRect(rect(), g);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(44);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 70, width(), 80), Qt::AlignCenter, QStringLiteral("Kalvor"));
    f.setPixelSize(26);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(0, 140, width(), 50), Qt::AlignCenter, QStringLiteral("Vendula"));
    f.setPixelSize(13);
    p.setFont(f);
    p.drawText(QRect(0, 250, width(), 30), Qt::AlignCenter, QStringLiteral("Tovenark"));
    p.setPen(QColor(255, 255, 255, 120));
    // A one-pixel outline covers one pixel more than the rectangle's width and height, so without
    // the -1 the right and bottom edges would fall outside.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool noSplashRequested(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (arguments[i].toUpper() == QLatin1String("/NOSPLASH")) return true;
    return false;
}
