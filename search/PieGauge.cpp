/*
 * Turns progress and maximum into a whole percent and paints it as a pie sector.
 */
#include "PieGauge.h"

#include <QPainter>
#include <algorithm>

TPieGauge::TPieGauge(QWidget* parent) : QWidget(parent) { setFixedSize(25, 25); }

void TPieGauge::setMaxValue(qint64 v) {
    m_max = v;
    // A new maximum changes the percent even at the same progress.
    setProgress(m_progress);
}

int TPieGauge::percent() const {
    if (m_max <= 0) return m_progress > 0 ? 100 : 0;
    return int(std::clamp<qint64>(m_progress * 100 / m_max, 0, 100));
}

void TPieGauge::setProgress(qint64 v) {
    m_progress = v;
    // Repainted only when the whole percent changes.
    if (percent() != m_shown) {
        m_shown = percent();
        update();
    }
}

void TPieGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawEllipse(r);
    p.setBrush(Qt::blue);
    // Qt counts sixteenths of a degree, counterclockwise from three o'clock: this starts at twelve
    // and runs clockwise, so 25 percent spans -1440, a quarter turn.
    p.drawPie(r, 90 * 16, -percent() * 360 * 16 / 100);
}
