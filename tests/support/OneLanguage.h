// Whether a text a user reads is in one language: the words of the other
// language it holds (paths in it are the user's and are left out).
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace onelanguage {

// Words no Hungarian message holds, and words no English one does.
inline const QStringList kEnglish = {
    "the",    "cannot", "not",    "of",     "file",   "picture", "label",     "catalogue", "damaged", "read",
    "write",  "written", "folder", "error",  "exists", "already", "such",      "holds",     "audio",   "device",
    "output", "failed", "could",  "and",    "copy",   "sound",   "no",        "kind",      "pixels",  "large",
    "open",   "opened", "store",  "stored", "there",  "can",     "character", "windows",   "found",   "play"};
inline const QStringList kHungarian = {"nem",  "fájl", "hiba", "címke", "cimke", "mappa", "sikerült", "nincs",
                                       "vagy", "kép",  "hang", "nyilvántartás"};

// The words of `text` in lower case, the paths in it left out.
inline QStringList wordsOf(const QString& text) {
    QStringList words;
    for (const QString& token : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        if (token.contains(QLatin1Char('/'))) continue;
        for (const QString& w : token.split(QRegularExpression(QStringLiteral("[^\\p{L}]+")), Qt::SkipEmptyParts))
            words << w.toLower();
    }
    return words;
}

// The words of `text` that belong to the other language than `english` says.
inline QStringList foreignWords(const QString& text, bool english) {
    static const QString accented = QStringLiteral("áéíóöőúüű");
    QStringList out;
    for (const QString& w : wordsOf(text)) {
        const bool hungarian =
            kHungarian.contains(w) || std::any_of(w.begin(), w.end(), [](QChar c) { return accented.contains(c); });
        if (english ? hungarian : kEnglish.contains(w)) out << w;
    }
    return out;
}

}  // namespace onelanguage
