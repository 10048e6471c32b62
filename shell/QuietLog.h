// What the program writes to its terminal. In a normal run only its own
// serious errors: the toolkit's and the media libraries' notes stay off the
// terminal. The switch "--debug" or the variable KALVOR_DEBUG lets them through.
#pragma once

#include <QStringList>

// True when `arguments` (program name first) hold "--debug" or KALVOR_DEBUG is set.
bool debugOutputRequested(const QStringList& arguments);
// Installs the message filter (unless `debug`) and silences the FFmpeg
// library that the media back end loads later. Call before any window exists.
void quietLibraryOutput(bool debug);
