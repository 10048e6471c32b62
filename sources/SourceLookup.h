// Where a card's source file is: through its label's folders, and, when none
// of them holds it, on a mounted volume whose file-system label equals the
// source label (a CD or USB stick named like the label).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct TMountedVolume {
    QString label;       // file-system label ("" when the device has none)
    QString mountPoint;  // without a trailing "/"
    QString device;
};

// The mounted volumes as the system shows them: /proc/self/mountinfo gives
// the mount points and their devices, /dev/disk/by-label the labels of the
// devices. A mount point "/media/USER/LABEL" or "/run/media/USER/LABEL" also
// names its label (the desktop mounts sticks there under their label). Both
// sources can be pointed elsewhere, so tests bring their own.
class TMountTable {
public:
    explicit TMountTable(QString mountInfoFile = QStringLiteral("/proc/self/mountinfo"),
                         QString byLabelDir = QStringLiteral("/dev/disk/by-label"));
    QList<TMountedVolume> volumes() const;
    // Mount points of the volumes labelled `label` (case does not matter:
    // FAT and ISO labels are often upper case), in mount-table order.
    QStringList mountPointsOf(const QString& label) const;

private:
    QString m_mountInfo;
    QString m_byLabel;
};

// Decodes the octal escapes of the mount table ("\040" for a blank).
QString unescapeMountField(const QString& field);
// Decodes the "\x20" escapes of /dev/disk/by-label names.
QString unescapeLabelName(const QString& name);

struct TSourceLookup {
    int code = -2;         // 0 found; -1 the label has no folders; -2 not found
    QString path;          // the full path when found
    QString volumeFolder;  // set when found on a labelled volume only: its folder, ending in "/"
};

// The label's folders in order (exact names first, then each name matched
// without regard to case); then the volumes labelled like the source label.
TSourceLookup lookUpSource(const QString& file, const QStringList& folders, const QString& label,
                           const TMountTable* mounts);
