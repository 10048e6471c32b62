/*
 * Loads a formula sheet, measures it and paints it into an image or a PNG file. Description and
 * rendering share loadSheet, which turns the loader's count into an error message. Content is
 * moved to the origin before it is measured for drawing, so that right and bottom serve as width
 * and height. Rendering then picks one scale factor that satisfies all the limits.
 */
#include "FormulaMedia.h"

#include "PictureLoader.h"

#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kalvor::formula {

namespace {

constexpr int kMaxSheetSide = 16384;

// The count doubles as a status: 0 means nothing usable was read, a negative value a damaged item.
// It is written even on failure, so it means a number of items only when true is returned.
bool loadSheet(const QString& fileName, TmFormula& formula, int& count, QString& error)
{
    const QFileInfo fi(fileName);
    if (!fi.exists()) {
        error = QStringLiteral("%1: no such file").arg(fileName);
        return false;
    }
    if (fi.size() > TmFormula::MaxFileSize) {
        error = QStringLiteral("%1: too large for a formula sheet").arg(fileName);
        return false;
    }
    count = formula.LoadFormula(fileName);
    if (count == 0) {
        error = QStringLiteral("%1: not a formula sheet (unreadable, fewer than 2 lines or no items)")
                    .arg(fileName);
        return false;
    }
    if (count < 0) {
        error = QStringLiteral("%1: damaged item in the formula sheet").arg(fileName);
        return false;
    }
    return true;
}

}  // namespace

FormulaSheetInfo formulaSheetInfo(const QString& fileName)
{
    FormulaSheetInfo info;
    TmFormula formula;
    if (!loadSheet(fileName, formula, info.itemCount, info.error))
        return info;
    info.ok = true;
    info.version = formula.FormulaVersion() == fv1_1 ? QStringLiteral("1.1") : QStringLiteral("1.0");
    // Must be taken before NormalizeOrigin, which changes what GetSheetBounds returns; drawBounds
    // is the same measure afterwards.
    info.bounds = formula.GetSheetBounds();
    formula.NormalizeOrigin();
    info.drawBounds = formula.GetSheetBounds();
    return info;
}

bool loadFormulaSheet(const QString& fileName, TmFormula& formula, TFormulaRect& bounds, QString& error)
{
    int count = 0;
    if (!loadSheet(fileName, formula, count, error))
        return false;
    formula.NormalizeOrigin();
    bounds = formula.GetSheetBounds();
    // Guarantees positive sides, which renderFormulaSheet relies on when it divides by them.
    if (bounds.right <= 0 || bounds.bottom <= 0) {
        error = QStringLiteral("%1: the formula sheet has nothing to draw").arg(fileName);
        return false;
    }
    return true;
}

bool sheetFitsABitmap(const TFormulaRect& bounds)
{
    return bounds.right <= kMaxSheetSide && bounds.bottom <= kMaxSheetSide
        && qint64(bounds.right) * bounds.bottom <= kMaxPicturePixels;
}

bool renderFormulaSheet(const QString& fileName, QImage& image, QString& error, QSize atMost)
{
    TmFormula formula;
    TFormulaRect bounds;
    if (!loadFormulaSheet(fileName, formula, bounds, error))
        return false;
    // Scaled down, keeping the shape, into the box asked for and to what a
    // bitmap may hold, as metafiles are.
    const double w = bounds.right, h = bounds.bottom;
    double f = 1.0;
    if (atMost.width() > 0 && atMost.height() > 0)
        f = std::min({f, atMost.width() / w, atMost.height() / h});
    // The factor applies to both sides, so the area shrinks by its square, hence the root.
    // Starting from 1.0 means a sheet is never enlarged. A 32768x1000 sheet gets 0.5 from the side
    // limit and becomes 16384x500, unless the box or the pixel limit asks for less.
    f = std::min({f, kMaxSheetSide / w, kMaxSheetSide / h, std::sqrt(double(kMaxPicturePixels) / (w * h))});
    // Rounding down keeps the result within the limits, and the minimum of 1 keeps a very thin
    // sheet from vanishing: 20000x1 has a scaled height of about 0.8, which floors to 0.
    const QSize size(std::max(1, int(f < 1.0 ? std::floor(w * f) : w)), std::max(1, int(f < 1.0 ? std::floor(h * f) : h)));
    image = QImage(size, QImage::Format_RGB32);
    if (image.isNull()) {
        error = QStringLiteral("%1: not enough memory for the picture").arg(fileName);
        return false;
    }
    image.fill(Qt::white);
    QPainter painter(&image);
    if (f < 1.0) {
        painter.setRenderHint(QPainter::Antialiasing);
        // Uses the rounded size rather than f, so the drawing fills the image exactly on both
        // axes.
        painter.scale(double(size.width()) / w, double(size.height()) / h);
    }
    formula.DrawSheet(painter, bounds);
    painter.end();
    return true;
}

bool renderFormulaSheetToPng(const QString& fileName, const QString& pngFile, QString& error)
{
    QImage image;
    if (!renderFormulaSheet(fileName, image, error))
        return false;
    if (!image.save(pngFile, "PNG")) {
        error = QStringLiteral("%1: cannot write the picture").arg(pngFile);
        return false;
    }
    return true;
}

}  // namespace kalvor::formula
