// How the record store talks to whoever hosts it. The store itself has no user
// interface: its numbered messages and questions (shown only when `Debug` is on),
// the beep of a failed secondary-index write and the busy cursor while an open is
// retried all go through this interface. The program gives one that shows
// message boxes; tests give one that records what was asked and answers as told.
#pragma once

#include <string>

enum class TMsgType { mtError, mtWarning, mtQuestion, mtInformation };

// Button sets of the store's message boxes.
enum class TMsgButtons { mbOK, mbCancel, mbRetryCancel, mbYesNo };

// Results, with the values of the platform message box.
enum TMsgResult : int { idOk = 1, idCancel = 2, idRetry = 4, idYes = 6, idNo = 7 };

class TStoreDelegate {
public:
    virtual ~TStoreDelegate() = default;
    // `text` is Windows-1250 with "\r" (and sometimes "\r\n") as line breaks.
    virtual int message(const std::string& text, TMsgType type, TMsgButtons buttons) = 0;
    virtual void beep() {}
    // Called with true when an open has to wait for another process, and with
    // false when the wait is over.
    virtual void busyCursor(bool /*on*/) {}
};
