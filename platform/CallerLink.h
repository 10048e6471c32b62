// The caller's notification endpoint: a local stream socket named by the
// caller's number, "$XDG_RUNTIME_DIR/kalvor/caller-<n>" (or
// "/tmp/kalvor-<uid>/caller-<n>" without that variable). Notifying the caller
// is: connect, write one line "<message> <first> <second>", close.
#pragma once

#include <QByteArray>
#include <QString>

namespace CallerLink {

// The folder of the endpoints, ending in "/".
QString endpointFolder();
// Whether `folder` may carry endpoints: a folder of its own (not a link),
// owned by this user, that nobody else may enter (mode 0700). Otherwise false
// with the reason: another user could replace an endpoint in it.
bool folderIsSafe(const QString& folder, QString* why = nullptr);
QString endpointPath(quint32 number);

// Sends "<message> <wParam> <lParam>\n" to caller `number`. False when the
// endpoint is missing or does not answer (a dead caller is not an error the
// program reports), or when the folder is not safe (`why` says so).
bool notify(quint32 number, int message, int wParam, int lParam, QString* why = nullptr);

}  // namespace CallerLink

// The caller's side: listens on its endpoint and collects the lines sent to it.
class CallerEndpoint {
public:
    CallerEndpoint() = default;
    ~CallerEndpoint();
    CallerEndpoint(const CallerEndpoint&) = delete;
    CallerEndpoint& operator=(const CallerEndpoint&) = delete;

    // Creates the endpoint (its folder made with mode 0700 when missing, an
    // old socket replaced). A folder that is a link, belongs to another user
    // or lets others in is refused (errorText says why) and left as it is.
    bool listen(quint32 number);
    void close();
    QString errorText() const { return m_error; }

    // Waits up to `timeoutMs` (0: only what is pending) for one sender and
    // returns its line without the line end; an empty array when none came.
    QByteArray receive(int timeoutMs);

private:
    int m_fd = -1;
    QString m_path;
    QString m_error;
};
