/*
 * Holds a progress value inside a range and paints its share as a pie slice. Both setters go
 * through the clamping in setProgress, and painting takes its angle from percentDone.
 */
#include "TPieGauge.h"

#include <QPainter>
#include <algorithm>

TPieGauge::TPieGauge(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

void TPieGauge::setRange(int minValue, int maxValue) {
    m_min = minValue;
    // Keeps the bounds ordered, which std::clamp in setProgress requires.
    m_max = std::max(minValue, maxValue);
    setProgress(m_progress);
}

void TPieGauge::setProgress(int value) {
    const int v = std::clamp(value, m_min, m_max);
    if (v == m_progress) return;
    m_progress = v;
    update();
}

int TPieGauge::percentDone() const {
    // An empty range would divide by zero below.
    if (m_max == m_min) return 0;
    // Widened to 64 bits before multiplying; the division truncates, so 2 of 3 gives 66.
    return int((qint64(m_progress - m_min) * 100) / (m_max - m_min));
}

void TPieGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.setPen(palette().color(QPalette::WindowText));
    p.setBrush(palette().color(QPalette::Base));
    p.drawEllipse(r);
    const int pct = percentDone();
    if (pct <= 0) return;
    p.setBrush(palette().color(QPalette::Highlight));
    // Clockwise from twelve o'clock; Qt counts sixteenths of a degree.
    if (pct >= 100)
        p.drawEllipse(r);
    else
        p.drawPie(r, 90 * 16, -pct * 360 * 16 / 100);
}
