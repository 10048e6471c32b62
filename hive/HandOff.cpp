#include "HandOff.h"

#include "AnsiCodec.h"
#include "CallerLink.h"

#include <QRegularExpression>

namespace {

quint32 decimalFrom(const QString& text) {
    bool ok = false;
    // Only plain digits: no sign, no blanks, nothing after the number.
    for (QChar c : text)
        if (!c.isDigit() || c.unicode() > '9') return 0;
    const quint32 n = text.toUInt(&ok, 10);
    return ok ? n : 0;
}

}  // namespace

THandOffSwitches parseHandOffSwitches(const QStringList& arguments) {
    THandOffSwitches s;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments[i].toUpper();
        if (arg.startsWith(QLatin1String("/P=")))
            s.callerWindow = decimalFrom(arg.mid(3));
        else if (arg.startsWith(QLatin1String("/SHA=")))
            s.blockNumber = decimalFrom(arg.mid(5));
        // "/SK" is accepted and has no effect.
    }
    return s;
}

THandOffRequest parseHandOffBlock(const QByteArray& blockText) {
    THandOffRequest r;
    const QString text = AnsiCodec::fromAnsi(blockText);
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineEnd);
    // A text ending in a line break has no further line after it.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    if (lines.size() < 2) return r;
    r.wantedType = lines[0].isEmpty() ? QLatin1Char(' ') : lines[0][0];
    r.wantedId = lines[0].left(9);
    r.targetFolder = lines[1];
    return r;
}

void THandOff::start(const THandOffSwitches& switches) {
    m_switches = switches;
    if (switches.callerWindow == 0 || switches.blockNumber == 0) return;
    if (!m_block.open(switches.blockNumber)) {
        m_problem = m_block.errorText();
        return;
    }
    m_request = parseHandOffBlock(m_block.text());
}

bool THandOff::finish() {
    if (m_path.isEmpty() || !m_block.isMapped()) return false;
    std::string bytes;
    // The path was checked when it was chosen; an unconvertible one is not written.
    if (!AnsiCodec::toAnsi(m_path, bytes)) {
        m_block.close();
        return false;
    }
    m_block.writeText(QByteArray::fromStdString(bytes));
    const bool sent = CallerLink::notify(m_switches.callerWindow, 0x400, 1, 0, &m_problem);
    m_block.close();
    return sent;
}
