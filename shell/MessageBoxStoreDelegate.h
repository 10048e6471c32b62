// Shows the record store's messages (its `Debug` output and questions) in the
// platform message box with a localized caption, beeps for it and shows the
// busy cursor while an open waits for another process.
#pragma once

#include "StoreDelegate.h"

class AppContext;
class QWidget;

class MessageBoxStoreDelegate : public TStoreDelegate {
public:
    MessageBoxStoreDelegate(const AppContext& context, QWidget* owner = nullptr)
        : m_context(context), m_owner(owner) {}

    int message(const std::string& text, TMsgType type, TMsgButtons buttons) override;
    void beep() override;
    void busyCursor(bool on) override;

private:
    const AppContext& m_context;
    QWidget* m_owner;
    int m_busyDepth = 0;
};
