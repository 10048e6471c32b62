// The file set of a hive and what opening one means to the record store: the
// data file ".kap", its indexes ".ka1" (NAME, 10), ".ka2" (KEYS, 39) and
// ".ka3" (DENOM, 80), the project file ".tdp" and the key file ".key".
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "TBase.h"

class AppContext;

// Rights on an open hive: bit 0 view, bit 1 modify.
enum THiveRights : int { hrNone = 0, hrView = 1, hrModify = 2, hrBoth = 3 };

// Asked for the rights when a hive has a password: (view password, modify
// password) -> rights. Without one a protected hive is not opened.
using TRightsCheck = std::function<int(const QString& viewPsw, const QString& modifyPsw)>;

struct THiveOpenResult {
    // Why a hive was not opened, for the message the user is shown.
    enum Failure { None, Missing, NotAHive, CannotCreate, BadIndexes, Protected, NoViewRight };
    bool ok = false;
    Failure failure = None;
    QString error;            // why the hive was not opened (English, for logs and tools)
    bool created = false;     // the data file did not exist and was made empty
    bool rebuilt = false;     // the indexes were rebuilt
    int rights = hrNone;
    QString viewPsw;          // the passwords of the rights record
    QString modifyPsw;
    bool readOnly = false;    // the store's files may not be written
    int itemCount = 0;
    QString highestCounter;   // four characters, "0000" when none
    // What opening found and mended (see TTBase::MendIfNeeded): `mend.needed`
    // with `mend.mended` false leaves the hive open for reading only.
    TTBase::TMendReport mend;
    bool onFuse = false;      // the hive's folder is on a FUSE file system
    bool writesUnsafe = false;  // ... on a GlusterFS client the store only reads on
};

class HiveFiles {
public:
    // `file` with the extension of its last path component replaced (or added).
    static QString changeExt(const QString& file, const QString& ext);
    // The data file of a hive named `file`: the name with ".kap"; a name that
    // has that extension in another letter case keeps it (another case is
    // another file: "X.KAP" is never read as an empty "X.kap").
    static QString dataNameOf(const QString& file);
    // Local path <-> the store's file names.
    static std::string storeName(const QString& path);
    static QString fromStoreName(const std::string& name);

    // The design settings of the program's stores: Debug off, tab separators,
    // buffer 4096, capacity 32000, format 3.2, unique names, time-out 30,
    // version 3.1, encoding on, Hungarian case-insensitive comparison, no
    // automatic index, inactive, open mode 32.
    static void applyStoreDesign(TTBase& db);

    // Defines the three hive indexes on a store whose data file is set and
    // rebuilds them when `created` or when any index file is missing (then the
    // project file is written too when `writeProject`). Otherwise the index
    // headers are read. `progress` (may be empty) gets the store's percentages
    // during a rebuild. Returns whether a rebuild ran; false in `ok` when the
    // rebuild failed.
    static bool attachHiveIndexes(TTBase& db, bool created, bool writeProject = true,
                                  const std::function<void(int)>& progress = {}, bool* ok = nullptr);

    // The files creating a hive named `file` writes: the data file (the name
    // with ".kap"), its three indexes, the project file and the key file.
    static QStringList hiveFileSet(const QString& file);
    // Those of them that exist now.
    static QStringList existingHiveFiles(const QString& file);
    // What the question before making a hive named `file` names: its data
    // file when that exists, else those of its companions that do, parted by
    // ", "; empty when none exists.
    static QString existingShown(const QString& file);

    // A new empty hive: the data file (its folder made with all parents), the
    // three indexes, the project file and an empty key file. Existing files
    // of the set are overwritten: the caller asks first. A creation that
    // fails takes away what it made (files it wrote, folders it made), so no
    // half-made hive is left under the name.
    static bool createHive(TTBase& db, const QString& file, QString* error = nullptr);

    // Opens a hive as far as the store is concerned: F with its extension
    // changed to ".kap" becomes the data file (created empty when missing),
    // the indexes are attached (rebuilt when missing), the passwords are read
    // and the rights settled, then the item count and the highest counter of
    // `installCode` are computed. A file that does not exist under F itself is
    // not opened. Without the view right `DataName` is cleared again.
    static THiveOpenResult openHive(TTBase& db, const QString& file, const QString& installCode,
                                    const TRightsCheck& rightsCheck = {},
                                    const std::function<void(int)>& progress = {});

    // What the user is told about the mending of an opened hive (empty when
    // there was nothing to mend), and the status note of a hive on a FUSE
    // file system (empty otherwise).
    static QString mendMessage(const THiveOpenResult& r, const AppContext& context, const QString& file);
    static QString fuseNote(const THiveOpenResult& r, const AppContext& context);
    // Why the store only reads a hive on a GlusterFS client that loses other
    // clients' writes, and the volume setting that makes it safe.
    static QString unsafeShareText(const AppContext& context);
    // Whether `path` lies on a FUSE file system, where the locks that keep
    // two programs apart may not reach another mount of the same folder.
    static bool onFuse(const QString& path);

    // The rights record's passwords; both empty without the record.
    static void readPasswords(TTBase& db, QString& viewPsw, QString& modifyPsw);
    // Live entries of the main index less the rights record.
    static int itemCount(TTBase& db);
    // The greatest counter (positions 6 to 9) of live identifiers whose
    // positions 2 to 5 are `installCode`; "0000" when none or when the store
    // cannot be made active.
    static QString highestCounter(TTBase& db, const QString& installCode);
};
