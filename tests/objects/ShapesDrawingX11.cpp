// Drawing ovals, rectangles and a spotlight on the X server with the real pointer and keys, and
// undoing them with the Edit menu's key.
#include "app/EditorFixture.h"

#include "app/MainMenu.h"

#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "objects/Undo.h"
#include "objects/kinds/BuiltinKinds.h"
#include "objects/kinds/OTHelper.h"
#include "objects/kinds/ObjOval.h"
#include "objects/kinds/ObjSpotlight.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/screen/Screen.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QTest>

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    return QTest::qWaitFor(done, ms);
}

} // namespace

TEST(ShapesOnX11, DrawFillDimAndUndo)
{
    TempHome home;
    resetEditorSingletons();
    kinds::registerBuiltinKinds();
    {
        MainWindowController window;
        MainMenu menu;
        window.setMenuBar(menu.menuBar());
        AppLogic& logic = AppLogic::shared();
        const QColor paper(120, 170, 220);
        ASSERT_TRUE(logic.loadImage(solid(600, 400, paper), false));
        logic.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ShotView* view = window.viewController()->shotView;
        XTestKeyboard keyboard;
        XTestPointer pointer;
        ASSERT_TRUE(keyboard.ok() && pointer.ok());
        ObjectHandlers& objects = ObjectHandlers::shared();
        const Framer& f = Framer::shared();
        const auto screenAt = [&](double x, double y) {
            return view->mapToGlobal(f.viewToWidget(f.imageToView(QPointF(x, y))).toPoint());
        };
        const auto drag = [&](const QString& tool, QPointF from, QPointF to) {
            objects.createOnClick = tool;
            const size_t before = objects.objects.size();
            const QPoint a = screenAt(from.x(), from.y()), b = screenAt(to.x(), to.y());
            pointer.moveTo(a.x(), a.y());
            pointer.press(1);
            for (int i = 1; i <= 8; ++i)
                pointer.moveTo(a.x() + (b.x() - a.x()) * i / 8, a.y() + (b.y() - a.y()) * i / 8);
            pointer.release(1);
            return waitFor([&] { return objects.objects.size() == before + 1 && !objects.anyCreating(); });
        };
        const auto shot = [&](const char* name) {
            QTest::qWait(150);
            const QImage img = platform::screen().captureRect(QRectF(view->mapToGlobal(QPoint(0, 0)), view->size()));
            if (const QString keep = qEnvironmentVariable("GLIMRA_TEST_SHOTS"); !keep.isEmpty())
                img.save(keep + "/" + name + ".png");
            return img;
        };
        const auto pixel = [&](const QImage& img, double x, double y) {
            const QPoint at = screenAt(x, y) - view->mapToGlobal(QPoint(0, 0));
            return img.pixelColor(at);
        };

        // A hand-drawn oval, and a plain rectangle given a translucent fill by the 4 key.
        ASSERT_TRUE(drag("ObjOval", {60, 300}, {260, 180}));
        auto* oval = dynamic_cast<ObjOval*>(objects.objects.back().get());
        ASSERT_TRUE(oval && oval->handdrawn);
        platform::UserDefaults::standard().set("Glimra.ObjRectangle: handdrawn", std::string("false"));
        ASSERT_TRUE(drag("ObjRectangle", {320, 330}, {540, 200}));
        auto* box = dynamic_cast<ObjOval*>(objects.objects.back().get());
        ASSERT_TRUE(box && !box->handdrawn && box->state == "selected");
        keyboard.chord({}, '4');
        ASSERT_TRUE(waitFor([&] { return box->showBackground && box->backgroundAlpha == 0.4; }));
        QImage img = shot("shapes-drawn");
        const QColor inside = pixel(img, 430, 265);
        EXPECT_NE(inside, paper) << "the fill tints the inside";
        EXPECT_GT(inside.red(), paper.red()) << "towards the red of new shapes";

        // A spotlight dims the rest of the image; a double click turns it into an oval.
        ASSERT_TRUE(drag("ObjSpotlight", {100, 140}, {300, 40}));
        auto* spot = dynamic_cast<ObjSpotlight*>(objects.objects.back().get());
        ASSERT_TRUE(spot);
        img = shot("shapes-spotlight");
        EXPECT_EQ(pixel(img, 200, 90), paper) << "the spotlight stays bright";
        EXPECT_EQ(pixel(img, 115, 50), paper) << "to its corners";
        EXPECT_LT(pixel(img, 450, 100).blue(), paper.blue() - 20) << "the rest is dimmed";
        const QPoint edge = screenAt(100, 90);
        pointer.moveTo(edge.x(), edge.y());
        // Under load the two clicks can arrive further apart than a double click allows; then
        // they were two single clicks, which change nothing, and the user clicks twice again.
        for (int attempt = 0; attempt < 3 && spot->shape != "oval"; ++attempt) {
            pointer.click(1);
            pointer.click(1);
            waitFor([&] { return spot->shape == "oval"; });
        }
        ASSERT_EQ(spot->shape, "oval");
        // The curtain takes the new shape: the rectangle's corner is dimmed now, its middle not.
        img = shot("shapes-spotlight-oval");
        EXPECT_LT(pixel(img, 115, 50).blue(), paper.blue() - 20) << "the curtain follows the spotlight's shape";
        EXPECT_EQ(pixel(img, 200, 90), paper) << "the oval stays bright";

        // The Edit menu's key steps back over the double click's change, then takes the spotlight away.
        const size_t count = objects.objects.size();
        keyboard.chord({XTestKeyboard::kCtrl}, 'z');
        ASSERT_TRUE(waitFor([&] {
            auto* back = dynamic_cast<ObjSpotlight*>(objects.objects.back().get());
            return objects.objects.size() == count && back && back->shape != "oval";
        })) << Undo::shared().position << " of " << Undo::shared().states.size();
        keyboard.chord({XTestKeyboard::kCtrl}, 'z');
        ASSERT_TRUE(waitFor([&] { return objects.objects.size() == count - 1; }))
            << Undo::shared().position << " of " << Undo::shared().states.size();
        img = shot("shapes-undone");
        EXPECT_EQ(pixel(img, 450, 100), paper) << "no curtain without a spotlight";
        logic.hide();
    }
    OTHelper::resetSharedTextEditorView();
    resetEditorSingletons();
}
