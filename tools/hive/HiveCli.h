// kalvor-hive: works with hives and other record stores from the command line.
// Input and output are UTF-8; the store keeps Windows-1250.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// The password the user gave (--password or KALVOR_HIVE_PASSWORD), never
// printed: it settles the rights on a hive that has passwords.
struct TCliPassword {
    bool given = false;
    std::string utf8;
};

// Takes "--password P" (or "--password=P") out of `args`, else reads the
// environment variable; the bytes of either are overwritten in the process's
// memory (`argv`, `environ`) so that they do not show in the process list.
TCliPassword takePassword(std::vector<std::string>& args, int argc, char** argv);

// The rights `password` gives on `db` (a store whose main index is set): both
// on a store without a rights record; -1 when the record cannot be read.
int cliRights(class TTBase& db, const TCliPassword& password);

int runHiveCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
               const TCliPassword& password = {});
