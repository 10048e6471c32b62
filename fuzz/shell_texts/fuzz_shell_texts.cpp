// Language file bytes and placement texts: never crash, and the codec and the
// placement format read back what they write.
#include "AnsiCodec.h"
#include "LanguageTable.h"
#include "WindowPlacement.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    LanguageTable table;
    table.loadBytes(bytes);
    (void)table.charSet();
    (void)table.text(QStringLiteral("4100"), QStringLiteral("x"));
    if (table.text(QStringLiteral("no such id"), QStringLiteral("a|b")) != QStringLiteral("a\rb")) abort();

    // Every Windows-1250 byte has a character and back.
    const QString text = AnsiCodec::fromAnsi(bytes);
    std::string back;
    if (!AnsiCodec::toAnsi(text, back) || back != bytes.toStdString()) abort();
    for (int codePage : {1251, 1252, 1253, 1254, 1257}) (void)AnsiCodec::decodeCodePage(bytes, codePage);

    WindowPlacement p;
    if (parsePlacement(text, p)) {
        WindowPlacement again;
        if (!parsePlacement(formatPlacement(p), again) || !(again == p)) abort();
    }
    return 0;
}
