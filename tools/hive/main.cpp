#include <iostream>

#include "HiveCli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return runHiveCli(args, std::cin, std::cout, std::cerr);
}
