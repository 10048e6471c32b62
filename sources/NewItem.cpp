#include "NewItem.h"

#include <QDir>
#include <QFileInfo>

#include "TMPEGAudio.h"

namespace NewItem {

QString mp3TagName(const QString& fileName, const QString& separator, int maxLength) {
    TMPEGAudio audio;
    audio.ReadFromFile(fileName);  // the tag is read even when no frame is found
    if (audio.Tag() != QLatin1String("TAG")) return {};
    return (audio.Artist() + separator + audio.Title()).left(maxLength);
}

QString integrationTarget(const QString& destinationPath, const QString& installCode, const QString& id,
                          const QString& source) {
    if (id.size() < 9) return {};
    QString folder = destinationPath;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    folder += installCode;
    const QString suffix = QFileInfo(source).suffix();
    return folder + QLatin1Char('/') + id.mid(1, 8) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

}  // namespace NewItem
