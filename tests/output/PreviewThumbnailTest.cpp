// The preview thumbnail: its sizes, its place at the pointer, its keys, buttons and closing.
#include "app/EditorFixture.h"

#include "app/AppLogicRoads.h"
#include "foundation/Settings.h"
#include "foundation/controls/CtrlButton.h"
#include "output/ImageView.h"
#include "output/PreviewViewController.h"
#include "output/PreviewWindowController.h"

#include <QDir>
#include <QKeyEvent>
#include <QTest>

namespace {

using Geometry = PreviewWindowController::Geometry;

// Checks the thumbnail shown after a capture, first as pure geometry and then as a live window.
// The geometry and tooltip tests call static functions with tables of numbers or texts, while the
// Thumbnail tests load a picture, open the window through logic().showPreview or afterGrab and
// then press keys, click buttons or move the activation elsewhere. What happened is read from the
// window, from the telemetry events and from the number of files in a folder made for the test.
// Events pile up during a test, so one that goes through several rounds calls setMark first and
// reads only the later ones with since.
struct Thumbnail : EditorFixture {
    QString folder;

    Thumbnail()
    {
        // The default folder is moved under the fixture's home and created first, so that saving
        // has a place to write and the count of files starts from a known folder.
        folder = home.path() + "/Shots";
        QDir().mkpath(folder);
        Settings::shared().setDefaultFolderURL(folder);
    }
    // Counts plain files and leaves out subfolders. A folder that does not exist counts as 0.
    static int filesIn(const QString& dir) { return static_cast<int>(QDir(dir).entryList(QDir::Files).size()); }

    // Loads a picture and shows its thumbnail as if it had been captured at (100, 100). It can be
    // called again within a test, and it returns null, with a failure noted, when no preview
    // window came up.
    PreviewWindowController* open(QSize size = {400, 300})
    {
        Framer::shared().setDpr(1);
        EXPECT_TRUE(logic().loadImage(solid(size.width(), size.height()), false));
        logic().showPreview(*logic().imgSource, 100, 100, size.width(), size.height());
        settle(0.2);
        auto* preview = qobject_cast<PreviewWindowController*>(logic().wcPreview.data());
        EXPECT_NE(preview, nullptr);
        // EXPECT_NE does not end the function, so null has to be kept out here. The window is made
        // active because closing on blur needs an activation that it can lose.
        if (preview)
            QApplication::setActiveWindow(preview);
        return preview;
    }
    // The events of a type sent since the mark.
    size_t mark = 0;
    // Remembers how many events there are now, which is also the index of the next one.
    void setMark() { mark = Telemetry::shared().events().size(); }
    std::vector<Telemetry::Event> since(const std::string& type) const
    {
        std::vector<Telemetry::Event> out;
        // One copy is taken and walked from the mark on. An event without a type counts as having
        // an empty one and so does not match a named type.
        const auto all = Telemetry::shared().events();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].value("type", std::string()) == type)
                out.push_back(all[i]);
        return out;
    }
    void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(w, key, mods);
        settle(0.2);
    }
};

} // namespace

TEST(ThumbnailGeometry, SizesFollowThePicture)
{
    // t is the thumbnail's height at a frame width of 186, at most 190: 1920 × 1080 gives 186 ×
    // 1080 / 1920 = 104.6, rounded to 105. The window adds 70 points when closed by hand and 54
    // when it closes by itself, hence 175 and 159.
    struct Case {
        QSize pixels;
        int t, manualHeight, autoHeight, container;
    } cases[] = {
        {{1000, 1000}, 186, 256, 240, 186},
        // Very wide: the window keeps 20 points for the thumbnail, the frame stays 186 wide.
        {{1000, 50}, 9, 90, 74, 186},
        {{100, 1000}, 190, 260, 244, 19},
        // 20.5 rounds up to 21, yet the frame is not widened past 186 by that rounding.
        {{372, 41}, 21, 91, 75, 186},
        {{1920, 1080}, 105, 175, 159, 186},
        // A sliver of a picture still gets a frame one point wide.
        {{1, 10000}, 190, 260, 244, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pixels.width()) + "x" + std::to_string(c.pixels.height()));
        const Geometry manual = PreviewWindowController::geometry(c.pixels, false);
        const Geometry automatic = PreviewWindowController::geometry(c.pixels, true);
        EXPECT_EQ(manual.t, c.t);
        EXPECT_EQ(manual.windowHeight, c.manualHeight);
        EXPECT_EQ(automatic.windowHeight, c.autoHeight);
        // When the height of 190 is the limit, the frame narrows with the picture: 100 × 1000
        // gives 190 × 100 / 1000 = 19.
        EXPECT_EQ(manual.containerWidth, c.container);
    }
}

TEST(ThumbnailGeometry, ItsCornerSitsAtThePointerAndReachesIntoTheArea)
{
    // The middle of this area is (300, 250). The half that holds the pointer decides the side, so
    // that the thumbnail reaches inwards.
    const QRectF area(100, 100, 400, 300); // right 500, bottom 400
    const QSize size(204, 256);
    const QList<QRectF> screens = {QRectF(0, 0, 1920, 1080)};
    struct Case {
        const char* name;
        QPointF pointer;
        QPoint topLeft;
    } cases[] = {
        {"bottom right corner: left of and above the pointer", {490, 390}, {286, 134}},
        {"top left corner: right of and below", {110, 110}, {110, 110}},
        {"top right: left and below", {495, 105}, {291, 105}},
        {"halfway both ways: right and above", {300, 250}, {300, -6 + 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the pointer at (490, 390) both coordinates lie in the far half, so the size is taken
        // off: 490 - 204 = 286 and 390 - 256 = 134.
        const QPoint got = PreviewWindowController::placement(area, c.pointer, size, screens);
        // A search from the end limited to position 0 finds only a prefix, so this picks the case
        // whose name starts with "halfway". It has its own branch because its result depends on
        // the screens given.
        if (std::string(c.name).rfind("halfway", 0) == 0) {
            // Above the pointer would leave the screen at the top: the screen's edge holds it.
            EXPECT_EQ(got, QPoint(300, 0));
            // With no screens nothing holds the thumbnail back, and the plain sum shows: 250 - 256
            // = -6.
            EXPECT_EQ(PreviewWindowController::placement(area, c.pointer, size, {}), QPoint(300, -6));
        } else {
            EXPECT_EQ(got, c.topLeft);
        }
    }
    // Near a screen's right edge with the thumbnail to the right of the pointer: pushed left so
    // that it ends at the edge; a second screen beside it does not hold the pointer.
    const QList<QRectF> two = {QRectF(0, 0, 1920, 1080), QRectF(1920, 0, 1280, 1024)};
    // The pointer is in the left half, so the thumbnail would run from 1810 to 2014, past the edge
    // at 1920, and it moves to 1716. The pointer is also in the lower half: 590 - 256 = 334.
    EXPECT_EQ(PreviewWindowController::placement(QRectF(1800, 500, 100, 100), {1810, 590}, size, two),
              QPoint(1920 - 204, 334));
}

TEST_F(Thumbnail, AnAreaCaptureShowsTheThumbnailInsteadOfTheEditor)
{
    // This setting sends an area capture to the thumbnail, so it has to be in place before
    // afterGrab runs.
    Settings::shared().setAreaCaptureMode("preview");
    Framer::shared().setDpr(1);
    logic().afterGrab("interactive", QStringLiteral("hotkey:Shift+Cmd+2"), solid(1000, 50), std::nullopt);
    settle(0.2);
    auto* preview = qobject_cast<PreviewWindowController*>(logic().wcPreview.data());
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_FALSE(window->isVisible()) << "the editor stays away";
    // The picture's 9 points are counted as at least 20 for the window: 20 + 70 = 90.
    EXPECT_EQ(preview->size(), QSize(204, 90));
    EXPECT_EQ(preview->controller()->viewImgContainer->width(), 186);
    // The view keeps the capture at its full size, although the frame shows it only 186 wide.
    EXPECT_EQ(preview->controller()->imgPreview->image().size(), QSize(1000, 50));
    ASSERT_EQ(events("preview").size(), 1u);
    // The event reports the size of the thumbnail, neither that of the window nor that of the
    // picture.
    EXPECT_EQ(events("preview").front().value("width", 0), 186);
    EXPECT_EQ(events("preview").front().value("height", 0), 9);

    // A picture of the window is kept only when this variable names a folder; otherwise the step
    // is skipped.
    if (const QString keep = qEnvironmentVariable("GLIMRA_TEST_SHOTS"); !keep.isEmpty())
        preview->grab().save(keep + "/thumbnail-offscreen.png");
    // A second capture reuses the window with the new picture.
    logic().afterGrab("interactive", QStringLiteral("menu"), solid(1000, 1000), std::nullopt);
    settle(0.2);
    EXPECT_EQ(logic().wcPreview.data(), preview);
    EXPECT_EQ(preview->size(), QSize(204, 256));
}

TEST_F(Thumbnail, EscapeCopiesOrSavesAsSetAndClosesWithTwoEvents)
{
    struct Case {
        bool copy, save;
    } cases[] = {{true, false}, {false, true}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.copy) + std::to_string(c.save));
        // Each round sets its own mark and its own file count, so what earlier rounds sent or
        // saved does not disturb the numbers.
        setMark();
        const int before = filesIn(folder);
        Settings::shared().setCopyOnEsc(c.copy);
        Settings::shared().setSaveOnEsc(c.save);
        PreviewWindowController* preview = open();
        ASSERT_TRUE(preview && preview->isVisible());
        press(preview, Qt::Key_Escape);
        EXPECT_FALSE(preview->isVisible());
        EXPECT_TRUE(preview->controller()->imgPreview->image().isNull()) << "no capture stays in the window";
        const auto hides = since("hidePreview");
        // The first event comes with the key's label, the second from the closing itself and
        // without a method. Their order is part of the check.
        ASSERT_EQ(hides.size(), 2u);
        EXPECT_EQ(hides[0].value("method", std::string()), "hotkey:Escape");
        EXPECT_FALSE(hides[1].contains("method"));
        const auto copies = since("copyImage");
        if (c.copy) {
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(copies[0].value("method", std::string()), "preview:Escape");
        } else {
            EXPECT_TRUE(copies.empty());
        }
        // Gives the save time to reach the folder before the files are counted. In the rounds
        // without saving it gives an unwanted file time to turn up.
        settle(0.5);
        EXPECT_EQ(filesIn(folder), before + (c.save ? 1 : 0)) << "saved into the default folder";
    }
}

TEST_F(Thumbnail, KeysRunTheirCommandsWithTheirLabels)
{
    // Enter opens the editor with the capture.
    PreviewWindowController* preview = open();
    // The key is Qt's Return, while the label in the event says Enter.
    press(preview, Qt::Key_Return);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(events("show").size(), 1u);
    EXPECT_EQ(events("show").front().value("method", std::string()), "preview:Enter");

    // Command-P pins where the thumbnail was; P alone does nothing.
    preview = open();
    // Taken while the thumbnail is still shown, because the command hides it and the pin is then
    // compared with this point.
    const QPointF centre = QRectF(preview->frameGeometry()).center();
    press(preview, Qt::Key_P);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_TRUE(logic().pins.empty());
    press(preview, Qt::Key_P, Qt::ControlModifier);
    ASSERT_EQ(logic().pins.size(), 1u);
    QWidget* pin = logic().pins.begin()->second;
    // A difference of 1 is allowed, since the centre can fall on half a point while windows sit on
    // whole ones.
    EXPECT_LE((QRectF(pin->geometry()).center() - centre).manhattanLength(), 1);
    EXPECT_FALSE(preview->isVisible());
    EXPECT_EQ(events("pin").back().value("method", std::string()), "preview:Cmd+P");

    // Tab does nothing and never moves the focus.
    preview = open();
    // The check is that the focus stays the same, whichever widget holds it, so it is noted before
    // Tab is pressed.
    QWidget* focus = QApplication::focusWidget();
    press(preview, Qt::Key_Tab);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), focus);
}

TEST_F(Thumbnail, ButtonsCallTheControllerAndCloseWithoutEvents)
{
    PreviewWindowController* preview = open();
    // Fetched once and used after each later open(), which relies on the window and its controller
    // being reused and not built anew.
    PreviewViewController* vc = preview->controller();
    QTest::mouseClick(vc->btnClose, Qt::LeftButton);
    settle();
    EXPECT_FALSE(preview->isVisible());
    EXPECT_TRUE(events("hidePreview").empty()) << "closing by its button sends nothing";

    preview = open();
    QTest::mouseClick(vc->btnEdit, Qt::LeftButton);
    settle();
    EXPECT_FALSE(preview->isVisible());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(events("show").back().value("method", std::string()), "preview:Button");

    // With uploads set up the button is there and leads to the upload command.
    Settings::shared().setUploadMode("s3");
    // The thumbnail is opened again after each change of the upload mode, so that the button is
    // checked on a window shown under the new value.
    preview = open();
    EXPECT_TRUE(vc->btnUpload->isVisible());
    EXPECT_TRUE(vc->btnUpload->isEnabled());
    Settings::shared().setUploadMode("none");
    preview = open();
    EXPECT_FALSE(vc->btnUpload->isVisible());
}

TEST_F(Thumbnail, AutoClosingHidesOnBlurAndShrinksTheTop)
{
    Settings::shared().setThumbnailClosing("auto");
    PreviewWindowController* preview = open({1000, 1000});
    // The thumbnail's 186 plus 54, which is 16 less than the 256 of the manual window. The close
    // button is hidden in this mode.
    EXPECT_EQ(preview->height(), 240);
    EXPECT_EQ(preview->controller()->paddingTop, 9);
    EXPECT_TRUE(preview->controller()->btnClose->isHidden());
    QWidget other;
    other.show();
    // Making another window active takes the activation from the thumbnail, and that is the blur
    // it closes on.
    QApplication::setActiveWindow(&other);
    settle();
    EXPECT_FALSE(preview->isVisible());
    const auto hides = events("hidePreview");
    ASSERT_FALSE(hides.empty());
    EXPECT_EQ(hides.front().value("method", std::string()), "blur");

    // Any other value behaves as manual: the thumbnail stays when another window takes the focus.
    Settings::shared().setThumbnailClosing("sometimes");
    // The blur event of the first half is still in the list, so the check for no events at the end
    // counts from here.
    setMark();
    preview = open({1000, 1000});
    EXPECT_EQ(preview->height(), 256);
    EXPECT_FALSE(preview->controller()->btnClose->isHidden());
    QApplication::setActiveWindow(&other);
    settle();
    EXPECT_TRUE(preview->isVisible());
    EXPECT_TRUE(since("hidePreview").empty());
}

TEST(ThumbnailTooltip, NameAndKeySplitAtTheFirstParenthesis)
{
    // The text is cut at each opening parenthesis and empty pieces drop out. So "(Ctrl+E)" has
    // only a name, "Ctrl+E)", and a second parenthesis ends the key, whose trailing space stays.
    // The name is trimmed.
    struct Case {
        const char* text;
        const char* name;
        const char* key;
    } cases[] = {
        {"Copy (Ctrl+C)", "Copy", "(Ctrl+C)"},
        {"  Close  ", "Close", ""},
        {"Save (Ctrl+S) or (Enter)", "Save", "(Ctrl+S) or "},
        {"(Ctrl+E)", "Ctrl+E)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QStringList parts = PreviewViewController::tooltipParts(c.text);
        EXPECT_EQ(parts.at(0), c.name);
        // The list has two entries even for a text without a key, in which case the second one is
        // empty.
        EXPECT_EQ(parts.at(1), c.key);
    }
}
