#include "ApplicationShell.h"

#include "AppContext.h"
#include "DecoderProbe.h"
#include "AccessibleNames.h"
#include "DialogHabits.h"
#include "CompanionPlacements.h"
#include "DemoCopy.h"
#include "LabelCatalogue.h"
#include "QtTranslations.h"
#include "CrispFrames.h"
#include "DesktopScheme.h"
#include "HelpCatalogue.h"
#include "HelpService.h"
#include "TFormKalvorBrowser.h"
#include "TFormPlayer.h"
#include "TFormSplash.h"
#include "TMPEGAudio.h"
#include "TMPEGPlayer.h"
#include "UserSettings.h"

#include <QApplication>
#include <QScreen>
#include <QLocale>
#include <QMessageBox>
#include <QMessageBox>
#include <QFileInfo>
#include <QTextStream>
#include <dlfcn.h>
#include "GifLibrary.h"

ApplicationShell::ApplicationShell(AppContext& context) : m_context(context) {}

ApplicationShell::~ApplicationShell() {
    if (m_localeBefore) QLocale::setDefault(*m_localeBefore);
    // Windows go before the splash the main window's timer points at, and
    // the player before the MPEG component it plays through.
    m_companions.reset();
    m_player.reset();
    m_main.reset();
    m_splash.reset();
    m_help.reset();
    releaseDecoder();
}

std::unique_ptr<QApplication> ApplicationShell::makeApplication(int& argc, char** argv, const AppContext& context) {
    TLanguageLocale locale(languageInUse(context));
    auto app = std::make_unique<QApplication>(argc, argv);
    locale.restore();
    return app;
}

void ApplicationShell::releaseDecoder() {
    if (m_mpeg) (void)m_mpeg->UnloadDecoder();
    m_mpegAudio.reset();
    m_mpeg.reset();
}

void ApplicationShell::start(const QStringList& arguments) {
    // Qt's own texts in the program's language, before any window exists.
    if (!m_qtTexts) {
        m_qtTexts = std::make_unique<QObject>();
        installQtTranslations(m_context.languageId(), m_qtTexts.get());
        // Numbers and dates Qt's widgets show follow the language in use too.
        if (const QString name = localeNameOf(languageInUse(m_context)); !name.isEmpty()) {
            m_localeBefore = QLocale();
            QLocale::setDefault(QLocale(name));
        }
        installProgramWords(m_context, m_qtTexts.get());
    }
    // Text boxes keep their frames at fractional scales; a dark desktop gets dark colours.
    useCrispFrames();
    if (!m_schemeFollowed) {
        m_schemeFollowed = true;
        followDesktopScheme(qEnvironmentVariable("GTK_THEME"), gnomeColourScheme);
    }
    // Every window names its controls for screen readers as it first shows.
    if (!m_names) m_names = std::make_unique<AccessibleNames>(m_context);
    // A question to answer never hides behind the player or the viewer; file
    // dialogs show their columns whole.
    if (!m_dialogHabits) m_dialogHabits = std::make_unique<DialogHabits>();
    // F1 and the message box's Help button work in every window from here on.
    m_help = std::make_unique<HelpService>(m_context);
    m_splash = std::make_unique<TFormSplash>();
    if (!noSplashRequested(arguments)) {
        m_splash->show();
        m_splash->repaint();
    }

    m_context.setDecoderLibrary(findDecoderLibrary(m_context.programDir(), m_context.installLibDir()));
    if (!m_context.decoderLibrary().isEmpty()) {
        m_mpeg = std::make_unique<TMPEGPlayer>();
        m_mpeg->setObjectName(QStringLiteral("MPEG"));
        (void)m_mpeg->SetPriority(TPlayPriority::AboveNormal);
        m_mpeg->SetSeekable(true);
        m_mpeg->SetPathToDLL(QFileInfo(m_context.decoderLibrary()).absolutePath());
        if (auto loaded = m_mpeg->LoadDecoder(); !loaded) {
            // The probe loaded it once; a library that fails now plays nothing.
            m_mpeg.reset();
        } else {
            m_mpegAudio = std::make_unique<TMPEGAudio>();
        }
    }

    // The long-lived windows, in their order: the thumbnail viewer and the
    // player join here as they come. The search window is the main window's
    // own: it is made at the end of the main window's construction and goes
    // with it.
    // On the first start the user's own demo opens with its items listed.
    const TDemoCopy demo = firstStartDemo(arguments);
    m_main = std::make_unique<TFormKalvorBrowser>(m_context, m_splash.get(),
                                                  demo.ok ? arguments + QStringList{demo.list} : arguments);
    QObject::connect(m_main.get(), &TFormKalvorBrowser::closing, m_main.get(),
                     [this] { writeWindowSettings(); });
    m_player = std::make_unique<TFormPlayer>(m_context, m_mpeg.get(), m_mpegAudio.get());
    m_main->setPlayer(m_player.get());

    m_context.readUserSettings();
    if (demo.ok) m_context.DefaultKAP = demo.hive;

    const UserSettings stored(m_context.userSettingsFile(), m_context.userKey());
    // The main window's stored show state is never applied: it opens in its
    // normal rectangle and is shown below.
    parsePlacement(m_context.Main_Bounds, m_mainPlacement);
    if (!stored.contains(QStringLiteral("Main_Bounds"))) setNormalRect(m_mainPlacement, firstMainRect());
    m_mainPlacement.showCmd = swHide;
    applyPlacement(m_main.get(), m_mainPlacement);
    m_main->setCardListWidth(m_context.CardList_Width);
    m_context.layoutSuspended = false;
    m_main->layoutWindow();
    m_context.layoutSuspended = true;

    parsePlacement(m_context.View_Bounds, m_viewPlacement);
    parsePlacement(m_context.Play_Bounds, m_playPlacement);
    applyPlacement(m_player.get(), m_playPlacement);
    WindowPlacement search;
    parsePlacement(stored.readString(QStringLiteral("Search_Bounds"), QString()), search);
    // The companions: their stored places, or beside the card list.
    TFormKalvorBrowser* main = m_main.get();
    m_companions = std::make_unique<CompanionPlacements>(main, [main] {
        return main->Panel2->mapToGlobal(QPoint(main->Panel2->width(), 0)).x();
    });
    m_companions->add(QStringLiteral("FormView"), m_viewPlacement, stored.contains(QStringLiteral("View_Bounds")),
                      CompanionPlacements::Side::LowerRight);
    m_companions->add(QStringLiteral("FormPlayer"), m_playPlacement, stored.contains(QStringLiteral("Play_Bounds")));
    m_companions->add(QStringLiteral("FormSearch"), search, stored.contains(QStringLiteral("Search_Bounds")),
                      CompanionPlacements::Side::AtRight);

    m_main->show();
    sayMissingLanguageFile();
}

void ApplicationShell::sayMissingLanguageFile() {
    const QString id = m_context.languageId().trimmed().toUpper();
    if (id == QLatin1String("HUN") || !m_context.languageFile().isEmpty()) return;
    // Said once for a language: the program runs on in Hungarian.
    UserSettings s(m_context.userSettingsFile(), m_context.userKey());
    if (s.readString(QStringLiteral("LanguageMissing"), QString()) == id) return;
    s.writeString(QStringLiteral("LanguageMissing"), id);
    s.flush();
    QString text = m_context.LocalText(
        "6613", "A(z) %s nyelvi fájl nem található; a program magyarul fut.|"
                "The language file %s was not found; the program runs in Hungarian.");
    text.replace(QLatin1String("%s"), QStringLiteral("Kalvor2_") + m_context.languageId() + QStringLiteral(".lng"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Not modal: the main window is usable at once.
    auto* box = new QMessageBox(QMessageBox::Information, m_context.LocalText("101", "Figyelem!"), text,
                                QMessageBox::Ok, m_main.get());
    box->setObjectName(QStringLiteral("LanguageMissingBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

QRect ApplicationShell::firstMainRect() const {
    // Room for the card list and the editor's fields with their names in
    // full, within the screen, in its middle.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // A tenth of the screen is left for the frame and what lies around it.
    const QSize want = QSize(980, 680).expandedTo(m_main->minimumSizeHint()).boundedTo(room.size() * 0.9);
    QRect r(QPoint(0, 0), want);
    r.moveCenter(room.center());
    return r;
}

TDemoCopy ApplicationShell::firstStartDemo(const QStringList& arguments) const {
    TDemoCopy none;
    const QString demo = installedDemoFolder(m_context.dataDir());
    if (demo.isEmpty()) return none;
    // Only a start of its own: no hive, list or package named, no calling program, no
    // default hive chosen (or cleared) before, none at the default place.
    for (const QString& a : arguments.mid(1)) {
        const QString u = a.toUpper();
        if (u.endsWith(QLatin1String(".KAP")) || u.endsWith(QLatin1String(".KLG")) || u.endsWith(QLatin1String(".ZIP")) ||
            u.startsWith(QLatin1String("/P=")) || u.startsWith(QLatin1String("/SHA=")))
            return none;
    }
    if (UserSettings(m_context.userSettingsFile(), m_context.userKey()).contains(QStringLiteral("DefaultKAP")))
        return none;
    if (QFileInfo::exists(m_context.dataRoot() + QStringLiteral("Kalvor.kap"))) return none;
    LabelCatalogue catalogue;
    if (!catalogue.open(m_context.dataRoot())) return none;  // the main window reports it
    const TDemoCopy copy = makeDemoCopy(demo, m_context.dataRoot() + QStringLiteral("Minta/"), m_context.albumDir(),
                                        catalogue, m_context.installConfig().installCode);
    if (copy.ok) {
        // Remembered at once: the copy is the default hive even when this run
        // does not end through the main window's close.
        UserSettings s(m_context.userSettingsFile(), m_context.userKey());
        s.writeString(QStringLiteral("DefaultKAP"), copy.hive);
        s.flush();
    }
    return copy;
}

int ApplicationShell::run(const QStringList& arguments) {
    QString answer;
    if (answerInfoSwitch(arguments, m_context, answer)) {
        QTextStream(stdout) << answer;
        return 0;
    }
    if (!refuseBadInstallCode()) return 1;
    start(arguments);
    // The run ends with the main window, whatever other windows are open.
    QObject::connect(m_main.get(), &TFormKalvorBrowser::closing, m_main.get(), [] { QCoreApplication::quit(); },
                     Qt::QueuedConnection);
    int code = QApplication::exec();
    // A start that could not go on (no label catalogue) is a failed run.
    if (code == 0 && m_main->catalogueFailed()) code = 2;
    // The windows go in reverse order of creation, then the decoder library.
    m_companions.reset();
    m_player.reset();
    m_main.reset();
    m_splash.reset();
    releaseDecoder();
    return code;
}

bool ApplicationShell::refuseBadInstallCode() {
    const InstallConfig& config = m_context.installConfig();
    if (config.installCodeValid) return true;
    // Identifiers made of a wrong code would be too long, too short or not
    // ASCII: nothing is started that could make one.
    QString text = m_context.LocalText("6105", "Hibás telepítési kód a(z) %s fájl \"InstallCode\" kulcsában: \"%s\".");
    text.replace(text.indexOf(QLatin1String("%s")), 2, config.file);
    text.replace(text.indexOf(QLatin1String("%s")), 2, config.installCode);
    text += QLatin1Char('\n') + m_context.LocalText("6106", "A kód pontosan négy karakter lehet, a 0-9 számjegyek és az A-Z betűk közül.") +
            QLatin1Char('\n') + m_context.LocalText("221", "A program így nem futtatható!");
    QMessageBox box(QMessageBox::Critical, m_context.LocalText("103", "Hiba!"), text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("installCodeBox"));
    box.exec();
    return false;
}

void ApplicationShell::writeWindowSettings() {
    UserSettings s(m_context.userSettingsFile(), m_context.userKey());
    s.writeString("Main_Bounds", formatPlacement(placementOf(m_main.get(), m_mainPlacement)));
    s.writeInteger(m_context.cardListWidthName(), m_main->cardListWidth());
    WindowPlacement view = m_companions ? m_companions->placement(QStringLiteral("FormView")) : m_viewPlacement;
    view.showCmd = swHide;
    if (m_companions) {
        WindowPlacement search = m_companions->placement(QStringLiteral("FormSearch"));
        search.showCmd = swHide;
        if (normalRectOf(search).isValid()) s.writeString("Search_Bounds", formatPlacement(search));
    }
    s.writeString("View_Bounds", formatPlacement(view));
    WindowPlacement play = placementOf(m_player.get(), m_playPlacement);
    play.showCmd = swHide;
    s.writeString("Play_Bounds", formatPlacement(play));
    s.writeString("DefaultKAP", m_context.DefaultKAP);
    s.flush();  // an unwritable settings file: nothing is written, as the platform would
}

namespace {

// The file a loaded library came from, found through one of its symbols.
QString libraryOf(const void* symbol) {
    Dl_info info;
    if (!symbol || !dladdr(symbol, &info) || !info.dli_fname) return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

}  // namespace

bool ApplicationShell::isInfoRequest(const QStringList& arguments) {
    const QStringList args = arguments.mid(1);
    for (const char* s : {"--help", "-h", "--version", "--paths"})
        if (args.contains(QLatin1String(s))) return true;
    return false;
}

bool ApplicationShell::answerInfoSwitch(const QStringList& arguments, const AppContext& context, QString& out) {
    const QStringList args = arguments.mid(1);
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        out = QStringLiteral(
            "usage: kalvor [FILE.kap | FILE.klg | FILE.zip] [/NOSPLASH] [/P=N /SHA=N]\n"
            "  FILE.kap     open this hive instead of the default hive\n"
            "  FILE.klg     open this saved list (and the hive it names)\n"
            "  FILE.zip     unpack this package (asking where) and open its hive\n"
            "  /NOSPLASH    start without the splash window\n"
            "  /P=N /SHA=N  serve a calling program (see kalvor-pick)\n"
            "  --paths      print where the program finds its files, then exit\n"
            "  --debug      let the notes of Qt and the media libraries through to stderr\n"
            "  --version    print the version, then exit\n"
            "  --help       print this text, then exit\n");
        return true;
    }
    if (args.contains(QLatin1String("--version"))) {
        out = QStringLiteral("kalvor %1\n").arg(QCoreApplication::applicationVersion());
        return true;
    }
    if (args.contains(QLatin1String("--paths"))) {
        const QString none = QStringLiteral("(none)");
        auto line = [&out, &none](const char* name, const QString& value) {
            out += QStringLiteral("%1: %2\n").arg(QString::fromLatin1(name), value.isEmpty() ? none : value);
        };
        line("program", context.programDir());
        line("data root", context.dataRoot());
        line("share", context.dataDir());
        line("language", context.languageId());
        line("language file", context.languageFile());
        line("decoder library", findDecoderLibrary(context.programDir(), context.installLibDir()));
        line("picture library", GifLibrary::get().loaded()
                                    ? (GifLibrary::get().path.isEmpty() ? libraryOf(reinterpret_cast<const void*>(
                                                                              GifLibrary::get().gifToHBitmap))
                                                                        : GifLibrary::get().path)
                                    : QString());
        line("help", HelpCatalogue::indexPageOf(context));
        return true;
    }
    return false;
}
