// Finds a card's source through its label (SourceLookup) and tells the user
// when it cannot: the two messages of the label without folders (-1) and of
// the file in none of them (-2). A file found on a volume labelled like the
// source label is used, and the user is asked whether its folder should join
// the label's folders.
#pragma once

#include <QString>
#include <QStringList>

class AppContext;
class LabelCatalogue;
class QWidget;
class TMountTable;

struct TResolveServices {
    AppContext& context;
    LabelCatalogue* catalogue = nullptr;  // where an accepted volume folder is added; none: not offered
    const TMountTable* mounts = nullptr;  // none: volumes are not tried
};

// 0 with `fileName` the full path; -1 or -2 after the message box.
int ResolveSource(QWidget* owner, QString& fileName, const QString& label, const QStringList& folders,
                  const TResolveServices& services);
