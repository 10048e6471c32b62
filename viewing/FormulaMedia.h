// What the media tool asks of a formula sheet: a description and a picture.
#pragma once

#include "TmFormula.h"

#include <QImage>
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

// The display sequence: load, move the content to the origin, take the sheet
// bounds, and paint into an image as wide as their right and as high as their
// bottom. False with a message when the sheet cannot be read, has nothing to
// draw or would make an image larger than maxSide pixels on a side or of
// more than kMaxPicturePixels in all.
bool renderFormulaSheet(const QString& fileName, QImage& image, QString& error,
                        int maxSide = 16384);

// renderFormulaSheet, saved as PNG.
bool renderFormulaSheetToPng(const QString& fileName, const QString& pngFile, QString& error);

}  // namespace kalvor::formula
