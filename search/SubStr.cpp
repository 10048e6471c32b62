/*
 * Cuts a separated text into fields and turns them into search terms: searchTerms counts the
 * fields, then fetches each by number, and GetSubStr rescans from the start of the text each time.
 */
#include "SubStr.h"

#include "Collation.h"

int SubStrCount(std::string_view text, char separator) {
    if (text.empty()) return 0;
    int n = 1;
    for (char c : text)
        if (c == separator) ++n;
    return n;
}

std::string GetSubStr(std::string_view text, int n, char separator) {
    if (n < 1) return {};
    size_t start = 0;
    for (int field = 1; field < n; ++field) {
        size_t at = text.find(separator, start);
        if (at == std::string_view::npos) return {};
        start = at + 1;
    }
    // After a trailing separator start equals text.size(), which substr still accepts, so field 2
    // of "alma;" is empty.
    size_t end = text.find(separator, start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::vector<std::string> searchTerms(std::string_view text) {
    std::vector<std::string> terms;
    const int count = SubStrCount(text, ';');
    for (int i = 1; i <= count; ++i) {
        std::string f = GetSubStr(text, i, ';');
        // Without the unsigned casts, bytes from 0x80 up, accented letters among them, would be
        // negative where char is signed and be trimmed as blanks.
        size_t b = 0, e = f.size();
        while (b < e && static_cast<unsigned char>(f[b]) <= ' ') ++b;
        while (e > b && static_cast<unsigned char>(f[e - 1]) <= ' ') --e;
        terms.push_back(kalvor::collation::upperAnsi(std::string_view(f).substr(b, e - b)));
    }
    return terms;
}
