// The tool-settings strip on the X server: a tool armed with its key shows its settings before
// anything is drawn, they stay through handle drags, and each control does what it says at once.
#include "EditorFixture.h"

#include "app/MainMenu.h"

#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "editor/cellSliderSize.h"
#include "foundation/Settings.h"
#include "foundation/controls/CtrlColorButton.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/controls/CtrlTooltippedSegments.h"
#include "objects/kinds/BuiltinKinds.h"
#include "objects/kinds/ObjArrow.h"
#include "objects/kinds/ObjOval.h"
#include "objects/kinds/ObjRuler.h"
#include "objects/kinds/ObjSpotlight.h"
#include "objects/Undo.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QPushButton>
#include <QTest>

namespace {

struct StripOnScreen : EditorFixture {
    XTestPointer pointer;
    XTestKeyboard keyboard;

    StripOnScreen() { kinds::registerBuiltinKinds(); }

    ViewController* vc() const { return window->viewController(); }
    CtrlHelper* strip() const { return vc()->svEditor; }
    static ObjectHandlers& objects() { return ObjectHandlers::shared(); }

    void open(const QImage& img)
    {
        window->resize(1000, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(logic().loadImage(img, false));
        settle();
        window->activateWindow();
        QTest::qWait(200);
        vc()->giveKeysToCanvas();
    }
    QPoint onScreen(double ix, double iy) const
    {
        ShotView* view = vc()->shotView;
        const Framer& f = Framer::shared();
        return view->mapToGlobal(f.viewToWidget(f.imageToView(QPointF(ix, iy))).toPoint());
    }
    // The screen point of a handle (its place is in canvas points).
    QPoint knobOnScreen(const Knob& k) const
    {
        const Framer& f = Framer::shared();
        return vc()->shotView->mapToGlobal(f.viewToWidget(QPointF(k.dx * f.dpr(), k.dy * f.dpr())).toPoint());
    }
    void moveTo(QPoint p)
    {
        pointer.moveTo(p.x(), p.y());
        QTest::qWait(30);
    }
    void drag(QPoint from, QPoint to)
    {
        moveTo(from);
        pointer.press(1);
        moveTo((from + to) / 2);
        moveTo(to);
        pointer.release(1);
        QTest::qWait(50);
        settle(0.5);
    }
    void click(QPoint at)
    {
        moveTo(at);
        pointer.press(1);
        pointer.release(1);
        QTest::qWait(50);
        settle(0.5);
    }
    void type(quint32 keysym)
    {
        keyboard.press(keysym);
        keyboard.release(keysym);
        QTest::qWait(50);
        settle(0.5);
    }
    void clickSegment(CtrlTooltippedSegments* control, int segment)
    {
        click(control->mapToGlobal(control->segmentRect(segment).center().toPoint()));
    }
    bool stripShown() const { return strip()->isVisible() && strip()->state() == QLatin1String("visible"); }
    // The canvas as it is on screen now, at a point of the image.
    QColor shownAt(double ix, double iy) const
    {
        ShotView* view = vc()->shotView;
        const QImage shot = view->grab().toImage();
        const Framer& f = Framer::shared();
        const QPointF w = f.viewToWidget(f.imageToView(QPointF(ix, iy)));
        return shot.pixelColor(int(w.x() * shot.devicePixelRatio()), int(w.y() * shot.devicePixelRatio()));
    }
};

} // namespace

TEST_F(StripOnScreen, AnArmedToolShowsItsSettingsAndAHandleDragKeepsThem)
{
    ASSERT_TRUE(pointer.ok());
    ASSERT_TRUE(keyboard.ok());
    open(solid(600, 400, Qt::white));
    ASSERT_FALSE(stripShown());

    type('a');
    ASSERT_EQ(objects().createOnClick, "ObjArrow");
    ASSERT_TRUE(stripShown()) << "the arrow's settings show before an arrow is drawn";
    EXPECT_TRUE(vc()->scArrowType->isVisible());
    EXPECT_EQ(vc()->scArrowType->selectedSegment(), 0);
    EXPECT_TRUE(vc()->btnArrowStyle->isVisible());
    EXPECT_FALSE(vc()->btnArrowStyle->isEnabled());
    EXPECT_EQ(vc()->sliderSize->value(), 0);
    EXPECT_EQ(vc()->btnColor->backgroundColor, QColor(Qt::black));

    drag(onScreen(100, 100), onScreen(300, 200));
    ASSERT_EQ(objects().objects.size(), 1u);
    auto* arrow = dynamic_cast<ObjArrow*>(objects().activeObj());
    ASSERT_TRUE(arrow);
    ASSERT_TRUE(stripShown());
    EXPECT_EQ(vc()->sliderSize->value(), arrow->size) << "the strip now shows the arrow drawn";

    // Dragging the arrow's end keeps it selected, and its strip with it.
    const Knob* end = nullptr;
    for (const auto& k : arrow->knobs)
        if (k->cursor == "point-2")
            end = k.get();
    ASSERT_TRUE(end);
    drag(knobOnScreen(*end), onScreen(350, 150));
    ASSERT_EQ(objects().activeObj(), arrow);
    EXPECT_TRUE(stripShown()) << "the strip stays after a handle drag";

    // A click on the strip's background does not reach the canvas: the arrow stays selected.
    click(strip()->mapToGlobal(QPoint(strip()->width() - 3, strip()->height() / 2)));
    EXPECT_EQ(objects().activeObj(), arrow);
    EXPECT_EQ(arrow->state, "selected");
}

TEST_F(StripOnScreen, SegmentsSetWhatTheyAreLabelledWith)
{
    ASSERT_TRUE(pointer.ok());
    ASSERT_TRUE(keyboard.ok());
    open(solid(600, 400, Qt::white));
    type('a');
    drag(onScreen(100, 100), onScreen(300, 200));
    auto* arrow = dynamic_cast<ObjArrow*>(objects().activeObj());
    ASSERT_TRUE(arrow);
    CtrlTooltippedSegments* types = vc()->scArrowType;
    const struct {
        QString tip;
        int type;
    } cases[] = {{"Arrow", 0}, {"Hand-drawn arrow", 4}, {"Line arrow", 1}, {"Two heads", 2}};
    ASSERT_EQ(types->segmentCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(types->toolTip(i).toStdString(), cases[i].tip.toStdString()) << i;
    for (int i = 0; i < 4; ++i) {
        clickSegment(types, i);
        EXPECT_EQ(arrow->type, cases[i].type) << cases[i].tip.toStdString();
        EXPECT_EQ(types->toolTip(i).toStdString(), cases[i].tip.toStdString()) << "the hint stays after the pointer came";
    }
    for (int i = 0; i < vc()->scFill->segmentCount(); ++i)
        EXPECT_FALSE(vc()->scFill->toolTip(i).isEmpty()) << "every fill segment says what it does";

    // The slider offers the sizes an annotation keeps, and the one it shows is the one it has.
    EXPECT_EQ(vc()->sliderSize->maximum(), ProtoObject::kMaxSize);
    vc()->sliderSize->setValue(vc()->sliderSize->maximum());
    EXPECT_EQ(arrow->size, vc()->sliderSize->value());
}

TEST_F(StripOnScreen, TheShapeSwitchRedrawsTheSpotlightAtOnce)
{
    ASSERT_TRUE(pointer.ok());
    ASSERT_TRUE(keyboard.ok());
    open(solid(600, 400, Qt::white));
    type('s');
    drag(onScreen(100, 100), onScreen(300, 260));
    auto* spot = dynamic_cast<ObjSpotlight*>(objects().activeObj());
    ASSERT_TRUE(spot);
    clickSegment(vc()->scShape, 0);
    ASSERT_EQ(spot->shape, "rect");
    // Just inside the corner the rectangle is bright and the oval dimmed.
    const QColor rectCorner = shownAt(106, 254);
    clickSegment(vc()->scShape, 1);
    ASSERT_EQ(spot->shape, "oval");
    EXPECT_LT(shownAt(106, 254).lightness(), rectCorner.lightness()) << "the oval shows without another repaint";
    clickSegment(vc()->scShape, 0);
    EXPECT_EQ(shownAt(106, 254), rectCorner);
}

TEST_F(StripOnScreen, TheRulerShowsTheUnitPickedInTheStrip)
{
    ASSERT_TRUE(pointer.ok());
    Framer::shared().setDpr(1);
    open(solid(600, 400, Qt::white));
    auto ruler = std::dynamic_pointer_cast<ObjRuler>(objects().addObject("ObjRuler", Rect{100, 100, 0, 120}));
    ASSERT_TRUE(ruler);
    ruler->dpr = 1.0;
    logic().refreshToolSettings();
    settle(0.5);
    CtrlTooltippedSegments* units = vc()->scRulerPixels;
    ASSERT_TRUE(units->isVisible());
    clickSegment(units, 1);
    EXPECT_EQ(ruler->ltext->string(), "60pt");
    EXPECT_EQ(units->selectedSegment(), 1) << "the control stays on the unit picked";
    clickSegment(units, 0);
    EXPECT_EQ(ruler->ltext->string(), "120px");
    EXPECT_EQ(units->selectedSegment(), 0);
}

TEST_F(StripOnScreen, AfterOutlineTheFillAndBorderKeysNeverLeaveAShapeUnseen)
{
    ASSERT_TRUE(pointer.ok());
    ASSERT_TRUE(keyboard.ok());
    open(solid(600, 400, Qt::white));
    const QColor white(Qt::white);
    for (const quint32 tool : {quint32('r'), quint32('o')}) {
        SCOPED_TRACE(tool == 'r' ? "rectangle" : "oval");
        type(tool);
        drag(onScreen(100, 100), onScreen(300, 260));
        auto* shape = dynamic_cast<ObjOval*>(objects().activeObj());
        ASSERT_TRUE(shape);
        clickSegment(vc()->scFill, 1); // "Outline": no fill, a fill alpha of 0
        ASSERT_FALSE(shape->handdrawn);
        ASSERT_EQ(shape->backgroundAlpha, 0);
        EXPECT_EQ(shownAt(200, 180), white);

        type('f');
        EXPECT_TRUE(shape->showBackground);
        EXPECT_EQ(shape->backgroundAlpha, 0.3) << "the kind's own fill alpha";
        EXPECT_NE(shownAt(200, 180), white) << "the fill shows";
        type('b');
        EXPECT_FALSE(shape->showBorder) << "the fill still shows the shape";
        type('b');
        EXPECT_TRUE(shape->showBorder);

        // "Outline" again: a fill of alpha 0 counts as none, so B keeps the border.
        clickSegment(vc()->scFill, 1);
        type('b');
        EXPECT_TRUE(shape->showBorder);
        type(0xffff); // Delete, for the next kind
        ASSERT_TRUE(objects().objects.empty());
    }
}

TEST_F(StripOnScreen, UndoAndRedoKeepTheStackingAClickMade)
{
    ASSERT_TRUE(pointer.ok());
    ASSERT_TRUE(keyboard.ok());
    MainMenu menu;
    window->setMenuBar(menu.menuBar());
    open(solid(600, 400, Qt::white));
    // A solid rectangle, then an arrow across it in another colour: the arrow lies on top.
    type('r');
    drag(onScreen(100, 100), onScreen(300, 260));
    auto* box = dynamic_cast<ObjOval*>(objects().activeObj());
    ASSERT_TRUE(box);
    clickSegment(vc()->scFill, 3); // "Solid"
    const QColor boxColour = box->color;
    Settings::shared().setDefaultColor(QStringLiteral("#1040E0"));
    type('a');
    drag(onScreen(150, 150), onScreen(450, 300));
    ASSERT_EQ(objects().objects.size(), 2u);
    type(0xff1b); // Escape: the arrow tool is put away
    const QPointF crossing(200, 175); // on the arrow's shaft, inside the box
    ASSERT_NE(shownAt(crossing.x(), crossing.y()), boxColour);

    // A click on the box raises it over the arrow; a key moves it.
    click(onScreen(120, 240));
    ASSERT_EQ(objects().activeObj(), box);
    EXPECT_EQ(shownAt(crossing.x(), crossing.y()), boxColour);
    type(0xff53); // Right
    ASSERT_TRUE(Undo::shared().canUndo());

    // Undo steps back over the move only: the box stays on top, and so after redo.
    keyboard.chord({XTestKeyboard::kCtrl}, 'z');
    settle(0.5);
    ASSERT_EQ(objects().objects.size(), 2u);
    EXPECT_EQ(shownAt(crossing.x(), crossing.y()), boxColour) << "after undo";
    keyboard.chord({XTestKeyboard::kCtrl, XTestKeyboard::kShift}, 'z');
    settle(0.5);
    EXPECT_EQ(shownAt(crossing.x(), crossing.y()), boxColour) << "after redo";
}
