// The hand-off to a calling program: the switches it passes ("/P=" caller,
// "/SHA=" block number, "/SK"), the shared block it preloads with the wanted
// identifier and target folder, and the chosen file's path written back and
// announced to the caller when the main window closes.
#pragma once

#include "SharedBlock.h"

#include <QString>
#include <QStringList>

struct THandOffSwitches {
    quint32 callerWindow = 0;  // 0 = none
    quint32 blockNumber = 0;   // 0 = none
};

// Reads the switches from the program's arguments (the first, the program
// itself, is skipped); each argument is upper-cased before matching. A value
// that is not a plain decimal number reads as 0, i.e. the switch is ignored.
THandOffSwitches parseHandOffSwitches(const QStringList& arguments);

// What the caller asked for, taken from the block text: used only when it has
// at least two lines (CR LF, CR or LF separate them).
struct THandOffRequest {
    QChar wantedType = QLatin1Char(' ');  // a blank: any type
    QString wantedId;                     // up to nine characters
    QString targetFolder;
};
THandOffRequest parseHandOffBlock(const QByteArray& blockText);

class THandOff {
public:
    // Opens the block when both a caller and a block number are given. A block
    // that cannot be opened leaves the program without hand-off data.
    void start(const THandOffSwitches& switches);

    const THandOffSwitches& switches() const { return m_switches; }
    bool hasCaller() const { return m_switches.callerWindow != 0; }
    bool isMapped() const { return m_block.isMapped(); }
    const THandOffRequest& request() const { return m_request; }

    QString path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }

    // At close: when a path is set and the block is mapped, writes the path
    // (Windows-1250, zero-terminated) to the block, notifies the caller and
    // releases the block. True when the caller was notified.
    bool finish();
    // Why the block was not taken or the caller not told (English; empty when
    // all went well or there was nothing to do).
    QString problem() const { return m_problem; }

private:
    QString m_problem;
    THandOffSwitches m_switches;
    THandOffRequest m_request;
    SharedBlock m_block;
    QString m_path;
};
