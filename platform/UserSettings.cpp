/*
 * Keeps per-user values in an INI file through QSettings. The constructor turns the key path into
 * a group prefix, and path() puts it before each name, so reads and writes meet at the same place.
 * Writes may stay in memory until flush().
 */
#include "UserSettings.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

UserSettings::UserSettings(const QString& file, const QString& key)
    : m_settings(std::make_unique<QSettings>(file, QSettings::IniFormat)) {
    QString g = key;
    // A key "A\B\" becomes "A/B", so path() for "X" gives "A/B/X" with single separators.
    g.replace('\\', '/');
    while (g.endsWith('/')) g.chop(1);
    m_group = g;
}

// Defined here, where QSettings is a complete type, as unique_ptr needs it to delete.
UserSettings::~UserSettings() = default;

QString UserSettings::defaultFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tovenark/Kalvor.ini");
}

QString UserSettings::path(const QString& name) const { return m_group + '/' + name; }

bool UserSettings::contains(const QString& name) const { return m_settings->contains(path(name)); }

QString UserSettings::readString(const QString& name, const QString& fallback) const {
    const QVariant v = m_settings->value(path(name));
    if (!v.isValid()) return fallback;
    // A hand-edited file may hold an unquoted text with commas, which the
    // file format reads as a list.
    if (v.userType() == QMetaType::QStringList) return v.toStringList().join(',');
    return v.toString();
}

int UserSettings::readInteger(const QString& name, int fallback) const {
    const QVariant v = m_settings->value(path(name));
    if (!v.isValid()) return fallback;
    bool ok = false;
    // "12" gives 12, while "12a" or an empty value gives the fallback.
    const int n = v.toString().toInt(&ok);
    return ok ? n : fallback;
}

void UserSettings::writeString(const QString& name, const QString& value) {
    m_settings->setValue(path(name), value);
}

void UserSettings::writeInteger(const QString& name, int value) { m_settings->setValue(path(name), value); }

bool UserSettings::flush() {
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
