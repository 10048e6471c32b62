// The main window's command message: a group and a command, sent (handled at
// once) or posted (handled once the event loop comes to it) to the window.
// Companion windows and the start-up sequence drive the main window with it.
#pragma once

#include <QEvent>

class QObject;

// Groups (first parameter) and their commands (second parameter).
enum : int {
    cgViewer = 1027,   // thumbnail viewer
    cgPlayer = 1028,   // player
    cgList = 1029,     // card list
    cgGeneral = 1030,  // general
};
enum : int {
    ccViewerClose = 0, ccViewerOpen = 1, ccViewerClosed = 2, ccRefreshThumb = 3,
    ccPlayerClose = 0, ccPlaySource = 1, ccPlayerClosed = 2,
    ccListReset = 10,
    ccShowSearch = 30, ccPathEditor = 31, ccStartupItem = 32, ccOpenDefaultHive = 50, ccRepaint = 60,
};

class TCommandEvent : public QEvent {
public:
    TCommandEvent(int group, int command) : QEvent(eventType()), m_group(group), m_command(command) {}
    static QEvent::Type eventType();
    int group() const { return m_group; }
    int command() const { return m_command; }

    // The two ways of delivering the message.
    static void post(QObject* target, int group, int command);
    static bool send(QObject* target, int group, int command);

private:
    int m_group;
    int m_command;
};
