// Finds the MPEG audio decoder library: "libqxmpeg.so" in the program folder,
// then in the installation's library folder. A file that exists but cannot be
// loaded does not count: MP3 support is offered only when it can work.
#pragma once

#include <QString>

// The full path of the library found, or empty.
QString findDecoderLibrary(const QString& programDir, const QString& installLibDir);
