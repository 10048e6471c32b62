// The commands a window gives itself at start (open the default hive, then
// the named list or the caller's item), run strictly one after the other:
// the next is posted only when the one before has returned, so none runs
// inside the modal loop (a password prompt, a message box) of another.
#pragma once

#include <deque>
#include <functional>
#include <utility>

class TStartupQueue {
public:
    // `post(group, command)` delivers a command to the window later.
    using Post = std::function<void(int group, int command)>;
    explicit TStartupQueue(Post post) : m_post(std::move(post)) {}

    void add(int group, int command) { m_waiting.push_back({group, command}); }
    // Posts the first command.
    void start() { postNext(); }
    // Whether (group, command) is the command the queue has posted and waits for.
    bool isCurrent(int group, int command) const {
        return m_posted && m_current.first == group && m_current.second == command;
    }
    // The window has run (group, command) to its end: the next one is posted.
    // Commands the queue did not post are not its business.
    void finished(int group, int command) {
        if (!isCurrent(group, command)) return;
        m_posted = false;
        postNext();
    }
    bool done() const { return !m_posted && m_waiting.empty(); }

private:
    void postNext() {
        if (m_waiting.empty() || m_posted) return;
        m_current = m_waiting.front();
        m_waiting.pop_front();
        m_posted = true;
        m_post(m_current.first, m_current.second);
    }

    Post m_post;
    std::deque<std::pair<int, int>> m_waiting;
    std::pair<int, int> m_current{0, 0};
    bool m_posted = false;
};
