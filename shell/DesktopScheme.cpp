/*
 * Decides once, from the outside in, whether the application's palette must be replaced by a dark
 * one. The style and the present palette are tested first, then the desktop's wish, where a theme
 * name given by the caller outranks GNOME's setting. The setting comes through a callback, so that
 * the process behind it is started only when nothing else has settled the question.
 */
#include "DesktopScheme.h"

#include <QApplication>
#include <QProcess>
#include <QProxyStyle>
#include <QStandardPaths>
#include <QStyle>

// A theme name that is set decides alone: "Adwaita" gives false even when GNOME's setting is
// "prefer-dark", and the callback is not run.
bool desktopPrefersDark(const QString& gtkTheme, const std::function<QString()>& gnomeScheme) {
    // "Name:dark" asks for the theme's dark variant; a theme named dark ("Adwaita-dark") is one.
    if (!gtkTheme.isEmpty()) return gtkTheme.contains(QLatin1String("dark"), Qt::CaseInsensitive);
    // An empty callback counts as no wish for dark. The search is for a part of the text because
    // gsettings prints its value in quotes.
    return gnomeScheme && gnomeScheme().contains(QLatin1String("prefer-dark"));
}

// This blocks the calling thread while gsettings runs, for about 600 ms at worst: 500 for the
// answer and 100 after a kill. Each failure gives an empty text, which desktopPrefersDark reads as
// not dark.
QString gnomeColourScheme() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (program.isEmpty()) return {};
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());  // a session without dconf says so there
    p.start(program, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme")});
    if (!p.waitForFinished(500)) {
        p.kill();
        // The killed process gets a moment to end, so that the QProcess is not destroyed while it
        // still runs.
        p.waitForFinished(100);
        return {};
    }
    return p.exitCode() == 0 ? QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed() : QString();
}

QPalette darkFusionPalette() {
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), base(0x23, 0x23, 0x23), text(0xe6, 0xe6, 0xe6), off(0x80, 0x80, 0x80);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x30, 0x30, 0x34));
    p.setColor(QPalette::ToolTipBase, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, off);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(0xff, 0x60, 0x60));
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    p.setColor(QPalette::Mid, QColor(0x2a, 0x2a, 0x2a));
    p.setColor(QPalette::Dark, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
    p.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x78, 0xb4, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xc8, 0x96, 0xff));
    // setColor without a group sets the colour for all groups, so the disabled colours must come
    // after the general ones or they would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, off);
    // A disabled field takes the window's grey (0x35) in place of the darker base (0x23) and so
    // looks flat.
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}

bool followDesktopScheme(const QString& gtkTheme, const std::function<QString()>& gnomeScheme) {
    QStyle* style = QApplication::style();
    // The style under the program's own proxy (the crisp frames) counts.
    if (auto* proxy = qobject_cast<QProxyStyle*>(style)) style = proxy->baseStyle();
    if (!style || !style->name().contains(QLatin1String("fusion"), Qt::CaseInsensitive)) return false;
    // A platform theme that already gives dark colours is left alone.
    if (QApplication::palette().color(QPalette::Window).lightness() < 128) return false;
    if (!desktopPrefersDark(gtkTheme, gnomeScheme)) return false;
    // After this the window colour has lightness 53 (0x35), below the limit of 128, so a second
    // call stops at the palette test and returns false.
    QApplication::setPalette(darkFusionPalette());
    return true;
}
