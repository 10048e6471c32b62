#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

typedef struct _RsvgHandle RsvgHandle;

// An SVG document drawn by librsvg: the converted metafiles and the
// program's own SVG pictures go through this one renderer.
class TSvgDocument {
public:
    // Reads the SVG text; isValid() says whether it could be read.
    explicit TSvgDocument(const QByteArray &svg);
    ~TSvgDocument();
    TSvgDocument(const TSvgDocument &) = delete;
    TSvgDocument &operator=(const TSvgDocument &) = delete;

    bool isValid() const { return m_handle != nullptr; }
    // The document's own size in pixels at 96 dots an inch; empty when it
    // states none.
    QSizeF size() const;
    // Draws the document over what `target` holds (ARGB32, premultiplied);
    // `toTarget` maps document pixels to target pixels.
    bool draw(QImage &target, const QTransform &toTarget) const;
    // The document stretched over a new transparent image of `pixels`.
    QImage image(const QSize &pixels) const;

private:
    RsvgHandle *m_handle = nullptr;
};

// Draws the SVG file or resource `file` into `size` layout pixels at `ratio`
// device pixels a pixel, on a transparent ground, the image marked with that
// ratio; a null image when the file cannot be read or drawn.
QImage svgPicture(const QString &file, const QSize &size, qreal ratio);
