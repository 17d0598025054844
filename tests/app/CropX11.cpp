// The crop tool on the X server: a selection dragged with the pointer, adjusted and cropped with
// keys, then uncropped from the menu's key, as a user does it.
#include "EditorFixture.h"

#include "app/MainMenu.h"

#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QMenu>
#include <QPainter>
#include <QTest>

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
    void moveTo(QPoint p)
    {
        pointer.moveTo(p.x(), p.y());
        QTest::qWait(30);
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

    moveTo(onScreen(80, 80));
    pointer.press(1);
    moveTo(onScreen(150, 150));
    moveTo(onScreen(320, 220));
    pointer.release(1);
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

TEST_F(CropOnScreen, ThePointerReadsAndMeasuresThePixelUnderIt)
{
    ASSERT_TRUE(pointer.ok());
    ASSERT_TRUE(keyboard.ok());
    // White, with a dark band over the columns 100 to 199 and one red column at 250.
    QImage page = solid(400, 300, Qt::white);
    QPainter painter(&page);
    painter.fillRect(100, 0, 100, 300, QColor(30, 40, 60));
    painter.fillRect(250, 0, 1, 300, QColor(255, 0, 0));
    painter.end();
    open(page);
    if (HasFatalFailure())
        return;

    const std::pair<int, const char*> columns[] = {{250, "#FF0000"}, {249, "#FFFFFF"}, {100, "#1E283C"},
                                                   {99, "#FFFFFF"}, {199, "#1E283C"}, {200, "#FFFFFF"}};
    for (const auto& [column, colour] : columns) {
        SCOPED_TRACE(column);
        moveTo(onScreen(column, 150));
        EXPECT_TRUE(QTest::qWaitFor([&, c = colour] { return logic().colorDisplayString == c; }, 2000))
            << logic().colorDisplayString.toStdString();
    }

    // The horizontal ruler from the band's first column spans the band.
    moveTo(onScreen(100, 150));
    window->viewController()->giveKeysToCanvas();
    keyboard.press(0xff53); // Right
    Ruler& ruler = Ruler::shared();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ruler.on; }, 2000));
    keyboard.release(0xff53);
    EXPECT_EQ(ruler.rect.x1, 100);
    EXPECT_EQ(ruler.rect.width, 100);
}
