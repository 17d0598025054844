// The crop tool on the X server: a selection dragged with the pointer, adjusted and cropped with
// keys, then uncropped from the menu's key, as a user does it.
#include "EditorFixture.h"

#include "app/MainMenu.h"

#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "foundation/controls/CtrlTooltippedSegments.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include <cmath>

namespace {

struct CropOnScreen : EditorFixture {
    // Shows the editor at 100 % with the page loaded and its pixel copy made.
    void open(const QImage& page)
    {
        window->resize(900, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The display's own ratio, as opening a file sets it.
        Framer::shared().setDpr(window->devicePixelRatioF());
        ASSERT_TRUE(logic().loadImage(page, false));
        settle(); // the pixel copy the read-outs and the edge search read
        ASSERT_TRUE(logic().pixels);
        ASSERT_EQ(Framer::shared().zoom(), 1.0);
        window->activateWindow();
        QTest::qWait(200);
    }

    XTestPointer pointer;
    XTestKeyboard keyboard;

    QPoint onScreen(double ix, double iy)
    {
        ShotView* view = window->viewController()->shotView;
        const Framer& f = Framer::shared();
        return view->mapToGlobal(f.viewToWidget(f.imageToView(QPointF(ix, iy))).toPoint());
    }
    // The screen point over a pixel of the page, its column and row counted from the top left.
    QPoint pixelOnScreen(int column, int row)
    {
        ShotView* view = window->viewController()->shotView;
        const Framer& f = Framer::shared();
        const QPointF middle(column + 0.5, f.source.height - row - 0.5);
        const QPointF w = f.viewToWidget(f.imageToView(middle));
        return view->mapToGlobal(QPoint(int(std::floor(w.x())), int(std::floor(w.y()))));
    }
    void moveTo(QPoint p)
    {
        pointer.moveTo(p.x(), p.y());
        QTest::qWait(30);
    }
    // A drag with the left button, through a point on the way.
    void drag(QPoint from, QPoint to)
    {
        moveTo(from);
        pointer.press(1);
        moveTo((from + to) / 2);
        moveTo(to);
        pointer.release(1);
    }
};

} // namespace

TEST_F(CropOnScreen, DragAdjustCropAndUncrop)
{
    ASSERT_TRUE(pointer.ok());
    ASSERT_TRUE(keyboard.ok());
    QImage page = solid(400, 300, Qt::white);
    QPainter(&page).fillRect(100, 100, 200, 100, QColor(30, 40, 60)); // image space y 100..200
    MainMenu menu;
    window->setMenuBar(menu.menuBar());
    open(page);
    if (HasFatalFailure())
        return;
    // The Edit menu opened once on the whole image, where Uncrop has nothing to do.
    for (QAction* item : menu.menuBar()->actions())
        if (item->text() == "Edit") {
            item->menu()->popup(window->mapToGlobal(QPoint(20, 20)));
            QTest::qWait(100);
            item->menu()->close();
        }
    QTest::qWait(100);
    ASSERT_FALSE(menu.action("menuUncrop:")->isEnabled());

    drag(onScreen(80, 80), onScreen(320, 220));
    CropTool& crop = CropTool::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return crop.on && !crop.mousePressed; }, 3000));
    // The selection starts on the pixel pressed and ends on the pixel released.
    EXPECT_EQ(crop.selection, (Rect{80, 80, 240, 140}))
        << crop.selection.x1 << "," << crop.selection.y1 << " " << crop.selection.width << "x" << crop.selection.height;

    // A adjusts the edges to the box, Return crops to it.
    window->viewController()->giveKeysToCanvas();
    keyboard.press('a');
    keyboard.release('a');
    ASSERT_TRUE(QTest::qWaitFor([&] { return crop.selection == Rect{100, 100, 200, 100}; }, 3000))
        << crop.selection.x1 << "," << crop.selection.y1 << " " << crop.selection.width << "x" << crop.selection.height;
    keyboard.press(0xff0d); // Return
    keyboard.release(0xff0d);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logic().imgPrecompiled->size() == QSize(200, 100); }, 3000));
    EXPECT_FALSE(crop.on);

    keyboard.chord({XTestKeyboard::kCtrl, XTestKeyboard::kShift}, 'z');
    ASSERT_TRUE(QTest::qWaitFor([&] { return logic().imgPrecompiled->size() == QSize(400, 300); }, 3000));
    EXPECT_TRUE(crop.on);
    EXPECT_EQ(crop.selection, (Rect{100, 100, 200, 100}));
}

TEST_F(CropOnScreen, ThePointerReadsMeasuresAndFillsThePixelUnderItOnBothAxes)
{
    ASSERT_TRUE(pointer.ok());
    ASSERT_TRUE(keyboard.ok());
    // White, with a dark band over the columns 100 to 199, one red column at 250, one blue row at
    // row 60 from column 20 to 379 (rows counted from the top), and a dark box over the columns
    // 20 to 79 and the rows 200 to 259.
    QImage page = solid(400, 300, Qt::white);
    QPainter painter(&page);
    painter.fillRect(100, 0, 100, 300, QColor(30, 40, 60));
    painter.fillRect(250, 0, 1, 300, QColor(255, 0, 0));
    painter.fillRect(20, 60, 360, 1, QColor(0, 0, 255));
    painter.fillRect(20, 200, 60, 60, QColor(30, 40, 60));
    painter.end();
    open(page);
    if (HasFatalFailure())
        return;

    struct Case {
        int column, row;
        const char* colour;
    };
    const Case pixels[] = {{250, 150, "#FF0000"}, {249, 150, "#FFFFFF"}, {100, 150, "#1E283C"}, {99, 150, "#FFFFFF"},
                           {199, 150, "#1E283C"}, {200, 150, "#FFFFFF"}, {300, 60, "#0000FF"},  {300, 59, "#FFFFFF"},
                           {300, 61, "#FFFFFF"},  {50, 200, "#1E283C"},  {50, 199, "#FFFFFF"},  {50, 259, "#1E283C"},
                           {50, 260, "#FFFFFF"}};
    for (const Case& c : pixels) {
        SCOPED_TRACE(testing::Message() << "column " << c.column << ", row " << c.row);
        moveTo(pixelOnScreen(c.column, c.row));
        EXPECT_TRUE(QTest::qWaitFor([&] { return logic().colorDisplayString == c.colour; }, 2000))
            << logic().colorDisplayString.toStdString();
    }

    // The rulers measure from the pixel under the pointer: across the band from its first column,
    // along the blue row from a pixel of it, and down the column over that one-pixel row.
    window->viewController()->giveKeysToCanvas();
    Ruler& ruler = Ruler::shared();
    struct Measure {
        int column, row;
        quint32 key;
        Rect run;
    };
    const Measure measures[] = {{100, 150, 0xff53, Rect{100, 149, 100, 0}}, // Right: horizontal
                                {300, 60, 0xff53, Rect{20, 239, 360, 0}},
                                {300, 60, 0xff54, Rect{300, 239, 0, 1}}}; // Down: vertical
    for (const Measure& m : measures) {
        SCOPED_TRACE(testing::Message() << "column " << m.column << ", row " << m.row);
        moveTo(pixelOnScreen(m.column, m.row));
        keyboard.press(m.key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ruler.on && ruler.rect == m.run; }, 2000))
            << ruler.rect.x1 << "," << ruler.rect.y1 << " " << ruler.rect.width << "x" << ruler.rect.height;
        keyboard.release(m.key);
    }

    // A Ctrl-click on the box's top row selects the box.
    moveTo(pixelOnScreen(50, 200));
    keyboard.press(XTestKeyboard::kCtrl);
    pointer.click(1);
    keyboard.release(XTestKeyboard::kCtrl);
    CropTool& crop = CropTool::shared();
    EXPECT_TRUE(QTest::qWaitFor([&] { return crop.on && crop.selection == Rect{20, 40, 60, 60}; }, 3000))
        << crop.on << " " << crop.selection.x1 << "," << crop.selection.y1 << " " << crop.selection.width << "x"
        << crop.selection.height;
}

TEST_F(CropOnScreen, TheGrowButtonRefreshesTheReadOutsAndAddCaptureWaitsForTheSelection)
{
    ASSERT_TRUE(pointer.ok());
    // White, with a dark band just left of the selection drawn below.
    QImage page = solid(400, 300, Qt::white);
    QPainter(&page).fillRect(92, 0, 3, 300, QColor(0, 0, 0));
    MainMenu menu;
    window->setMenuBar(menu.menuBar());
    open(page);
    if (HasFatalFailure())
        return;
    QAction* addCapture = menu.action("menuAddCapture:");
    QMenu* edit = nullptr;
    for (QAction* item : menu.menuBar()->actions())
        if (item->text() == "Edit")
            edit = item->menu();
    ASSERT_TRUE(edit);
    // What the Edit menu shows while it is open.
    auto enabledInMenu = [&] {
        edit->popup(window->mapToGlobal(QPoint(20, 20)));
        QTest::qWait(100);
        const bool enabled = addCapture->isEnabled();
        edit->close();
        QTest::qWait(50);
        return enabled;
    };
    EXPECT_TRUE(enabledInMenu());

    drag(onScreen(100, 100), onScreen(300, 240));
    CropTool& crop = CropTool::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return crop.on && !crop.mousePressed && crop.contrast; }, 3000));
    ASSERT_EQ(crop.selection, (Rect{100, 100, 200, 140}));
    EXPECT_EQ(crop.contrast->first, 1.0) << "white alone";
    EXPECT_FALSE(enabledInMenu()) << "no capture is added while a selection is shown";

    // The toolbar's grow button: 10 points on every side, over the dark band.
    CtrlTooltippedSegments* buttons = window->scSelectionButtons;
    // The toolbar shows the selection's buttons a moment after the selection appeared.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        return buttons->isVisible();
    }, 3000));
    moveTo(buttons->mapToGlobal(buttons->segmentRect(1).center().toPoint()));
    pointer.click(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return crop.selection == Rect{90, 90, 220, 160}; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return crop.contrast && crop.contrast->first == 21.0; }, 3000))
        << (crop.contrast ? crop.contrast->first : -1);
    EXPECT_EQ(window->labelSize->text(), QString::fromUtf8("220×160\u200Apt"));

    window->viewController()->giveKeysToCanvas();
    keyboard.press(0xff1b); // Escape ends the selection
    keyboard.release(0xff1b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !crop.on; }, 2000));
    EXPECT_TRUE(enabledInMenu());
}
