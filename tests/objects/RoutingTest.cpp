/*
 * Sends pointer and key events through the editor's shared handlers and checks what the object
 * controller makes of them: drawing, selecting, raising, copying, snapping, deleting and pasting.
 * Tests arm a tool by putting a kind name in createOnClick, or leave it empty to work on existing
 * objects. Results are read from the object list, the recorded events and the number of history
 * entries. The order of the list, the layers' z positions and the active index together decide who
 * answers a press, so many tests set these up first.
 */
#include "ObjectsFixture.h"

#include "editor/Handlers.h"
#include "foundation/Settings.h"

#include <QMimeData>

#include <gtest/gtest.h>

using namespace objects_test;
namespace keys = platform::keys;

namespace {

using canvas_test::Canvas;

void press(const QPointF& v, quint32 flags = 0) { Handlers::shared().mouseDown(Canvas::mouse(v, flags), 0); }
void drag(const QPointF& v, quint32 flags = 0) { Handlers::shared().mouseDragged(Canvas::mouse(v, flags), 0); }
void release(const QPointF& v, quint32 flags = 0) { Handlers::shared().mouseUp(Canvas::mouse(v, flags), 0); }
// One whole gesture with a single drag step and the same modifiers throughout. Tests that look at
// a state in between, or change modifiers halfway, call the three steps themselves.
void gesture(const QPointF& from, const QPointF& to, quint32 flags = 0)
{
    press(from, flags);
    drag(to, flags);
    release(to, flags);
}
// Sends the key-down alone. Where the release matters, as for a held arrow key, the test sends it
// separately.
void hit(const KeyEvt& k) { Handlers::shared().keyDown(nullptr, k); }

} // namespace

TEST(Pointer, AnArmedToolDrawsAndStaysArmedExceptForText)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    m.createOnClick = "ObjRectangle";
    EXPECT_EQ(m.getCursor(Doc::view(50, 50).x(), Doc::view(50, 50).y()), "crosshair");
    gesture(Doc::view(50, 50), Doc::view(150, 120));
    ASSERT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(m.objects[0]->rect, (Rect{50, 50, 100, 70}));
    EXPECT_EQ(m.objects[0]->state, "selected");
    const auto draw = Doc::events("draw");
    ASSERT_EQ(draw.size(), 1u);
    EXPECT_EQ(draw[0]["object"], "ObjRectangle");
    EXPECT_EQ(draw[0]["color"], "#FF0C01");
    EXPECT_EQ(draw[0]["width"], 100);
    EXPECT_EQ(m.createOnClick, "ObjRectangle");
    // One entry from the Doc and one for the whole drawing gesture.
    EXPECT_EQ(Undo::shared().states.size(), 2u);

    m.deactivate();
    m.createOnClick = "ObjText";
    EXPECT_EQ(m.getCursor(Doc::view(300, 250).x(), Doc::view(300, 250).y()), "ibeam");
    gesture(Doc::view(200, 200), Doc::view(260, 230));
    EXPECT_EQ(m.objects.size(), 2u);
    // Unlike the rectangle tool above, the text tool is used up by one drawing, and the host is
    // told to go back to the crop tool.
    EXPECT_TRUE(m.createOnClick.isEmpty());
    EXPECT_TRUE(d.host.calls.contains("selectCropTool"));
}

TEST(Pointer, AClickSizedShapeIsDroppedUnlessTheButtonWasHeldASecond)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    m.createOnClick = "ObjOval";
    gesture(Doc::view(50, 50), Doc::view(53, 52)); // under 5 points each way
    EXPECT_TRUE(m.objects.empty());
    EXPECT_TRUE(Doc::events("draw").empty());
    EXPECT_EQ(Undo::shared().states.size(), 1u);

    m.createOnClick = "ObjOval";
    press(Doc::view(50, 50));
    drag(Doc::view(53, 52));
    // The test clock is moved by hand between press and release. The shape is as small as the one
    // dropped above, so the holding time alone keeps it.
    d.clock->advance(1.0);
    release(Doc::view(53, 52));
    ASSERT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(m.objects[0]->rect, (Rect{50, 50, 3, 2}));
}

TEST(Pointer, PressSelectsRaisesAndMovesAndASecondPressResizesByAHandle)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    Settings::shared().setSnappingMode(0);
    BoxKind* low = Doc::add("ObjRectangle", Rect{100, 100, 60, 40});
    BoxKind* high = Doc::add("ObjRectangle", Rect{300, 100, 60, 40});
    m.deactivate();
    gesture(Doc::view(120, 120), Doc::view(140, 130));
    // The pointer travels 20,10 between press and release, and the box moves by exactly that.
    EXPECT_EQ(low->rect, (Rect{120, 110, 60, 40}));
    EXPECT_GT(low->layer->zPosition(), high->layer->zPosition());
    const auto edit = Doc::events("edit");
    ASSERT_EQ(edit.size(), 1u);
    EXPECT_EQ(edit[0]["editType"], "move");

    Painter::shared().repaint(false); // lays out the handles
    const QPointF br = Doc::view(180, 110);
    EXPECT_EQ(m.getCursor(br.x(), br.y()), "br-resize");
    gesture(br, br + QPointF(10, -6));
    // Dragging the bottom-right handle by 10,-6 widens 60 to 70 and lowers the bottom from 110 to
    // 104. The top stays at 150, so the height grows to 46.
    EXPECT_EQ(low->rect, (Rect{120, 104, 70, 46}));
    EXPECT_EQ(Doc::events("edit").back()["editType"], "br-resize");
    // The Doc's first entry, the move and the resize make three. Adding the two boxes directly
    // recorded nothing.
    EXPECT_EQ(Undo::shared().states.size(), 3u) << "one entry per gesture";
}

TEST(Pointer, OptionDragCarriesACopyAndLeavesTheOriginal)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    BoxKind* o = Doc::add("ObjArrow", Rect{100, 100, 60, 40});
    m.deactivate();
    gesture(Doc::view(120, 120), Doc::view(150, 120), keys::OptionFlag);
    ASSERT_EQ(m.objects.size(), 2u);
    // The pointer carries the copy by 30 to 130 while the original stays at 100, and the copy
    // becomes the active object.
    EXPECT_EQ(o->rect, (Rect{100, 100, 60, 40}));
    EXPECT_EQ(m.objects[1]->rect, (Rect{130, 100, 60, 40}));
    EXPECT_EQ(m.active, 1);
    EXPECT_EQ(Doc::events("duplicate").back()["method"], "Opt+Drag");

    // On a handle of the active object Option does not copy.
    Painter::shared().repaint(false);
    // The copy spans 130 to 190, so this is its bottom-right handle. It has to be laid out by the
    // repaint before it can be hit.
    const QPointF br = Doc::view(190, 100);
    gesture(br, br + QPointF(4, 0), keys::OptionFlag);
    EXPECT_EQ(m.objects.size(), 2u);
}

TEST(Pointer, WhoAnswersAPress)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    BoxKind* below = Doc::add("ObjRectangle", Rect{100, 100, 100, 100});
    BoxKind* above = Doc::add("ObjRectangle", Rect{150, 150, 100, 100});
    // The boxes overlap from 150 to 200 both ways. This point is 25 pixels from the nearest
    // corners, so no handle can take the press.
    const QPointF both = Doc::view(175, 175);
    m.deactivate();
    EXPECT_EQ(m.getResponder(both), 1) << "the topmost";
    above->layer->setZPosition(below->layer->zPosition());
    EXPECT_EQ(m.getResponder(both), 1) << "equal z: the later one";
    m.select(0);
    EXPECT_EQ(m.getResponder(both), 0) << "the active object keeps the pointer";

    // An armed freehand tool or highlighter gets no answer here, so the press is free to draw even
    // over an active object. With the arrow armed, the active object answers when it is also the
    // topmost (1), but not when it lies beneath (0). The counter lets the topmost object answer
    // with nothing active.
    struct Case {
        const char* tool;
        std::optional<int> active;
        std::optional<int> answer;
    } cases[] = {
        {"ObjFreehand", 0, std::nullopt}, {"ObjHighlighter", std::nullopt, std::nullopt},
        {"ObjArrow", std::nullopt, std::nullopt}, {"ObjArrow", 0, std::nullopt}, {"ObjArrow", 1, 1},
        {"ObjCounter", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        m.deactivate();
        if (c.active)
            m.select(*c.active);
        m.createOnClick = c.tool;
        EXPECT_EQ(m.getResponder(both), c.answer) << c.tool;
    }
    m.deactivate();
    m.createOnClick = "ObjCounter";
    EXPECT_EQ(m.getCursor(both.x(), both.y()), "default");

    // With an image overlay active, a press on its body goes to the topmost object there.
    m.createOnClick.clear();
    BoxKind* overlay = Doc::add("ObjImage", Rect{90, 90, 200, 200});
    overlay->layer->setZPosition(-30);
    EXPECT_EQ(m.getResponder(both), 1);
    press(both);
    EXPECT_EQ(m.activeObj(), above) << "raised, and so last in the list";
    release(both);
    EXPECT_EQ(overlay->layer->zPosition(), -30) << "overlays are not raised";
}

TEST(Snapping, EdgesWithinFivePointsSnapAndTheGuidesShowThem)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    // The right edge is at 150.1, and the other box starts at 160, which is 9.9 pixels away. The
    // fraction lets the test probe both sides of the limit of 10.
    BoxKind* a = Doc::add("ObjRectangle", Rect{100.1, 100, 50, 50});
    BoxKind* b = Doc::add("ObjRectangle", Rect{160, 200, 30, 30});
    // Snapping depends on the state: in a move either side may snap, and the whole box shifts. The
    // third guide belongs to the left edge and the fourth to the right.
    b->state = "move";
    m.snapDrag(1);
    EXPECT_EQ(b->rect.x1, 100.1 + 50) << "9.9 pixels from the edge at zoom 1 on a ratio of 2";
    EXPECT_FALSE(m.lsnap[2]->isHidden());
    EXPECT_TRUE(m.lsnap[3]->isHidden());
    b->rect.x1 = 160.1;
    m.snapDrag(1);
    EXPECT_EQ(b->rect.x1, 160.1) << "10 pixels away stays";
    EXPECT_TRUE(m.lsnap[2]->isHidden());

    // Left 2 points from one target, right 1 point from another: the right one wins alone.
    a->rect = Rect{100, 100, 50, 50};
    // Its left edge at 186 is 2 pixels from the moving box's right edge at 184, while the left
    // edge at 154 is 4 pixels from 150. The smaller distance wins, so the box shifts by 2 to 156
    // and just the right guide shows.
    BoxKind* c = Doc::add("ObjRectangle", Rect{186, 20, 10, 10});
    b->state = "move";
    b->rect = Rect{154, 200, 30, 30};
    m.snapDrag(1);
    EXPECT_EQ(b->rect.x1, 156);
    EXPECT_TRUE(m.lsnap[2]->isHidden());
    EXPECT_FALSE(m.lsnap[3]->isHidden());
    (void)c;

    // Snapping to similar objects leaves other kinds alone; to all objects it does not.
    BoxKind* arrow = Doc::add("ObjArrow", Rect{157, 200, 30, 30});
    arrow->state = "move";
    m.snapDrag(3);
    EXPECT_EQ(arrow->rect.x1, 157);
    // This mode admits other kinds as targets, so the arrow at 157 now finds the rectangle edge 1
    // pixel away.
    Settings::shared().setSnappingMode(1);
    m.snapDrag(3);
    EXPECT_EQ(arrow->rect.x1, 156) << "onto the rectangle's edges";

    // A lone object snaps to the image edges; Shift turns it off and hides the guides.
    m.clearObjects();
    BoxKind* lone = Doc::add("ObjRectangle", Rect{4, 40, 30, 30});
    // Deselected first, because handles count while an object is selected, and the press at 10,50
    // is within reach of the bottom-left corner at 4,40.
    m.deactivate();
    press(Doc::view(10, 50));
    drag(Doc::view(11, 50));
    EXPECT_EQ(lone->rect.x1, 0);
    drag(Doc::view(11, 50), keys::ShiftFlag);
    // The move is worked out from the position at the press, not from the snapped one: 4 + 1 gives
    // 5, although the box was just drawn at 0.
    EXPECT_EQ(lone->rect.x1, 5);
    for (const auto& g : m.lsnap)
        EXPECT_TRUE(g->isHidden());
    release(Doc::view(11, 50));
}

TEST(Keys, TabDeleteCopyPasteDuplicateAndSizeSteps)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    Doc::add("ObjArrow", Rect{100, 100, 20, 20});
    Doc::add("ObjLine", Rect{200, 100, 20, 20});
    // The line was added last and is active, so Tab has to wrap round to the arrow.
    hit(key(keys::Tab));
    EXPECT_EQ(m.active, 0) << "after the last comes the first";
    hit(key(keys::Tab));
    EXPECT_EQ(m.active, 1);

    m.select(0);
    hit(key(keys::C, false, true));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Glimra Arrow");
    EXPECT_EQ(Doc::events("copyObject").back()["method"], "hotkey:Cmd+C");
    hit(key(keys::V, false, true));
    ASSERT_EQ(m.objects.size(), 3u);
    // A paste lands 20 to the right and 20 below the copied object. The duplicate below is made
    // from this pasted one, which is now active, and so ends up at 140,60.
    EXPECT_EQ(m.objects[2]->rect, (Rect{120, 80, 20, 20}));
    EXPECT_EQ(Doc::events("paste").back()["object"], "ObjArrow");
    hit(key(keys::D, false, true));
    ASSERT_EQ(m.objects.size(), 4u);
    EXPECT_EQ(m.objects[3]->rect, (Rect{140, 60, 20, 20}));
    EXPECT_EQ(Doc::events("duplicate").back()["method"], "Cmd+D");

    const size_t before = Undo::shared().states.size();
    m.objects[3]->size = 7;
    hit(key(keys::RightBracket, false, true));
    // The step up is still reported as an edit although the size was already at its maximum and
    // stays 7.
    EXPECT_EQ(Doc::events("edit").back()["value"], 7);
    EXPECT_EQ(Doc::events("edit").back()["method"], "Cmd+]");
    hit(key(keys::LeftBracket, false, true));
    EXPECT_EQ(m.objects[3]->size, 6);

    hit(key(keys::Backspace));
    EXPECT_EQ(m.objects.size(), 3u);
    EXPECT_FALSE(m.active);
    EXPECT_EQ(Doc::events("delete").back()["method"], "hotkey:Backspace");
    EXPECT_GT(Undo::shared().states.size(), before);

    // Arrow keys move the active object; the key-up takes one snapshot for a held key.
    m.select(0);
    const size_t held = Undo::shared().states.size();
    for (int i = 0; i < 3; ++i)
        hit(key(keys::RightArrow));
    Handlers::shared().keyUp(nullptr, key(keys::RightArrow));
    // Three key-downs of 2 pixels each take the arrow from 100 to 106, and the single key-up
    // accounts for the one new history entry.
    EXPECT_EQ(m.objects[0]->rect.x1, 106);
    EXPECT_EQ(Undo::shared().states.size(), held + 1);

    // Esc with an armed tool disarms it, even with nothing active.
    m.deactivate();
    m.createOnClick = "ObjArrow";
    // The recorded host calls are cleared, so the selectCropTool found below must come from this
    // Escape.
    d.host.calls.clear();
    hit(key(keys::Escape));
    EXPECT_TRUE(m.createOnClick.isEmpty());
    EXPECT_TRUE(d.host.calls.contains("selectCropTool"));
}

TEST(Keys, PasteTakesAPictureOnTheClipboardBeforeTheCopiedObject)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    Doc::add("ObjArrow", Rect{100, 100, 20, 20});
    hit(key(keys::C, false, true));
    // Setting an image replaces the text that the copy command left on the clipboard, while the
    // copied object itself is still available to the paste.
    QGuiApplication::clipboard()->setImage(canvas_test::solidImage(30, 20));
    hit(key(keys::V, false, true));
    ASSERT_EQ(m.objects.size(), 2u);
    EXPECT_EQ(m.objects[1]->kindName(), "ObjImage");
    EXPECT_EQ(m.objects[1]->rect, (Rect{0, 0, 30, 20}));
    // The picture goes in as a new image object and is reported as a drawing, with the picture's
    // width, instead of a paste.
    EXPECT_EQ(Doc::events("draw").back()["width"], 30);
    EXPECT_TRUE(Doc::events("paste").empty());
}
