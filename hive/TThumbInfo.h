// The current card as the editor shows it, read by the thumbnail viewer, the
// player and the projector.
#pragma once

#include <QPixmap>
#include <QString>

struct TThumbInfo {
    QString ID;
    QString Name;
    QString DiaName;
    QPixmap* Picture = nullptr;  // the picture holder, owned by the main window
    QString Path;                // resolved source path
};
