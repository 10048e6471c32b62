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
// devices; a device without a link there has its label read from the device
// itself (libblkid), where the user may read it. A mount point
// "/media/USER/LABEL" or "/run/media/USER/LABEL" also names its label (the
// desktop mounts sticks there under their label). The sources can be pointed
// elsewhere or the device probe turned off, so tests bring their own. The
// table is read anew at each question: a volume may be mounted elsewhere
// between two plays.
class TMountTable {
public:
    explicit TMountTable(QString mountInfoFile = QStringLiteral("/proc/self/mountinfo"),
                         QString byLabelDir = QStringLiteral("/dev/disk/by-label"), bool probeDevices = true);
    QList<TMountedVolume> volumes() const;
    // Mount points of the volumes labelled `label` (case does not matter:
    // FAT and ISO labels are often upper case), in mount-table order.
    QStringList mountPointsOf(const QString& label) const;

private:
    QString m_mountInfo;
    QString m_byLabel;
    bool m_probe = true;
};

// The file-system label of a block device read from the device (libblkid);
// empty when it has none or cannot be read.
QString deviceLabel(const QString& device);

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
