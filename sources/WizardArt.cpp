/*
 * Rasterises SVG resources through one function, render(), whose images the other two wrap as a
 * pixmap or an icon.
 */
#include "WizardArt.h"

#include "SvgDocument.h"

#include <QFile>

namespace WizardArt {

QImage render(const QString& resource, QSize size, qreal ratio) {
    QFile file(resource);
    if (size.isEmpty() || ratio <= 0 || !file.open(QIODevice::ReadOnly)) return {};
    QImage image = TSvgDocument(file.readAll()).image(size * ratio);
    // At ratio 2 a 16-pixel icon is drawn 32 pixels wide; this makes it still lay out as 16.
    image.setDevicePixelRatio(ratio);
    return image;
}

QPixmap picture(qreal ratio) {
    return QPixmap::fromImage(render(QStringLiteral(":/wizard/wizard-types.svg"), kPictureSize, ratio));
}

QIcon buttonIcon(const QString& name) {
    const QString file = QStringLiteral(":/wizard/%1.svg").arg(name);
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) {
        const QImage image = render(file, QSize(kIconSide, kIconSide), ratio);
        // One failed density drops the whole icon, even if the other was added.
        if (image.isNull()) return {};
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace WizardArt
