// Every window has its picture on its help page, in both languages, and the
// contents follow the tasks a user has, from the first steps to the reference.
#include "HelpCatalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>

namespace {

// The macro must be a string literal, as it is joined to the path at compile time. The pages come
// from the source tree, not from a build's copy.
const QString kHelpPages = QStringLiteral(KALVOR_SOURCE_DIR "/help/pages");

// A file that cannot be opened gives an empty text, so a missing page is reported below as one
// that does not show its picture.
QString pageText(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(HelpShots, EveryWindowsPageShowsItsPictureInBothLanguages) {
    // Page and picture of each window a user meets.
    const struct { const char* page; const char* picture; } windows[] = {
        {"main.html", "main.png"},         {"search.html", "search.png"},       {"player.html", "player.png"},
        {"thumbnail.html", "thumbnail.png"}, {"projector.html", "projector.png"}, {"pathedit.html", "pathedit.png"},
        {"wizard.html", "wizard.png"},     {"collect.html", "collect.png"},     {"group.html", "group.png"},
        {"password.html", "password.png"}, {"protect.html", "protect.png"},     {"copyright.html", "copyright.png"},
        {"usecard.html", "usecard.png"},   {"msgbox.html", "msgbox.png"},       {"splash.html", "splash.png"},
        {"help.html", "help.png"},
    };
    // Faults are gathered over both languages and reported together, so one run names every page
    // and picture to mend.
    QStringList missing;
    for (const char* lang : {"hu", "en"}) {
        const QString folder = kHelpPages + "/" + lang + "/";
        for (const auto& w : windows) {
            const QString picture = folder + "img/" + w.picture;
            // The match is literal: the page must write src="img/main.png" with double quotes and
            // this relative path.
            if (!pageText(folder + w.page).contains(QStringLiteral("src=\"img/%1\"").arg(w.picture)))
                missing << QString("%1/%2 does not show %3").arg(lang, w.page, w.picture);
            const QImage shot(picture);
            // A QImage is null when the file is absent or cannot be decoded. A readable picture
            // must be at least 100 by 60, so one of 99x200 is listed too.
            if (shot.isNull()) missing << QString("%1 is not a picture").arg(picture);
            else if (shot.width() < 100 || shot.height() < 60) missing << QString("%1 is a mere %2x%3").arg(picture).arg(shot.width()).arg(shot.height());
        }
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
}

TEST(HelpShots, ContentsGoByTaskFromFirstStepsToReference) {
    for (const char* lang : {"hu", "en"}) {
        HelpCatalogue c;
        ASSERT_TRUE(c.load(kHelpPages, lang));
        QStringList order;
        for (const THelpPage& p : c.contents()) order << p.file;
        // first() and last() below need a list that is not empty, so the test stops here
        // otherwise.
        ASSERT_FALSE(order.isEmpty());
        EXPECT_EQ(order.first(), "index.html");
        // value(1) gives an empty string when there is only one page, where an index would be out
        // of range.
        EXPECT_EQ(order.value(1), "demo.html") << "the demo comes first after the contents";
        // Finding comes before recording, recording before the reference pages.
        EXPECT_LT(order.indexOf("search.html"), order.indexOf("wizard.html"));
        // indexOf gives -1 for an absent page, so this also fails when formats.html is not in the
        // contents.
        EXPECT_LT(order.indexOf("wizard.html"), order.indexOf("formats.html"));
        EXPECT_EQ(order.last(), "splash.html");
        EXPECT_TRUE(order.contains("formats.html"));
    }
}
