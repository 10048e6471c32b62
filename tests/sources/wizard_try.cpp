// Opens the new item wizard on its own, for trying it by hand on a display:
//   wizard_try [--keywords] [DATA_FOLDER]
// prints what the dialog holds after OK. The folder is used as the data root
// (album folder "IGK/" inside it); by default a temporary one.
#include "AppContext.h"
#include "TFormWizard.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool keywordMode = args.removeAll(QStringLiteral("--keywords")) > 0;
    QTemporaryDir temp;
    const QString root = args.isEmpty() ? temp.path() : args.first();
    QDir().mkpath(root + "/bin");
    AppContext::Origin o;
    o.programDir = QApplication::applicationDirPath();
    o.systemConfigFile = root + "/none.ini";
    o.userSettingsFile = root + "/settings.ini";
    o.useEnvironment = false;
    o.xdgDataHome = root + "/data";
    AppContext context(o);

    TFormWizard w(context);
    w.setKeywordList({"alma", "barack", "citrom", "dió", "erdő", "fa", "gyümölcs", "tölgy"});
    w.setLabelList({"CD1", "Minta"}, "Minta");
    if (keywordMode) w.openForKeywords({"fa", "erdő"});
    const int result = w.exec();
    std::printf("result=%d type=%s\npath=%s\nlabel=%s\nname=%s\nintegrate=%d delete=%d\n", result,
                qPrintable(QString(w.typeLetter())), qPrintable(w.sourcePath()), qPrintable(w.labelText()),
                qPrintable(w.itemName()), w.integrate(), w.deleteSource());
    std::printf("keys=%s\ndesc=%s\nthumb=%dx%d name=%s\n", qPrintable(w.keywordLines().join('|')),
                qPrintable(w.descriptionLines().join('|')), w.thumbnail().width(), w.thumbnail().height(),
                qPrintable(w.thumbnailName()));
    return 0;
}
