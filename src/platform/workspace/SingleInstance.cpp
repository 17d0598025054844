#include "platform/workspace/SingleInstance.h"

#include "platform/workspace/PrivateFolder.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <optional>

namespace platform {

namespace {

constexpr char kReceipt = 'K';

void appendNumber(QByteArray& out, quint32 n)
{
    const char bytes[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    out.append(bytes, 4);
}

quint32 numberAt(const QByteArray& in, qsizetype at)
{
    const auto* b = reinterpret_cast<const uchar*>(in.constData() + at);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
}

} // namespace

// A hand-over is a 32-bit big-endian length and a body of that many bytes: the number of
// requests, then each request as its length and its bytes (a link's UTF-8, a path's own bytes).
QByteArray SingleInstance::encode(const QList<QByteArray>& requests)
{
    QByteArray body;
    appendNumber(body, quint32(requests.size()));
    for (const QByteArray& r : requests) {
        appendNumber(body, quint32(r.size()));
        body.append(r);
    }
    QByteArray framed;
    appendNumber(framed, quint32(body.size()));
    return framed + body;
}

// Every length is checked against what is there before anything is taken.
std::optional<QList<QByteArray>> SingleInstance::decode(const QByteArray& body)
{
    if (body.size() < 4)
        return std::nullopt;
    const quint32 count = numberAt(body, 0);
    if (count > quint32(SingleInstance::kMaxRequests))
        return std::nullopt;
    QList<QByteArray> requests;
    qsizetype at = 4;
    for (quint32 i = 0; i < count; ++i) {
        if (body.size() - at < 4)
            return std::nullopt;
        const quint32 length = numberAt(body, at);
        at += 4;
        if (length > quint32(body.size() - at))
            return std::nullopt;
        requests << QByteArray(body.constData() + at, length);
        at += length;
    }
    if (at != body.size())
        return std::nullopt;
    return requests;
}

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent)
    , name_(name)
{
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
}

QString SingleInstance::socketPath() const
{
    return folder_.isEmpty() ? QString() : folder_ + "/instance.sock";
}

bool SingleInstance::isListening() const
{
    return server_ && server_->isListening();
}

SingleInstance::Role SingleInstance::claim()
{
    folder_ = privateFolder(name_, &lastError_);
    if (folder_.isEmpty())
        return role_ = Role::Failed;

    lock_ = std::make_unique<QLockFile>(folder_ + "/instance.lock");
    // The lock is held for the life of the process; only a lock whose owner died is stale.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError)
            return role_ = Role::Secondary;
        lastError_ = QStringLiteral("Can't take the instance lock in %1").arg(folder_);
        return role_ = Role::Failed;
    }

    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    if (!listen()) {
        delete server_;
        server_ = nullptr;
        return role_ = Role::Failed;
    }
    // The server closes and removes its socket when it can't take a connection (when the process
    // is out of file descriptors): the folder is watched, and a socket that went is made again,
    // so later starts keep reaching this copy.
    watcher_ = new QFileSystemWatcher({folder_}, this);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &SingleInstance::listenAgainIfGone);
    return role_ = Role::Primary;
}

bool SingleInstance::listen()
{
    // A socket left by a copy that died, or by this one's closed server, would block listening.
    server_->close();
    QLocalServer::removeServer(socketPath());
    if (server_->listen(socketPath()))
        return true;
    lastError_ = QStringLiteral("Can't listen on %1: %2").arg(socketPath(), server_->errorString());
    return false;
}

void SingleInstance::listenAgainIfGone()
{
    if (!server_ || (server_->isListening() && QFileInfo::exists(socketPath())))
        return;
    if (listen())
        return;
    // Still short of descriptors, most likely: once more in a while.
    std::fprintf(stderr, "%s\n", lastError_.toUtf8().constData());
    QTimer::singleShot(1000, this, &SingleInstance::listenAgainIfGone);
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (open_ >= kMaxConnections) {
            // Busy with others: this one is closed at once, and its sender tries again.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open_;
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A connection that has not sent its whole message by then is dropped.
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        deadline->start(kConnectionDeadlineMs);
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (guard)
                readMessage(guard.data());
        });
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0)
            readMessage(socket);
    }
    listenAgainIfGone();
}

void SingleInstance::readMessage(QLocalSocket* s)
{
    if (s->bytesAvailable() < 4)
        return;
    const quint32 size = numberAt(s->peek(4), 0);
    if (size > quint32(kMaxBytes)) {
        s->abort();
        s->deleteLater();
        return;
    }
    if (s->bytesAvailable() < qint64(4 + size))
        return;
    s->read(4);
    const auto requests = decode(s->read(size));
    if (!requests) {
        s->abort();
        s->deleteLater();
        return;
    }
    s->write(&kReceipt, 1);
    s->flush();
    s->disconnectFromServer();
    for (const QByteArray& request : *requests)
        emit requestReceived(request);
}

bool SingleInstance::handOver(const QList<QByteArray>& requests, int timeoutMs)
{
    leftOut_ = 0;
    if (role_ != Role::Secondary) {
        lastError_ = QStringLiteral("Nothing to hand over to");
        return false;
    }
    // As many requests as one message holds go in each; one that no message holds is left out.
    constexpr qsizetype kFrame = 4;
    QList<QList<QByteArray>> batches(1);
    qsizetype bytes = 4;
    for (const QByteArray& r : requests) {
        const qsizetype size = kFrame + r.size();
        if (4 + size > kMaxBytes) {
            ++leftOut_;
            continue;
        }
        if (batches.last().size() == kMaxRequests || bytes + size > kMaxBytes) {
            batches.emplaceBack();
            bytes = 4;
        }
        batches.last() << r;
        bytes += size;
    }
    if (batches.last().isEmpty()) {
        lastError_ = leftOut_ > 0 ? QStringLiteral("The request is too long") : QStringLiteral("Nothing to hand over");
        return false;
    }
    for (const QList<QByteArray>& batch : batches) {
        if (!sendBatch(batch, timeoutMs))
            return false;
    }
    return true;
}

bool SingleInstance::sendBatch(const QList<QByteArray>& batch, int timeoutMs)
{
    const QByteArray message = encode(batch);
    // The running copy may still be starting up, or be busy with other connections: try until
    // the time-out.
    QDeadlineTimer deadline(timeoutMs);
    auto remaining = [&deadline] { return int(std::max<qint64>(deadline.remainingTime(), 1)); };
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (!socket.waitForConnected(remaining())) {
            lastError_ = socket.errorString();
            QThread::msleep(50);
            continue;
        }
        socket.write(message);
        while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState)
            socket.waitForBytesWritten(remaining());
        while (socket.bytesAvailable() < 1 && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
            socket.waitForReadyRead(remaining());
        if (socket.bytesAvailable() >= 1) {
            char receipt = 0;
            socket.read(&receipt, 1);
            if (receipt == kReceipt)
                return true;
            lastError_ = QStringLiteral("The running copy gave no receipt");
            return false;
        }
        // Closed before answering: the running copy had its hands full; once more.
        lastError_ = QStringLiteral("The running copy did not answer");
        QThread::msleep(50);
    }
    lastError_ = QStringLiteral("No running copy answers on %1 (%2)").arg(socketPath(), lastError_);
    return false;
}

} // namespace platform
