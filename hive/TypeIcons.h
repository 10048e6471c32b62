// The card list's 16 x 16 type icons: picture, text, sound, movie, formula
// sheet and unknown. Each is an SVG picture among the program's resources
// (":/typeicons/<name>.svg"), drawn once per window at the screen's pixel
// ratio (16 x 16 in the window's units, sharp at 1.5x or 2x). On a dark list
// the icons whose strokes are dark are taken from their "-dark" pictures, so
// that they stay visible.
#pragma once

#include <QColor>
#include <QPixmap>

class TTypeIcons {
public:
    TTypeIcons();  // at the application's pixel ratio, for its palette's list colour
    // For a list whose background is `background`.
    explicit TTypeIcons(qreal ratio, QColor background = Qt::white);
    // The icon of a type letter, compared after upper-casing; any other
    // character gets the unknown icon.
    const QPixmap& icon(QChar typeLetter) const;
    const QPixmap& picture() const { return m_pic; }
    const QPixmap& unknown() const { return m_unknown; }

private:
    QPixmap m_pic, m_text, m_snd, m_movie, m_formula, m_unknown;
};
