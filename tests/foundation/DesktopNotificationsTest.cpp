/*
 * Sends notices through Notifier and the D-Bus notification center to a fake service on the
 * session bus, and follows clicks and closes back. The fixture registers the service first, since
 * the center is built for its name, then makes the center current and resets the shared Notifier.
 * Replies and signals arrive through the event loop, so the tests wait with the QTRY macros
 * between steps. Without a session bus they are skipped.
 */
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/WinNotifier.h"
#include "platform/notify/DBusNotificationCenter.h"
#include "support/FakeNotificationService.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>

// The desktop notification path end to end over the session bus, against a fake service.
class DesktopNotificationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping leaves service and center null. TearDown still runs, so it touches nothing but
        // the global state.
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        service = std::make_unique<FakeNotificationService>();
        ASSERT_TRUE(service->isRegistered());
        center = std::make_shared<platform::DBusNotificationCenter>(service->serviceName());
        platform::NotificationCenter::setCurrent(center);
        Notifier::resetShared();
    }
    void TearDown() override
    {
        Notifier::resetShared();
        platform::NotificationCenter::setCurrent(nullptr);
    }

    TempHome home;
    std::unique_ptr<FakeNotificationService> service;
    std::shared_ptr<platform::DBusNotificationCenter> center;
};

TEST_F(DesktopNotificationsTest, ASystemNoticeReachesTheServiceAndItsClickRunsItsAction)
{
    Settings::shared().setNotificationType(QStringLiteral("system"));
    Notifier& n = Notifier::shared();
    QStringList ran;
    n.notificationAction = [&] { ran << "open folder"; };
    n.notify(QStringLiteral("Saved"), QStringLiteral("<b>SCR-1.png</b> & more"));
    // The notice crosses the bus asynchronously, so it isn't there yet when notify returns.
    QTRY_COMPARE(service->notices().size(), size_t(1));
    const auto& notice = service->notices()[0];
    EXPECT_EQ(notice.appName, "Glimra");
    EXPECT_EQ(notice.summary, "Saved");
    EXPECT_EQ(notice.body, "<b>SCR-1.png</b> & more") << "a server without markup gets the text as it is";
    EXPECT_TRUE(notice.actions.contains("default"));
    EXPECT_EQ(notice.hints.value("suppress-sound").toBool(), true);
    EXPECT_FALSE(n.winNotifier && n.winNotifier->isVisible()) << "no card beside the desktop notice";

    // The action is replaced after the notice went out. The click must still run the one that was
    // set when notify was called, so "newer" never appears in ran.
    n.notificationAction = [&] { ran << "newer"; };
    QSignalSpy clicked(center.get(), &platform::NotificationCenter::didReceiveResponse);
    QTRY_COMPARE(center->deliveredCount(), 1); // the service's id has come back
    service->click(notice.id);
    QTRY_COMPARE(clicked.count(), 1);
    EXPECT_EQ(ran, QStringList({"open folder"}));

    service->close(notice.id);
    QTRY_COMPARE(center->deliveredCount(), 0);
}

TEST_F(DesktopNotificationsTest, MarkupServersGetEscapedText)
{
    // The capability is added before the first notice, in time for the center to learn of it.
    service->capabilities << QStringLiteral("body-markup");
    Settings::shared().setNotificationType(QStringLiteral("system"));
    Notifier::shared().notify(QStringLiteral("Saved"), QStringLiteral("<b>x</b> & y"));
    QTRY_COMPARE(service->notices().size(), size_t(1));
    EXPECT_EQ(service->notices()[0].body, "&lt;b&gt;x&lt;/b&gt; &amp; y");
}

TEST(DesktopNotificationsRefused, NoServiceMeansNoPermission)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    platform::DBusNotificationCenter center(QStringLiteral("org.glimra.test.NobodyHere"));
    // Empty means no answer yet, which differs from an answer of false. The first check below
    // tests for the missing answer, the last one for the refusal.
    std::optional<bool> granted;
    center.requestAuthorization([&](bool g, const QString&) { granted = g; });
    EXPECT_FALSE(granted) << "the answer comes after the call";
    QTRY_VERIFY(granted.has_value());
    EXPECT_FALSE(*granted);
}
