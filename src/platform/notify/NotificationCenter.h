#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

// The desktop's notification centre: asks whether notices may be shown, delivers them, and
// reports a click on one by the identifier it was delivered with.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using Authorization = std::function<void(bool granted, const QString& error)>;

    // The centre the program uses: the desktop's notification service unless a test installed another.
    static NotificationCenter& current();
    static void setCurrent(std::shared_ptr<NotificationCenter> center);

    // Answers on the main thread, after the call has returned.
    virtual void requestAuthorization(Authorization completion) = 0;
    // Delivers a notice with a title and a body, no sound, under the identifier.
    virtual void add(const QString& identifier, const QString& title, const QString& body) = 0;

signals:
    // The user clicked the notice delivered under the identifier.
    void didReceiveResponse(const QString& identifier);
    // The notice is gone (dismissed, expired or closed).
    void didRemove(const QString& identifier);
};

} // namespace platform
