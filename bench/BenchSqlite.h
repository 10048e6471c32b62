// The SQLite side of a comparison.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

// Runs SQL; a failure ends the benchmark with SQLite's message, since a
// comparison against a failed reference means nothing.
inline void exec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), err ? err : "?");
        sqlite3_free(err);
        std::exit(1);
    }
}

}  // namespace bench
