// Why something failed, as the user reads it: a text of the language table
// (its id and Hungarian default, "%s" filled by `arg`) together with the same
// reason in English for the command-line tools and the logs. Core classes
// hand these out; windows turn them into text in the user's language.
#pragma once

#include <QString>

class AppContext;
class QFileDevice;

struct TUserReason {
    QString textId;
    QString text;
    QString arg;
    QString english;
    bool ok() const { return textId.isEmpty(); }
};

// The reason of a system call's failure (`err` an errno value). The common
// causes a user can act on have texts of their own; any other is named by its
// number.
TUserReason systemReason(int err);

// The reason a file's read or write failed, from the device's error kind
// (QFile does not keep the errno).
TUserReason fileReason(const QFileDevice& file);

// A file (`file` fills the "%s") could not be read, or written.
TUserReason fileNotRead(const QString& file);
TUserReason fileNotWritten(const QString& file);

// The text in the user's language; empty for no reason.
QString userReasonText(const AppContext& context, const TUserReason& reason);
