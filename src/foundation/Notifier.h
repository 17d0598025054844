#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class CtrlButton;
class NotificationCard;
class NotificationSwatch;
class QAbstractButton;
class QLabel;
class QScreen;
class QWidget;
class WinNotifier;

// Every message to the user outside the program's own windows: the notification card, desktop
// notifications, modal alerts and prompts, and a transient popover anchored at a widget.
class Notifier : public QObject {
    Q_OBJECT
public:
    static Notifier& shared();
    // Drops the shared instance and its window (tests); the next use starts afresh.
    static void resetShared();

    // What a click on the last notice runs; callers set or clear it right before they notify.
    // A desktop notice keeps the action that was set when it was posted.
    std::function<void()> notificationAction;

    // The notification card: 3.0 s unless a duration is given; 0 keeps it until hidden.
    void showNotification(const QString& header, const QString& message, std::optional<QColor> color = std::nullopt,
                          std::optional<QString> buttonTitle = std::nullopt, bool warning = false,
                          std::optional<double> duration = std::nullopt);
    void keepNotificationOpen();
    void hideNotification();
    void hideNotification(double after);
    void fadeOutNotification();
    void closeNotificationWindow();
    void createNotificationWindow();
    void applyNotificationAppearance();
    void customBtnClick(QAbstractButton* sender);

    // The notification rule for outcomes of user commands: "notificationType" chooses the card
    // ("custom"), a desktop notification ("system") or nothing.
    void notify(const QString& title, const QString& body, std::optional<QColor> color = std::nullopt,
                std::optional<QString> buttonTitle = std::nullopt);
    // The answer to the permission request: a desktop notice, or the card with a note.
    void postSystemNotification(bool granted, const QString& title, const QString& body,
                                std::optional<QColor> color = std::nullopt,
                                std::optional<QString> buttonTitle = std::nullopt);

    // Modal alerts. alert and confirm are queued to the main thread and return at once;
    // choose and prompt run at once on the main thread.
    void alert(const QString& title, const QString& message, std::function<void()> completion = {});
    void confirm(const QString& title, const QString& message, std::function<void(bool)> callback);
    // A question that a link raises, which another program may have sent: Cancel is the default
    // answer, and while a question of the same kind waits or is open, another of that kind is not
    // asked (its callback never runs), so that a burst of links makes one question.
    void confirmLink(const QString& kind, const QString& title, const QString& message,
                     std::function<void(bool)> callback);
    bool linkQuestionOpen(const QString& kind) const { return openLinkQuestions_.contains(kind); }
    void choose(const QString& first, const QString& second, const QString& title, const QString& message,
                std::function<void(int)> callback);
    QString prompt(const QString& title, const QString& message, const QString& text);

    void popover(QWidget* sender, const QString& image, const QString& text);

    // Where the editor was: a notice within 2.0 s after the editor was hidden goes to its screen.
    struct EditorPlacement {
        double lastActiveTime = 0; // seconds since 1970
        QPointer<QScreen> lastActiveScreen;
    };
    static void setEditorPlacementSource(std::function<EditorPlacement()> source);

    // The window's frame before and after its slide on a screen, for a window of a height (the
    // usual one, or taller for a card that needs more room for its texts).
    static constexpr int kWindowHeight = 122;
    static QRect startFrame(const QScreen* screen, int height = kWindowHeight);
    static QRect endFrame(const QScreen* screen, int height = kWindowHeight);
    static int menuBarHeight(const QScreen* screen);

    // State of the notification window: "hidden", "shown" or "closing".
    QString state() const { return state_; }

    // The window and the parts of its card (built on first use).
    WinNotifier* winNotifier = nullptr;
    NotificationCard* card = nullptr;
    NotificationSwatch* customBox = nullptr;
    QLabel* customImage = nullptr;
    QLabel* customHeader = nullptr;
    QLabel* customMessage = nullptr; // others may write progress into it while the card is kept open
    CtrlButton* customButton = nullptr;
    QWidget* popoverHelper = nullptr;
    QWidget* popoverControllerHelper = nullptr;
    bool iconIsWarning() const { return iconWarning_; }

signals:
    // Emitted for every notice shown (card or desktop notification); tests watch it.
    void noticeShown(const QString& header, const QString& message, bool warning);

private:
    Notifier();
    ~Notifier() override;
    void cancelHideTimer();
    void onSystemResponse(const QString& identifier);
    void connectCenter();
    QScreen* chooseScreen() const;

    QString state_ = QStringLiteral("hidden");
    quint64 hideTimerGen_ = 0;
    bool iconWarning_ = false;
    QHash<QString, std::function<void()>> systemActions_;
    QStringList systemOrder_;
    QPointer<QObject> connectedCenter_;
    QSet<QString> openLinkQuestions_;
};
