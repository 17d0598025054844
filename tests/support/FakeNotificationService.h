#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

// A desktop notification service on the session bus, under a bus name of its own (so that test
// programs running side by side do not meet), on a connection of its own (so that calls from the
// program really cross the bus). It records every notice and can click or close one.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        uint id;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };

    FakeNotificationService();
    ~FakeNotificationService() override;

    bool isRegistered() const { return registered_; }
    QString serviceName() const { return service_; }
    const std::vector<Notice>& notices() const { return notices_; }
    QStringList capabilities = {QStringLiteral("body"), QStringLiteral("actions")};

    // As if the user clicked the notice (its default action) or it went away.
    void click(uint id);
    void close(uint id, uint reason = 2);

public slots:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

private:
    QDBusConnection connection_;
    QString service_;
    bool registered_ = false;
    uint nextId_ = 1;
    std::vector<Notice> notices_;
};
