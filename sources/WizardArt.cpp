/*
 * Turns the wizard's SVG resources into a pixmap or an icon, both drawn through render().
 */
#include "WizardArt.h"

#include "SvgDocument.h"

namespace WizardArt {

QImage render(const QString& resource, QSize size, qreal ratio) { return svgPicture(resource, size, ratio); }

QPixmap picture(qreal ratio) {
    return QPixmap::fromImage(render(QStringLiteral(":/wizard/wizard-types.svg"), kPictureSize, ratio));
}

QIcon buttonIcon(const QString& name) {
    const QString file = QStringLiteral(":/wizard/%1.svg").arg(name);
    QIcon icon;
    // For the 16-pixel side, ratio 2.0 means 32 device pixels.
    for (qreal ratio : {1.0, 2.0}) {
        const QImage image = render(file, QSize(kIconSide, kIconSide), ratio);
        // One failed drawing drops the whole icon, so callers never get one density alone.
        if (image.isNull()) return {};
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace WizardArt
