// Thumbnails of items: at most 100 x 100 pixels, named by eight characters
// (by default positions 2 to 9 of the identifier), found in the hive's album
// archive, the album folder or the hive's own "IGK/" folder, made from a
// source picture or formula sheet and saved as JPEG into the album folder.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

#include "PictureLoader.h"

class AlbumArchive;

namespace thumbnails {

constexpr int kSide = 100;
constexpr int kJpegQuality = 90;

// Size of the thumbnail of a picture of `picture` size: the longer side 100,
// the other in proportion, rounded to the nearest integer, ties to even.
QSize thumbnailSize(QSize picture);

// A thumbnail name (or the identifier it comes from) that can stand in a
// path as one name: not empty, no "/", "\\", ".." or control characters.
bool isSafeName(const QString& name);

// folder + first four characters of the name + "/" + name + ext.
QString thumbnailFile(const QString& folder, const QString& thumbName, const QString& ext);

// The hive's own album folder: the data file's folder + "IGK/".
QString hiveAlbumDir(const QString& hiveDataFile);

// Looks the thumbnail up: the archive when it is loaded, else the album
// folder, then the hive folder, ".bmp" before ".jpg". A file that exists but
// cannot be loaded counts as missing. False (and an empty picture) when it is
// found nowhere.
bool fetchThumbnail(const QString& thumbName, const AlbumArchive& archive, const QString& albumDir,
                    const QString& hiveDir, QImage& picture);

struct MadeThumbnail {
    bool ok = false;
    QImage picture;     // the thumbnail; empty on failure
    QString thumbName;  // an album picture's own name when it is shared, else empty
    QString error;      // why the source could not be loaded (English)
    PictureInfo info;   // the same for the user's message: pictureFailureText(info, ...)
};

// Loads a picture file (by the picture loader; ".FRM" files by the formula
// sheet renderer) and scales it to its thumbnail. A JPEG is decoded at the
// smallest DCT scale that still covers the thumbnail. A ".bmp" of an
// eight-character name in the album folder is shared: its name is returned.
MadeThumbnail MakeThumbnail(const QString& sourceFile, const QString& albumDir);

// Makes the thumbnails of many files on `threads` threads and hands each
// result to `consume` on the calling thread, in the order of `files`, as soon
// as it and every earlier one are ready. At most a few results wait at a time,
// so memory stays flat however many files there are. `consume` returns false
// to stop; files not started yet are then skipped.
void makeThumbnails(const QStringList& files, const QString& albumDir, int threads,
                    const std::function<bool(int index, MadeThumbnail&& made)>& consume);

struct SaveResult {
    bool ok = false;
    QString thumbName;  // positions 2 to 9 of the identifier, on success
    QString file;       // the JPEG written
    QString folder;     // the folder that was to hold it
    QString errorId;    // "4015" when the folder cannot be made, "4014" when the file cannot be written,
                        // "6300" when the identifier cannot name a file, "6301" when the folder is a link
    QString error;      // the system's reason
};

// Saves a new thumbnail of item `id` as JPEG: album folder + identifier
// positions 2 to 5 + "/" + positions 2 to 9 + ".jpg", making the album folder
// with its parents. The sub-folder is made or used only when it is a folder
// of its own (not a link), and the file is written there under a new name and
// renamed into place: it is replaced whole or not at all, and no link planted
// under its name is followed.
SaveResult saveThumbnail(const QImage& picture, const QString& albumDir, const QString& id);

// Deletes the thumbnail files of item `id` from the album folder (".bmp" and
// ".jpg"), never through a linked sub-folder. False when a file that exists
// could not be deleted or the identifier cannot name a file.
bool deleteThumbnailFiles(const QString& albumDir, const QString& id);

}  // namespace thumbnails
