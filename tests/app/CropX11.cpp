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
    window->resize(900, 600);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(logic().loadImage(page, false));
    settle(); // the pixel copy the edge search reads
    ASSERT_TRUE(logic().pixels);
    window->activateWindow();
    QTest::qWait(200);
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
    EXPECT_NEAR(crop.selection.width, 240, 2);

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
