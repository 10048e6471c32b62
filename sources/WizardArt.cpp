#include "WizardArt.h"

#include <QPainter>
#include <QSvgRenderer>

namespace WizardArt {

QImage render(const QString& resource, QSize size, qreal ratio) {
    QSvgRenderer svg(resource);
    if (!svg.isValid() || size.isEmpty() || ratio <= 0) return {};
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        svg.render(&p, QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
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
        if (image.isNull()) return {};
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace WizardArt
