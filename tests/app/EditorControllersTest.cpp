/*
 * Drives a real editor window and checks what a user would see or what is remembered afterwards:
 * widget states, stored settings and telemetry events. The fixture tests act through AppLogic,
 * CropTool or the view controller, call settle to move the manual clock where timing matters, and
 * then read the result. The two introduction tests build the window by hand instead, because their
 * settings have to be stored before the window is constructed.
 */
#include "EditorFixture.h"
#include "support/AlertAnswer.h"

#include "capture/ColorFormats.h"
#include "editor/ViewController.h"
#include "foundation/AlertDialog.h"
#include "foundation/Settings.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/controls/CtrlTooltippedSegments.h"
#include "app/StatusMenu.h"
#include "updates/Updater.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using EditorControllers = EditorFixture;

TEST_F(EditorControllers, HelperQueriesLeaveTheTooltipOut)
{
    ViewController* vc = window->viewController();
    window->show();
    vc->ctrlHelperTooltip->setVisible(true);
    EXPECT_FALSE(vc->isAnyPopoverShown());
    EXPECT_FALSE(vc->hideHelpers());

    // The same two queries now give the opposite answers: hideHelpers returns true when it had a
    // helper to hide, and false above, where just the tooltip was up.
    vc->ctrlHelperZoom->setVisible(true);
    EXPECT_TRUE(vc->isAnyPopoverShown());
    EXPECT_TRUE(vc->hideHelpers());
    settle(0.5);
    EXPECT_FALSE(vc->isAnyPopoverShown());
}

TEST_F(EditorControllers, TheColourFormatMenuListsTheFormatsAndKeepsTheColour)
{
    ViewController* vc = window->viewController();
    ASSERT_EQ(vc->ddlColorFormat->count(), 8);
    EXPECT_EQ(vc->ddlColorFormat->itemText(0), colorFormats().front().label);

    AppLogic& l = logic();
    // In decimal the channels are 18, 52 and 86. The three numbers differ, so the RGBA text
    // further down can be checked for the order of its channels and not just for their presence.
    l.colorValue = QColor(0x12, 0x34, 0x56);
    l.colorValueChanged();
    EXPECT_EQ(l.colorDisplayString, "#123456");
    vc->ddlColorFormat->setCurrentIndex(2); // RGBA
    // Called directly with the list, so the check does not depend on which signal of the combo box
    // leads to this handler.
    vc->changeColorFormat(vc->ddlColorFormat);
    EXPECT_EQ(Settings::shared().getString("colorFormat", "HEX"), colorFormats()[2].identifier);
    EXPECT_TRUE(l.colorDisplayString.contains("18")) << l.colorDisplayString.toStdString();
    EXPECT_TRUE(l.colorDisplayString.contains("52"));
    EXPECT_TRUE(l.colorDisplayString.indexOf("18") < l.colorDisplayString.indexOf("86")) << "red stays before blue";
    EXPECT_EQ(events("setting-colorFormat").back().value("method", std::string()), "helper");
}

TEST_F(EditorControllers, TheReadOutFollowsThePointer)
{
    // The dark patch covers picture rows 32 to 34. Height 7 in a picture 40 high is row 32 or 33,
    // depending on whether the bottom row counts as 0 or 1, and both lie inside the patch.
    QImage img = solid(50, 40, QColor(200, 10, 10));
    // Around the image point (5, 7); image rows count upwards, the picture's downwards.
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            img.setPixelColor(5 + dx, 40 - 7 + dy, QColor(1, 2, 3));
    ASSERT_TRUE(logic().loadImage(img, false));
    settle(0.2);
    logic().identifyColor(false, 5, 7);
    EXPECT_EQ(logic().colorDisplayString, "#010203");
    EXPECT_EQ(window->labelColor->text(), "#010203");
    // With true the darkest pixel near the point is taken. A 20 × 20 box around (12, 15) spans
    // about x 2 to 22 and y 5 to 25, enough to reach the patch at x 4 to 6, while the pixel under
    // the point itself is red.
    logic().identifyColor(true, 12, 15);
    EXPECT_EQ(logic().colorDisplayString, "#010203") << "darkest in the 20 × 20 box";
    logic().identifyColor(false, 500, 500);
    EXPECT_EQ(logic().colorDisplayString, "#000000") << "outside the image: black";
}

TEST_F(EditorControllers, TheSelectionModeSwitchesTheToolbarGroups)
{
    ASSERT_TRUE(logic().loadImage(solid(300, 200), false));
    window->show();
    // The rectangle lives in CropTool and the mode in AppLogic. The test changes both, first the
    // rectangle and then the mode, and takes them back in the same order.
    CropTool::shared().setSelection(Rect{10, 10, 50, 50});
    logic().setSelectionMode("selection");
    settle(0.5);
    EXPECT_EQ(logic().currentSelectionMode, "selection");
    EXPECT_FALSE(window->btnCrop->isHidden());
    EXPECT_FALSE(window->scSelectionButtons->isHidden());

    CropTool::shared().reset();
    logic().setSelectionMode("default");
    settle(0.5);
    EXPECT_EQ(logic().currentSelectionMode, "default");
    EXPECT_TRUE(window->btnCrop->isHidden());
}

TEST_F(EditorControllers, TheBackdropWindowSizeGrowsToItsMinimumOnly)
{
    window->show();
    window->resize(900, 400);
    settle(0.1);
    window->viewController()->ensureWindowSize();
    // The view was too small both ways and grows to exactly this size. The later check at 1300 ×
    // 800 measures the whole window, which is already large enough and must not shrink.
    EXPECT_EQ(window->viewController()->size(), QSize(1024, 472));
    window->resize(1300, 800);
    settle(0.1);
    window->viewController()->ensureWindowSize();
    EXPECT_EQ(window->size(), QSize(1300, 800));
}

TEST_F(EditorControllers, CommandQAsksOnceAndThenActs)
{
    // Set up before quitOrClose, so that the answer is ready when the question opens.
    AlertAnswer answer("Close");
    logic().show();
    settle(0.1);
    logic().quitOrClose("hotkey:Cmd+Q");
    // This wait runs the event loop in real time, for up to 5 seconds, and leaves the manual clock
    // where it is; the settle after it moves the clock.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.seen; }, 5000));
    settle(0.1);
    // The question speaks of what a Linux desktop shows: the tray, not a dock or a menu bar.
    EXPECT_EQ(answer.title, "Red pill or blue pill?");
    EXPECT_EQ(answer.message, "If you quit the app, shortcuts will stop working. If you close the window, taskbar "
                              "icon will go away, but the app will stay in the tray. We will remember your choice.");
    // The default "?" is no valid answer, so a choice that was not stored fails here. The stored
    // "close" is what lets the second press act without a question.
    EXPECT_EQ(Settings::shared().getString("cmdQAction", "?"), "close");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(events("hide").back().value("method", std::string()), "hotkey:Cmd+Q");

    // The next press closes without asking.
    logic().show();
    settle(0.1);
    logic().quitOrClose("hotkey:Cmd+Q");
    settle(0.1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_FALSE(window->isVisible());
}

TEST(EditorIntro, WithoutTheIntroductionTheWindowHidesItselfAtStart)
{
    TempHome home;
    ManualClock::Installed clock = ManualClock::install();
    resetEditorSingletons();
    Settings::shared().setShowIntro(false);
    // Both settings are stored before the window exists, since hiddenAtStart is already checked
    // straight after construction.
    Settings::shared().setEverVisitedHotkeys(true);
    {
        MainWindowController window;
        EXPECT_TRUE(window.hiddenAtStart());
        // Something shows it after the second hide: the check at 0.04 s hides it again and says so.
        clock->advance(0.03);
        // The clock stands at 0.03 s here. The next advance takes it to 0.05 s, past the check at
        // 0.04 s.
        window.show();
        clock->advance(0.02);
        EXPECT_FALSE(window.isVisible());
        bool reported = false;
        for (const auto& e : Telemetry::shared().events())
            reported |= e.value("message", std::string()) == "winMain is visible in 0.04 intro hide timer";
        EXPECT_TRUE(reported);
        // Hiding must not leave the window transparent, or a later show would bring up something
        // nobody can see.
        EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
    }
    // The block above has already destroyed the window, so it does not outlive the singletons it
    // works with.
    resetEditorSingletons();
}

// An update known from an earlier run is offered as soon as the editor and the tray menu are
// built, not only after the next version reply.
TEST(EditorIntro, AnUpdateKnownAtStartIsOfferedByTheButtonTheIntroAndTheTrayMenu)
{
    TempHome home;
    ManualClock::Installed clock = ManualClock::install();
    resetEditorSingletons();
    Settings::shared().setLatestVersionPackageUrl(Updater::siteRoot() + "glimra_2.0.1_amd64.deb");
    // One more than the installed build makes the package an update whatever number this build
    // carries.
    Settings::shared().setLatestBuild(Updater::installedBuild() + 1);
    {
        MainWindowController window;
        EXPECT_FALSE(window.btnUpdate->isHidden());
        ViewController* vc = window.viewController();
        ASSERT_TRUE(vc);
        EXPECT_FALSE(vc->introNewVersion->isHidden());
        EXPECT_TRUE(vc->introStandard->isHidden());
        QPushButton* later = nullptr;
        for (auto* b : vc->introNewVersion->findChildren<QPushButton*>())
            if (b->text() == "Next time")
                later = b;
        ASSERT_TRUE(later);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // A Qt widget is visible only if its parents are too, so this also covers the introduction
        // around the button.
        ASSERT_TRUE(later->isVisible()) << "the intro's buttons can be reached";
        QTest::mouseClick(later, Qt::LeftButton);
        ASSERT_EQ(EditorFixture::events("skipNewVersion").size(), 1u);

        // Built twice, because the item has to survive a rebuild of the menu and not just appear
        // in the first one.
        for (int build = 0; build < 2; ++build) {
            StatusMenu::shared().buildMenu();
            ASSERT_TRUE(StatusMenu::shared().itemNewVersion);
            EXPECT_TRUE(StatusMenu::shared().itemNewVersion->isVisible()) << "menu built " << build + 1;
        }
    }
    StatusMenu::resetShared();
    resetEditorSingletons();

    // Nothing installable: the standard introduction and no update controls.
    Settings::shared().setLatestBuild(0);
    Settings::shared().setLatestVersionCode(0);
    MainWindowController window;
    EXPECT_TRUE(window.btnUpdate->isHidden());
    EXPECT_TRUE(window.viewController()->introNewVersion->isHidden());
    EXPECT_FALSE(window.viewController()->introStandard->isHidden());
    StatusMenu::shared().buildMenu();
    EXPECT_FALSE(StatusMenu::shared().itemNewVersion->isVisible());
    StatusMenu::resetShared();
    resetEditorSingletons();
}
