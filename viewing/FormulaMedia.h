// What the media tool asks of a formula sheet: a description and a picture.
#pragma once

#include "TmFormula.h"

#include <QImage>
#include <QSize>
#include <QString>

namespace kalvor::formula {

struct FormulaSheetInfo {
    bool ok = false;
    QString error;           // why the sheet could not be read, when !ok
    QString version;         // "1.0" or "1.1"
    int itemCount = 0;
    TFormulaRect bounds;     // sheet bounds as stored in the file
    TFormulaRect drawBounds; // after moving the content to the origin: the picture's size
};

// Reads a formula sheet and describes it.
FormulaSheetInfo formulaSheetInfo(const QString& fileName);

// The first steps of the display sequence: load, move the content to the
// origin and take the sheet bounds (the picture is as wide as their right
// and as high as their bottom). False with a message when the sheet cannot
// be read or has nothing to draw.
bool loadFormulaSheet(const QString& fileName, TmFormula& formula, TFormulaRect& bounds, QString& error);

// Whether a sheet of `bounds` fits into one bitmap at its natural size
// (16384 pixels a side and kMaxPicturePixels in all).
bool sheetFitsABitmap(const TFormulaRect& bounds);

// The display sequence, painted into an image: at the sheet's natural size,
// or, when it is larger than `atMost` (when given) or than a bitmap may be,
// scaled down keeping its shape to fit. False with a message when the sheet
// cannot be read or has nothing to draw.
bool renderFormulaSheet(const QString& fileName, QImage& image, QString& error, QSize atMost = {});

// renderFormulaSheet, saved as PNG.
bool renderFormulaSheetToPng(const QString& fileName, const QString& pngFile, QString& error);

}  // namespace kalvor::formula
