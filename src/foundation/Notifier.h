#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Every message to the user outside the program's own windows: the notification card, desktop
// notifications, modal alerts and prompts, and a transient popover anchored at a widget.
class Notifier : public QObject {
    Q_OBJECT
public:
    static Notifier& shared();

    // What a click on the last notice runs; callers set or clear it right before they notify.
    std::function<void()> notificationAction;

    // The notification card: 3.0 s unless a duration is given; 0 keeps it until hidden.
    void showNotification(const QString& header, const QString& message, std::optional<QColor> color = std::nullopt,
                          std::optional<QString> buttonTitle = std::nullopt, bool warning = false,
                          std::optional<double> duration = std::nullopt);
    void keepNotificationOpen();
    void hideNotification();

    // The notification rule for outcomes of user commands: "notificationType" chooses the card
    // ("custom"), a desktop notification ("system") or nothing.
    void notify(const QString& title, const QString& body, std::optional<QColor> color = std::nullopt,
                std::optional<QString> buttonTitle = std::nullopt);

    // Modal alerts. alert and confirm are queued to the main thread and return at once;
    // choose and prompt run at once on the main thread.
    void alert(const QString& title, const QString& message, std::function<void()> completion = {});
    void confirm(const QString& title, const QString& message, std::function<void(bool)> callback);
    void choose(const QString& first, const QString& second, const QString& title, const QString& message,
                std::function<void(int)> callback);
    QString prompt(const QString& title, const QString& message, const QString& text);

    void popover(QWidget* sender, const QString& image, const QString& text);

signals:
    // Emitted for every notice shown (card or desktop notification); tests watch it.
    void noticeShown(const QString& header, const QString& message, bool warning);

private:
    Notifier();
};
