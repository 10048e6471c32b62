#include <cstdlib>
#include <iostream>

#include "HiveCli.h"
#include "StoreFs.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const TCliPassword password = takePassword(args, argc, argv);
    // KALVOR_HIVE_FAULT="write:N", "sync:N" or "rename:N" (":errno" optional)
    // makes that one call of the store's file layer fail, as a full or failing
    // disk would: how the tool reports it is tested that way.
    static kalvor::store::TFaultFileSystem faults;
    if (const char* plan = std::getenv("KALVOR_HIVE_FAULT")) {
        if (!kalvor::store::parseFaultPlan(plan, faults)) {
            std::cerr << "kalvor-hive: KALVOR_HIVE_FAULT is not write:N, sync:N or rename:N\n";
            return 2;
        }
        kalvor::store::setFileSystem(&faults);
    }
    return runHiveCli(args, std::cin, std::cout, std::cerr, password);
}
