/*
 * Sizes a word-wrapped label for the tallest of its current and reserved texts, asking the layout
 * again whenever those texts or the width change.
 */
#include "TListCountLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include <algorithm>

TListCountLabel::TListCountLabel(QWidget* parent) : QLabel(parent) {
    setWordWrap(true);
}

void TListCountLabel::setReservedTexts(const QStringList& texts) {
    if (texts == m_reserved) return;
    m_reserved = texts;
    updateGeometry();
}

int TListCountLabel::heightForWidth(int width) const {
    int height = QLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    // Width left for text: 120 wide with side margins of 4 and a margin() of 2 leaves 108. The
    // floor of 1 keeps the rectangle valid in a very narrow label.
    const int room = std::max(1, width - m.left() - m.right() - 2 * margin());
    const QFontMetrics fm(font());
    for (const QString& t : m_reserved) {
        const QRect r = fm.boundingRect(QRect(0, 0, room, 100000), int(alignment()) | Qt::TextWordWrap, t);
        height = std::max(height, r.height() + m.top() + m.bottom() + 2 * margin());
    }
    return height;
}

QSize TListCountLabel::minimumSizeHint() const {
    QSize s = QLabel::minimumSizeHint();
    if (width() > 0) s.setHeight(std::max(s.height(), heightForWidth(width())));
    return s;
}

void TListCountLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    // Height changes are ignored, since they cannot alter the wrapping.
    if (e->size().width() != e->oldSize().width()) updateGeometry();
}
