// The card list's 16 x 16 type icons, drawn by the program itself: picture,
// text, sound, movie, formula sheet and unknown. Made once per window.
#pragma once

#include <QPixmap>

class TTypeIcons {
public:
    TTypeIcons();
    // The icon of a type letter, compared after upper-casing; any other
    // character gets the unknown icon.
    const QPixmap& icon(QChar typeLetter) const;
    const QPixmap& picture() const { return m_pic; }
    const QPixmap& unknown() const { return m_unknown; }

private:
    QPixmap m_pic, m_text, m_snd, m_movie, m_formula, m_unknown;
};
