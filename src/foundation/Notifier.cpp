/*
 * Sends a message to the card, to the desktop's notification centre or to a modal dialog, through
 * one shared object made on first use. notify reads the setting and either shows the card at once
 * or asks for permission; the answer then posts a desktop notice or falls back to the card. A
 * posted notice leaves its action in a table that the centre's signals read and clear. Alerts,
 * confirmations and link questions are queued to the object's thread, while choose, prompt and
 * popover run directly in the caller's.
 */
#include "foundation/Notifier.h"

#include "foundation/AlertDialog.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "foundation/WinNotifier.h"
#include "foundation/controls/ImageAssets.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/workspace/ActivationPolicy.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QUuid>

#include <cstdio>

namespace {

Notifier*& instance()
{
    static Notifier* n = nullptr;
    return n;
}

// When a 65th action is kept, the oldest one goes; a click on that old notice then finds nothing
// to run.
constexpr int kMaxKeptActions = 64;

const QString kPermissionNote = QStringLiteral("P.S. Glimra doesn't have permission to show System Notifications");

// Alerts need a window the user can answer: a tray-only program becomes a regular one first.
void alertPreamble()
{
    // This comes before the dialog is built, and nothing here turns it back: the program stays a
    // regular one after the answer.
    auto& policy = platform::ActivationPolicy::shared();
    if (policy.policy() != platform::ActivationPolicy::Policy::Regular) {
        policy.setPolicy(platform::ActivationPolicy::Policy::Regular);
        policy.activate(true);
    }
}

// The popover's frame: a rounded panel that closes when the user clicks elsewhere.
class PopoverFrame : public QWidget {
public:
    PopoverFrame()
        : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    {
        // Closing the popover must not count as closing the last window, which could let Qt end
        // the program.
        setAttribute(Qt::WA_QuitOnClose, false);
        setAutoFillBackground(true);
    }
};

} // namespace

Notifier& Notifier::shared()
{
    if (!instance())
        instance() = new Notifier();
    return *instance();
}

void Notifier::resetShared()
{
    delete instance();
    instance() = nullptr;
}

Notifier::Notifier()
{
    // Its windows and timers belong to the main thread, whichever thread asked first.
    if (QCoreApplication::instance() && thread() != QCoreApplication::instance()->thread())
        moveToThread(QCoreApplication::instance()->thread());
    connectCenter();
}

Notifier::~Notifier()
{
    // Only the two top-level windows are deleted here: the card and the popover's content are
    // their children and go with them.
    delete winNotifier;
    delete popoverHelper;
}

// Follows the current centre, which may differ from the one connected earlier. The early return
// for the same centre keeps repeated calls from running a response twice. connectedCenter_ turns
// null by itself when its object is destroyed.
void Notifier::connectCenter()
{
    platform::NotificationCenter* center = &platform::NotificationCenter::current();
    if (connectedCenter_ == center)
        return;
    if (connectedCenter_)
        disconnect(connectedCenter_, nullptr, this, nullptr);
    connectedCenter_ = center;
    connect(center, &platform::NotificationCenter::didReceiveResponse, this, &Notifier::onSystemResponse);
    // Action and order entry go together: the limit is counted on systemOrder_, so an id left
    // there would push out a live action too early.
    connect(center, &platform::NotificationCenter::didRemove, this, [this](const QString& id) {
        systemActions_.remove(id);
        systemOrder_.removeAll(id);
    });
}

void Notifier::notify(const QString& title, const QString& body, std::optional<QColor> color,
                      std::optional<QString> buttonTitle)
{
    const QString type = Settings::shared().getString(QStringLiteral("notificationType"), QStringLiteral("custom"));
    if (type == QLatin1String("custom")) {
        showNotification(title, body, color, buttonTitle);
    } else if (type == QLatin1String("system")) {
        connectCenter();
        // The answer may come after this object is gone, hence the guarded pointer and the copies
        // of the texts.
        QPointer<Notifier> self(this);
        platform::NotificationCenter::current().requestAuthorization(
            [self, title, body, color, buttonTitle](bool granted, const QString&) {
                if (self)
                    self->postSystemNotification(granted, title, body, color, buttonTitle);
            });
    }
    // Any other value shows nothing; the action set by the caller stays in place.
}

// Handles both answers. A granted one moves to the object's thread if needed and posts there; a
// refused one is queued to that thread in any case, because it ends in widgets.
void Notifier::postSystemNotification(bool granted, const QString& title, const QString& body,
                                      std::optional<QColor> color, std::optional<QString> buttonTitle)
{
    if (granted && QThread::currentThread() != thread()) {
        // The centre and the kept actions live on the main thread.
        QMetaObject::invokeMethod(
            this, [this, title, body, color, buttonTitle] { postSystemNotification(true, title, body, color, buttonTitle); },
            Qt::QueuedConnection);
        return;
    }
    if (granted) {
        const QString identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // The notice keeps the action of its own moment: a click on it later runs that one.
        if (notificationAction) {
            systemActions_.insert(identifier, notificationAction);
            systemOrder_ << identifier;
            while (systemOrder_.size() > kMaxKeptActions)
                systemActions_.remove(systemOrder_.takeFirst());
        }
        // The connection must stand before the notice is added, or a quick click on it would go
        // unheard.
        connectCenter();
        platform::NotificationCenter::current().add(identifier, title, body);
        emit noticeShown(title, body, false);
        return;
    }
    QPointer<Notifier> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, title, body, color, buttonTitle] {
            if (!self)
                return;
            // The body "Saved" becomes "Saved", an empty line and the note. The explicit false
            // keeps the ordinary icon, and the duration left out means 3.0 s.
            self->showNotification(title, body + QStringLiteral("\n\n") + kPermissionNote, color, buttonTitle, false);
            Telemetry::shared().track(QStringLiteral("alert-fallback"), {{"title", title.toStdString()}});
        },
        Qt::QueuedConnection);
}

// An id without an action gives an empty function, and only the line is printed. The action is
// copied out of the table first, so it may post or remove notices while it runs. It stays in the
// table until the notice is removed or the limit drops it.
void Notifier::onSystemResponse(const QString& identifier)
{
    const std::function<void()> action = systemActions_.value(identifier);
    if (action)
        action();
    std::printf("background notification\n");
    std::fflush(stdout);
}

// The completion runs on this object's thread, however the dialog was closed. If the object is
// deleted before the queued call's turn, neither dialog nor completion comes.
void Notifier::alert(const QString& title, const QString& message, std::function<void()> completion)
{
    QMetaObject::invokeMethod(
        this,
        [title, message, completion] {
            alertPreamble();
            AlertDialog box(title, message, {QStringLiteral("OK")});
            box.exec();
            if (completion)
                completion();
        },
        Qt::QueuedConnection);
}

void Notifier::confirm(const QString& title, const QString& message, std::function<void(bool)> callback)
{
    QMetaObject::invokeMethod(
        this,
        [title, message, callback] {
            alertPreamble();
            AlertDialog box(title, message, {QStringLiteral("Ok"), QStringLiteral("Cancel")});
            box.exec();
            // Indexes follow the button list: 0 is Ok, 1 is Cancel. With any other index the
            // callback does not run.
            if (callback && box.clickedIndex() == 0)
                callback(true);
            else if (callback && box.clickedIndex() == 1)
                callback(false);
        },
        Qt::QueuedConnection);
}

void Notifier::confirmLink(const QString& kind, const QString& title, const QString& message,
                           std::function<void(bool)> callback)
{
    if (openLinkQuestions_.contains(kind)) {
        std::printf("A question of this kind is open already: %s\n", kind.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    // Marked before queueing, not when the dialog opens: a second link that arrives while the
    // first still waits is already turned away.
    openLinkQuestions_.insert(kind);
    QPointer<Notifier> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, kind, title, message, callback] {
            alertPreamble();
            int answer = -1;
            {
                AlertDialog box(title, message, {QStringLiteral("Ok"), QStringLiteral("Cancel")});
                box.setDefaultIndex(1);
                box.exec();
                answer = box.clickedIndex();
            }
            // Freed before the callback, so that the callback may raise a question of the same
            // kind. The object may have gone while exec handled events, hence the check.
            if (self)
                self->openLinkQuestions_.remove(kind);
            if (callback && answer == 0)
                callback(true);
            else if (callback && answer == 1)
                callback(false);
        },
        Qt::QueuedConnection);
}

void Notifier::choose(const QString& first, const QString& second, const QString& title, const QString& message,
                      std::function<void(int)> callback)
{
    alertPreamble();
    AlertDialog box(title, message, {first, second});
    box.setKeysAnswer(false); // neither Return nor Escape picks an answer
    box.exec();
    // Counts from 1: the first button gives 1, the second 2. With a negative index the callback is
    // not run.
    if (callback && box.clickedIndex() >= 0)
        callback(box.clickedIndex() + 1);
}

QString Notifier::prompt(const QString& title, const QString& message, const QString& text)
{
    alertPreamble();
    AlertDialog box(title, message, {QStringLiteral("OK"), QStringLiteral("Cancel")});
    QLineEdit* field = box.addTextField(text);
    box.exec();
    // Anything but OK gives a null string; a caller that tests isEmpty treats it like a field left
    // blank.
    return box.clickedIndex() == 0 ? field->text() : QString();
}

void Notifier::popover(QWidget* sender, const QString& image, const QString& text)
{
    if (!sender)
        return; // only a widget can anchor a popover
    if (!popoverHelper) {
        popoverHelper = new PopoverFrame();
        popoverHelper->setObjectName(QStringLiteral("popover"));
        popoverControllerHelper = new QWidget(popoverHelper);
        popoverControllerHelper->setGeometry(0, 0, 200, 150);
        popoverHelper->resize(200, 150);
    }
    if (!popoverHelper || !popoverControllerHelper) {
        Telemetry::shared().oops(QStringLiteral("popover(sender:image:text:)"),
                                 !popoverHelper ? QStringLiteral("Failed to create NSPopover")
                                                : QStringLiteral("Failed to create NSViewController"));
        return;
    }
    popoverHelper->hide();
    // Each call replaces the content.
    delete popoverControllerHelper;
    popoverControllerHelper = new QWidget(popoverHelper);
    QSize content(200, 150);
    if (!image.isEmpty()) {
        const QIcon icon = ImageAssets::image(image);
        const QSize size = icon.isNull() ? QSize(200, 150) : ImageAssets::naturalSize(icon);
        auto* view = new QLabel(popoverControllerHelper);
        if (!icon.isNull())
            view->setPixmap(icon.pixmap(size, popoverHelper->devicePixelRatioF()));
        view->setGeometry(QRect(QPoint(10, 10), size));
        content = size + QSize(20, 20);
    }
    if (!text.isEmpty()) {
        auto* view = new QTextEdit(popoverControllerHelper);
        view->setObjectName(QStringLiteral("popoverText"));
        view->setReadOnly(true);
        view->setFrameShape(QFrame::NoFrame);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->viewport()->setAutoFillBackground(false);
        view->setStyleSheet(QStringLiteral("background: transparent;"));
        view->document()->setDocumentMargin(0);
        QTextCursor cursor(view->document());
        QTextBlockFormat block;
        block.setAlignment(Qt::AlignHCenter);
        block.setLineHeight(4, QTextBlockFormat::LineDistanceHeight);
        cursor.setBlockFormat(block);
        cursor.insertText(text); // plain text
        // The wrap width must be set before the height is read, since the height depends on where
        // lines break. Rounding up keeps the last line whole: 57.2 gives 58 and a panel of 280 by
        // 98.
        view->document()->setTextWidth(240);
        const int h = static_cast<int>(std::ceil(view->document()->size().height()));
        view->setGeometry(20, 20, 240, h);
        content = QSize(280, h + 40);
    }
    popoverControllerHelper->setGeometry(QRect(QPoint(0, 0), content));
    popoverHelper->resize(content);
    // Below the anchor, centred on it, kept on the anchor's screen.
    QPoint at = sender->mapToGlobal(QPoint(sender->width() / 2, sender->height()));
    at.rx() -= content.width() / 2;
    at.ry() += 4;
    if (QScreen* screen = sender->screen()) {
        const QRect avail = screen->availableGeometry();
        // On a screen from 0 to 1919, a panel 280 wide starts at 1639 at the latest. The inner max
        // keeps the upper bound from falling below the lower one, which std::clamp does not allow.
        at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - content.width())));
    }
    popoverHelper->move(at);
    popoverHelper->show();
    popoverHelper->activateWindow();
}
