// Helpers of the hive core tests.
#pragma once

#include <QString>

#include "StoreTestSupport.h"

inline QString q(const std::string& s) { return QString::fromStdString(s); }

// A hive made by the core itself, filled with records given as lines.
#include "HiveFiles.h"
inline void fillHive(const std::string& kap, const std::vector<TStringList>& records) {
    TTBase db;
    HiveFiles::applyStoreDesign(db);
    ASSERT_TRUE(HiveFiles::createHive(db, q(kap)));
    for (const auto& r : records) ASSERT_TRUE(db.AppendRecord(&r));
}
