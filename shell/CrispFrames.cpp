#include "CrispFrames.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <cmath>

CrispFrameStyle::CrispFrameStyle(QStyle* base) : QProxyStyle(base) {}

void CrispFrameStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                    const QWidget* widget) const {
    const qreal ratio = painter && painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const bool fractional = std::abs(ratio - std::round(ratio)) > 0.01;
    // The combo box's popup frame is a menu panel: left to the style.
    if (element != PE_Frame || !fractional || !option || (widget && widget->inherits("QComboBoxPrivateContainer"))) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // The device pixels the widget's rectangle covers, edges rounded as the
    // widget's own clip is.
    const QRectF device = painter->deviceTransform().mapRect(QRectF(option->rect));
    const int left = qRound(device.left()), top = qRound(device.top());
    const int right = qRound(device.right()), bottom = qRound(device.bottom());  // exclusive
    const int width = std::max(1, qRound(ratio));
    if (right - left <= 2 * width || bottom - top <= 2 * width) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // Fusion's frame colour: the window colour darkened for the outline.
    const QColor colour = option->palette.window().color().darker(140).lighter(108);
    painter->save();
    // Device coordinates from here: the world transform undoes the rest.
    painter->setWorldTransform(painter->deviceTransform().inverted() * painter->worldTransform());
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(QRect(left, top, right - left, width), colour);
    painter->fillRect(QRect(left, bottom - width, right - left, width), colour);
    painter->fillRect(QRect(left, top, width, bottom - top), colour);
    painter->fillRect(QRect(right - width, top, width, bottom - top), colour);
    painter->restore();
}

void useCrispFrames() {
    QStyle* current = QApplication::style();
    if (!current || qobject_cast<CrispFrameStyle*>(current)) return;
    if (current->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0) return;
    QStyle* base = QStyleFactory::create(current->name());
    if (!base) return;
    QApplication::setStyle(new CrispFrameStyle(base));
}
