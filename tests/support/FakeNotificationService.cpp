/*
 * Answers desktop notification calls on the session bus and keeps what it was told. Notify stores
 * a notice and returns its id; click and close send an id back to listeners as signals, without
 * looking it up or removing the notice.
 */
#include "support/FakeNotificationService.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QUuid>

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

// Qt hands back the existing connection when its name is reused, hence the random part. The "p"
// keeps that element of the bus name from starting with a digit, which D-Bus forbids.
FakeNotificationService::FakeNotificationService()
    : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                QStringLiteral("fake-notifications-") +
                                                    QUuid::createUuid().toString(QUuid::Id128)))
    , service_(QStringLiteral("org.glimra.test.Notifications.p%1_%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(QUuid::createUuid().toString(QUuid::Id128).left(8)))
{
    if (!connection_.isConnected())
        return;
    // The object is exported before the name is claimed, so a client that sees the name can
    // already call it.
    registered_ = connection_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                  connection_.registerService(service_);
}

FakeNotificationService::~FakeNotificationService()
{
    if (connection_.isConnected()) {
        connection_.unregisterService(service_);
        connection_.unregisterObject(kPath);
    }
    QDBusConnection::disconnectFromBus(connection_.name());
}

QStringList FakeNotificationService::GetCapabilities() { return capabilities; }

uint FakeNotificationService::Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                                     const QString& body, const QStringList& actions, const QVariantMap& hints, int)
{
    // A replacesId of 0 asks for a new id. After notices 1 and 2, replacing 1 returns 1 and
    // appends a third entry, and the next new id is still 3.
    const uint id = replacesId ? replacesId : nextId_++;
    notices_.push_back({id, appName, summary, body, actions, hints});
    return id;
}

void FakeNotificationService::CloseNotification(uint id) { close(id, 3); }

QString FakeNotificationService::GetServerInformation(QString& vendor, QString& version, QString& specVersion)
{
    vendor = QStringLiteral("glimra-tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

void FakeNotificationService::click(uint id)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    connection_.send(signal);
}

void FakeNotificationService::close(uint id, uint reason)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
    // Both arguments stay uint, because D-Bus listeners are matched by signature.
    signal << id << reason;
    connection_.send(signal);
}
