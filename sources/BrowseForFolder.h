// The folder picker: a folder, or "" when the user cancels.
#pragma once

#include <QString>

class QWidget;

// Qt's own folder dialog (not the desktop's), modal on `owner`, titled
// `title`; the dialog's object name is "BrowseForFolder".
QString BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder = QString());
