/*
 * Finds a source file in its label's folders first and on mounted volumes of the same label
 * second. lookUpSource drives the search; TMountTable supplies the mount points by joining the
 * mount table with the by-label links, and falls back to the device itself and then to the mount
 * path for a label. Nothing is cached, so each question reads the system's files again.
 */
#include "SourceLookup.h"

#include "LabelCatalogue.h"

#include <QDir>

#include <blkid/blkid.h>
#include <QFile>
#include <QFileInfo>

TMountTable::TMountTable(QString mountInfoFile, QString byLabelDir, bool probeDevices)
    : m_mountInfo(std::move(mountInfoFile)), m_byLabel(std::move(byLabelDir)), m_probe(probeDevices) {}

QString deviceLabel(const QString& device) {
    // Mounts such as tmpfs or proc name no device file as their source; they are turned away
    // before libblkid tries to open them.
    if (!device.startsWith(QLatin1String("/dev/"))) return {};
    const QByteArray name = QFile::encodeName(device);
    blkid_probe probe = blkid_new_probe_from_filename(name.constData());
    if (!probe) return {};  // no such device, or no right to read it
    QString label;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
    const char* value = nullptr;
    // The value belongs to the probe, so it is copied into the QString before the probe is freed.
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value)
        label = QString::fromUtf8(value);
    blkid_free_probe(probe);
    return label;
}

QString unescapeMountField(const QString& field) {
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == QLatin1Char('\\') && i + 3 < field.size()) {
            bool ok = false;
            // Three octal digits make one character: "\040" is 4 * 8 = 32, a blank. The loop's own
            // step passes the fourth character of the escape; a backslash without three octal
            // digits after it is copied as it stands.
            const int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(v);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

QString unescapeLabelName(const QString& name) {
    // Decoding works on bytes, because one letter may be spread over several escapes: "\xc3\xa9"
    // is a single "é" only once both bytes are put together and read as UTF-8.
    QByteArray bytes;
    const QByteArray in = name.toUtf8();
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int v = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                bytes += char(v);
                i += 3;
                continue;
            }
        }
        bytes += in[i];
    }
    return QString::fromUtf8(bytes);
}

QList<TMountedVolume> TMountTable::volumes() const {
    // Device -> label from the by-label links.
    QList<QPair<QString, QString>> labelled;
    const QDir dir(m_byLabel);
    // QDir::System is needed because the links lead to device files, which a plain listing leaves
    // out.
    for (const QFileInfo& link : dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = link.symLinkTarget().isEmpty() ? link.canonicalFilePath() : link.symLinkTarget();
        labelled.append({QFileInfo(target).canonicalFilePath().isEmpty() ? QDir::cleanPath(target)
                                                                         : QFileInfo(target).canonicalFilePath(),
                         unescapeLabelName(link.fileName())});
    }
    QList<TMountedVolume> out;
    QFile f(m_mountInfo);
    if (!f.open(QIODevice::ReadOnly)) return out;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        const QStringList fields = line.split(QLatin1Char(' '));
        // The number of optional fields varies, so the device is counted from the dash: without
        // optional fields the dash is field 6 and the device field 8, and each optional field
        // moves both on by one.
        const qsizetype dash = fields.indexOf(QStringLiteral("-"));
        if (fields.size() < 5 || dash < 0 || dash + 2 >= fields.size()) continue;
        TMountedVolume v;
        v.mountPoint = unescapeMountField(fields[4]);
        v.device = unescapeMountField(fields[dash + 2]);
        const QString canonicalDevice = QFileInfo(v.device).canonicalFilePath();
        for (const auto& [device, label] : labelled)
            if (device == v.device || (!canonicalDevice.isEmpty() && device == canonicalDevice)) v.label = label;
        // The device is probed only when no link gave a label, since opening it costs more and may
        // not be permitted.
        if (v.label.isEmpty() && m_probe) v.label = deviceLabel(v.device);
        if (v.label.isEmpty()) {
            // The desktop's own mount places carry the label as their name.
            const QStringList parts = v.mountPoint.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if ((parts.size() == 3 && parts[0] == QLatin1String("media")) ||
                (parts.size() == 4 && parts[0] == QLatin1String("run") && parts[1] == QLatin1String("media")))
                v.label = parts.last();
        }
        out.append(v);
    }
    return out;
}

QStringList TMountTable::mountPointsOf(const QString& label) const {
    QStringList out;
    if (label.trimmed().isEmpty()) return out;
    for (const TMountedVolume& v : volumes())
        if (v.label.compare(label, Qt::CaseInsensitive) == 0 && !out.contains(v.mountPoint)) out << v.mountPoint;
    return out;
}

TSourceLookup lookUpSource(const QString& file, const QStringList& folders, const QString& label,
                           const TMountTable* mounts) {
    TSourceLookup r;
    QString f = file;
    r.code = resolveSourcePath(f, folders);
    if (r.code == 0) {
        r.path = f;
        return r;
    }
    // Without a mount table the answer of the folder search stands, -1 or -2.
    if (!mounts) return r;
    QStringList volumeFolders;
    for (const QString& mp : mounts->mountPointsOf(label)) volumeFolders << normalizedFolder(mp);
    if (volumeFolders.isEmpty()) return r;
    // One volume at a time, so the folder that held the file is known.
    for (const QString& vf : volumeFolders) {
        // Each volume starts from the name as given, since resolveSourcePath rewrites its
        // argument.
        QString g = file;
        if (resolveSourcePath(g, {vf}) == 0) {
            r.code = 0;
            r.path = g;
            r.volumeFolder = vf;
            return r;
        }
    }
    // The code is still that of the folder search, so a label without folders reports -1 even
    // after volumes were tried.
    return r;
}
