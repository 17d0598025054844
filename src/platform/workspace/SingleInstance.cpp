#include "platform/workspace/SingleInstance.h"

#include "platform/workspace/PrivateFolder.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QThread>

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
// requests, then each request as its length and its UTF-8 bytes.
QByteArray SingleInstance::encode(const QStringList& requests)
{
    QByteArray body;
    appendNumber(body, quint32(requests.size()));
    for (const QString& r : requests) {
        const QByteArray bytes = r.toUtf8();
        appendNumber(body, quint32(bytes.size()));
        body.append(bytes);
    }
    QByteArray framed;
    appendNumber(framed, quint32(body.size()));
    return framed + body;
}

// Every length is checked against what is there before anything is taken.
std::optional<QStringList> SingleInstance::decode(const QByteArray& body)
{
    if (body.size() < 4)
        return std::nullopt;
    const quint32 count = numberAt(body, 0);
    if (count > quint32(SingleInstance::kMaxRequests))
        return std::nullopt;
    QStringList requests;
    qsizetype at = 4;
    for (quint32 i = 0; i < count; ++i) {
        if (body.size() - at < 4)
            return std::nullopt;
        const quint32 length = numberAt(body, at);
        at += 4;
        if (length > quint32(body.size() - at))
            return std::nullopt;
        requests << QString::fromUtf8(body.constData() + at, length);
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

    // A socket left by a copy that died would block listening.
    QLocalServer::removeServer(socketPath());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath())) {
        lastError_ = QStringLiteral("Can't listen on %1: %2").arg(socketPath(), server_->errorString());
        delete server_;
        server_ = nullptr;
        return role_ = Role::Failed;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return role_ = Role::Primary;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard] {
            if (!guard)
                return;
            QLocalSocket* s = guard.data();
            if (s->bytesAvailable() < 4)
                return;
            const quint32 size = numberAt(s->peek(4), 0);
            if (size > quint32(kMaxBytes)) {
                s->abort();
                return;
            }
            if (s->bytesAvailable() < qint64(4 + size))
                return;
            s->read(4);
            const auto requests = decode(s->read(size));
            if (!requests) {
                s->abort();
                return;
            }
            s->write(&kReceipt, 1);
            s->flush();
            s->disconnectFromServer();
            for (const QString& request : *requests)
                emit requestReceived(request);
        });
    }
}

bool SingleInstance::handOver(const QStringList& requests, int timeoutMs)
{
    if (role_ != Role::Secondary || requests.size() > kMaxRequests) {
        lastError_ = QStringLiteral("Nothing to hand over to");
        return false;
    }
    const QByteArray message = encode(requests);
    if (message.size() > kMaxBytes + 4) {
        lastError_ = QStringLiteral("The request is too long");
        return false;
    }
    // The running copy may still be starting up: try until the time-out.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (!socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            lastError_ = socket.errorString();
            QThread::msleep(50);
            continue;
        }
        socket.write(message);
        if (!socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            lastError_ = socket.errorString();
            return false;
        }
        while (socket.bytesAvailable() < 1) {
            if (deadline.hasExpired() || !socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
                lastError_ = QStringLiteral("The running copy did not answer");
                return false;
            }
        }
        char receipt = 0;
        socket.read(&receipt, 1);
        return receipt == kReceipt;
    }
    lastError_ = QStringLiteral("No running copy answers on %1 (%2)").arg(socketPath(), lastError_);
    return false;
}

} // namespace platform
