#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalServer;
class QLockFile;

namespace platform {

// One running copy per user. The first copy holds a lock in a user-only folder and listens on a
// local socket beside it; a later copy hands its requests (links or file paths) over the socket
// and ends. The running copy reports each request through `requestReceived`.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { Primary, Secondary, Failed };

    explicit SingleInstance(const QString& name = QStringLiteral("glimra"), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock: Primary (listening), Secondary (another copy runs) or Failed (see lastError).
    Role claim();
    Role role() const { return role_; }

    // Secondary only: sends the requests and waits for the running copy's receipt; false when no
    // running copy took them within the time-out.
    bool handOver(const QStringList& requests, int timeoutMs = 5000);

    QString folder() const { return folder_; }
    QString socketPath() const;
    QString lastError() const { return lastError_; }

    // Bounds of one hand-over, so that a stray client cannot make the running copy hoard memory.
    static constexpr int kMaxRequests = 64;
    static constexpr int kMaxBytes = 256 * 1024;

    // The framed message of a hand-over, and the requests of its body (the bytes after the
    // frame's length); none when the body is not exactly a list within the bounds.
    static QByteArray encode(const QStringList& requests);
    static std::optional<QStringList> decode(const QByteArray& body);

signals:
    void requestReceived(const QString& request);

private:
    void acceptConnection();

    QString name_;
    QString folder_;
    QString lastError_;
    Role role_ = Role::Failed;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace platform
