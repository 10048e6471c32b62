// A dark desktop gets a dark program. With no platform theme of its own
// (Qt's Fusion style on a plain X or Wayland session, as on a fresh Debian
// GNOME without Qt's GNOME integration) Qt draws light whatever the desktop
// asks for; the program then follows the desktop's own choice: GTK_THEME
// naming a dark variant ("Adwaita:dark"), or GNOME's colour scheme
// "prefer-dark".
#pragma once

#include <QPalette>
#include <QString>
#include <functional>

// Whether the desktop asks for dark colours. `gtkTheme` is GTK_THEME's value;
// `gnomeScheme` reads GNOME's colour-scheme setting (asked only when needed).
bool desktopPrefersDark(const QString& gtkTheme, const std::function<QString()>& gnomeScheme);

// GNOME's colour-scheme setting as gsettings prints it ("'prefer-dark'");
// empty when there is no gsettings or it does not answer at once.
QString gnomeColourScheme();

// Fusion's colours for a dark desktop.
QPalette darkFusionPalette();

// Gives the application the dark palette when its style is Fusion, its
// palette is light and the desktop prefers dark. True when it did.
bool followDesktopScheme(const QString& gtkTheme, const std::function<QString()>& gnomeScheme);
