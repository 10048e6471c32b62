// Small helpers shared by the record store's source files.
#pragma once

#include <cstdint>
#include <string>

namespace kalvor::store {

inline void putI32(uint8_t* p, int32_t v) {
    uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

inline int32_t getI32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The folder part of a file name, with its trailing "/" (empty without one).
inline std::string folderOf(const std::string& name) {
    size_t s = name.find_last_of('/');
    return s == std::string::npos ? std::string() : name.substr(0, s + 1);
}

// The extension with its dot, or empty.
inline std::string extensionOf(const std::string& name) {
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return name.substr(dot);
}

inline std::string changeExt(const std::string& name, const std::string& ext) {
    return name.substr(0, name.size() - extensionOf(name).size()) + ext;
}

}  // namespace kalvor::store
