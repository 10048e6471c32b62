// Shared helpers of the record store tests.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "StoreDelegate.h"
#include "TBase.h"

// Records every message the store would show and answers as the test says.
class RecordingDelegate : public TStoreDelegate {
public:
    struct Shown {
        std::string text;
        TMsgType type;
        TMsgButtons buttons;
    };
    std::vector<Shown> shown;
    std::vector<int> answers;  // taken front to back; when empty: Cancel / No
    int beeps = 0;

    int message(const std::string& text, TMsgType type, TMsgButtons buttons) override {
        // Recorded before an answer is picked, so unanswered messages can be checked as well.
        shown.push_back({text, type, buttons});
        if (!answers.empty()) {
            int a = answers.front();
            answers.erase(answers.begin());
            return a;
        }
        // An unplanned question is declined, so a test goes ahead only where it queued a Yes.
        return buttons == TMsgButtons::mbYesNo ? idNo : idCancel;
    }
    void beep() override { ++beeps; }
    // Compares only the start of each message, so a test may leave out the end of a long text.
    bool saw(const std::string& prefix) const {
        for (const auto& s : shown)
            if (s.text.rfind(prefix, 0) == 0) return true;
        return false;
    }
};

// Owns a fresh folder and removes it with all its contents at the end of its scope. Objects that
// keep files open in it should be declared after it, so that they are destroyed first.
class TempDir {
public:
    TempDir() {
        // A writable array, because mkdtemp puts the real name in place of the X's.
        char tmpl[] = "/tmp/kalvor-test-XXXXXX";
        m_path = ::mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string readBytes(const std::string& file) {
    std::ifstream f(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void writeBytes(const std::string& file, const std::string& bytes) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

inline bool fileExists(const std::string& f) {
    struct stat st;
    return ::stat(f.c_str(), &st) == 0;
}

// Little-endian, whatever the host: bytes 2C 01 00 00 give 300. The uint8_t casts keep bytes above
// 7F from being sign-extended. Needs four bytes from `at` on.
inline int32_t le32(const std::string& b, size_t at) {
    return int32_t(uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
                   uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24);
}

inline void fixedDate(TTBase& db, int d, int m, int y) {
    // Captured by value, since the clock is called after this function has returned.
    db.setClock([=](int& dd, int& mm, int& yy) {
        dd = d;
        mm = m;
        yy = y;
    });
}

// A hive as the program creates one: encoded 3.2 data file, ".ka1" NAME 10,
// ".ka2" KEYS 39, ".ka3" DENOM 80, reindexed, project file written.
inline void createHive(TTBase& db, const std::string& kap) {
    // Cuts four characters, so the name must end in a dot and three letters: "/tmp/x/h.kap" gives
    // "/tmp/x/h".
    std::string base = kap.substr(0, kap.size() - 4);
    db.SetEncoding(true);
    db.SetIndexFormat(if3_2);
    db.CreateDatabase(kap, false);
    // The order of these calls gives the index numbers the tests use: 0 NAME, 1 KEYS, 2 DENOM.
    db.AddIndex(false, base + ".ka1", 2, "NAME", 10, 0, 0);
    db.AddIndex(false, base + ".ka2", 2, "KEYS", 39, 0, 0);
    db.AddIndex(false, base + ".ka3", 2, "DENOM", 80, 0, 0);
    db.Reindex(false);
    db.SaveProject(base + ".tdp");
}

// A record is a flat list: a field line such as "#NAME" or "$KEYS", then its values up to the next
// field line.
inline TStringList rec(std::initializer_list<std::string> lines) { return TStringList(lines); }
