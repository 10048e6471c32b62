// The program's start-up and shutdown: splash, decoder library probe, the
// long-lived windows in their order, their placements from the per-user
// settings, and the settings written when the main window closes.
#pragma once

#include "DemoCopy.h"
#include "WindowPlacement.h"

#include <QLocale>
#include <QRect>
#include <QObject>
#include <QStringList>
#include <memory>
#include <optional>

class AccessibleNames;
class ModalsAbove;
class QApplication;
class AppContext;
class CompanionPlacements;
class HelpService;
class TFormKalvorBrowser;
class TFormPlayer;
class TFormSplash;
class TMPEGAudio;
class TMPEGPlayer;

class ApplicationShell {
public:
    explicit ApplicationShell(AppContext& context);
    ~ApplicationShell();

    // Everything before the message loop; the main window is shown at the end.
    void start(const QStringList& arguments);
    // start(), the message loop, then the orderly shutdown. Returns the loop's code.
    // "--help", "--version" and "--paths" print their answer and return at once.
    int run(const QStringList& arguments);

    // The program's application, made with the locale of the context's
    // language in use as the system locale Qt reads (see TLanguageLocale).
    // `argc` and `argv` must outlive it.
    static std::unique_ptr<QApplication> makeApplication(int& argc, char** argv, const AppContext& context);

    // True when the arguments ask only for a printed answer (see answerInfoSwitch).
    static bool isInfoRequest(const QStringList& arguments);
    // Answers an informational switch on standard output; false when the
    // arguments hold none and the program should start.
    static bool answerInfoSwitch(const QStringList& arguments, const AppContext& context, QString& out);

    // False, after telling the user, when the installation's code cannot make
    // identifiers.
    bool refuseBadInstallCode();
    // Writes the window settings; the main window's close calls it.
    void writeWindowSettings();

    TFormKalvorBrowser* mainWindow() const { return m_main.get(); }
    TFormSplash* splash() const { return m_splash.get(); }
    HelpService* help() const { return m_help.get(); }
    TFormPlayer* player() const { return m_player.get(); }
    // The MPEG component "MPEG" and the MP3 tag reader; null when the decoder
    // library was not found.
    TMPEGPlayer* mpeg() const { return m_mpeg.get(); }
    TMPEGAudio* mpegAudio() const { return m_mpegAudio.get(); }
    // Unloads the decoder library and releases the component (after the loop).
    void releaseDecoder();
    // The placement last applied to the main window.
    const WindowPlacement& mainPlacement() const { return m_mainPlacement; }

private:
    // The user's own copy of the installed demo, made when this is the first
    // start; not ok when the start is not a first one or the copy failed.
    TDemoCopy firstStartDemo(const QStringList& arguments) const;
    // A language chosen whose file is missing is told once (per language).
    void sayMissingLanguageFile();
    // The main window's rectangle when none is stored.
    QRect firstMainRect() const;

    AppContext& m_context;
    std::unique_ptr<HelpService> m_help;
    std::unique_ptr<TFormSplash> m_splash;
    std::unique_ptr<TMPEGPlayer> m_mpeg;
    std::unique_ptr<TMPEGAudio> m_mpegAudio;
    std::unique_ptr<TFormKalvorBrowser> m_main;
    std::unique_ptr<TFormPlayer> m_player;
    std::unique_ptr<CompanionPlacements> m_companions;
    std::unique_ptr<AccessibleNames> m_names;
    std::unique_ptr<ModalsAbove> m_modalsAbove;
    WindowPlacement m_mainPlacement;
    WindowPlacement m_viewPlacement;
    WindowPlacement m_playPlacement;
    std::unique_ptr<QObject> m_qtTexts;  // owns Qt's translators while the shell lives
    std::optional<QLocale> m_localeBefore;  // the default locale the shell replaced
};
