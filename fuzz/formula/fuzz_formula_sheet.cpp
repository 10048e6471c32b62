// Formula sheet reader: any bytes load, move, measure and draw without a fault.
#include "TmFormula.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);  // text items need the font database
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TmFormula formula;
    const int n = formula.LoadFormulaData(
        QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (n < -1 || (n >= 0 && n != formula.ItemCount()))
        abort();
    formula.NormalizeOrigin();
    const TFormulaRect bounds = formula.GetSheetBounds();
    if (formula.ItemCount() > 0 && (bounds.left < 0 || bounds.top < 0))
        abort();  // after moving to the origin nothing lies left of or above it
    QImage image(48, 48, QImage::Format_RGB32);
    QPainter painter(&image);
    formula.DrawSheet(painter, bounds);
    return 0;
}
