/*
 * Decides what a typed password grants and reads and writes the rights record. TPasswordCheck
 * holds the state of one prompt; rightsForPassword runs a single Enter through it, so both ways
 * follow the same rule. Passwords and the author note are checked and encoded first, then go
 * through store, which reads the record, lets a callback change its lines in memory and writes
 * them back.
 */
#include "HiveRights.h"

#include "AnsiCodec.h"
#include "ItemRecord.h"

bool TPasswordCheck::sameIgnoringCase(const QString& a, const QString& b) {
    // Unicode case rules, not the interface language's: a password set in one
    // language opens the hive in every other.
    return a.toLower() == b.toLower();
}

TPasswordCheck::Outcome TPasswordCheck::enter(const QString& typed) {
    // Both flags are worked out afresh at each Enter, so nothing granted by an earlier text
    // carries over. An unset password grants its right from the start.
    m_viewGranted = m_view.isEmpty();
    m_modifyGranted = m_modify.isEmpty();
    if (m_viewGranted && m_modifyGranted) return pcAccept;
    // The modify password grants viewing too, and it is tried first: if both passwords are the
    // same text, that text gives both rights. With view "a" and modify "b", typing "B" gives 3 and
    // "a" gives 1.
    if (!m_modifyGranted && sameIgnoringCase(typed, m_modify)) m_viewGranted = m_modifyGranted = true;
    if (!m_viewGranted && sameIgnoringCase(typed, m_view)) m_viewGranted = true;
    // A right that is open because its password is unset does not count as a match. With only
    // modify "b" set, typing "x" leaves viewing granted, yet the answer is pcRetry.
    if ((m_viewGranted && !m_view.isEmpty()) || (m_modifyGranted && !m_modify.isEmpty())) return pcAccept;
    // The first miss asks again, the second rejects. After escape() a single miss rejects.
    if (m_failedOnce) return pcReject;
    m_failedOnce = true;
    return pcRetry;
}

int HiveRights::rightsWithoutPrompt(const QString& viewPsw, const QString& modifyPsw) {
    return viewPsw.isEmpty() && modifyPsw.isEmpty() ? int(hrBoth) : -1;
}

int HiveRights::rightsForPassword(const QString& viewPsw, const QString& modifyPsw, const QString& typed) {
    if (rightsWithoutPrompt(viewPsw, modifyPsw) == hrBoth) return hrBoth;
    TPasswordCheck check(viewPsw, modifyPsw);
    // The outcome is not needed: rights() reads the flags, which also hold what an unset password
    // leaves open.
    check.enter(typed);
    return check.rights();
}

bool HiveRights::confirmationMatches(const QString& viewPsw, const QString& modifyPsw, const QString& typedView,
                                     const QString& typedModify) {
    return typedView == viewPsw && typedModify == modifyPsw;
}

// The first rule broken is the one reported. An empty password passes them all, which is how a
// password is removed.
TRightsFailure HiveRights::passwordFailure(const QString& psw) {
    if (!AnsiCodec::isAnsi(psw)) return rfNotAnsi;
    if (psw.size() > 20) return rfTooLong;
    if (psw.startsWith(QLatin1Char('#')) || psw.startsWith(QLatin1Char('$'))) return rfFieldStart;
    return rfNone;
}

QString HiveRights::passwordProblem(const QString& psw) {
    switch (passwordFailure(psw)) {
    case rfNotAnsi: return QStringLiteral("the password has a character that Windows-1250 cannot hold");
    case rfTooLong: return QStringLiteral("the password is longer than 20 characters");
    case rfFieldStart: return QStringLiteral("a password cannot begin with \"#\" or \"$\"");
    default: return {};
    }
}

THiveRightsRecord HiveRights::read(TTBase& db) {
    THiveRightsRecord r;
    TStringList lines;
    // Without the record the defaults are returned: exists is false and the passwords are empty.
    if (db.ReadRecord(ItemTags::RightsRecord, &lines) != 0) return r;
    r.exists = true;
    r.viewPsw = fromStore(db.GetFieldLine(&lines, RightsFields::View, 0));
    r.modifyPsw = fromStore(db.GetFieldLine(&lines, RightsFields::Modify, 0));
    TStringList note;
    if (db.GetField(&lines, RightsFields::Copyright, note)) r.copyright = fromStore(note);
    return r;
}

bool HiveRights::store(TTBase& db, const std::function<bool(TStringList&)>& change, QString* error,
                       TRightsFailure* failure) {
    // `fail` reads `why` by reference, so each step sets its code before it can fail.
    TRightsFailure why = rfNone;
    auto fail = [&](const QString& e) {
        if (error) *error = e;
        if (failure) *failure = why;
        return false;
    };
    why = rfNoHive;
    if (db.DataName().empty()) return fail(QStringLiteral("no hive is open"));
    why = rfReadOnly;
    if (db.IsReadOnly()) return fail(QStringLiteral("the hive's files may not be written"));
    why = rfUnreadable;
    TStringList lines;
    const int found = db.ReadRecord(ItemTags::RightsRecord, &lines);
    // Code -4 counts as a hive without the record, which is then made new; other non-zero codes
    // stop here, before anything is written.
    if (found != 0 && found != -4) return fail(QStringLiteral("the rights record cannot be read (%1)").arg(found));
    const bool exists = found == 0;
    if (!exists) lines = {"#NAME", ItemTags::RightsRecord};
    why = rfNotStored;
    // `change` works on the lines in memory, so a refusal leaves the hive as it was.
    if (!change(lines)) return fail(QStringLiteral("the rights record cannot hold the text"));
    bool ok;
    if (exists) {
        // UpdateRecord writes the record the last read found, with these lines.
        db.SetCurrentRecord(lines);
        ok = db.UpdateRecord(false);
    } else {
        db.ClearRecord();
        ok = db.AppendRecord(&lines, false);
    }
    if (!ok) return fail(QStringLiteral("the hive did not take the rights record"));
    return true;
}

bool HiveRights::writePasswords(TTBase& db, const QString& viewPsw, const QString& modifyPsw, QString* error,
                                TRightsFailure* failure) {
    // Both passwords are checked before the store is touched, so a bad modify password does not
    // let the view password through alone.
    for (const QString& p : {viewPsw, modifyPsw}) {
        const TRightsFailure f = passwordFailure(p);
        if (f != rfNone) {
            if (error) *error = passwordProblem(p);
            if (failure) *failure = f;
            return false;
        }
    }
    std::string view, modify;
    toStore(viewPsw, view);
    toStore(modifyPsw, modify);
    // Both fields go into one record and are written together.
    return store(db, [&](TStringList& lines) {
        return db.SetFieldLine(&lines, RightsFields::View, view, 0) &&
               db.SetFieldLine(&lines, RightsFields::Modify, modify, 0);
    }, error, failure);
}

bool HiveRights::writeCopyright(TTBase& db, const QStringList& lines, QString* error, TRightsFailure* failure) {
    TStringList note;
    for (QString l : lines) {
        // The space keeps the line as text of the note: "#1 card" is stored as " #1 card".
        if (l.startsWith(QLatin1Char('#')) || l.startsWith(QLatin1Char('$'))) l.prepend(QLatin1Char(' '));
        std::string b;
        if (!toStore(l, b)) {
            if (error) *error = QStringLiteral("a line has a character that Windows-1250 cannot hold: %1").arg(l);
            if (failure) *failure = rfNotAnsi;
            return false;
        }
        note.push_back(std::move(b));
    }
    // Trailing empty lines of a memo are not kept.
    while (!note.empty() && note.back().empty()) note.pop_back();
    // A note of nothing but empty lines has become empty by now and is passed as a null pointer,
    // not as an empty list.
    return store(db, [&](TStringList& rec) {
        return db.SetField(&rec, RightsFields::Copyright, note.empty() ? nullptr : &note);
    }, error, failure);
}
