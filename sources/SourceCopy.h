// Copying an item's source into a folder a calling program chose: the scope
// rule (is the folder inside the caller's own?) and a copy that never leaves a
// half-written file and never replaces another file unless told to.
#pragma once

#include <QString>

class SourceCopy {
public:
    // True when `folder` is `callerFolder` or lies below it (whole path
    // components; file names keep their case). An empty caller folder
    // contains every folder.
    static bool insideScope(const QString& folder, const QString& callerFolder);

    enum TTargetState { tsFree, tsSameFile, tsExists };
    // Whether `target` is free, is `source` itself, or is another file.
    static TTargetState targetState(const QString& source, const QString& target);

    // Why a copy failed, for the message the user reads.
    enum TCopyFailure { cfNone, cfExists, cfDiskFull, cfReadOnly, cfSourceUnreadable, cfOther };

    // Copies `source` to `target`: the bytes go into a temporary file in the
    // target's folder, which is renamed to `target` only when complete. An
    // existing `target` is replaced only with `overwrite`; when it is the
    // source itself nothing is written. The modification time is kept. False
    // with `error` (English) and `failure`; the folder then holds no new file.
    static bool copy(const QString& source, const QString& target, bool overwrite, QString* error = nullptr,
                     TCopyFailure* failure = nullptr);
};
