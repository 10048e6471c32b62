// A failure told in a box reads in the user's language from its first word
// to its last, reasons included: each failure is provoked in the Hungarian
// and in the English interface, and the box may hold no word of the other
// language (the paths in it are the user's and are left out).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

#include "AppContext.h"
#include "Collector.h"
#include "HiveFiles.h"
#include "HiveRights.h"
#include "HiveTransfer.h"
#include "ItemRecord.h"
#include "KeywordFile.h"
#include "LabelCatalogue.h"
#include "MPEGTestSupport.h"
#include "ModalAnswers.h"
#include "OneLanguage.h"
#include "PackageDialogs.h"
#include "PackageExport.h"
#include "TBase.h"
#include "TFormCollect.h"
#include "TFormPlayer.h"
#include "Thumbnails.h"
#include "TransferRun.h"
#include "TransferTexts.h"

#include <QMessageBox>
#include <QPushButton>
#include <sys/mount.h>

namespace {

// QApplication keeps references to the argc and argv it is given, so they are statics that live as
// long as the application object does. An application that already exists is reused, because Qt
// allows one per process, and later calls return the same object.
QApplication& testApp() {
    static int argc = 1;
    static char name[] = "failure_language_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? static_cast<QApplication*>(QApplication::instance())
                                                        : new QApplication(argc, argv);
    return *app;
}

// Each test runs once per language, the parameter being "HUN" or "ENG". SetUp builds a fresh
// program folder and an AppContext on it. A test then provokes a failure, takes the text from a
// box through boxOf or straight from the function that words it, passes it to expectOneLanguage
// and looks in it for the reason local() gives. Comparing with local() lets the same test body
// serve both languages.
class FailureLanguage : public ::testing::TestWithParam<const char*> {
protected:
    // Both languages belong to one suite, so they share one sound server. A server that does not
    // start is reported on stderr and the tests go on: the sound test accepts the message about a
    // missing output as well.
    static void SetUpTestSuite() {
        testApp();
        s_pulse = new mpegtest::PulseServer;
        QString error;
        if (!s_pulse->start(&error)) fprintf(stderr, "no PulseAudio: %s\n", qPrintable(error));
    }
    static void TearDownTestSuite() {
        delete s_pulse;
        s_pulse = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_root = m_dir.path() + "/";
        QDir().mkpath(m_root + "bin");
        // The English run needs both the setting and the table beside it. The Hungarian run gets
        // neither and works with the Hungarian texts written in the calls. The ini is closed
        // before the context is made, so that its bytes are on disk when they are read.
        if (english()) {
            QFile ini(m_root + "bin/kalvor.ini");
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write("[General]\nLanguageID=ENG\n");
            ini.close();
            ASSERT_TRUE(QFile::copy(QStringLiteral(KALVOR_ENG_LNG), m_root + "bin/Kalvor2_ENG.lng"));
        }
        // The program folder and both settings files are inside the temporary folder and the
        // environment is switched off, so the language depends on what was written above and not
        // on the account that runs the test.
        AppContext::Origin o;
        o.programDir = m_root + "bin";
        o.systemConfigFile = m_root + "none.ini";
        o.userSettingsFile = m_root + "settings.ini";
        o.useEnvironment = false;
        m_context = std::make_unique<AppContext>(o);
        // The table in use is the one the test is for.
        ASSERT_EQ(m_context->LocalText("103", "Hiba!"), english() ? "Error!" : "Hiba!");
    }
    // Two ways to fail after the body has passed: a box came up that no answer was prepared for,
    // or an answer was prepared and its box did not come.
    void TearDown() override {
        EXPECT_TRUE(m_answers.unexpected.isEmpty()) << m_answers.unexpected.join(" / ").toStdString();
        EXPECT_TRUE(m_answers.allAnswered());
    }
    // The contents are compared. Comparing the parameter with the literal as pointers would depend
    // on where the strings are stored.
    bool english() const { return QLatin1String(GetParam()) == QLatin1String("ENG"); }
    QString local(const char* id, const char* text) const { return m_context->LocalText(id, text); }
    // Makes the folders on the way to the file, so a test can name a path such as media/alma.bmp
    // directly. A failed open ends this helper and marks the test as failed, but the calling test
    // goes on. The file is closed, and so written out, when f leaves scope.
    static void write(const QString& file, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The one box `provoke` brings up, answered with OK.
    QString boxOf(const std::function<void()>& provoke) {
        // The answer is queued before provoke runs, because a modal box holds provoke up until it
        // is pressed. The count taken beforehand tells a new box from those of earlier calls in
        // the same test.
        const qsizetype before = m_answers.texts.size();
        m_answers.press("OK");
        provoke();
        // An EXPECT, since the ASSERT macros return without a value and cannot stand in a function
        // that returns a QString. With no new box the result is an empty string and not the text
        // of an older one.
        EXPECT_EQ(m_answers.texts.size(), before + 1);
        return m_answers.texts.size() > before ? m_answers.texts.last() : QString();
    }
    // The first line of the table's text `id`, which a box must hold.
    QString firstLine(const char* id, const char* text) const {
        // Table texts mark a line break with "|" and the place of a value with "%s", and neither
        // reaches the box as it stands. The text is cut at the first break and then at the first
        // placeholder: "A fájl nem kaptár, vagy nem olvasható:|%s" gives "A fájl nem kaptár, vagy
        // nem olvasható:".
        return local(id, text).section(QRegularExpression("[|\r\n]"), 0, 0).section("%s", 0, 0).trimmed();
    }
    // Fails with the language, the whole text and the foreign words found, so that the offending
    // table entry can be traced from the log.
    void expectOneLanguage(const QString& shown) {
        EXPECT_TRUE(onelanguage::foreignWords(shown, english()).isEmpty())
            << GetParam() << ": " << shown.toStdString() << "\nforeign: " << onelanguage::foreignWords(shown, english()).join(' ').toStdString();
    }

    // Members are destroyed in reverse order, so the folder outlives the context and the answers
    // that were made after it.
    QTemporaryDir m_dir;
    QString m_root;
    std::unique_ptr<AppContext> m_context;
    ModalAnswers m_answers;
    static mpegtest::PulseServer* s_pulse;
};
mpegtest::PulseServer* FailureLanguage::s_pulse = nullptr;

}  // namespace

TEST_P(FailureLanguage, PicturesThePlayerCannotShow) {
    // Neither an MPEG decoder nor a tag reader is passed, as pictures are all this test opens.
    TFormPlayer player(*m_context, nullptr, nullptr);
    struct Case {
        const char* file;
        QByteArray bytes;
        QString reason;
    };
    // The first two files begin with a real signature and break off after it. The PNG has its 8
    // signature bytes, a chunk length of 13 and the name IHDR, 16 bytes in all, with none of the
    // 13 that should follow. The lengths are given explicitly because the zero bytes would end a
    // plain C string. The third has an unknown extension, which the message repeats in capitals.
    const QList<Case> cases = {
        {"rossz.jpg", QByteArray("\xff\xd8\xff\xe0 not a jpeg at all", 22),
         local("7105", "A képfájl sérült vagy hiányos (%s).").replace("%s", "JPEG")},
        {"csonka.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         local("7105", "A képfájl sérült vagy hiányos (%s).").replace("%s", "PNG")},
        {"ismeretlen.qqq", "semmi kép", local("7103", "Ilyen fajtájú képet (%s) a program nem olvas.").replace("%s", "QQQ")},
    };
    for (const Case& c : cases) {
        write(m_root + c.file, c.bytes);
        const QString shown = boxOf([&] { EXPECT_FALSE(player.PlayCard("PA0010001", "Rossz", m_root + c.file)); });
        expectOneLanguage(shown);
        // The reason is the table's, after the window's own message.
        EXPECT_TRUE(shown.startsWith(local("239", "Nem támogatott formátum."))) << shown.toStdString();
        // The box has to hold the particular reason too; the general message alone would pass the
        // check before this one.
        EXPECT_TRUE(shown.contains(c.reason)) << c.file << ": " << shown.toStdString();
    }
}

// The reason the wizard gives when no thumbnail can be made of a picture.
TEST_P(FailureLanguage, APictureNoThumbnailCanBeMadeOf) {
    write(m_root + "rossz.jpg", QByteArray("\xff\xd8\xff\xe0 not a jpeg at all", 22));
    write(m_root + "rossz.frm", "nem képlet");
    // pictureFailureText takes its texts through a function, and this one hands it the table of
    // the context under test.
    const auto texts = [this](const QString& id, const QString& d) {
        return m_context->LocalText(id, d);
    };
    // The kind picks the file and is also the format name expected in the message. No box is
    // involved here, so the text must equal the reason exactly.
    for (const QString kind : {"JPEG", "FRM"}) {
        const thumbnails::MadeThumbnail made = thumbnails::MakeThumbnail(
            m_root + (kind == "JPEG" ? "rossz.jpg" : "rossz.frm"), m_root + "IGK/");
        ASSERT_FALSE(made.ok);
        const QString shown = pictureFailureText(made.info, texts);
        expectOneLanguage(shown);
        EXPECT_EQ(shown, local("7105", "A képfájl sérült vagy hiányos (%s).").replace("%s", kind));
    }
    // This file was not written, so the reason must be that it is missing and not that it is
    // damaged.
    const thumbnails::MadeThumbnail none =
        thumbnails::MakeThumbnail(m_root + "nincs.jpg", m_root + "IGK/");
    EXPECT_EQ(pictureFailureText(none.info, texts), local("7100", "A fájl nem található."));
}

TEST_P(FailureLanguage, AFormulaSheetThePlayerCannotDraw) {
    TFormPlayer player(*m_context, nullptr, nullptr);
    // Plain text under the .frm extension: the player must refuse it with the same message as a
    // damaged picture, naming FRM as the format.
    write(m_root + "rossz.frm", "nem képlet");
    const QString shown = boxOf([&] { EXPECT_FALSE(player.PlayCard("FA0010001", "Rossz", m_root + "rossz.frm")); });
    expectOneLanguage(shown);
    EXPECT_TRUE(shown.contains(local("7105", "A képfájl sérült vagy hiányos (%s).").replace("%s", "FRM")))
        << shown.toStdString();
}

TEST_P(FailureLanguage, ASoundThePlayerCannotPlay) {
    TFormPlayer player(*m_context, nullptr, nullptr);
    // The RIFF size 0x10 is 16, which agrees with the 24 bytes written less the 8 of the header.
    // The container is therefore consistent, but it has neither a format nor a data chunk.
    write(m_root + "zaj.wav", QByteArray("RIFF\x10\0\0\0WAVEjunkjunkjunkjunk", 24));
    write(m_root + "zaj.ogg", QByteArray("OggS and then nothing that any decoder could use"));
    for (const QString file : {m_root + "zaj.wav", m_root + "zaj.ogg"}) {
        const QString shown = boxOf([&] { player.PlayCard("SA0010001", "Zaj", file); });
        // Closes the first sound before the loop hands the same player the next one.
        player.CloseMedia();
        expectOneLanguage(shown);
        // Without a sound server the box says that instead; either way in the user's words.
        const QString reason = local("7106", "A hangfájl sérült, vagy a program nem tudja lejátszani.");
        const QString noDevice = local("6400", "Nincs használható hangkimenet");
        // The text about the missing output is compared by its first 20 characters, in Hungarian
        // "Nincs használható ha", so the rest of the sentence may differ.
        EXPECT_TRUE(shown.contains(reason) || shown.contains(noDevice.left(20))) << shown.toStdString();
    }
}

TEST_P(FailureLanguage, ALabelTheCatalogueCannotStore) {
    // The collection's folder has a name the label catalogue cannot hold:
    // the label's folders cannot be written and nothing is collected.
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::createHive(db, m_root + "h.kap"));
    LabelCatalogue catalogue;
    // The catalogue itself opens in an ordinary folder. It is the start folder of the job that
    // carries the name it cannot store.
    ASSERT_TRUE(catalogue.open(m_root));
    KeywordFile keywords;
    keywords.setFileName(KeywordFile::keyFileOf(m_root + "h.kap"));
    const QString start = m_root + QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac/");  // "日本"
    write(start + "a.txt", "szöveg");
    TCollectJob job;
    job.startFolder = start;
    job.setLines({"a.txt"});
    job.label = "Minta";
    job.keywords = {"proba"};
    job.patterns = collect::buildPatternTexts(collect::collectFilters(QString()), {true, true, true, true, true});
    job.albumDir = m_root + "IGK/";
    job.destinationPath = m_root + "dest/";
    job.installCode = "A001";
    Collector collector(db, catalogue, keywords);
    const TCollectResult result = collector.run(job);
    // Both are needed: the error shows that the collection stopped, and labelProblem that it
    // stopped over the label, which is the case the summary has to word.
    ASSERT_FALSE(result.error.isEmpty());
    ASSERT_FALSE(result.labelProblem.ok());
    TFormCollect form(*m_context, {"Minta"}, "Minta", {});
    const QString shown = boxOf([&] { form.showSummary(result); });
    expectOneLanguage(shown);
    EXPECT_TRUE(shown.contains(
        local("7112", "A mappa neve olyan betűt tartalmaz, amelyet a nyilvántartás nem tárolhat:|%s").section(QRegularExpression("[|\r\n]"), 0, 0)))
        << shown.toStdString();
}

// Opening the other hive of a transfer, reading a saved list and storing the
// hive's protection, each refused for a cause of its own.
TEST_P(FailureLanguage, TransfersSavedListsAndPasswordsThatAreRefused) {
    // The length is given because the first byte is zero and would otherwise leave an empty array.
    // The 14 bytes take in the literal's closing zero.
    write(m_root + "nem-lista.klg", QByteArray("\x00\x01\x02 binary \xff\xfe", 14));
    write(m_root + "nem-kaptar.kap", "ez nem kaptar");
    TTBase hive;
    HiveFiles::applyStoreDesign(hive);
    ASSERT_TRUE(HiveFiles::createHive(hive, m_root + "h.kap"));
    // Tries to store a view password that must be refused, and turns the reported cause into the
    // text a user would read. The cause starts as rfNone, so a refusal that sets none cannot pass
    // for one of the expected reasons.
    auto passwordRefusal = [&](const QString& view) {
        TRightsFailure failure = rfNone;
        EXPECT_FALSE(HiveRights::writePasswords(hive, view, QString(), nullptr, &failure));
        return protectionFailureText(*m_context, failure);
    };
    struct Case {
        const char* what;
        QString shown;
        QString reason;
    };
    // The texts are produced while this list is built, so all five failures have already happened
    // when the loop starts. One password has 30 characters against a limit of 20, the other a
    // character outside the code page.
    const QList<Case> cases = {
        {"missing list", importSource(*m_context, m_root + "nincs", true, m_root + "h.kap").text,
         firstLine("6212", "A legyűjtés nem olvasható:|%s")},
        {"not a list", importSource(*m_context, m_root + "nem-lista.klg", true, m_root + "h.kap").text,
         firstLine("6213", "A fájl nem kaptár legyűjtés (nincs benne kaptár hivatkozás,|")},
        {"not a hive",
         [&] {
             TTBase other;
             const TOtherHive o = HiveTransfer::open(other, m_root + "nem-kaptar.kap", false);
             EXPECT_EQ(o.failure, tfNotAHive);
             return transferFailureText(*m_context, o.failure, o.hive);
         }(),
         firstLine("4094", "A fájl nem kaptár, vagy nem olvasható:|%s")},
        {"long password", passwordRefusal(QString(30, 'x')), local("6221", "20 karakternél hosszabb")},
        {"password off the code page", passwordRefusal(QString::fromUtf8("\xe6\x97\xa5")),
         local("6220", "olyan karaktert tartalmaz, amely nem rögzíthető")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Any string contains the empty string, so an empty reason would make the next check pass
        // without testing anything.
        EXPECT_FALSE(c.reason.isEmpty());
        EXPECT_TRUE(c.shown.contains(c.reason)) << c.shown.toStdString();
        expectOneLanguage(c.shown);
    }
}

// A package that cannot be made says why in the user's words: a folder that is
// not there, a stick that fills up.
TEST_P(FailureLanguage, APackageThatCannotBeMade) {
    // 200 * 1024 is 204800 bytes, more than twice the 96k volume mounted below, so the copy cannot
    // fit there.
    write(m_root + "media/alma.bmp", QByteArray(200 * 1024, 'x'));
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::createHive(db, m_root + "lecke.kap"));
    TStringList rec = {"#NAME", "PA0010001", "$DENOM", "Alma", "$KEYS", "gyumolcs", "$PROPS", "Kepek", "alma.bmp",
                       "20240102153000"};
    ASSERT_TRUE(db.AppendRecord(&rec));
    LabelCatalogue catalogue;
    ASSERT_TRUE(catalogue.open(m_root));
    // The record names the label Kepek and the bare file alma.bmp; this path ties the label to the
    // folder where the file was written.
    ASSERT_TRUE(catalogue.setLabelPaths("Kepek", {m_root + "media/"}));
    const TPackageSource from{&db, &catalogue, nullptr, m_root + "IGK/", m_root + "IGK/"};
    // The export must return -1 and bring up exactly one box, whose text is handed back.
    auto boxOfExport = [&](const QString& folder) {
        return boxOf([&] { EXPECT_EQ(exportPackageWithProgress(nullptr, *m_context, from, {"PA0010001"}, m_root, folder), -1); });
    };

    const QString missing = boxOfExport(m_root + "nincs/ilyen/Lecke");
    expectOneLanguage(missing);
    EXPECT_TRUE(missing.contains(firstLine("7001", "A csomag mappája nem hozható létre:|%s"))) << missing.toStdString();
    EXPECT_TRUE(missing.contains(local("7303", "A fájl vagy a mappa nem található."))) << missing.toStdString();

    const QString stick = m_root + "kis/";
    QDir().mkpath(stick);
    // Mounting needs root. Without it the test ends here, having checked the missing folder, and
    // says so on stderr.
    if (::mount("kalvortest", stick.toLocal8Bit().constData(), "tmpfs", 0, "size=96k") != 0) {
        fprintf(stderr, "no small volume here (needs root): the full stick is not tried\n");
        return;
    }
    // Created after the mount has succeeded, so it undoes a mount that exists, whichever way the
    // test ends. It runs before the fixture removes the temporary folder, which could not delete a
    // mount point. MNT_DETACH lets go of the volume even if something on it is still in use.
    struct Unmount {
        QString at;
        ~Unmount() { ::umount2(at.toLocal8Bit().constData(), MNT_DETACH); }
    } unmount{stick};
    const QString full = boxOfExport(stick + "Lecke");
    expectOneLanguage(full);
    EXPECT_TRUE(full.contains(local("7300", "Megtelt a lemez."))) << full.toStdString();
}

// The labels a package brings cannot be learnt by a catalogue that is not open.
TEST_P(FailureLanguage, PackageLabelsTheCatalogueCannotLearn) {
    write(m_root + "csomag/media/alma.bmp", "BM");
    LabelCatalogue theirs;
    ASSERT_TRUE(theirs.open(m_root + "csomag/"));
    ASSERT_TRUE(theirs.setLabelPaths("Kepek", {"media/"}));
    LabelCatalogue user;  // never opened
    bool asked = false;
    // Two windows come one after the other, so boxOf does not fit. The first answer presses the
    // button of the question, the second the OK of the refusal. An ASSERT in here leaves just the
    // lambda, which is why asked is checked again outside.
    m_answers.then([&asked](QWidget* w) {
        auto* ok = w->findChild<QPushButton*>("btOK");
        ASSERT_NE(ok, nullptr) << w->metaObject()->className();
        asked = true;
        ok->click();  // add them to mine
    });
    m_answers.press("OK");
    offerPackageLabels(nullptr, *m_context, user, m_root + "csomag/csomag.kap");
    ASSERT_TRUE(asked);
    ASSERT_FALSE(m_answers.texts.isEmpty());  // the refusal comes after the question
    const QString shown = m_answers.texts.last();
    expectOneLanguage(shown);
    EXPECT_TRUE(shown.contains(firstLine("7025", "A címkék nem vehetők fel:|%s"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(local("7110", "A cimkék nyilvántartása nincs megnyitva."))) << shown.toStdString();
}

// A collection that finds no identifier left, and one whose picture gives no
// thumbnail: the summary tells the loader's reason in the user's words.
TEST_P(FailureLanguage, CollectionReasons) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::createHive(db, m_root + "h.kap"));
    LabelCatalogue catalogue;
    ASSERT_TRUE(catalogue.open(m_root));
    KeywordFile keywords;
    keywords.setFileName(KeywordFile::keyFileOf(m_root + "h.kap"));
    write(m_root + "gyujt/rossz.jpg", QByteArray("\xff\xd8\xff\xe0 not a jpeg at all", 22));
    TCollectJob job;
    job.startFolder = m_root + "gyujt/";
    job.setLines({"rossz.jpg"});
    job.label = "Minta";
    job.keywords = {"proba"};
    job.patterns = collect::buildPatternTexts(collect::collectFilters(QString()), {true, true, true, true, true});
    job.albumDir = m_root + "IGK/";
    job.destinationPath = m_root + "dest/";
    job.installCode = "A001";
    TFormCollect form(*m_context, {"Minta"}, "Minta", {});

    // The counter is at its last value, so the run must stop with an error before it makes an
    // item.
    job.hiveHighest = "ZZZZ";
    const TCollectResult none = Collector(db, catalogue, keywords).run(job);
    ASSERT_FALSE(none.error.isEmpty());
    const QString noIds = boxOf([&] { form.showSummary(none); });
    expectOneLanguage(noIds);
    EXPECT_TRUE(noIds.contains(local("7312", "A(z) %s telepítési kódhoz nem maradt több azonosító (a számláló "
                                             "elérte a ZZZZ értéket).")
                                   .replace("%s", "A001")))
        << noIds.toStdString();

    // The same job again with room in the counter. The item must be made although its picture is
    // damaged: a missing thumbnail is a remark in the summary and not an error that stops the
    // collection.
    job.hiveHighest = "0000";
    const TCollectResult made = Collector(db, catalogue, keywords).run(job);
    ASSERT_EQ(made.itemsMade, 1);
    const QString summary = boxOf([&] { form.showSummary(made); });
    expectOneLanguage(summary);
    EXPECT_TRUE(summary.contains(local("7105", "A képfájl sérült vagy hiányos (%s).").replace("%s", "JPEG")))
        << summary.toStdString();
}

// english() compares with "ENG" alone, so any other value added here would run as Hungarian.
INSTANTIATE_TEST_SUITE_P(BothLanguages, FailureLanguage, ::testing::Values("HUN", "ENG"));
