// Block texts and switch lists of any bytes: the readers never fail and
// never take more than the block's first line allows.
#include "HandOff.h"

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // The program reads the block up to its first zero.
    const QByteArray text = bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0'));
    const THandOffRequest r = parseHandOffBlock(text);
    if (r.wantedId.size() > 9) std::abort();
    if (!r.wantedId.isEmpty() && r.wantedType != r.wantedId[0]) std::abort();

    QStringList args{QStringLiteral("kalvor")};
    for (const QByteArray& a : bytes.split('\n')) args << QString::fromLatin1(a);
    const THandOffSwitches s = parseHandOffSwitches(args);
    (void)s;
    return 0;
}
