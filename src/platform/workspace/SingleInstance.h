#pragma once

#include <QObject>
#include <QString>
#include <QList>
#include <QByteArray>

#include <memory>
#include <optional>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace platform {

// One running copy per user. The first copy holds a lock in a user-only folder and listens on a
// local socket beside it; a later copy hands its requests (links, or file paths in the system's
// own bytes, which need not be UTF-8) over the socket and ends. The running copy reports each
// request through `requestReceived`.
//
// Any local program can reach the socket, so the running copy gives every connection a deadline
// for its message, keeps only a few open at once, and listens again should the socket go.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { Primary, Secondary, Failed };

    explicit SingleInstance(const QString& name = QStringLiteral("glimra"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock: Primary (listening), Secondary (another copy runs) or Failed (see lastError).
    Role claim();
    Role role() const { return role_; }

    // Secondary only: sends the requests, in as many messages as they need, and waits for the
    // running copy's receipt of each; false when one was not taken within the time-out. A request
    // longer than one message holds is left out (counted in leftOut()).
    bool handOver(const QList<QByteArray>& requests, int timeoutMs = 5000);
    int leftOut() const { return leftOut_; }

    QString folder() const { return folder_; }
    QString socketPath() const;
    QString lastError() const { return lastError_; }

    // Bounds of one hand-over, so that a stray client cannot make the running copy hoard memory.
    static constexpr int kMaxRequests = 64;
    static constexpr int kMaxBytes = 256 * 1024;
    // What one connection may take: the time from its arrival to its whole message, and how many
    // may be open at once (later ones are closed at once until one ends).
    static constexpr int kConnectionDeadlineMs = 3000;
    static constexpr int kMaxConnections = 16;

    // The framed message of a hand-over, and the requests of its body (the bytes after the
    // frame's length); none when the body is not exactly a list within the bounds.
    static QByteArray encode(const QList<QByteArray>& requests);
    static std::optional<QList<QByteArray>> decode(const QByteArray& body);

    // Primary only: whether the socket is being listened on.
    bool isListening() const;

signals:
    void requestReceived(const QByteArray& request);

private:
    bool listen();
    void listenAgainIfGone();
    void acceptConnection();
    void readMessage(QLocalSocket* socket);
    bool sendBatch(const QList<QByteArray>& batch, int timeoutMs);

    QString name_;
    QString folder_;
    QString lastError_;
    Role role_ = Role::Failed;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    int open_ = 0;
    int leftOut_ = 0;
};

} // namespace platform
