// The editor's commands through the roads a user takes: keys into the editor window, a drop on
// the canvas, the menu, with the controller behind them.
#include "EditorFixture.h"

#include "app/AppLogicRoads.h"
#include "app/MainMenu.h"
#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/Settings.h"
#include "objects/kinds/BuiltinKinds.h"
#include "platform/capturetool/CaptureTool.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/screen/FakeScreen.h"

#include <QCheckBox>
#include <QPushButton>
#include <QClipboard>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QTest>
#include <QUrl>

namespace {

// A capture tool whose user always selects the same picture.
struct SelectingTool : platform::CaptureTool {
    QImage picture;
    void launch(const QStringList& args, Handlers h) override
    {
        // The last argument is taken as the path of the output file. The picture is written before
        // the handlers are called, so a caller told that the output has ended finds a complete
        // file. Both calls come from inside launch, with no process behind them.
        picture.save(args.last(), "PNG");
        h.endOfOutput();
        h.exited();
    }
};

struct EditorRoads : EditorFixture {
    // Title and text of each notice in the order shown, filled by the connection made in the
    // constructor. A test that counts notices clears the list first.
    std::vector<std::pair<QString, QString>> notices;

    EditorRoads()
    {
        kinds::registerBuiltinKinds();
        QObject::connect(&Notifier::shared(), &Notifier::noticeShown,
                         [this](const QString& h, const QString& m, bool) { notices.emplace_back(h, m); });
    }
    ~EditorRoads() override
    {
        // The handler is static and may refer to local variables of the test that set it, so it
        // must not stay for the next test.
        AppLogic::setSaveHandler(nullptr);
    }

    // An image in a shown, active editor at a ratio of 1, the pointer over the image point p.
    void open(const QImage& image, QPointF p = {10, 10})
    {
        // Set before the image is loaded, so that the sizes and positions do not depend on the
        // scale of the screen.
        Framer::shared().setDpr(1);
        ASSERT_TRUE(logic().loadImage(image, false));
        logic().show();
        settle();
        // Qt reports a focus widget only for the active window, and press sends its keys there.
        QApplication::setActiveWindow(window.get());
        pointAt(p);
    }
    static void pointAt(QPointF imagePoint)
    {
        const Framer& f = Framer::shared();
        MouseEvt move;
        // Converts from image to view to widget coordinates, the form in which the handlers expect
        // a pointer position. The move is handed to them directly, so the real pointer of the
        // desktop plays no part.
        move.location = f.viewToWidget(f.imageToView(imagePoint));
        Handlers::shared().mouseMoved(move);
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent down(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        // The focus widget is asked for again, because the press may have moved the focus or
        // hidden the window. With no focus widget the event goes to the editor window.
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), &up);
        settle();
    }
    // Drops a file on the canvas at an image point (outside the image too).
    bool drop(const QString& file, QPointF imagePoint)
    {
        const Framer& f = Framer::shared();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        ShotView* view = window->viewController()->shotView;
        const QPointF at = f.viewToWidget(f.imageToView(imagePoint));
        QDropEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Straight to the view: outside a drag the application does not deliver drops.
        static_cast<QObject*>(view)->event(&event);
        // Tells whether the view took the drop, not what it did with the file; the tests check
        // that separately.
        return event.isAccepted();
    }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }
};

QImage twoColours()
{
    // Blue with one dark pixel at the image point (20, 20) (rows counted from the bottom).
    QImage img = solid(100, 80, QColor(40, 120, 200));
    // Height 20 from the bottom is row 59 of the 80 rows, which are numbered 0 to 79 from the top.
    img.setPixelColor(20, 80 - 1 - 20, QColor(10, 20, 30));
    return img;
}

} // namespace

TEST_F(EditorRoads, ColourKeysCopyTheColourUnderThePointer)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
        QString clip, title;
    } cases[] = {
        {Qt::Key_I, Qt::NoModifier, "i", "#2878C8", "#2878C8"},
        {Qt::Key_Tab, Qt::NoModifier, "\t", "#2878C8", "#2878C8"},
        {Qt::Key_I, Qt::ShiftModifier, "I", "#0A141E", "Darkest color: #0A141E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // The first two cases copy the same text. Without this reset the second would pass even if
        // its key copied nothing.
        QGuiApplication::clipboard()->setText("before");
        notices.clear();
        // Opened anew for each case, as every one of these keys hides the editor.
        open(twoColours(), QPointF(25, 25));
        press(c.key, c.mods, c.text);
        EXPECT_EQ(clipboard(), c.clip);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].first, c.title);
        EXPECT_EQ(notices[0].second, "Copied to the clipboard");
        EXPECT_FALSE(window->isVisible()) << "the read-out is copied and the editor goes";
    }
}

TEST_F(EditorRoads, SaveOnEscapeAndPinTakeTheAfterCaptureRoads)
{
    open(solid(300, 200));
    Settings::shared().setCopyOnEsc(false);
    Settings::shared().setSaveOnEsc(true);
    std::vector<std::pair<bool, bool>> saves;
    // Stands in for real saving and records how it was asked for, as the pair quiet and dontHide.
    AppLogic::setSaveHandler([&](bool quiet, bool dontHide) { saves.emplace_back(quiet, dontHide); });
    press(Qt::Key_Escape);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0], std::make_pair(false, true)) << "saved loudly, the editor stays";
    // Taken before the key is pressed, since pinning hides the editor.
    const QPointF editorCentre = QRectF(window->frameGeometry()).center();
    // The text is the control character a keyboard sends for Ctrl+P: P is the 16th letter, hence
    // 0x10.
    press(Qt::Key_P, Qt::ControlModifier, "\x10");
    ASSERT_EQ(logic().pins.size(), 1u);
    QWidget* pin = logic().pins.begin()->second;
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->size(), QSize(300, 200));
    // One pixel of difference is allowed, because centring an odd size rounds by half a pixel.
    EXPECT_LE((QRectF(pin->geometry()).center() - editorCentre).manhattanLength(), 1) << "the pin opens where the editor is";
    EXPECT_FALSE(window->isVisible()) << "pinning hides the editor";
    ASSERT_EQ(events("pin").size(), 1u);
    EXPECT_EQ(events("pin").front().value("method", std::string()), "hotkey:Cmd+P");
    delete pin;
}

TEST_F(EditorRoads, APictureDroppedOnTheImageGoesBesideIt)
{
    const QString small = home.path() + "/small.png", wide = home.path() + "/wide.png";
    ASSERT_TRUE(solid(30, 20, Qt::red).save(small));
    ASSERT_TRUE(solid(2000, 40, Qt::green).save(wide));
    open(solid(300, 200));
    ObjectHandlers& objects = ObjectHandlers::shared();

    // Just inside the bottom edge: into the image, right of it, 20 pixels off, top-aligned.
    ASSERT_TRUE(drop(small, QPointF(150, 2)));
    EXPECT_EQ(logic().imgSource->size(), QSize(300, 200)) << "the capture stays";
    ASSERT_EQ(objects.objects.size(), 1u);
    EXPECT_EQ(objects.objects[0]->kindName(), "ObjImage");
    // The left edge is 300 for the image plus a gap of 20. Heights count from the bottom, so a
    // picture 20 high is top-aligned with the 200 high image at 200 - 20 = 180.
    EXPECT_EQ(objects.objects[0]->rect, (Rect{320, 180, 30, 20}));
    EXPECT_EQ(objects.objects[0]->size, 0);
    ASSERT_EQ(events("draw").size(), 1u);
    EXPECT_EQ(events("draw")[0].value("method", std::string()), "capture");
    EXPECT_EQ(events("draw")[0].value("object", std::string()), "ObjImage");
    // The canvas grows to hold it, and the view shows all of it.
    const Framer& f = Framer::shared();
    const Rect canvas = f.backdropRect();
    EXPECT_GE(canvas.x1 + canvas.width, 350);
    EXPECT_GE(f.imageToView(QPointF(canvas.x1, canvas.y1)).x(), 0);
    EXPECT_LE(f.imageToView(QPointF(canvas.x1 + canvas.width, canvas.y1 + canvas.height)).x(), f.area.width);

    // The next one goes beside both; a wide one stops where the canvas may grow no further.
    ASSERT_TRUE(drop(small, QPointF(150, 100)));
    ASSERT_EQ(objects.objects.size(), 2u);
    // The first picture ends at 320 + 30 = 350, and the same gap of 20 gives 370.
    EXPECT_EQ(objects.objects[1]->rect, (Rect{370, 180, 30, 20}));
    ASSERT_TRUE(drop(wide, QPointF(10, 100)));
    ASSERT_EQ(objects.objects.size(), 3u);
    // Placed beside the others, the picture would start at 420 and end at 2420. The canvas may
    // grow 1920 past the image, to 2220, and 20 stay free at its edge, so the right side stops at
    // 2200 and the left at 200, over the image. Its top still lines up: 200 - 40 = 160.
    EXPECT_EQ(objects.objects[2]->rect, (Rect{300 + 1920 - 2000 - 20, 160, 2000, 40}));

    // Undo takes the last picture away, and only it.
    MainMenu menu;
    menu.action("menuUndo:")->trigger();
    EXPECT_EQ(ObjectHandlers::shared().objects.size(), 2u);

    // Above the image, off the canvas: the file opens in its place.
    EXPECT_TRUE(drop(small, QPointF(150, f.backdropRect().y1 + f.backdropRect().height + 3)));
    // The drop was three pixels above the top edge of the canvas, as heights grow upwards. The
    // source now has the size of the small file, 30 × 20, so it was opened and not added as one
    // more object.
    EXPECT_EQ(logic().imgSource->size(), QSize(30, 20));
}

TEST_F(EditorRoads, AnAddedCaptureGoesBesideTheImageInView)
{
    // A display of known size, so that the capture does not depend on the screen of the machine.
    platform::FakeScreenGuard screen{platform::FakeScreen::withDisplay({1000, 800})};
    auto tool = std::make_shared<SelectingTool>();
    tool->picture = solid(60, 50, Qt::red);
    platform::setCaptureTool(tool);
    open(solid(300, 200));
    press(Qt::Key_A, Qt::ControlModifier, "\x01");
    ObjectHandlers& objects = ObjectHandlers::shared();
    // The wait itself does not move the manual clock, so settle is called at each try to run the
    // timers of the capture. A plain EXPECT lets the test go on after a timeout and take the
    // capture tool away below.
    EXPECT_TRUE(QTest::qWaitFor([&] { settle(); return !objects.objects.empty(); }, 5000));
    platform::setCaptureTool(nullptr);
    ASSERT_EQ(objects.objects.size(), 1u);
    // The left edge is 300 + 20, and a capture 50 high sits at 200 - 50 = 150 to share the top of
    // the image.
    EXPECT_EQ(objects.objects[0]->rect, (Rect{320, 150, 60, 50})) << "right of the image, 20 pixels off, top-aligned";
    EXPECT_EQ(objects.objects[0]->size, 0);
    ASSERT_EQ(events("draw").size(), 1u);
    EXPECT_EQ(events("draw")[0].value("method", std::string()), "capture");
    const Framer& f = Framer::shared();
    const Rect canvas = f.backdropRect();
    EXPECT_GE(canvas.x1 + canvas.width, 380) << "the canvas holds it";
    EXPECT_LE(f.imageToView(QPointF(canvas.x1 + canvas.width, 0)).x(), f.area.width) << "and the view shows it";
    EXPECT_TRUE(window->isVisible()) << "the editor is back";
}

TEST_F(EditorRoads, TheDefaultToolIsArmedForEveryNewImage)
{
    // Stored before the image is opened, because loading it is what arms the tool. The setting
    // holds the short name "arrow", while the handlers use the kind name ObjArrow.
    Settings::shared().storage().set("defaultTool", "arrow");
    open(solid(300, 200));
    EXPECT_EQ(ObjectHandlers::shared().createOnClick, "ObjArrow");
    // The first drag on the image draws with it.
    const Framer& f = Framer::shared();
    auto at = [&f](QPointF image) {
        MouseEvt e;
        e.location = f.viewToWidget(f.imageToView(image));
        return e;
    };
    Handlers& router = Handlers::shared();
    // The press alone draws nothing to check: the object is counted after a press, two moves and a
    // release, the way a real drag arrives.
    router.mouseDown(at({50, 50}), 0);
    router.mouseDragged(at({120, 100}), 0);
    router.mouseDragged(at({150, 120}), 0);
    router.mouseUp(at({150, 120}), 0);
    ObjectHandlers& objects = ObjectHandlers::shared();
    ASSERT_EQ(objects.objects.size(), 1u);
    EXPECT_EQ(objects.objects[0]->kindName(), "ObjArrow");
    ASSERT_FALSE(events("draw").empty());
    EXPECT_EQ(events("draw").back().value("method", std::string()), "auto");
}

TEST_F(EditorRoads, TheBackdropPaneDoesNotCoverTheFittedImage)
{
    open(solid(2400, 1400));
    press(Qt::Key_K, Qt::NoModifier, "k");
    CtrlHelper* pane = window->viewController()->backdropView;
    ASSERT_TRUE(pane->isVisible());
    const Framer& f = Framer::shared();
    // The pane is measured in widget pixels, while the area and the zoomed image are in view
    // pixels, hence the factor. The 20 is the margin counted beside the pane.
    const double paneLeft = f.area.width - (pane->width() + 20) * f.dpr();
    const Rect canvas = f.backdropRect();
    const double left = f.imageToView(QPointF(canvas.x1, 0)).x();
    const double right = f.imageToView(QPointF(canvas.x1 + canvas.width, 0)).x();
    EXPECT_LE(right, paneLeft) << "the picture ends left of the pane";
    // The view starts at 0, so left is the free space before the picture and paneLeft - right the
    // space after it. Equal gaps mean it is centred, within a pixel.
    EXPECT_NEAR(left, paneLeft - right, 1) << "and is centred in the room beside it";
    // The fitted zoom must stay within the allowed range even though the pane leaves less room.
    EXPECT_LE(f.minzoom, f.zoom());
}

TEST_F(EditorRoads, TheImageSizeFollowsTheBackdropsReset)
{
    open(solid(300, 200));
    QLabel* size = window->labelSize;
    const QString plain = size->text();
    press(Qt::Key_K, Qt::NoModifier, "k");
    // Without a change here the last comparison would pass even if the reset did nothing.
    ASSERT_NE(size->text(), plain) << "the backdrop adds to the size";
    CtrlHelper* pane = window->viewController()->backdropView;
    QPushButton* reset = nullptr;
    for (QPushButton* b : pane->findChildren<QPushButton*>())
        if (b->text() == "Reset")
            reset = b;
    // The button is found by its label, so a renamed button stops the test here and not at a null
    // pointer.
    ASSERT_NE(reset, nullptr);
    reset->click();
    EXPECT_EQ(size->text(), plain);
}

TEST_F(EditorRoads, RealPixelsFromTheMenuAndTheKeyMoveTheSwitch)
{
    MainMenu menu;
    open(solid(300, 200));
    QCheckBox* points = window->viewController()->swPixelsPoints;
    ASSERT_TRUE(points->isChecked());
    menu.action("changeRealPixels")->trigger();
    // The default is the opposite of the expected value, here and in the checks below, so a
    // setting that was not stored fails.
    EXPECT_TRUE(Settings::shared().getBool("realPixels", false));
    EXPECT_FALSE(points->isChecked()) << "the switch shows pixels";
    press(Qt::Key_P, Qt::NoModifier, "p");
    EXPECT_FALSE(Settings::shared().getBool("realPixels", true));
    EXPECT_TRUE(points->isChecked());
    // A click on the switch after the menu changes the unit again.
    menu.action("changeRealPixels")->trigger();
    // The click flips the switch from where it stands. Had the menu changed the setting but not
    // the switch, the click would ask for pixels again and the unit would not change.
    points->click();
    EXPECT_FALSE(Settings::shared().getBool("realPixels", true));
}

TEST_F(EditorRoads, TheColourReadOutFollowsANewImage)
{
    open(solid(100, 80, QColor(200, 10, 10)), QPointF(50, 40));
    EXPECT_EQ(window->labelColor->text(), "#C80A0A");
    // A new image under the pointer, which does not move.
    ASSERT_TRUE(logic().loadImage(solid(100, 80, QColor(10, 10, 200)), false));
    // No mouse move follows the new image, so the read-out has to be taken again at the last known
    // pointer position. The old #C80A0A would show that it was not.
    settle();
    EXPECT_EQ(logic().colorDisplayString, "#0A0AC8");
    EXPECT_EQ(window->labelColor->text(), "#0A0AC8");
}
