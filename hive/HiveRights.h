// The rights record "_RIGHTS" of a hive and the rules of its passwords.
//
// The passwords are kept as plain text in the fields "VIEWPSW" and
// "MODIFYPSW", where the other programs of the family read them. They keep
// honest users from changing or browsing a hive with this program; they are
// not encryption: anyone who can read the ".kap" file can read them. They are
// never written to a log or printed.
#pragma once

#include <QString>
#include <QStringList>

#include "HiveFiles.h"
#include "TBase.h"

namespace RightsFields {
inline constexpr const char* View = "VIEWPSW";
inline constexpr const char* Modify = "MODIFYPSW";
inline constexpr const char* Copyright = "COPYRIGHT";
}  // namespace RightsFields

// The password prompt's rule, without its window. Each Enter evaluates the
// typed text against the two passwords; the granted flags keep the values of
// the last evaluation (both false until the first).
class TPasswordCheck {
public:
    enum Outcome { pcAccept, pcReject, pcRetry };
    TPasswordCheck(QString viewPsw, QString modifyPsw)
        : m_view(std::move(viewPsw)), m_modify(std::move(modifyPsw)) {}

    // Enter with `typed`: pcAccept closes with OK, pcReject closes with Cancel
    // (a second failure), pcRetry keeps the prompt open with the warning.
    Outcome enter(const QString& typed);
    // Escape: counts as a failure; the prompt closes with Cancel.
    void escape() { m_failedOnce = true; }

    bool viewGranted() const { return m_viewGranted; }
    bool modifyGranted() const { return m_modifyGranted; }
    int rights() const { return (m_viewGranted ? hrView : 0) | (m_modifyGranted ? hrModify : 0); }
    bool failedOnce() const { return m_failedOnce; }

    // Equal ignoring letter case, by the user's locale.
    static bool sameIgnoringCase(const QString& a, const QString& b);

private:
    QString m_view, m_modify;
    bool m_viewGranted = false;
    bool m_modifyGranted = false;
    bool m_failedOnce = false;
};

// Why a password or the rights record was not stored.
enum TRightsFailure {
    rfNone,
    rfNotAnsi,     // a character Windows-1250 cannot hold
    rfTooLong,     // a password longer than 20 characters
    rfFieldStart,  // a password that begins with "#" or "$"
    rfNoHive,      // no hive is open
    rfReadOnly,    // the hive's files may not be written
    rfUnreadable,  // the rights record cannot be read
    rfNotStored,   // the hive did not take the record
};

struct THiveRightsRecord {
    bool exists = false;
    QString viewPsw, modifyPsw;
    QStringList copyright;
};

class HiveRights {
public:
    // Both rights without a prompt when neither password is set; -1 when the
    // prompt must decide.
    static int rightsWithoutPrompt(const QString& viewPsw, const QString& modifyPsw);
    // The rights a password given without a prompt grants (a tool's option):
    // what one Enter of `typed` in the prompt grants. An empty or wrong text
    // grants only what an unset password leaves open.
    static int rightsForPassword(const QString& viewPsw, const QString& modifyPsw, const QString& typed);
    // The text a tool shows in place of a set password; never a password
    // itself.
    static const char* maskedPassword() { return "(set, not shown)"; }

    // The confirmation stage of the password dialog: both texts retyped
    // exactly (letter case counts).
    static bool confirmationMatches(const QString& viewPsw, const QString& modifyPsw, const QString& typedView,
                                    const QString& typedModify);

    // Why a password cannot be stored, or an empty text: it must have a
    // Windows-1250 form, fit 20 characters and not begin with "#" or "$"
    // (such a line would open a field of the record).
    static QString passwordProblem(const QString& psw);
    // The same as a code, for the user's language.
    static TRightsFailure passwordFailure(const QString& psw);

    static THiveRightsRecord read(TTBase& db);

    // Stores the passwords in "_RIGHTS", creating the record when the hive has
    // none. False with `error` (English) when a password is refused or the
    // store did not take the record; nothing is changed then.
    static bool writePasswords(TTBase& db, const QString& viewPsw, const QString& modifyPsw, QString* error = nullptr,
                               TRightsFailure* failure = nullptr);
    // Stores the author note as "COPYRIGHT" the same way. A line that begins
    // with "#" or "$" gets a leading space (it would open a field).
    static bool writeCopyright(TTBase& db, const QStringList& lines, QString* error = nullptr,
                               TRightsFailure* failure = nullptr);

private:
    static bool store(TTBase& db, const std::function<bool(TStringList&)>& change, QString* error,
                      TRightsFailure* failure);
};
