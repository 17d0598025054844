#pragma once

#include "platform/notify/NotificationCenter.h"

#include <QHash>
#include <QStringList>

namespace platform {

// Notices through the desktop notification service (org.freedesktop.Notifications on the
// session bus). The service answering is the permission; clicks arrive as its default action.
class DBusNotificationCenter : public NotificationCenter {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";

    // The bus name can be another one for tests; path and interface are the standard ones.
    explicit DBusNotificationCenter(const QString& service = QString::fromLatin1(kService));

    void requestAuthorization(Authorization completion) override;
    void add(const QString& identifier, const QString& title, const QString& body) override;
    // Notices the service has confirmed and not yet closed.
    int deliveredCount() const { return static_cast<int>(identifiers_.size()); }

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    QString service_;
    QStringList capabilities_;
    QHash<uint, QString> identifiers_; // service id -> our identifier
};

} // namespace platform
