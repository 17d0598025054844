// The preferences window and its panes: each control writes its setting at once, credentials go
// to the encrypted store only, and the S3 test reports against the storage.
#include "app/AppDelegate.h"
#include "app/AppLogic.h"
#include "app/StatusMenu.h"
#include "foundation/Notifier.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "foundation/controls/CtrlRadioImage.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/hotkeys/ShortcutRecorder.h"
#include "platform/workspace/ActivationPolicy.h"
#include "preferences/PrefAdvancedViewController.h"
#include "preferences/PrefHost.h"
#include "preferences/PrefHotkeyViewController.h"
#include "preferences/PrefUploadViewController.h"
#include "preferences/PrefViewController.h"
#include "preferences/PrefWindowController.h"
#include "support/AlertAnswer.h"
#include "support/Events.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

std::vector<Telemetry::Event> events(const std::string& type)
{
    return eventsOfType(type);
}

// Answers the next folder panel with Cancel.
struct CancelPanel {
    // Stays false when no panel appeared, so a test can tell a cancelled panel from one never
    // opened.
    bool seen = false;
    CancelPanel()
    {
        // A modal panel blocks its caller, so this object has to exist before the click that opens
        // one; the timer then fires inside the panel's own loop. The timer has no parent and holds
        // a pointer to this object, which must therefore live until a panel has been answered.
        auto* timer = new QTimer();
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // The cast gives null when there is no modal widget or it is another kind. A panel not
            // yet on screen is left for the next tick, 5 ms later.
            if (!panel || !panel->isVisible())
                return;
            // Stopped before the panel is rejected, so no further tick can come. Deletion is
            // deferred because the timer is still emitting its signal.
            timer->stop();
            timer->deleteLater();
            seen = true;
            panel->reject();
        });
        timer->start();
    }
};

struct Preferences : ::testing::Test {
    TempHome home;
    // Members are built in order, so the window is made after the temporary home and reads its
    // settings there.
    std::unique_ptr<PrefWindowController> window = std::make_unique<PrefWindowController>();
    ~Preferences() override
    {
        // The window goes before the shared objects are reset, and the home, being a member,
        // outlives them all.
        window.reset();
        AppLogic::resetShared();
        StatusMenu::resetShared();
        Notifier::resetShared();
    }
    // Types into a field and leaves it, as the user does.
    static void type(QLineEdit* field, const QString& text)
    {
        // Setting text from code doesn't emit editingFinished, so the signal that a pane acts on
        // is sent by hand.
        field->setText(text);
        emit field->editingFinished();
    }
};

// Records what the panes ask of the controller, in place of the real one while it lives.
struct RecordingPrefHost : PrefHost {
    // Set before the constructor body installs this object, so it holds the host that was current
    // until then. Putting it back in the destructor means that nested recorders must end in
    // reverse order.
    PrefHost* previous = &PrefHost::current();
    QStringList calls;
    QWidget* editor = nullptr;
    QString chosenFolder;
    RecordingPrefHost() { PrefHost::install(this); }
    ~RecordingPrefHost() override { PrefHost::install(previous); }
    QWidget* editorWindow() const override { return editor; }
    void selectDefaultFolder(std::function<void(const QString&)> whenReady) override
    {
        // Unlike the other requests this one is carried out: the folder is stored and the callback
        // runs before the call returns, so a test can read the result straight after the click.
        calls << "chooseFolder";
        Settings::shared().setDefaultFolder(chosenFolder);
        // The callback is optional, and calling an empty std::function throws.
        if (whenReady)
            whenReady(chosenFolder);
    }
    void toggleLaunchAtStartup() override { calls << "toggleLaunch"; }
    void exportButtonsChanged() override { calls << "exportButtons"; }
    void uploadTokenChanged() override { calls << "token"; }
};

} // namespace

TEST_F(Preferences, ThePanesAskTheControllerAndTheEditorWindowFollows)
{
    // Installed after the fixture built the window, so the recorded calls show that the panes use
    // the host current when they act.
    RecordingPrefHost host;
    host.chosenFolder = home.path() + "/Shots";
    window->general()->cbLunchAtStartup->click();
    window->general()->clickSaveFolder();
    EXPECT_EQ(window->general()->btnSaveFolder->text(), host.chosenFolder);
    window->upload()->ddlUploadMode->setCurrentIndex(1);
    window->upload()->changeUploadMode();
    type(window->upload()->tvCloudToken, "tok");
    // The exact list checks order and repeats. One "exportButtons" means that moving the index
    // from code did not run the handler a second time.
    EXPECT_EQ(host.calls, QStringList({"toggleLaunch", "chooseFolder", "exportButtons", "token"}));

    // Always on top takes effect on the editor window at once, and leaves a shown one shown.
    window->advanced()->cbAlwaysOnTop->click(); // no editor window yet: only the setting
    EXPECT_TRUE(Settings::shared().alwaysOnTop());
    QWidget editor;
    editor.show();
    host.editor = &editor;
    // The setting was turned on while there was no editor, so this click turns it off and the next
    // turns it on again.
    window->advanced()->cbAlwaysOnTop->click();
    EXPECT_FALSE(editor.windowFlags() & Qt::WindowStaysOnTopHint);
    window->advanced()->cbAlwaysOnTop->click();
    EXPECT_TRUE(editor.windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a window when its flags change, so it has to be shown again for this to hold.
    EXPECT_TRUE(editor.isVisible());
}

TEST_F(Preferences, TheWindowIsMadeOnceAndOpensAtTheNamedTab)
{
    // The fixture's window is dropped so that the only one around is the one the factory makes.
    window.reset();
    AppDelegate delegate;
    int made = 0;
    AppDelegate::setPreferencesFactory([&made] {
        ++made;
        return new PrefWindowController();
    });
    delegate.showPreferences(QStringLiteral("upload"));
    delegate.showPreferences();
    ASSERT_EQ(made, 1);
    auto* prefs = qobject_cast<PrefWindowController*>(delegate.wcPreferences.data());
    ASSERT_TRUE(prefs);
    // The second call named no tab and left the first call's choice in place.
    EXPECT_EQ(prefs->tabs()->currentWidget(), prefs->upload());
    delegate.showPreferences(QStringLiteral("nothing"));
    EXPECT_EQ(prefs->tabs()->currentWidget(), prefs->upload()) << "a word no tab has keeps the tab";
    delegate.showPreferences(QStringLiteral("hotkeys"));
    EXPECT_EQ(prefs->tabs()->currentWidget(), prefs->hotkeys());
    // Four calls give four events, including the one with the unknown word.
    EXPECT_EQ(events("preferences").size(), 4u);

    prefs->close();
    ASSERT_EQ(events("hidePrefs").size(), 1u);
    EXPECT_EQ(events("hidePrefs")[0]["method"], "close");
    EXPECT_EQ(platform::ActivationPolicy::shared().policy(), platform::ActivationPolicy::Policy::Accessory);
    // Deleted while the delegate and the shared objects still exist.
    delete delegate.wcPreferences.data();
    // The factory refers to a local counter, so it is taken away before that counter goes out of
    // scope.
    AppDelegate::setPreferencesFactory(nullptr);
}

TEST_F(Preferences, GeneralColourAndScrollingLimit)
{
    struct Color {
        const char* typed;
        // No value means refused. The accepted text loses its outer spaces and comes back in upper
        // case; five digits or a letter beyond F are turned down.
        std::optional<QString> stored;
    } colors[] = {{" #a0b1c2 ", QString("#A0B1C2")}, {"a0b1c", std::nullopt}, {"a0b1cg", std::nullopt}};
    for (const Color& c : colors)
        EXPECT_EQ(PrefViewController::normalizedColor(c.typed), c.stored) << c.typed;

    PrefViewController* general = window->general();
    window->general()->riWinBackground(3);
    EXPECT_EQ(Settings::shared().windowShadow(), "solid");
    // The window isn't shown yet, so isVisible() would be false either way; isHidden() tells
    // whether the field itself was hidden.
    EXPECT_FALSE(general->tfSolidColor->isHidden());
    type(general->tfSolidColor, " #a0b1c2 ");
    EXPECT_EQ(Settings::shared().windowSolidColor(), "#A0B1C2");
    EXPECT_EQ(general->tfSolidColor->text(), "#A0B1C2");
    EXPECT_EQ(general->riSolid->backgroundColor, QColor(0xA0, 0xB1, 0xC2));
    // Five digits are refused, and the last good colour stays stored.
    type(general->tfSolidColor, "12345");
    EXPECT_EQ(Settings::shared().windowSolidColor(), "#A0B1C2");

    struct Limit {
        const char* typed;
        // Stored values stay within 10 and 400000. A thousands comma is ignored, so "1,500" gives
        // 1500; 5 is raised to 10, 999999 is cut to 400000, and text without digits becomes 10.
        qint64 stored;
    } limits[] = {{"1,500", 1500}, {"5", 10}, {"999999", 400000}, {"none", 10}};
    for (const Limit& l : limits) {
        type(general->tfScrollingMax, l.typed);
        EXPECT_EQ(Settings::shared().scrollingMax(), l.stored) << l.typed;
        // The field is rewritten with the stored number, so a corrected entry is visible at once.
        EXPECT_EQ(general->tfScrollingMax->text(), QString::number(l.stored));
    }
    // Leaving the pane stores what was typed without Return.
    window->show();
    general->tfScrollingMax->setText("7000");
    // No editingFinished is sent by hand here; the change of tab itself has to get the text
    // stored.
    window->tabs()->setCurrentWidget(window->upload());
    EXPECT_EQ(Settings::shared().scrollingMax(), 7000);
}

TEST_F(Preferences, GeneralShowsAPictureOfEachBackgroundAndNoAreaChoiceUntilOneIsMade)
{
    window->show();
    window->tabs()->setCurrentWidget(window->general());
    PrefViewController* general = window->general();
    for (CtrlRadioImage* ri : {general->riWallpaper, general->riTransparent, general->riSolid, general->riTrimmed}) {
        const QImage shown = ri->grab().toImage();
        QSet<QRgb> colours;
        // Six pixels are skipped on each side so that a border can't supply the colours. A flat
        // square would give one colour, and more than three are required.
        for (int y = 6; y < shown.height() - 6; ++y)
            for (int x = 6; x < shown.width() - 6; ++x)
                colours.insert(shown.pixel(x, y));
        EXPECT_GT(colours.size(), 3) << ri->objectName().toStdString() << " is a blank square";
    }

    // A fresh installation asks at the first area capture: neither choice is shown as made.
    EXPECT_FALSE(general->rbAreaEditor->isChecked());
    EXPECT_FALSE(general->rbAreaPreview->isChecked());
    // A real mouse press is sent, which also needs the button to be enabled and hit at its centre.
    QTest::mouseClick(general->rbAreaPreview, Qt::LeftButton);
    EXPECT_EQ(Settings::shared().areaCaptureMode(), "preview");
    EXPECT_TRUE(general->rbAreaPreview->isChecked());
    QTest::mouseClick(general->rbAreaEditor, Qt::LeftButton);
    EXPECT_EQ(Settings::shared().areaCaptureMode(), "editor");
    EXPECT_TRUE(general->rbAreaEditor->isChecked());
    EXPECT_FALSE(general->rbAreaPreview->isChecked());
}

TEST_F(Preferences, AfterCaptureKeepsOneActionAndAskedForAFolder)
{
    PrefViewController* g = window->general();
    Settings& s = Settings::shared();
    // Fresh: nothing chosen yet (the first area capture asks), the thumbnail menu off.
    EXPECT_FALSE(g->rbAreaEditor->isChecked());
    // The menu is tied to the preview choice: it is off while no choice is made and on once
    // preview is picked.
    EXPECT_FALSE(g->ddlThumbnailClosing->isEnabled());
    g->rbAreaPreview->click();
    EXPECT_EQ(s.areaCaptureMode(), "preview");
    EXPECT_TRUE(g->ddlThumbnailClosing->isEnabled());

    g->cbAfterGrabShow->click(); // Show off while Copy and Save are off: Copy comes on
    EXPECT_FALSE(s.afterGrabShow());
    EXPECT_TRUE(s.afterGrabCopy());
    // With Show off, the choice between editor and preview has no use and is disabled.
    EXPECT_FALSE(g->rbAreaEditor->isEnabled());
    g->cbAfterGrabCopy->click(); // Copy off with Save off: Show comes back
    EXPECT_TRUE(s.afterGrabShow());
    EXPECT_FALSE(s.afterGrabCopy());

    // Save with no folder asks for one; cancelling leaves Save off.
    {
        // Must be in place before the click, which doesn't return until the folder panel is
        // closed.
        CancelPanel cancel;
        g->cbAfterGrabSave->click();
        EXPECT_TRUE(cancel.seen);
    }
    EXPECT_FALSE(s.afterGrabSave());
    EXPECT_FALSE(g->cbAfterGrabSave->isChecked());
    // A cancelled Save leaves the other actions alone, so Show is still the one that is on.
    EXPECT_TRUE(s.afterGrabShow());
}

TEST_F(Preferences, UploadAddressesAndLifetimes)
{
    struct Url {
        const char* typed;
        // With this false, one slash at the end is removed, so two become one; with it true, the
        // result ends in exactly one. Text without a scheme gets https, another scheme is kept,
        // and blank text stays empty in both cases.
        bool slash;
        const char* out;
    } urls[] = {
        {"  s3.example.com/ ", false, "https://s3.example.com"},
        {"s3.example.com//", false, "https://s3.example.com/"},
        {"cdn.example.com", true, "https://cdn.example.com/"},
        {"https://cdn.example.com/", true, "https://cdn.example.com/"},
        {"ftp://x.example", false, "ftp://x.example"},
        {"   ", true, ""},
    };
    for (const Url& u : urls)
        EXPECT_EQ(PrefUploadViewController::normalizeURL(u.typed, u.slash), u.out) << u.typed;

    struct Endpoint {
        const char* typed;
        // Tells an empty address, which is stored to clear the setting, from a refused one, which
        // has no value. The https scheme and a last slash are dropped, while port and path are
        // kept. Plain http passes for the loopback address and is refused for a remote host.
        std::optional<QString> stored;
    } endpoints[] = {
        {"s3.example.com/", QString("s3.example.com")},
        {"https://minio.example:9000/base", QString("minio.example:9000/base")},
        {"http://127.0.0.1:4568", QString("http://127.0.0.1:4568")},
        {"http://s3.example.com", std::nullopt},
        {"ftp://s3.example.com", std::nullopt},
        {"", QString("")},
    };
    for (const Endpoint& e : endpoints)
        EXPECT_EQ(PrefUploadViewController::endpointSetting(e.typed), e.stored) << e.typed;

    PrefUploadViewController* up = window->upload();
    Settings& s = Settings::shared();
    type(up->tvS3Endpoint, "http://s3.example.com");
    EXPECT_EQ(s.uploadS3Endpoint(), "") << "a plain address is refused";
    type(up->tvS3Endpoint, " s3.example.com/ ");
    EXPECT_EQ(s.uploadS3Endpoint(), "s3.example.com");
    // Reloading picks the radio button from what is stored: an endpoint is set, so the endpoint
    // choice is on.
    up->loadSettings();
    EXPECT_TRUE(up->radioS3HaveEndpoint->isChecked());
    type(up->tvS3Region, "eu-west-1");
    // Endpoint and region exclude each other. Choosing one clears the other's stored value, and
    // here the endpoint's field as well.
    up->radioS3HaveRegion->click();
    EXPECT_EQ(s.uploadS3Endpoint(), "");
    EXPECT_TRUE(up->tvS3Endpoint->text().isEmpty());
    EXPECT_EQ(s.uploadS3Region(), "eu-west-1");
    up->radioS3HaveEndpoint->click();
    EXPECT_EQ(s.uploadS3Region(), "");

    struct Snap {
        // A position between stops goes to a whole one: 2.5 gives 24 hours. Positions outside the
        // range go to the ends, so -3 gives one hour and 9 gives seven days.
        double value;
        qint64 seconds;
        const char* label;
    } snaps[] = {{2.5, 86400, "24 hrs"}, {-3, 3600, "1 hour"}, {9, 604800, "7 days"}, {1, 21600, "6 hrs"}};
    for (const Snap& snap : snaps) {
        up->changeS3Expiration(snap.value);
        EXPECT_EQ(s.uploadS3PresignExpiration(), snap.seconds);
        EXPECT_EQ(up->labelExpiration->text(), snap.label);
    }
    // 1000 seconds is none of the slider's lifetimes. Loading moves it to position 6, the
    // seven-day stop, and writes 604800 back, so the control and the setting agree.
    s.setUploadS3PresignExpiration(1000);
    up->loadSettings();
    EXPECT_EQ(up->sliderS3Expiration->value(), 6);
    EXPECT_EQ(s.uploadS3PresignExpiration(), 604800);
}

TEST_F(Preferences, UploadModeGroupsAndSecrets)
{
    PrefUploadViewController* up = window->upload();
    // isVisible() is true only when all parents are shown, so the window must be open at this tab.
    window->show();
    window->tabs()->setCurrentWidget(up);
    struct Mode {
        int index;
        const char* stored;
        bool cloud, s3, off;
    } modes[] = {{1, "cloud", true, false, false}, {2, "s3", false, true, false}, {0, "none", false, false, true}};
    for (const Mode& m : modes) {
        // Setting the index doesn't count as a choice by the user, so the handler is called right
        // after it.
        up->ddlUploadMode->setCurrentIndex(m.index);
        up->changeUploadMode();
        EXPECT_EQ(Settings::shared().uploadMode(), m.stored);
        EXPECT_EQ(up->boxCloud->isVisible(), m.cloud);
        EXPECT_EQ(up->boxS3->isVisible(), m.s3);
        EXPECT_EQ(up->viewDisabled->isVisible(), m.off);
    }

    // The menu has to be built before the token changes, since the test then looks at its uploads
    // item.
    StatusMenu::shared().buildMenu();
    type(up->tvCloudToken, "  tok-secret-77 ");
    type(up->tvS3Secret, "sk-secret-88");
    // The stored token has lost the spaces typed around it.
    EXPECT_EQ(Secrets::shared().getString("token"), "tok-secret-77");
    EXPECT_EQ(Secrets::shared().getString("s3secret"), "sk-secret-88");
    ASSERT_TRUE(StatusMenu::shared().itemGoToUploads);
    // The last mode chosen was "none", so it is the token that shows the item; emptying the token
    // hides it again.
    EXPECT_TRUE(StatusMenu::shared().itemGoToUploads->isVisible());
    type(up->tvCloudToken, "");
    EXPECT_FALSE(StatusMenu::shared().itemGoToUploads->isVisible());
    EXPECT_EQ(up->tvS3Secret->echoMode(), QLineEdit::Password);
    EXPECT_EQ(up->tvCloudToken->echoMode(), QLineEdit::Password);
    // Every recorded event is searched as text. The fragments looked for would match the secrets
    // with or without the typed spaces.
    std::string all;
    for (const auto& e : Telemetry::shared().events())
        all += e.dump();
    EXPECT_EQ(all.find("secret-77"), std::string::npos);
    EXPECT_EQ(all.find("secret-88"), std::string::npos);
    EXPECT_EQ(Settings::shared().getString("token", ""), "") << "never a plain setting";
}

TEST_F(Preferences, S3TestWithoutAnAddressFailsAtOnce)
{
    PrefUploadViewController* up = window->upload();
    // Set up before the click so that it is ready when the alert appears.
    AlertAnswer ok("OK");
    up->clickS3Test();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ok.seen; }, 5000));
    EXPECT_EQ(ok.title, "S3 Connection Test Failed");
    EXPECT_EQ(up->labelS3Test->text(), "Test Failed");
    // The button is back after the failure, so the test can be started again.
    EXPECT_FALSE(up->btnS3Test->isHidden());
    ASSERT_EQ(events("s3test").size(), 1u);
    EXPECT_EQ(events("s3test")[0]["message"], "fail");
    EXPECT_EQ(PrefUploadViewController::resultColor(true, true), QColor::fromRgbF(0.17f, 0.72f, 0.37f));
    EXPECT_EQ(PrefUploadViewController::resultColor(false, false), QColor::fromRgbF(1.0f, 0.17f, 0.36f));
}

TEST_F(Preferences, S3TestAgainstTheLocalStorage)
{
    // This test needs a storage server, so it is skipped when the environment names none.
    const QString endpoint = qEnvironmentVariable("GLIMRA_TEST_S3_ENDPOINT");
    if (endpoint.isEmpty())
        GTEST_SKIP() << "GLIMRA_TEST_S3_ENDPOINT is not set: the local S3 server runs under scripts/test";
    PrefUploadViewController* up = window->upload();
    up->ddlUploadMode->setCurrentIndex(2);
    up->changeUploadMode();
    type(up->tvS3Access, qEnvironmentVariable("GLIMRA_TEST_S3_ACCESS"));
    type(up->tvS3Secret, qEnvironmentVariable("GLIMRA_TEST_S3_SECRET"));
    type(up->tvS3Bucket, qEnvironmentVariable("GLIMRA_TEST_S3_BUCKET"));
    up->radioS3HaveEndpoint->click();
    type(up->tvS3Endpoint, endpoint);
    type(up->tvS3Prefix, "/tests/");
    up->clickS3Test();
    // Checked straight after the click: the request runs in the background, and its button is
    // hidden until the answer comes.
    EXPECT_EQ(up->labelS3Test->text(), "Checking connection…");
    EXPECT_TRUE(up->btnS3Test->isHidden());
    // The event marks the end of the test run; the long limit leaves time for the network
    // exchange.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !events("s3test").empty(); }, 20000));
    EXPECT_EQ(up->labelS3Test->text(), "Good to go!");
    EXPECT_EQ(events("s3test")[0]["message"], "success");

    // A wrong secret is refused by the storage, and the reason is shown.
    type(up->tvS3Secret, "wrong");
    AlertAnswer ok("OK");
    up->clickS3Test();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ok.seen; }, 20000));
    EXPECT_EQ(up->labelS3Test->text(), "Test Failed");
    // The bucket is the same as before, so it is the edit itself that clears the result and not a
    // new value.
    type(up->tvS3Bucket, qEnvironmentVariable("GLIMRA_TEST_S3_BUCKET"));
    EXPECT_TRUE(up->labelS3Test->isHidden()) << "an edit returns the test to its idle look";
}

TEST_F(Preferences, AdvancedLanguagesAndMappings)
{
    PrefAdvancedViewController* adv = window->advanced();
    // Five codes give three entries: both zh codes share "Chinese", yue-Hant adds none, and a code
    // without a known name is shown as it is.
    adv->fillOCRLanguages({"en-US", "zh-Hant", "zh-Hans", "yue-Hant", "xx-YY"});
    QStringList titles;
    for (int i = 0; i < adv->ddlPrimaryOCR->count(); ++i)
        titles << adv->ddlPrimaryOCR->itemText(i);
    EXPECT_EQ(titles, QStringList({"English+", "Chinese", "xx-YY"}));
    EXPECT_EQ(adv->ddlPrimaryOCR->currentText(), "English+");
    // The menu starts at index 0, so the order 1, 2, 0 makes each step a real change. "Chinese"
    // stores zh-Hans even though zh-Hant came first in the list.
    for (const auto& [index, code] : std::vector<std::pair<int, QString>>{{1, "zh-Hans"}, {2, "xx-YY"}, {0, "en-US"}}) {
        adv->ddlPrimaryOCR->setCurrentIndex(index);
        adv->updatePrimaryOCR();
        EXPECT_EQ(Settings::shared().primaryOCRLang(), code);
    }
    EXPECT_EQ(PrefAdvancedViewController::ocrLanguageNames().size(), 28u);

    // The number is written directly to the defaults and Settings is made anew, so the pane is
    // tested with a value that its own checkbox doesn't write.
    platform::UserDefaults::standard().set("showMenubarIcon", 2);
    Settings::resetShared();
    Settings& s = Settings::shared();
    adv->refresh();
    EXPECT_TRUE(adv->cbHideMenubar->isChecked());
    adv->cbHideMenubar->click(); // off: shown again
    // The box only writes 1 for shown and 0 for hidden, so the 2 is gone after the first click.
    EXPECT_EQ(s.getInt("showMenubarIcon", 1), 1);
    adv->cbHideMenubar->click();
    EXPECT_EQ(s.getInt("showMenubarIcon", 1), 0);

    s.setNotificationType("none");
    adv->refresh();
    // Index 2 stands for "none" and index 1, chosen next, for "system".
    EXPECT_EQ(adv->ddlNotificationType->currentIndex(), 2);
    adv->ddlNotificationType->setCurrentIndex(1);
    adv->updateNotificationType();
    EXPECT_EQ(s.notificationType(), "system");

    adv->cbDeeplinks->click();
    EXPECT_TRUE(Secrets::shared().getBool("allowDeeplinks", false));
    ASSERT_EQ(events("setting-allowDeeplinks").size(), 1u);
    EXPECT_EQ(events("setting-allowDeeplinks")[0]["setting"], true);
    EXPECT_EQ(s.getString("allowDeeplinks", ""), "") << "the permission lives in the encrypted store";
    // Dropping the shared object forces the next read to come from what was saved.
    Secrets::resetShared();
    EXPECT_TRUE(Secrets::shared().getBool("allowDeeplinks", false)) << "it survives a restart";

    // Created before the click because ticking the box opens a folder panel that blocks until
    // answered.
    CancelPanel cancel;
    adv->cbEscSave->click();
    EXPECT_TRUE(cancel.seen);
    EXPECT_FALSE(s.saveOnEsc()) << "Esc cannot save without a folder";
}

TEST_F(Preferences, HotkeysPaneHasEightRecordersAndRemembersTheVisit)
{
    PrefHotkeyViewController* keys = window->hotkeys();
    QStringList names;
    for (auto* r : keys->recorders())
        names << r->name();
    // The order counts as well as the names.
    EXPECT_EQ(names, QStringList({"fullscreen", "area", "repeatArea", "window", "anyWindow", "scrolling", "reopen", "ocr"}));
    EXPECT_TRUE(keys->vSectionReassignButton->isHidden());
    // Building the window doesn't count as a visit; only opening the tab in a shown window sets
    // the mark.
    EXPECT_FALSE(Settings::shared().everVisitedHotkeys());
    window->show();
    window->tabs()->setCurrentWidget(keys);
    EXPECT_TRUE(Settings::shared().everVisitedHotkeys());
    // Called twice on purpose: both calls are reported, and the steps stay open instead of
    // toggling shut.
    keys->clickReassignDefault();
    keys->clickReassignDefault();
    EXPECT_EQ(events("settings-reassignInitiated").size(), 2u);
    EXPECT_FALSE(keys->vSectionReassignSteps->isHidden());
    EXPECT_EQ(keys->reassignSpace, 120);
}
