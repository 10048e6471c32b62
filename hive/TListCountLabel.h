#pragma once

#include <QLabel>
#include <QStringList>

// The card list's count line. A long count takes a second line in a narrow
// list rather than being cut; the label keeps room for the tallest of the
// texts it may show next, so the list below it does not move while the user
// selects cards.
class TListCountLabel : public QLabel {
public:
    explicit TListCountLabel(QWidget* parent = nullptr);

    // The texts the label may be given next; it is as tall as the tallest.
    void setReservedTexts(const QStringList& texts);
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

protected:
    // A new width may need another number of lines.
    void resizeEvent(QResizeEvent* e) override;

private:
    QStringList m_reserved;
};
