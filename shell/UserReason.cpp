/*
 * Turns errno values and QFile error kinds into a TUserReason, which carries a text id, a default
 * text, its argument and a finished English sentence. fileReason borrows systemReason's texts for
 * a full disk and for missing rights, and names the file otherwise. The user's text is put
 * together only in userReasonText, where the language table is at hand.
 */
#include "UserReason.h"

#include "AppContext.h"

#include <QFileDevice>
#include <cerrno>
#include <cstring>

namespace {

// `text` keeps its "%s" so that a translation can place the argument itself; the English text is
// filled at once.
TUserReason reason(const char* id, const char* text, const char* english, const QString& arg = {}) {
    return {QString::fromLatin1(id), QString::fromUtf8(text), arg, QString::fromUtf8(english).replace(QLatin1String("%s"), arg)};
}

}  // namespace

TUserReason systemReason(int err) {
    switch (err) {
    case 0: return {};
    case ENOSPC:
    case EDQUOT: return reason("7300", "Megtelt a lemez.", "The disk is full.");
    case EACCES:
    case EPERM: return reason("7301", "A felhasználónak nincs hozzá joga.", "Permission denied.");
    case EROFS: return reason("7302", "A kötet csak olvasható.", "The volume is read-only.");
    case ENOENT: return reason("7303", "A fájl vagy a mappa nem található.", "No such file or folder.");
    case EEXIST:
    case ENOTEMPTY: return reason("7304", "Már van ilyen nevű fájl vagy mappa.", "A file or folder of that name exists.");
    case EIO: return reason("7305", "A lemez olvasása vagy írása nem sikerült (hardverhiba?).", "Input/output error.");
    case ENAMETOOLONG: return reason("7306", "A név túl hosszú.", "The name is too long.");
    case EBUSY:
    case ETXTBSY: return reason("7307", "Egy másik program használja.", "Busy.");
    case ENOTDIR:
    case EISDIR: return reason("7308", "Az útvonal egyik része nem mappa, vagy mappa a fájl helyén.", "Not a folder, or a folder.");
    default: break;
    }
    TUserReason r = reason("7309", "Rendszerhiba (%s).", "System error (%s).", QString::number(err));
    // The number stays in `arg` for the user's text, while the English one is replaced by the
    // system's own wording.
    r.english = QString::fromLocal8Bit(std::strerror(err));
    return r;
}

TUserReason fileReason(const QFileDevice& file) {
    switch (file.error()) {
    case QFileDevice::NoError: return {};
    case QFileDevice::ResourceError: return systemReason(ENOSPC);
    case QFileDevice::PermissionsError: return systemReason(EACCES);
    case QFileDevice::ReadError: return fileNotRead(file.fileName());
    default: break;
    }
    return fileNotWritten(file.fileName());
}

TUserReason fileNotRead(const QString& file) {
    return reason("7310", "A fájl nem olvasható: %s", "The file cannot be read: %s", file);
}

TUserReason fileNotWritten(const QString& file) {
    return reason("7311", "A fájl nem írható: %s", "The file cannot be written: %s", file);
}

QString userReasonText(const AppContext& context, const TUserReason& r) {
    if (r.ok()) return {};
    // The argument goes in after the lookup, since the table is asked for the text with its "%s"
    // still open.
    return context.LocalText(r.textId, r.text).replace(QLatin1String("%s"), r.arg);
}
