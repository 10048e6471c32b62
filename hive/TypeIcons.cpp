#include "TypeIcons.h"

#include "SvgDocument.h"

#include <QFile>
#include <QGuiApplication>
#include <QPalette>

namespace {

// An icon whose strokes are dark on a transparent ground has a light
// "-dark" variant for a dark list; the others carry a ground of their own
// and serve both.
QString resource(const char* name, bool darkList) {
    const QString plain = QStringLiteral(":/typeicons/%1.svg").arg(QLatin1String(name));
    const QString light = QStringLiteral(":/typeicons/%1-dark.svg").arg(QLatin1String(name));
    return darkList && QFile::exists(light) ? light : plain;
}

}  // namespace

TTypeIcons::TTypeIcons()
    : TTypeIcons(qApp ? qApp->devicePixelRatio() : 1.0,
                 qApp ? QGuiApplication::palette().color(QPalette::Base) : QColor(Qt::white)) {}

TTypeIcons::TTypeIcons(qreal ratio, QColor background) {
    if (ratio <= 0) ratio = 1.0;
    const bool dark = background.lightness() < 128;
    // Drawn on a transparent ground, so the list's own background shows through.
    auto draw = [&](const char* name) {
        return QPixmap::fromImage(svgPicture(resource(name, dark), QSize(16, 16), ratio));
    };
    m_pic = draw("picture");
    m_text = draw("text");
    m_snd = draw("sound");
    m_movie = draw("movie");
    m_formula = draw("formula");
    m_unknown = draw("unknown");
}

// The reference points into this object and is valid only as long as it lives.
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
