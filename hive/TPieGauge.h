// A small pie-shaped progress gauge: the filled share of a circle shows
// progress between a minimum and a maximum.
#pragma once

#include <QWidget>

class TPieGauge : public QWidget {
    Q_OBJECT
public:
    explicit TPieGauge(QWidget* parent = nullptr);

    int progress() const { return m_progress; }
    void setProgress(int value);  // clamped to [minValue, maxValue]
    int minValue() const { return m_min; }
    int maxValue() const { return m_max; }
    void setRange(int minValue, int maxValue);
    // The filled share, 0 to 100.
    int percentDone() const;

    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
};
