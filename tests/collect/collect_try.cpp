// Opens the bulk collection dialog on its own, for trying it by hand on a
// display:  collect_try [START_FOLDER]
// The found files are looked up among themselves (no hive); prints the lines
// that would be collected after OK.
#include "AppContext.h"
#include "ContentIndex.h"
#include "TFormCollect.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTemporaryDir temp;
    const QString root = temp.path();
    AppContext::Origin o;
    o.programDir = QApplication::applicationDirPath();
    o.systemConfigFile = root + "/none.ini";
    o.userSettingsFile = root + "/settings.ini";
    o.useEnvironment = false;
    AppContext context(o);
    context.buildSoundsFilter(true);

    TFormCollect form(context, {"CD1", "Minta"}, "Minta", {"alma", "barack", "erdő"});
    if (!args.isEmpty()) form.EditPath->setText(args.first());
    ContentIndex index;
    form.findKnown = [&](const QString& start, const collect::TFoundFiles& found, const std::function<bool()>& goOn) {
        return index.examine(start, found, goOn);
    };
    const int result = form.exec();
    std::printf("result=%d\n", result);
    if (result == QDialog::Accepted)
        for (const QString& line : form.linesToProcess()) std::printf("%s\n", qPrintable(line));
    return 0;
}
