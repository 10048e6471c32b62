#include "TypeIcons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace {

// Icons are drawn on a transparent ground, so the list's own background shows
// through as the window colour did. They are 16 x 16 in the window's units
// and drawn as lines and shapes at the screen's own resolution: sharp at any
// scale, never a small bitmap blown up.
qreal g_ratio = 1.0;

// The colours of the strokes that would vanish on the list's background.
struct Inks {
    QColor ink, root, cross, film, holes;
};
Inks g_inks;

Inks inksFor(QColor background) {
    if (background.lightness() >= 128)
        return {QColor(0x20, 0x20, 0x20), QColor(0x80, 0x10, 0x10), QColor(0x10, 0x10, 0x80), QColor(0x30, 0x30, 0x30),
                Qt::white};
    return {QColor(0xe8, 0xe8, 0xe8), QColor(0xff, 0x8c, 0x8c), QColor(0x9c, 0xb4, 0xff), QColor(0xc8, 0xc8, 0xc8),
            QColor(0x30, 0x30, 0x30)};
}

QPixmap canvas() {
    QPixmap p(QSize(16, 16) * g_ratio);
    p.setDevicePixelRatio(g_ratio);
    p.fill(Qt::transparent);
    return p;
}

QPixmap drawPicture() {
    QPixmap p = canvas();
    QPainter g(&p);
    g.setPen(QColor(0x40, 0x40, 0x40));
    g.setBrush(QColor(0x9c, 0xd0, 0xf8));
    g.drawRect(1, 2, 13, 11);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0x3a, 0x9a, 0x3a));
    g.drawPolygon(QPolygon({QPoint(2, 13), QPoint(6, 7), QPoint(9, 11), QPoint(11, 9), QPoint(14, 13)}));
    g.setBrush(QColor(0xf8, 0xd0, 0x20));
    g.drawEllipse(QPoint(11, 5), 2, 2);
    return p;
}

QPixmap drawText() {
    QPixmap p = canvas();
    QPainter g(&p);
    g.setPen(QColor(0x40, 0x40, 0x40));
    g.setBrush(Qt::white);
    g.drawPolygon(QPolygon({QPoint(3, 1), QPoint(10, 1), QPoint(13, 4), QPoint(13, 14), QPoint(3, 14)}));
    g.setPen(QColor(0x20, 0x20, 0x90));
    for (int y = 5; y <= 12; y += 2) g.drawLine(5, y, 11, y);
    return p;
}

QPixmap drawSound() {
    QPixmap p = canvas();
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(g_inks.ink);
    g.drawEllipse(QRectF(2, 10, 5, 4));
    g.drawEllipse(QRectF(9, 8, 5, 4));
    g.setPen(QPen(g_inks.ink, 1.5));
    g.drawLine(QPointF(6.5, 12), QPointF(6.5, 3));
    g.drawLine(QPointF(13.5, 10), QPointF(13.5, 1));
    g.setPen(QPen(g_inks.ink, 2));
    g.drawLine(QPointF(6.5, 3), QPointF(13.5, 1));
    return p;
}

QPixmap drawMovie() {
    QPixmap p = canvas();
    QPainter g(&p);
    g.setPen(Qt::NoPen);
    g.setBrush(g_inks.film);
    g.drawRect(1, 2, 14, 12);
    g.setBrush(g_inks.holes);
    for (int x = 2; x < 15; x += 3) {
        g.drawRect(x, 3, 1, 1);
        g.drawRect(x, 12, 1, 1);
    }
    g.setBrush(QColor(0x60, 0xa0, 0xe0));
    g.drawRect(3, 5, 10, 6);
    return p;
}

QPixmap drawFormula() {
    QPixmap p = canvas();
    QPainter g(&p);
    g.setPen(QPen(g_inks.root, 1.5));
    // A root sign over x.
    g.drawLine(QPointF(1, 9), QPointF(3, 8));
    g.drawLine(QPointF(3, 8), QPointF(5.5, 14));
    g.drawLine(QPointF(5.5, 14), QPointF(8, 2));
    g.drawLine(QPointF(8, 2), QPointF(15, 2));
    g.setPen(QPen(g_inks.cross, 1.5));
    g.drawLine(QPointF(9, 6), QPointF(14, 13));
    g.drawLine(QPointF(14, 6), QPointF(9, 13));
    return p;
}

QPixmap drawUnknown() {
    QPixmap p = canvas();
    QPainter g(&p);
    g.setPen(QColor(0x60, 0x60, 0x60));
    g.setBrush(QColor(0xe0, 0xe0, 0xe0));
    g.drawRect(2, 1, 11, 13);
    QFont f;
    f.setPixelSize(11);
    f.setBold(true);
    g.setFont(f);
    g.setPen(QColor(0x20, 0x20, 0x20));
    g.drawText(QRect(2, 1, 12, 14), Qt::AlignCenter, QStringLiteral("?"));
    return p;
}

}  // namespace

TTypeIcons::TTypeIcons()
    : TTypeIcons(qApp ? qApp->devicePixelRatio() : 1.0,
                 qApp ? QGuiApplication::palette().color(QPalette::Base) : QColor(Qt::white)) {}

TTypeIcons::TTypeIcons(qreal ratio, QColor background) {
    g_ratio = ratio > 0 ? ratio : 1.0;
    g_inks = inksFor(background);
    m_pic = drawPicture();
    m_text = drawText();
    m_snd = drawSound();
    m_movie = drawMovie();
    m_formula = drawFormula();
    m_unknown = drawUnknown();
    g_ratio = 1.0;
}

const QPixmap& TTypeIcons::icon(QChar letter) const {
    switch (letter.toUpper().unicode()) {
    case 'P': return m_pic;
    case 'T': return m_text;
    case 'S': return m_snd;
    case 'M': return m_movie;
    case 'F': return m_formula;
    default: return m_unknown;
    }
}
