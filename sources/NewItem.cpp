/*
 * Stateless helpers that derive an item's name, the path of its integration copy and its tidied
 * keyword list; the first two answer with an empty string when there is nothing to derive, which
 * the caller has to test for.
 */
#include "NewItem.h"

#include <QDir>
#include <QFileInfo>

#include "Collation.h"
#include "ItemRecord.h"
#include "TMPEGAudio.h"

#include <algorithm>

namespace NewItem {

QString mp3TagName(const QString& fileName, const QString& separator, int maxLength) {
    TMPEGAudio audio;
    audio.ReadFromFile(fileName);  // the tags are read even when no frame is found
    if (!audio.HasNames()) return {};
    return (audio.NameArtist() + separator + audio.NameTitle()).left(maxLength);
}

QString integrationTarget(const QString& destinationPath, const QString& installCode, const QString& id,
                          const QString& source) {
    if (id.size() < 9) return {};
    QString folder = destinationPath;
    // An empty destination gets no slash, so the result stays relative, such as
    // "A001/A0010001.JPG", and does not start at the root.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    folder += installCode;
    const QString suffix = QFileInfo(source).suffix();
    return folder + QLatin1Char('/') + id.mid(1, 8) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QStringList tidyKeywordLines(const QStringList& lines) {
    struct Line { std::string key; QString text; };
    std::vector<Line> kept;
    for (const QString& l : lines) {
        const QString t = l.trimmed();
        if (t.isEmpty()) continue;
        std::string bytes;
        // A line with no Windows-1250 form sorts by what does convert of it;
        // saving the card reports it.
        if (!toStore(t, bytes)) bytes = t.toLatin1().toStdString();
        // The key is made once per line, so the sort only compares ready keys; being stable, it
        // leaves lines with equal keys in their order of entry.
        kept.push_back({kalvor::collation::sortKey(cmAnsiCompareText, bytes), t});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Line& a, const Line& b) { return a.key < b.key; });
    QStringList out;
    out.reserve(int(kept.size()));
    for (const Line& l : kept) out << l.text;
    return out;
}

}  // namespace NewItem
