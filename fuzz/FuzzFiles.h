// Whole-file reads and writes for the fuzz targets that damage store files.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

inline void writeWholeFile(const std::string& file, const std::string& bytes) {
    std::ofstream o(file, std::ios::binary | std::ios::trunc);
    o.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readWholeFile(const std::string& file) {
    std::ifstream i(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(i), {});
}
