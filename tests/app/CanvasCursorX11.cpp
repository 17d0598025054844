// The canvas on the X server shows the cursor of what a click would do, as the server shows it
// (read back through XFixes); and the editor's zoom keys as most keyboards type them.
#include "EditorFixture.h"

#include "app/MainMenu.h"
#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "foundation/controls/CtrlHelper.h"
#include "objects/kinds/BuiltinKinds.h"
#include "platform/screen/Screen.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QFrame>
#include <QTest>

namespace {

struct CanvasOnX11 : EditorFixture {
    XTestPointer pointer;
    XTestKeyboard keyboard;

    CanvasOnX11() { kinds::registerBuiltinKinds(); }

    static QImage serverCursor()
    {
        const std::optional<platform::CursorImage> c = platform::screen().cursor();
        return c ? c->image : QImage();
    }
    // The image the server shows for a cursor over a window of its own.
    QImage referenceCursor(const QCursor& cursor)
    {
        QWidget probe(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        probe.setCursor(cursor);
        probe.setGeometry(20, 20, 120, 120);
        probe.show();
        if (!QTest::qWaitForWindowExposed(&probe))
            return {};
        pointer.moveTo(80, 80);
        QImage seen;
        QTest::qWaitFor([&] {
            const QImage now = serverCursor();
            const bool same = !now.isNull() && now == seen;
            seen = now;
            return same;
        }, 3000);
        return seen;
    }
    // Whether the server shows that cursor while the pointer rests over the canvas's middle.
    bool canvasShows(const QImage& expected)
    {
        ShotView* canvas = window->viewController()->shotView;
        const QPoint middle = canvas->mapToGlobal(canvas->rect().center());
        pointer.moveTo(middle.x() - 3, middle.y());
        pointer.moveTo(middle.x(), middle.y());
        return QTest::qWaitFor([&] { return serverCursor() == expected; }, 3000);
    }
};

} // namespace

TEST_F(CanvasOnX11, TheCursorShowsTheArmedToolAndTheHandWhileSpaceIsHeld)
{
    ASSERT_TRUE(pointer.ok() && keyboard.ok());
    const QImage arrow = referenceCursor(Qt::ArrowCursor);
    const QImage ibeam = referenceCursor(Qt::IBeamCursor);
    const QImage cross = referenceCursor(Qt::CrossCursor);
    const QImage hand = referenceCursor(Qt::OpenHandCursor);
    ASSERT_FALSE(arrow.isNull());
    ASSERT_NE(arrow, ibeam);
    ASSERT_NE(arrow, cross);
    ASSERT_NE(arrow, hand);

    ASSERT_TRUE(logic().loadImage(solid(600, 400), false));
    logic().show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::qWait(100);
    EXPECT_TRUE(canvasShows(arrow)) << "no tool: the arrow";

    keyboard.chord({}, 't');
    ASSERT_TRUE(QTest::qWaitFor([] { return ObjectHandlers::shared().createOnClick == "ObjText"; }, 3000));
    EXPECT_TRUE(canvasShows(ibeam)) << "the text tool: the I-beam";

    keyboard.chord({}, 'a');
    ASSERT_TRUE(QTest::qWaitFor([] { return ObjectHandlers::shared().createOnClick == "ObjArrow"; }, 3000));
    EXPECT_TRUE(canvasShows(cross)) << "the arrow tool: the crosshair";

    keyboard.press(' ');
    EXPECT_TRUE(QTest::qWaitFor([&] { return serverCursor() == hand; }, 3000)) << "Space held: the open hand";
    keyboard.release(' ');
    EXPECT_TRUE(QTest::qWaitFor([&] { return serverCursor() == cross; }, 3000)) << "Space let go: the tool's again";

    // Over a panel on the canvas the arrow shows and the canvas leaves the cursor alone.
    const QPoint box = window->boxColor->mapToGlobal(window->boxColor->rect().center());
    pointer.moveTo(box.x(), box.y());
    pointer.click(1);
    CtrlHelper* panel = window->viewController()->ctrlHelperColor;
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, 3000)) << "the colour panel did not open";
    const QPoint over = panel->mapToGlobal(QPoint(6, panel->height() / 2));
    pointer.moveTo(over.x(), over.y());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logic().cursorUpdating && serverCursor() == arrow; }, 3000));
    EXPECT_TRUE(canvasShows(cross));
    EXPECT_TRUE(logic().cursorUpdating);
    logic().hide();
}

TEST_F(CanvasOnX11, CtrlEqualsZoomsInAsCtrlPlusDoes)
{
    ASSERT_TRUE(keyboard.ok());
    MainMenu menu;
    window->setMenuBar(menu.menuBar());
    Framer::shared().setDpr(1);
    ASSERT_TRUE(logic().loadImage(solid(3000, 2000), false));
    logic().show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::qWait(100);
    const double fitted = Framer::shared().zoom();
    keyboard.chord({XTestKeyboard::kCtrl}, '=');
    EXPECT_TRUE(QTest::qWaitFor([&] {
        settle(0.05);
        return Framer::shared().zoom() > fitted;
    }, 3000)) << "Ctrl+= left the zoom at " << fitted;
    logic().hide();
}
