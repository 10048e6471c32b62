// A small pie-shaped progress gauge: a filled sector by percent, no text.
#pragma once

#include <QWidget>

class TPieGauge : public QWidget {
    Q_OBJECT
public:
    explicit TPieGauge(QWidget* parent = nullptr);
    void setMaxValue(qint64 v);
    void setProgress(qint64 v);
    qint64 maxValue() const { return m_max; }
    qint64 progress() const { return m_progress; }
    int percent() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qint64 m_max = 100;
    qint64 m_progress = 0;
    int m_shown = -1;
};
