// Sample sources of every kind, written by code for the demo hive.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace DemoSources {
// A picture with a few shapes and a caption.
QImage picture(int width, int height, int variant, const QString& caption);
// GIF 89a of an 8-bit picture (at most 256 colours), uncompressed LZW codes.
QByteArray gif(const QImage& image);
// A 16-bit mono PCM wave of a short tune.
QByteArray wave(int sampleRate = 22050);
// A format-0 standard MIDI file of a short tune.
QByteArray midi();
// A short Motion-JPEG AVI of a moving square.
QByteArray avi(int width = 64, int height = 48, int frames = 10, int fps = 5);
// A formula sheet (Windows-1250 text, CR LF).
QByteArray formulaSheet();
}  // namespace DemoSources
