// libqxgraph.so bound at run time, so that the program starts, and every
// other kind of picture loads, when the library is missing. It is looked for
// in the program's folder, then in the installation's library folder.
#pragma once

#include "qxgraph.h"

#include <QString>

struct GifLibrary {
    decltype(&::GIFtoHBitmap) gifToHBitmap = nullptr;
    decltype(&::QxBitmapWidth) width = nullptr;
    decltype(&::QxBitmapHeight) height = nullptr;
    decltype(&::QxBitmapBits) bits = nullptr;
    decltype(&::QxBitmapFree) release = nullptr;
    decltype(&::QxGraphLastError) lastError = nullptr;
    decltype(&::QxGraphErrorText) errorText = nullptr;
    QString path;   // the file it came from; empty when linked in
    QString error;  // why it is not there

    bool loaded() const { return gifToHBitmap != nullptr; }
    // Bound on first use, once for the process.
    static const GifLibrary& get();
};
