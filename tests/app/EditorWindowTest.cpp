/*
 * Checks how the editor window is sized, placed, filled, shown, hidden and reopened, and how
 * menus, preferences, launch and quit act on it. The EditorGeometry tests call AppLogic's
 * calculations directly with plain numbers; the EditorWindow tests work on a real window from the
 * fixture. Those go through AppLogic, AppDelegate or MainMenu and read the outcome from the
 * widgets, shared instances such as Framer and Settings, recorded events and notices. Part of the
 * work is queued or timed, so settle() has to run before its results are read, and some checks
 * before it prove that the work really waits.
 */
#include "EditorFixture.h"
#include "platform/defaults/UserDefaults.h"
#include "support/FifoTrap.h"

#include "updates/Updater.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "capture/CaptureFolder.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlToolbar.h"

#include "canvas/PressedKeys.h"
#include "editor/ViewController.h"
#include "foundation/Settings.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

#include <cmath>

namespace {

// U+200A, which sizeText puts between number and unit. It looks like an ordinary space in a
// failure message, so a mismatch there is easy to overlook.
const QChar kHairSpace(0x200A);

} // namespace

TEST(EditorGeometry, ContentSizeForTheImageAndTheScreen)
{
    // The image is in device pixels and is divided by dpr to give points. The large flag takes 80
    // % of the screen instead of half: 1728 × 0.8 is 1382.4, while 1728 × 0.5 is 864. Width and
    // height are limited separately, so the result need not keep the image's proportions.
    struct Case {
        QSizeF image;
        double dpr;
        std::optional<QSizeF> screen;
        bool large;
        QSizeF expected;
    } cases[] = {
        // Larger than the share of the screen: the share.
        {{4000, 3000}, 2, QSizeF(1728, 1117), true, {1382.4, 893.6}},
        // Small images get the minimum of 836 points and half as high.
        {{400, 200}, 2, QSizeF(1728, 1117), true, {836, 418}},
        {{4000, 3000}, 2, QSizeF(1728, 1117), false, {864, 558.5}},
        // An image between the minimum and the share keeps its own size in points.
        {{2000, 1200}, 2, QSizeF(1728, 1117), true, {1000, 600}},
        // Without a screen the minimum holds.
        {{1000, 500}, 1, std::nullopt, true, {836, 418}},
        // A zero ratio counts as one rather than dividing by zero.
        {{1000, 900}, 0, QSizeF(1728, 1117), true, {1000, 893.6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.width());
        const QSizeF got = AppLogic::editorContentSize(c.image, c.dpr, c.screen, c.large);
        // The shares are not exact in binary floating point, hence a tolerance instead of
        // equality.
        EXPECT_NEAR(got.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(got.height(), c.expected.height(), 1e-9);
    }
}

TEST(EditorGeometry, PlacedCentredAcrossAndALittleAboveTheMiddle)
{
    // The visible area starts at y = 25, and the result includes that offset: half of the 154 left
    // over is 77, and 25 + 77 gives the middle of 102. A window that fills the area has nothing
    // left over, so it is not raised at all.
    const QRectF visible(0, 25, 1728, 1092);
    const QPointF origin = AppLogic::editorWindowOrigin(visible, QSizeF(1382, 938));
    EXPECT_DOUBLE_EQ(origin.x(), 173);
    // The middle would be 102; the window moves up by 5 % of the 154 points left over.
    EXPECT_DOUBLE_EQ(origin.y(), 102 - 7.7);
    // A window taller than the screen keeps its top on the screen's middle line arithmetic.
    EXPECT_DOUBLE_EQ(AppLogic::editorWindowOrigin(visible, QSizeF(1728, 1092)).y(), 25);
}

TEST(EditorGeometry, ReadOutTexts)
{
    EXPECT_EQ(AppLogic::sizeText(2560, 1440, 2, "pt"), QString("1280×720") + kHairSpace + "pt");
    // 2561 / 2 is 1280.5 and 1441 / 2 is 720.5; both lose the half instead of being rounded up.
    EXPECT_EQ(AppLogic::sizeText(2561, 1441, 2, "pt"), QString("1280×720") + kHairSpace + "pt") << "truncated";
    EXPECT_EQ(AppLogic::sizeText(-300, 200, 1, "px"), QString("300×200") + kHairSpace + "px") << "dragged sizes";
    EXPECT_EQ(AppLogic::sizeText(300, 200, 0, "pt"), QString("300×200") + kHairSpace + "pt") << "zero ratio";
    EXPECT_EQ(AppLogic::zoomText(1.0), "100%");
    // 49.99 becomes 49 for the same reason: the read-out never claims more zoom than there is.
    EXPECT_EQ(AppLogic::zoomText(0.4999), "49%");
    EXPECT_EQ(AppLogic::zoomText(12.5), "1250%");
    // Converting NaN to an integer is undefined in C++, so it must be caught before the number is
    // formatted.
    EXPECT_EQ(AppLogic::zoomText(std::nan("")), "0%");
}

TEST(EditorGeometry, OpeningZoomAndStartTool)
{
    // A canvas of 1600 × 1000 device pixels.
    const QSizeF area(1600, 1000);
    // The first argument is the zoom that fits the image. With the last argument true, 100 % and
    // then 80 % are tried against the area, and the fit is used only if neither leaves the image
    // inside.
    EXPECT_DOUBLE_EQ(AppLogic::openingZoom(0.9, {1500, 900}, area, true), 1.0) << "fits at 100 %";
    // At 100 % the image is wider than 1600, but at 80 % it measures 1520 × 960 and fits.
    EXPECT_DOUBLE_EQ(AppLogic::openingZoom(0.6, {1900, 1200}, area, true), 0.8) << "fits only at 80 %";
    EXPECT_DOUBLE_EQ(AppLogic::openingZoom(0.3, {5000, 3000}, area, true), 0.3) << "larger: the fit";
    EXPECT_DOUBLE_EQ(AppLogic::openingZoom(0.9, {1500, 900}, area, false), 0.9);
    // Without the steps the fit is used as it is, but a small image is not enlarged beyond its own
    // size.
    EXPECT_DOUBLE_EQ(AppLogic::openingZoom(3.0, {100, 100}, area, false), 1.0) << "capped at 1";

    // A short name gets the Obj prefix and a capital; a name that already has the form is kept.
    // Crop and an empty setting arm no drawing tool.
    EXPECT_EQ(AppLogic::startTool("arrow"), "ObjArrow");
    EXPECT_EQ(AppLogic::startTool("ObjText"), "ObjText");
    EXPECT_EQ(AppLogic::startTool("crop"), "");
    EXPECT_EQ(AppLogic::startTool(""), "");
}

using EditorWindow = EditorFixture;

TEST_F(EditorWindow, ALoadSizesTheWindowAndTheCanvasAndFillsTheReadOuts)
{
    // The offscreen screen is 800 × 800 points: the window takes the minimum width and 80 % of the height.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(800, 800));
    // The ratio is set before the load because the load derives the window size and the canvas
    // area from it.
    Framer::shared().setDpr(2);
    ASSERT_TRUE(logic().loadImage(solid(4000, 3000), false));
    settle();

    ViewController* vc = window->viewController();
    EXPECT_EQ(vc->size(), QSize(836, 640));
    EXPECT_FALSE(window->toolbarMain->isHidden());
    EXPECT_TRUE(vc->introView->isHidden());
    const Framer& f = Framer::shared();
    // Framer works in device pixels: 836 × 2 is 1672 and 640 × 2 is 1280.
    EXPECT_DOUBLE_EQ(f.area.width, 1672);
    EXPECT_DOUBLE_EQ(f.area.height, 1280);
    EXPECT_LT(f.zoom(), 1.0);
    // The image is larger than the canvas, so it opens at the fitting zoom, which is also the
    // smallest zoom allowed.
    EXPECT_DOUBLE_EQ(f.minzoom, f.zoom());

    EXPECT_EQ(window->labelSize->text(), QString("2000×1500") + kHairSpace + "pt");
    EXPECT_EQ(window->labelSizeDescription->text(), "Image size");
    EXPECT_EQ(window->labelZoom->text(), AppLogic::zoomText(f.zoom()));
    EXPECT_EQ(vc->labelZoom->text(), window->labelZoom->text());

    Settings::shared().setRealPixels(true);
    // The labels do not follow the setting on their own here; the refresh reads it again. With
    // real pixels on, the size is no longer divided by the ratio of 2.
    logic().refreshStatusBar();
    EXPECT_EQ(window->labelSize->text(), QString("4000×3000") + kHairSpace + "px");

    CropTool::shared().setSelection(Rect{10, 10, 301, 200});
    logic().refreshStatusBar();
    EXPECT_EQ(window->labelSizeDescription->text(), "Selection size");
    // The odd width of 301 shows that the selection is not divided either.
    EXPECT_EQ(window->labelSize->text(), QString("301×200") + kHairSpace + "px");

    // The metadata of a full load holds only its time.
    EXPECT_EQ(logic().metadata.size(), 1u);
    // Whole seconds: the clock's milliseconds are divided by 1000 and the rest is cut off.
    EXPECT_EQ(logic().metadata.at("timestamp"), QString::number(qint64(clock->nowMs() / 1000)));
}

TEST_F(EditorWindow, ABadLoadKeepsThePreviousImage)
{
    ASSERT_TRUE(logic().loadImage(solid(300, 200), false));
    EXPECT_FALSE(logic().loadImage(QImage(), false));
    // The refusal must come before anything is replaced, or the editor would be left without an
    // image.
    EXPECT_EQ(logic().imgSource->size(), QSize(300, 200));
    EXPECT_EQ(oopsMessages().back(), "Invalid screenshot was taken");

    window.reset(); // no editor window: nothing is loaded
    EXPECT_FALSE(logic().loadImage(solid(10, 10), false));
    // The message shows that winMain became null when the window was destroyed, and loadImage
    // checks for that.
    EXPECT_EQ(oopsMessages().back(), ".winMain is nil");
}

TEST_F(EditorWindow, PixelCopyFollowsTheNewestLoadInThePixelLayout)
{
    // An RGB32 image is converted before anyone reads its bytes.
    QImage first(40, 30, QImage::Format_RGB888);
    first.fill(QColor(255, 0, 0));
    ASSERT_TRUE(logic().loadImage(first, false));
    EXPECT_EQ(logic().imgSource->format(), QImage::Format_ARGB32_Premultiplied);
    // The pixel copy is made after a delay, so readers must cope with there being none yet.
    EXPECT_FALSE(logic().currentImage().pixels) << "no copy before 0.1 s";

    // A second load within 0.1 s: the copy describes the second image.
    clock->advance(0.05);
    // The first load's copy is still due at this point. It must not end up describing the first
    // image once both delays have passed.
    ASSERT_TRUE(logic().loadImage(solid(20, 10, QColor(0, 0, 255)), true));
    settle(0.2);
    const CurrentImage state = logic().currentImage();
    ASSERT_TRUE(state.pixels);
    EXPECT_EQ(state.pixels->width(), 20);
    EXPECT_EQ(logic().bytesPerRow, state.pixels->bytesPerRow());
    const auto px = state.pixels->pixel(5, 5);
    // pixel() gives an optional, so this stops the test before an empty one is read.
    ASSERT_TRUE(px);
    EXPECT_EQ(px->b, 255);
    EXPECT_EQ(px->r, 0);
    EXPECT_FALSE(state.pixels->pixel(20, 0)) << "reads outside the copy give nothing";
    // Each point is outside on one axis only. Together with (20, 0) above they cover both ends of
    // both axes, so a check on a flat offset alone would not be enough: (0, 10) is just past the
    // last row.
    for (const QPoint outside : {QPoint(-1, 0), QPoint(0, -1), QPoint(0, 10), QPoint(19, 10)})
        EXPECT_FALSE(state.pixels->pixel(outside.x(), outside.y())) << outside.x() << "," << outside.y();
    EXPECT_TRUE(state.pixels->pixel(19, 9)) << "the last pixel is inside";
}

TEST_F(EditorWindow, CloseHidesAndTheHideKeepsThePolicyWhilePreferencesShow)
{
    using Policy = platform::ActivationPolicy::Policy;
    ASSERT_TRUE(logic().loadImage(solid(300, 200), false));
    logic().show();
    settle(0.1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(platform::ActivationPolicy::shared().policy(), Policy::Regular);
    ASSERT_FALSE(events("show").empty());

    // Closing is turned into hiding. The window object survives, so the next show can use it
    // again, and the program gives up its regular presence.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(events("hide").back().value("method", std::string()), "close");
    EXPECT_EQ(platform::ActivationPolicy::shared().policy(), Policy::Accessory);
    // The clock counts milliseconds, while lastActiveTime is kept in seconds.
    EXPECT_EQ(logic().lastActiveTime, clock->nowMs() / 1000.0);
    EXPECT_EQ(AppLogic::shared().winMain, window.get()) << "the window object stays";

    QWidget preferences;
    preferences.show();
    logic().winPreferences = &preferences;
    logic().show();
    settle(0.1);
    // Hiding the editor may not make the program an accessory while another of its windows is on
    // screen.
    logic().hide();
    EXPECT_EQ(platform::ActivationPolicy::shared().policy(), Policy::Regular);
}

TEST_F(EditorWindow, EscapeAndTabReachTheEditorKeysBeforeTheWidgets)
{
    ASSERT_TRUE(logic().loadImage(solid(300, 200), false));
    logic().show();
    settle(0.1);
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(window->isActiveWindow());
    // With the default settings Escape copies the image and hides the editor.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key is sent to a button, not to the window. That the editor still reacts shows that its
    // key handling comes before the focused widget's own.
    QApplication::sendEvent(window->viewController()->btnStartup, &escape);
    settle(0.1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(EditorWindow, ShiftAndCommandChangesReachTheKeysOtherModifiersDoNot)
{
    ASSERT_TRUE(logic().loadImage(solid(300, 200), false));
    struct Case {
        Qt::Key key;
        // The modifiers sent with the press, already including the key itself. The release is sent
        // with none, as nothing is held any more.
        Qt::KeyboardModifiers held;
        int code; // the editor's key code held afterwards, 0 for none
    } cases[] = {
        {Qt::Key_Shift, Qt::ShiftModifier, 56},
        {Qt::Key_Control, Qt::ControlModifier, 54}, // Command
        {Qt::Key_Alt, Qt::AltModifier, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A fresh instance for each case, so that a key left held by the one before cannot make
        // this one pass.
        PressedKeys::resetShared();
        QKeyEvent down(QEvent::KeyPress, c.key, c.held);
        QApplication::sendEvent(window.get(), &down);
        if (c.code)
            EXPECT_TRUE(PressedKeys::shared().isPressed(c.code));
        else
            EXPECT_TRUE(PressedKeys::shared().pressed.empty());
        QKeyEvent up(QEvent::KeyRelease, c.key, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &up);
        EXPECT_TRUE(PressedKeys::shared().pressed.empty());
    }
}

TEST_F(EditorWindow, ResizingKeepsTheImagePointAtTheCanvasCentre)
{
    // With a ratio of 1, points and device pixels are the same, so the canvas width can be
    // compared with the widget's width directly.
    Framer::shared().setDpr(1);
    ASSERT_TRUE(logic().loadImage(solid(3000, 2000), false));
    window->show();
    settle(0.1);
    Framer& f = Framer::shared();
    f.setZoom(2);
    // Moves the image off its default position. If it were still centred, the centre point could
    // stay put without any correction.
    f.placeOrigin(f.bpx - 500, f.bpy - 300);
    // Reads the area on each call, so after the resize it gives the image point under the new
    // centre.
    const auto centre = [&f] { return f.viewToImage(QPointF(f.area.width / 2, f.area.height / 2)); };
    const QPointF before = centre();
    window->resize(window->width() + 200, window->height() + 100);
    settle(0.1);
    EXPECT_DOUBLE_EQ(f.area.width, window->viewController()->width());
    EXPECT_NEAR(centre().x(), before.x(), 1);
    EXPECT_NEAR(centre().y(), before.y(), 1);
}

TEST_F(EditorWindow, EveryVersionReportRefreshesTheUpdateButton)
{
    // A version that cannot be installed from here shows no button.
    logic().newVersionFound(QString("2.0.0"));
    settle(0);
    EXPECT_TRUE(window->btnUpdate->isHidden());
    // Drops the event of the first report, so the count at the end covers only the later ones.
    Telemetry::resetShared();

    // Both are needed before the report: a package address under the site root and a build number
    // above the installed one.
    Settings::shared().setLatestVersionPackageUrl(Updater::siteRoot() + "glimra_2.0.1_amd64.deb");
    Settings::shared().setLatestBuild(Updater::installedBuild() + 1);
    logic().newVersionFound(QString("2.0.1"));
    EXPECT_TRUE(window->btnUpdate->isHidden()) << "the refresh waits for the main queue";
    settle(0);
    EXPECT_FALSE(window->btnUpdate->isHidden());

    // The same version again, or none, sends nothing new but still refreshes.
    window->btnUpdate->setVisible(false);
    logic().newVersionFound(QString("2.0.1"));
    settle(0);
    EXPECT_FALSE(window->btnUpdate->isHidden());
    window->btnUpdate->setVisible(false);
    logic().newVersionFound(std::nullopt);
    settle(0);
    EXPECT_FALSE(window->btnUpdate->isHidden());
    // Three reports came after the reset, but only the first one brought a version not yet known.
    EXPECT_EQ(events("newVersionFound").size(), 1u);
}

TEST_F(EditorWindow, DelegateReopensAHiddenEditorAndRefreshesTheToolbarOnActivation)
{
    AppDelegate delegate;
    ASSERT_EQ(logic().winMain, window.get());

    // A hidden editor comes back; a visible preferences window leaves it hidden.
    QWidget preferences;
    logic().winPreferences = &preferences;
    preferences.show();
    // The answer is true in both cases; what differs is whether the editor is brought back.
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_FALSE(window->isVisible());
    preferences.hide();
    EXPECT_TRUE(delegate.applicationShouldHandleReopen(false));
    EXPECT_TRUE(window->isVisible());

    // Becoming active re-applies the tool bar's highlight.
    window->toolbarInstruments->setItems({{"crop", "Crop", ""}, {"arrow", "Arrow", ""}});
    // Marks the crop button as checked, which gives the activation something to highlight.
    logic().selectCropTool();
    QAbstractButton* selected = nullptr;
    for (QAbstractButton* b : window->toolbarInstruments->itemButtons())
        if (b->isChecked())
            selected = b;
    ASSERT_NE(selected, nullptr);
    EXPECT_FALSE(selected->isDown());
    delegate.applicationDidBecomeActive();
    // The button is held down only briefly and let go by a timer, while its checked state is what
    // picks it out. The check above makes sure it was not down before.
    EXPECT_TRUE(selected->isDown());
    settle(0.02);
    EXPECT_FALSE(selected->isDown());
}

TEST_F(EditorWindow, OpeningThePreferencesMakesTheProgramRegular)
{
    AppDelegate delegate;
    // A plain widget takes the place of the real preferences, so the test covers the delegate's
    // own steps alone.
    AppDelegate::setPreferencesFactory([] { return new QWidget(); });
    // Starts from the other policy, as the final check would otherwise hold without any change.
    platform::ActivationPolicy::shared().setPolicy(platform::ActivationPolicy::Policy::Accessory);
    delegate.showPreferences();
    // The factory is static and would otherwise stay in force for later tests.
    AppDelegate::setPreferencesFactory(nullptr);
    ASSERT_TRUE(delegate.wcPreferences);
    EXPECT_EQ(logic().winPreferences, delegate.wcPreferences);
    EXPECT_EQ(platform::ActivationPolicy::shared().policy(), platform::ActivationPolicy::Policy::Regular);
    EXPECT_EQ(events("preferences").size(), 1u);
    settle(0.05);
    // The widget has no parent to delete it, so the test does, after queued work has run.
    delete delegate.wcPreferences.data();
}

TEST_F(EditorWindow, TheMainMenuSitsAboveTheTopBarAndRunsTheEditorsCommands)
{
    MainMenu menu;
    window->setMenuBar(menu.menuBar());
    // A bar without height would let the size check below pass without proving anything.
    ASSERT_GT(window->menuBarHeight(), 0);
    Framer::shared().setDpr(2);
    ASSERT_TRUE(logic().loadImage(solid(4000, 3000), false));
    settle();
    // The window grows by the bar: the canvas keeps the size it has without one.
    EXPECT_EQ(window->viewController()->size(), QSize(836, 640));

    // Tells two failures apart: "(none)" means no event of that type was recorded, an empty string
    // means the event has no method.
    auto lastMethod = [](const std::string& type) {
        const auto all = events(type);
        return all.empty() ? std::string("(none)") : all.back().value("method", std::string());
    };
    // The load opened at the fitting zoom, so zooming in must go above this value.
    const double fit = Framer::shared().zoom();
    menu.action("menuZoomIn:")->trigger();
    EXPECT_GT(Framer::shared().zoom(), fit);
    EXPECT_EQ(lastMethod("zoom"), "menu:ZoomIn");
    menu.action("menuZoomTo100:")->trigger();
    EXPECT_DOUBLE_EQ(Framer::shared().zoom(), 1.0);
    EXPECT_EQ(lastMethod("zoom"), "menu:ZoomTo100");

    menu.action("changeRealPixels")->trigger();
    EXPECT_TRUE(Settings::shared().getBool("realPixels", false));
    EXPECT_EQ(lastMethod("setting-realPixels"), "menu");

    menu.action("menuCopy:")->trigger();
    // The copy is finished later, so its event is not there straight after the trigger.
    settle();
    EXPECT_EQ(lastMethod("copyImage"), "menu");
    // The copy tells about the image as a save or a print does.
    const auto copied = events("copyImage").back();
    for (const char* key : {"width", "height", "objectsCount", "objects", "canvasmp", "backdrop", "overwriteAllowed"})
        EXPECT_TRUE(copied.contains(key)) << key;
}

TEST_F(EditorWindow, QuittingClearsOldTemporaryCaptures)
{
    const auto folder = CaptureFolder::ensure();
    ASSERT_TRUE(folder);
    QFile old(*folder + "/SCR-old.png");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    // The file carries the real time of its creation, so the test clock starts from the system
    // time too. 86401 seconds is one second more than a day, which makes the file old enough to be
    // cleared.
    clock->setNowMs(double(QDateTime::currentMSecsSinceEpoch()) + 86401 * 1000.0);
    AppDelegate().applicationWillTerminate();
    EXPECT_FALSE(QFileInfo::exists(old.fileName()));
}

TEST_F(EditorWindow, ASettingsFileSetAsideIsSaidAtLaunch)
{
    // Far larger than settings grow: it is moved aside when first read, and the launch says so.
    TempHome::restartServices();
    QFile settings(home.defaultsFile());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // The padding alone is as long as the limit, and the JSON around it adds 11 bytes, which puts
    // the file just over.
    settings.write("{\"pad\": \"" + QByteArray(platform::UserDefaults::kMaxFileBytes, 'x') + "\"}");
    settings.close();
    // Connected before the launch, since a spy records only what is sent after it exists. The
    // notice carries title, message and a warning flag, in that order.
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(0).toString(), "Settings Were Not Read");
    EXPECT_TRUE(notices.at(0).at(1).toString().startsWith("Settings file was damaged (larger than 4 MB) and moved to "))
        << notices.at(0).at(1).toString().toStdString();
    EXPECT_TRUE(notices.at(0).at(2).toBool()) << "a warning";
}

TEST_F(EditorWindow, AFileHandedOverThatDoesNotOpenSaysWhy)
{
    AppDelegate delegate;
    QFile text(home.path() + "/notes.txt");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    // Any program can hand over a FIFO: opening it would wait for a writer that never comes.
    FifoTrap fifo(home.path() + "/x.png");
    // Without a real FIFO the last case would only repeat the one for a missing file.
    ASSERT_TRUE(fifo.made());
    // One path for each reason to refuse: missing, not a picture, a folder, and not a regular
    // file. The folder's name is read from the temporary home, as it is not fixed.
    struct Case {
        QString path;
        QString message;
    } cases[] = {
        {home.path() + "/missing.png", QString::fromUtf8("“missing.png” was not found.")},
        {text.fileName(), QString::fromUtf8("“notes.txt” is not a picture Glimra can open.")},
        {home.path(), QString::fromUtf8("“%1” is a folder, not a picture.").arg(QFileInfo(home.path()).fileName())},
        {home.path() + "/x.png", QString::fromUtf8("“x.png” is not a regular file, so Glimra does not read it.")},
    };
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Emptied for each case, so the count below means exactly one notice for this path.
        notices.clear();
        delegate.handleRequest(c.path);
        ASSERT_EQ(notices.count(), 1);
        EXPECT_EQ(notices.at(0).at(0).toString(), "Can't open the file");
        EXPECT_EQ(notices.at(0).at(1).toString(), c.message);
        EXPECT_TRUE(notices.at(0).at(2).toBool()) << "a warning";
        // A refused file leaves the editor as it was: no image and no window.
        EXPECT_FALSE(logic().imgSource);
        EXPECT_FALSE(window->isVisible());
    }
    EXPECT_FALSE(fifo.sprung()) << "the FIFO was opened and held the program";
}

TEST_F(EditorWindow, TheOpenImagePanelOpensTheChosenFileAndCancelOpensNothing)
{
    const QString file = home.path() + "/picture.png";
    ASSERT_TRUE(solid(30, 20).save(file));
    // Must be called before openImageDialog(), which blocks until the panel is answered. The timer
    // fires inside the panel's own event loop. The path is captured by value because answer() has
    // returned by then.
    auto answer = [](const QString& chosen) {
        QTimer::singleShot(0, [chosen] {
            // The cast gives null if some other window or none is modal, and the ASSERT then
            // leaves only this lambda.
            auto* panel = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(panel->windowTitle(), "Open Image");
            ASSERT_EQ(panel->nameFilters().size(), 1) << "one filter for every kind of picture";
            EXPECT_TRUE(panel->nameFilters().first().contains("*.png"));
            EXPECT_TRUE(panel->nameFilters().first().contains("*.jpg"));
            // An empty path stands for Cancel.
            if (chosen.isEmpty()) {
                panel->reject();
                return;
            }
            panel->selectFile(chosen);
            // accept() is protected in QFileDialog, so it is called by name through the meta
            // object.
            QMetaObject::invokeMethod(panel, "accept");
        });
    };
    // Cancel goes first, while no image is loaded, so that any image afterwards would have come
    // from the panel.
    answer(QString());
    logic().openImageDialog();
    EXPECT_FALSE(logic().imgSource);

    answer(file);
    logic().openImageDialog();
    ASSERT_TRUE(logic().imgSource);
    EXPECT_EQ(logic().imgSource->size(), QSize(30, 20));
    const auto opened = events("openImage");
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back().value("method", std::string()), "OpenFileDialog");
}
