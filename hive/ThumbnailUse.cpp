/*
 * Walks the hive's records, works out which thumbnail each one shows and stops at the first match
 * with the given name. Names are compared as ANSI bytes, as the records hold them.
 */
#include "ThumbnailUse.h"

#include "AnsiCodec.h"
#include "ItemIdentifier.h"

#include <cctype>
#include <string_view>
#include <vector>

bool thumbnailUsedByOthers(TTBase& db, const QString& thumbName, const QString& exceptId) {
    if (thumbName.isEmpty()) return false;
    std::string name, except;
    AnsiCodec::toAnsi(thumbName, name);
    AnsiCodec::toAnsi(exceptId, except);
    const auto sameText = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
        return true;
    };
    bool used = false;
    std::vector<std::string_view> lines;
    const bool read = db.ForEachRecord([&](std::string_view id, std::string_view text) {
        if (sameText(id, except)) return true;
        lines.clear();
        size_t at = 0;
        // Empty text yields one empty line, as does a closing line break. The views point into
        // text, so they are rebuilt for each record.
        while (at <= text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            lines.push_back(line);
            at = end + 1;
        }
        const TRecordLines dia = TTBase::FieldLines(TRecordLines(lines), "DIA");
        std::string_view shown;
        if (!dia.empty() && !dia.front().empty()) shown = dia.front();
        else if (id.size() > 1) shown = id.substr(1, 8);
        if (sameText(shown, name)) {
            used = true;
            return false;
        }
        return true;
    });
    // A match counts whatever ForEachRecord returned; without one, a failed read is reported as in
    // use.
    return used || !read;
}
