// The SQLite side of a comparison.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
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

// Binds `values` to the statement's parameters in order, runs it and makes
// it ready for the next row. The texts must live until the call returns.
inline void insertRow(sqlite3_stmt* statement, std::initializer_list<const char*> values) {
    int column = 1;
    for (const char* v : values) sqlite3_bind_text(statement, column++, v, -1, SQLITE_STATIC);
    sqlite3_step(statement);
    sqlite3_reset(statement);
}

}  // namespace bench
