// Per-user settings: a QSettings file standing in for the user's registry.
// Values live under a key path such as "Software\Tovenark\Kalvor\Browser";
// the backslashes become the file's group separators.
#pragma once

#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

class UserSettings {
public:
    // `file` is the settings file; defaultFile() is the user's own.
    UserSettings(const QString& file, const QString& key);
    ~UserSettings();

    static QString defaultFile();

    bool contains(const QString& name) const;
    // Values that exist and convert; otherwise `fallback`.
    QString readString(const QString& name, const QString& fallback) const;
    int readInteger(const QString& name, int fallback) const;

    void writeString(const QString& name, const QString& value);
    void writeInteger(const QString& name, int value);
    // Writes everything out; false when the file could not be written.
    bool flush();

private:
    QString path(const QString& name) const;
    std::unique_ptr<QSettings> m_settings;
    QString m_group;
};
