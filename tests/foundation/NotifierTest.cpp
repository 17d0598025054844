/*
 * Exercises Notifier end to end: the choice between its own card, a desktop notice and nothing,
 * then alerts, prompts and popovers. Desktop requests wait in the fixture's center until a test
 * answers them, and settle() lets queued work run before the outcome is checked. Alerts open a
 * modal dialog, so a test first schedules the answer with answerNextAlert and then makes the call
 * that opens it. Results come back through callbacks or return values, while Telemetry, Settings
 * and the activation policy are shared objects read from the side.
 */
#include "NotifierFixture.h"

#include "foundation/AlertDialog.h"
#include "foundation/NotificationCard.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "foundation/WinNotifier.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <optional>

namespace {

// Answers the next alert as a user would: optionally types into its field, presses keys, then
// clicks the named button. Polls the event loop for the dialog (no fixed waits).
void answerNextAlert(const QString& button, std::optional<QString> typed = std::nullopt,
                     std::vector<int> keysFirst = {})
{
    // The timer lives on the heap because this function returns before the dialog exists. It has
    // to be armed before the call that opens the alert: choose and prompt come back only after the
    // answer, so arming it afterwards would be too late.
    auto* timer = new QTimer();
    timer->setInterval(5);
    // Captured by value, since the arguments are gone by the time the first tick fires.
    QObject::connect(timer, &QTimer::timeout, [timer, button, typed, keysFirst] {
        auto* dialog = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopped before any input is sent, so no later tick can answer the same dialog again.
        timer->stop();
        timer->deleteLater();
        // Clearing first matters for a prefilled prompt: without it, typing "edited" would be
        // mixed with the text already in the field.
        if (typed && dialog->textField()) {
            dialog->textField()->clear();
            QTest::keyClicks(dialog->textField(), *typed);
        }
        for (int key : keysFirst)
            QTest::keyClick(dialog, static_cast<Qt::Key>(key));
        if (!dialog->isVisible())
            return; // a key ended it
        // The label must match exactly, including case: confirm is answered with "Ok" below, while
        // alert and prompt use "OK".
        for (QPushButton* b : dialog->buttons()) {
            if (b->text() == button) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        }
        // An unknown label is recorded as a failure and the dialog is rejected, which ends its
        // modal loop instead of leaving the test stuck in it.
        ADD_FAILURE() << "no button " << button.toStdString();
        dialog->reject();
    });
    timer->start();
}

// Scans all recorded events. A missing "type" or "title" is read as an empty text, so events
// without these keys are passed over rather than throwing.
bool hasEvent(const QString& type, const QString& title)
{
    for (const auto& e : Telemetry::shared().events()) {
        if (e.value("type", "") == type.toStdString() && e.value("title", "") == title.toStdString())
            return true;
    }
    return false;
}

} // namespace

TEST_F(NotifierTest, NotificationTypeChoosesTheCardTheDesktopOrNothing)
{
    struct Case {
        const char* type;
        bool card;
        bool askedDesktop;
    };
    for (const Case& c : {Case{"custom", true, false}, Case{"system", false, true}, Case{"none", false, false},
                          Case{"anything", false, false}}) {
        SCOPED_TRACE(c.type);
        // Each case starts with a new Notifier and an emptied center, otherwise the counts of the
        // previous case would add to this one.
        Notifier::resetShared();
        center->pending.clear();
        center->added.clear();
        Settings::shared().setNotificationType(QString::fromLatin1(c.type));
        Notifier& n = Notifier::shared();
        QSignalSpy shown(&n, &Notifier::noticeShown);
        n.notify(QStringLiteral("Copied"), QStringLiteral("The image is on the clipboard"));
        settle();
        // The card may not have been created at all, so the pointer is tested before its
        // visibility.
        EXPECT_EQ(n.winNotifier != nullptr && n.winNotifier->isVisible(), c.card);
        EXPECT_EQ(center->pending.size(), c.askedDesktop ? 1u : 0u);
        // Called in every case: where no request is pending, granting permission must not make a
        // notice appear, and added stays at 0.
        center->answer(true);
        settle();
        EXPECT_EQ(center->added.size(), c.askedDesktop ? 1u : 0u);
        // The conditional covers the whole "or", so one signal is expected for the card and for
        // the desktop notice. The unknown type "anything" behaves like "none" and gives 0.
        EXPECT_EQ(shown.count(), c.card || c.askedDesktop ? 1 : 0);
        if (c.askedDesktop) {
            EXPECT_EQ(center->added[0].title, "Copied");
            EXPECT_EQ(center->added[0].body, "The image is on the clipboard");
        }
    }
}

TEST_F(NotifierTest, RefusedDesktopNoticeFallsBackToTheCardWithANote)
{
    Settings::shared().setNotificationType(QStringLiteral("system"));
    Notifier& n = Notifier::shared();
    n.notify(QStringLiteral("Saved"), QStringLiteral("SCR-1.png"), QColor(Qt::red), QStringLiteral("Show"));
    center->answer(false);
    EXPECT_EQ(n.state(), "hidden") << "the fallback is queued to the main thread";
    settle();
    ASSERT_TRUE(n.winNotifier && n.winNotifier->isVisible());
    // The permission note is appended to the caller's message after a blank line; the colour and
    // the button label passed to notify survive the fallback as well.
    EXPECT_EQ(n.customMessage->text(),
              "SCR-1.png\n\nP.S. Glimra doesn't have permission to show System Notifications");
    EXPECT_FALSE(n.iconIsWarning());
    EXPECT_FALSE(n.customBox->isHidden()) << "the caller's colour";
    EXPECT_EQ(n.customButton->text(), "Show");
    EXPECT_TRUE(center->added.empty());
    EXPECT_TRUE(hasEvent(QStringLiteral("alert-fallback"), QStringLiteral("Saved")));
    // notify was given no duration, and after 3.25 on the test's clock the card has to be gone.
    clock->advance(3.25);
    EXPECT_EQ(n.state(), "hidden") << "the default duration applies";
}

TEST_F(NotifierTest, ClickOnADesktopNoticeRunsTheActionOfThatNotice)
{
    Settings::shared().setNotificationType(QStringLiteral("system"));
    Notifier& n = Notifier::shared();
    QStringList ran;
    // The action is bound to a notice when notify is called. Reassigning or clearing the member
    // later must not change what an earlier notice does: at the time of the clicks it is null, yet
    // notices 0 and 1 still run "first" and "second".
    n.notificationAction = [&ran] { ran << "first"; };
    n.notify(QStringLiteral("One"), QStringLiteral("a"));
    center->answer(true);
    n.notificationAction = [&ran] { ran << "second"; };
    n.notify(QStringLiteral("Two"), QStringLiteral("b"));
    center->answer(true);
    n.notificationAction = nullptr;
    n.notify(QStringLiteral("Three"), QStringLiteral("c"));
    center->answer(true);
    ASSERT_EQ(center->added.size(), 3u);
    EXPECT_NE(center->added[0].identifier, center->added[1].identifier);

    center->click(0);
    center->click(1);
    center->click(2); // posted without an action
    EXPECT_EQ(ran, QStringList({"first", "second"}));

    // Removal drops the action stored under that identifier. The center's list still has entry 0,
    // so it can be clicked again, and the count has to stay at 2.
    emit center->didRemove(center->added[0].identifier);
    center->click(0);
    EXPECT_EQ(ran.size(), 2) << "a notice that is gone has no action left";
}

TEST_F(NotifierTest, AlertsReturnTheUsersAnswer)
{
    Notifier& n = Notifier::shared();

    std::optional<bool> confirmed;
    answerNextAlert(QStringLiteral("Ok"));
    n.confirm(QStringLiteral("Enable URL Scheme (Deep Links)"), QStringLiteral("Allow?"),
              [&](bool ok) { confirmed = ok; });
    // This tests that the optional is still empty, not that the answer was false.
    EXPECT_FALSE(confirmed) << "confirm is queued and returns at once";
    QTRY_VERIFY(confirmed.has_value());
    EXPECT_TRUE(*confirmed);

    // Emptied again, because the previous answer would satisfy the wait below at once.
    confirmed.reset();
    answerNextAlert(QStringLiteral("Cancel"));
    n.confirm(QStringLiteral("Q"), QStringLiteral("M"), [&](bool ok) { confirmed = ok; });
    QTRY_VERIFY(confirmed.has_value());
    EXPECT_FALSE(*confirmed);

    bool completed = false;
    answerNextAlert(QStringLiteral("OK"));
    n.alert(QStringLiteral("Area is too large"), QStringLiteral("Select a smaller area and try again"),
            [&] { completed = true; });
    QTRY_VERIFY(completed);

    std::vector<int> chosen;
    // The callback gets 1 for the first button and 2 for the second. Both keys are pressed before
    // the click; had Return picked the first button, the list would hold 1 instead of 2. There is
    // no wait afterwards because choose returns only when it has been answered.
    answerNextAlert(QStringLiteral("Editor"), std::nullopt, {Qt::Key_Return, Qt::Key_Escape});
    n.choose(QStringLiteral("Preview"), QStringLiteral("Editor"), QStringLiteral("After capture"), QString(),
             [&](int i) { chosen.push_back(i); });
    EXPECT_EQ(chosen, std::vector<int>({2})) << "Return and Escape pick neither button";
    answerNextAlert(QStringLiteral("Preview"));
    n.choose(QStringLiteral("Preview"), QStringLiteral("Editor"), QStringLiteral("After capture"), QString(),
             [&](int i) { chosen.push_back(i); });
    EXPECT_EQ(chosen, std::vector<int>({2, 1}));

    answerNextAlert(QStringLiteral("OK"), QStringLiteral("edited"));
    EXPECT_EQ(n.prompt(QStringLiteral("Name"), QStringLiteral("Your name"), QStringLiteral("prefilled")), "edited");
    // Cancelling gives an empty text, not the prefilled one.
    answerNextAlert(QStringLiteral("Cancel"));
    EXPECT_EQ(n.prompt(QStringLiteral("Name"), QStringLiteral("Your name"), QStringLiteral("prefilled")), "");
}

TEST_F(NotifierTest, AnAlertMakesATrayOnlyProgramRegularFirst)
{
    auto& policy = platform::ActivationPolicy::shared();
    ASSERT_EQ(policy.policy(), platform::ActivationPolicy::Policy::Accessory);
    // Recorded inside the callback, so it shows the policy at the time of the answer, while the
    // count of activations is compared after each alert.
    std::optional<platform::ActivationPolicy::Policy> during;
    answerNextAlert(QStringLiteral("OK"));
    bool done = false;
    Notifier::shared().alert(QStringLiteral("T"), QStringLiteral("M"), [&] {
        during = policy.policy();
        done = true;
    });
    QTRY_VERIFY(done);
    EXPECT_EQ(*during, platform::ActivationPolicy::Policy::Regular);
    EXPECT_EQ(policy.activations(), 1);
    answerNextAlert(QStringLiteral("OK"));
    done = false;
    Notifier::shared().alert(QStringLiteral("T"), QStringLiteral("M"), [&] { done = true; });
    QTRY_VERIFY(done);
    EXPECT_EQ(policy.activations(), 1) << "an already regular program is not activated again";
}

TEST_F(NotifierTest, PopoverSizesFollowTheTextOrThePicture)
{
    QWidget anchor;
    anchor.resize(40, 20);
    anchor.show();
    Notifier& n = Notifier::shared();

    n.popover(&anchor, QString(), QStringLiteral("Hold Shift to keep the proportions of the shape you draw."));
    ASSERT_TRUE(n.popoverHelper);
    auto* text = n.popoverHelper->findChild<QTextEdit*>(QStringLiteral("popoverText"));
    ASSERT_TRUE(text);
    EXPECT_EQ(n.popoverHelper->width(), 280);
    // The text starts 20 below the top edge, and the helper is 40 taller than the text, which
    // leaves 20 below it.
    EXPECT_EQ(n.popoverHelper->height(), text->height() + 40);
    EXPECT_EQ(text->geometry().topLeft(), QPoint(20, 20));
    EXPECT_GT(text->height(), 20) << "the text wraps over more than one line";
    EXPECT_EQ(text->toPlainText(), "Hold Shift to keep the proportions of the shape you draw.");

    n.popover(&anchor, QStringLiteral("24-notification-logo"), QString());
    EXPECT_EQ(n.popoverHelper->size(), QSize(44, 44));
    // The helper itself is reused. Its old text widget must be gone by the time popover returns,
    // since findChildren would still list a child that only waits for deletion.
    EXPECT_EQ(n.popoverHelper->findChildren<QTextEdit*>().size(), 0) << "the second call replaces the content";

    // Without an anchor the call leaves the helper as it was: a text popover would have made it
    // 280 wide, not 44.
    n.popover(nullptr, QString(), QStringLiteral("x"));
    EXPECT_EQ(n.popoverHelper->size(), QSize(44, 44)) << "no anchor, no popover";
    n.popoverHelper->hide();
}

TEST_F(NotifierTest, AlertsFromAWorkerThreadAreAnsweredOnTheMainThread)
{
    Notifier& n = Notifier::shared();
    std::optional<bool> answer;
    QThread* answeredOn = nullptr;
    answerNextAlert(QStringLiteral("Ok"));
    // The lambdas refer to locals of this test. They stay valid because the test waits first for
    // the thread and then for the answer.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        n.confirm(QStringLiteral("Replace?"), QStringLiteral("A file of that name exists"), [&](bool ok) {
            answer = ok;
            answeredOn = QThread::currentThread();
        });
    }));
    worker->start();
    // The main thread is blocked here and cannot show a dialog, so a confirm that waited for its
    // answer would run into the 5 second limit.
    ASSERT_TRUE(worker->wait(5000)) << "confirm returns at once";
    QTRY_VERIFY(answer.has_value());
    EXPECT_TRUE(*answer);
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
}
