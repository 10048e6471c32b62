#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <vector>

// One kind of media source the tool knows: the extensions that select it,
// and what `info` and `render` do with such a file.  Each returns 0 or an
// exit status, writing its report to `out` and its complaints to `err`.
struct MediaKind {
    QString name;
    QStringList extensions; // upper case, without the dot
    std::function<int(const QString &file, QTextStream &out, QTextStream &err)> info;
    // Empty when the kind cannot be drawn.  `size` is empty when the user
    // gave none.
    std::function<int(const QString &file, const QString &png, QSize size, QTextStream &err)> render;
};

// Exit statuses.
enum MediaStatus { msOk = 0, msUsage = 1, msUnreadable = 2, msUnwritable = 3 };

// Every kind the tool knows; a new kind is one more entry here.
const std::vector<MediaKind> &mediaKinds();

// The kind for a file name by its extension, or null.
const MediaKind *mediaKindFor(const QString &file);
