// The pictures of the new item wizard, drawn from the program's own SVG
// resources at the pixel density of the screen, so they stay sharp at any
// scale: the picture of the type page and the pictures of its buttons.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace WizardArt {

// The type page's picture, in pixels of the layout.
inline constexpr QSize kPictureSize{102, 120};
inline constexpr int kIconSide = 16;

// Draws the SVG resource `resource` into `size` layout pixels at `ratio`
// device pixels a pixel, on a transparent ground; a null image when the
// resource cannot be read.
QImage render(const QString& resource, QSize size, qreal ratio);

// The type page's picture for `ratio`.
QPixmap picture(qreal ratio);

// A button picture: "help", "cancel", "back", "next" or "ok"; drawn for one
// and two device pixels a pixel. A null icon for another name.
QIcon buttonIcon(const QString& name);

}  // namespace WizardArt
