/*
 * Sends notices to the desktop's notification service over the session bus and reports what
 * becomes of them. add() links the id the server assigns to the caller's identifier, and the two
 * signal handlers use that link to translate back. requestAuthorization() should be answered
 * before add() is called, since it fetches the capabilities that decide how the body is written.
 */
#include "platform/notify/DBusNotificationCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace platform {

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kMaxTracked = 256;
} // namespace

DBusNotificationCenter::DBusNotificationCenter(const QString& service)
    : service_(service)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Signals are taken only from the owner of the service name.
    bus.connect(service_, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(service_, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(onNotificationClosed(uint, uint)));
}

void DBusNotificationCenter::requestAuthorization(Authorization completion)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Queued so that the completion runs after this call has returned, as it does when the bus
        // answers.
        QMetaObject::invokeMethod(
            this, [completion] { if (completion) completion(false, QStringLiteral("no session bus")); },
            Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("GetCapabilities"));
    // No answer within 5000 ms counts as an error, so the completion then gets false and the
    // message.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    QPointer<DBusNotificationCenter> self(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [self, watcher, completion] {
        watcher->deleteLater();
        QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError()) {
            if (completion)
                completion(false, reply.error().message());
            return;
        }
        if (self)
            self->capabilities_ = reply.value();
        if (completion)
            completion(true, QString());
    });
}

void DBusNotificationCenter::add(const QString& identifier, const QString& title, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Servers that read markup in the body get it escaped: notices carry plain text only.
    const QString text = capabilities_.contains(QStringLiteral("body-markup")) ? body.toHtmlEscaped() : body;
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), true);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("glimra"));
    QDBusMessage call = QDBusMessage::createMethodCall(service_, kPath, kInterface, QStringLiteral("Notify"));
    // The id 0 asks for a new notice instead of replacing one, and -1 leaves the display time to
    // the server. "default" is the action key that onActionInvoked() waits for.
    call << QStringLiteral("Glimra") << uint(0) << QString() << title << text
         << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), this);
    // The server's id is known only from its reply, so a notice can be matched to its identifier
    // only from then on.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, identifier] {
        watcher->deleteLater();
        QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError())
            return;
        // Bounds the table if close signals never come: at 256 entries one makes way for the new
        // id, and later signals for the dropped id are ignored.
        if (identifiers_.size() >= kMaxTracked)
            identifiers_.erase(identifiers_.begin());
        identifiers_.insert(reply.value(), identifier);
    });
}

void DBusNotificationCenter::onActionInvoked(uint id, const QString& actionKey)
{
    // The server's signals may concern other programs' notices, so unknown ids are skipped. The
    // entry stays, because the close signal still needs it.
    const auto it = identifiers_.constFind(id);
    if (it == identifiers_.constEnd() || actionKey != QLatin1String("default"))
        return;
    emit didReceiveResponse(*it);
}

void DBusNotificationCenter::onNotificationClosed(uint id, uint)
{
    // take() also removes the entry, so a repeated close signal finds nothing; an unknown id
    // yields an empty string and no signal is emitted.
    const QString identifier = identifiers_.take(id);
    if (!identifier.isEmpty())
        emit didRemove(identifier);
}

} // namespace platform
