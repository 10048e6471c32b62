/*
 * Loads a formula sheet from disk and either describes it or paints it into an image, which can
 * then be saved as PNG. Describing and painting both go through loadSheet, so they refuse the same
 * files with the same messages. Each then calls NormalizeOrigin before taking the bounds that give
 * the picture's size.
 */
#include "FormulaMedia.h"

#include "PictureLoader.h"

#include <QFileInfo>
#include <QPainter>

namespace kalvor::formula {

namespace {

// The loader's result is a count and a status in one: above zero is the number of items, 0 means
// not a sheet, below zero a damaged item. A missing or oversized file returns before count is set,
// so callers start it at 0.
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
    // A damaged sheet leaves a negative itemCount behind, so it means something only when ok is
    // true.
    if (!loadSheet(fileName, formula, info.itemCount, info.error))
        return info;
    info.ok = true;
    info.version = formula.FormulaVersion() == fv1_1 ? QStringLiteral("1.1") : QStringLiteral("1.0");
    // Must be read before NormalizeOrigin moves the content, or bounds and drawBounds would come
    // out the same.
    info.bounds = formula.GetSheetBounds();
    formula.NormalizeOrigin();
    info.drawBounds = formula.GetSheetBounds();
    return info;
}

bool renderFormulaSheet(const QString& fileName, QImage& image, QString& error, int maxSide)
{
    TmFormula formula;
    int count = 0;
    if (!loadSheet(fileName, formula, count, error))
        return false;
    formula.NormalizeOrigin();
    const TFormulaRect bounds = formula.GetSheetBounds();
    // With the content at the origin, right and bottom serve as width and height.
    if (bounds.right <= 0 || bounds.bottom <= 0) {
        error = QStringLiteral("%1: the formula sheet has nothing to draw").arg(fileName);
        return false;
    }
    // Each side and the area are capped, as for pictures: a sheet of two
    // long sides would otherwise ask for a bitmap of gigabytes.
    if (bounds.right > maxSide || bounds.bottom > maxSide
        || qint64(bounds.right) * bounds.bottom > kMaxPicturePixels) {
        error = QStringLiteral("%1: the formula sheet is too large to draw (%2 x %3)")
                    .arg(fileName).arg(bounds.right).arg(bounds.bottom);
        return false;
    }
    image = QImage(bounds.right, bounds.bottom, QImage::Format_RGB32);
    // QImage reports a failed allocation as a null image. Up to here every failure leaves the
    // caller's image as it was.
    if (image.isNull()) {
        error = QStringLiteral("%1: not enough memory for the picture").arg(fileName);
        return false;
    }
    QPainter painter(&image);
    formula.DrawSheet(painter, bounds);
    painter.end();
    return true;
}

bool renderFormulaSheetToPng(const QString& fileName, const QString& pngFile, QString& error)
{
    QImage image;
    if (!renderFormulaSheet(fileName, image, error))
        return false;
    // The format is named outright, so the file's extension does not decide it.
    if (!image.save(pngFile, "PNG")) {
        error = QStringLiteral("%1: cannot write the picture").arg(pngFile);
        return false;
    }
    return true;
}

}  // namespace kalvor::formula
