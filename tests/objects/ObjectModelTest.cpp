/*
 * Checks the behaviour annotation kinds share: hit testing, creation, moving, resizing, arrow
 * keys, image bounds, handles, remembered parameters and the saved JSON form. Most tests call the
 * object's own methods directly, setting its state by hand, so the result depends on the object
 * and not on event routing. A Doc comes first in each test, because it registers the box kind and
 * resets the shared history. Handles get their positions from layout(), so tests that hit or
 * highlight them call it beforehand. Rectangles have their origin at the bottom left, with y
 * growing upwards, and may have negative sizes.
 */
#include "ObjectsFixture.h"

#include "foundation/Settings.h"
#include "objects/SavedForm.h"

#include <gtest/gtest.h>

#include <limits>

using namespace objects_test;
namespace keys = platform::keys;

namespace {

// A mouse event that carries nothing but modifier keys. The position goes to the object's methods
// as separate arguments.
MouseEvt withFlags(quint32 flags)
{
    MouseEvt e;
    e.modifierFlags = flags;
    return e;
}

} // namespace

TEST(ObjectBase, HitTestFindsHandlesFirstWithinTenPointsThenTheStrictInside)
{
    Doc d;
    BoxKind* o = Doc::add("ObjRectangle", Rect{100, 100, 200, 100});
    ASSERT_TRUE(o);
    o->layout();
    // The top edge is y1 + height, 100 + 100, so the top-left corner is at 100,200 in the image.
    const QPointF tl = Doc::view(100, 200);
    // The reach of a handle is measured on each axis by itself: 19.9 both ways is about 28 pixels
    // along the diagonal and still hits, while 20 does not, as the limit is exclusive.
    struct Case {
        QPointF at;
        const char* hit;
    } cases[] = {
        {tl + QPointF(19.9, -19.9), "tl-resize"}, // within 10 points (20 device pixels) of the corner
        {tl + QPointF(20, -20), "move"},          // exactly 10 points away: the body instead
        {Doc::view(130, 120), "move"},
        {Doc::view(100, 120) - QPointF(30, 0), "default"},
        {Doc::view(130, 70), "default"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(o->hitTest(c.at.x(), c.at.y()), c.hit) << c.at.x() << "," << c.at.y();

    // On the border the body is not hit; a hidden handle never is.
    o->knobs[6]->shown = false; // l-resize
    o->state = "unselected";    // handles only count while selected
    EXPECT_EQ(o->hitTest(Doc::view(100, 120).x(), Doc::view(100, 120).y()), "default");
    o->state = "selected";
    // Handles count now, but the point still misses: the bottom-left handle at 100,100 is exactly
    // 20 pixels below it, just out of reach, and the left one is hidden.
    EXPECT_EQ(o->hitTest(Doc::view(100, 120).x(), Doc::view(100, 120).y()), "default");
    // The first shown handle in list order wins, even when a later one is nearer.
    o->rect = Rect{100, 100, 4, 4};
    o->layout();
    // The pointer is right on the bottom-right corner. The top-left handle is 4 pixels away on
    // both axes, within reach and earlier in the list.
    const QPointF nearBr = Doc::view(104, 100);
    EXPECT_EQ(o->hitTest(nearBr.x(), nearBr.y()), "tl-resize");
}

TEST(ObjectBase, CreationDragFollowsThePointerAndShiftMakesASquare)
{
    Doc d;
    // With Shift the side is the larger of the two distances, and each component keeps its sign:
    // 30,-10 gives 30,-30 and -8,20 gives -20,20. A distance of zero counts as negative, so 0,12
    // gives -12,12.
    struct Case {
        double dx, dy;
        bool shift;
        double w, h;
    } cases[] = {
        {30, -10, true, 30, -30}, {0, 12, true, -12, 12}, {30, -10, false, 30, -10}, {-8, 20, true, -20, 20},
    };
    for (const Case& c : cases) {
        auto o = Doc::objects().createObject("ObjRectangle");
        ASSERT_TRUE(o);
        const QPointF start = Doc::view(50, 50);
        o->mouseDown(start.x(), start.y(), MouseEvt{}, 0);
        const QPointF end = Doc::view(50 + c.dx, 50 + c.dy);
        o->mouseDrag(end.x(), end.y(), withFlags(c.shift ? quint32(keys::ShiftFlag) : 0u), 0);
        EXPECT_EQ(o->rect, (Rect{50, 50, c.w, c.h})) << c.dx << "," << c.dy;
        Doc::objects().clearObjects();
    }
}

TEST(ObjectBase, MovesAndResizesFromThePressPosition)
{
    Doc d;
    BoxKind* o = Doc::add("ObjRectangle", Rect{100, 100, 60, 40});
    const QPointF from = Doc::view(120, 120);
    // Results fall on whole pixels: 100 + 10.4 gives 110 and 100 - 5.6 gives 94. A resize holds
    // the opposite edges still. For bl-resize the top-right corner stays at 160,140, so moving the
    // origin to 105,106 leaves 55 × 34.
    struct Case {
        const char* state;
        double dx, dy;
        bool shift;
        Rect expect;
    } cases[] = {
        {"move", 10.4, -5.6, false, {110, 94, 60, 40}},
        {"move", 7, 7, true, {100, 107, 60, 40}},          // equal components: vertical only
        {"l-resize", 80, 0, false, {180, 100, -20, 40}},   // past the right edge: negative width
        {"tr-resize", 5, 6, false, {100, 100, 65, 46}},
        {"bl-resize", 5, 6, false, {105, 106, 55, 34}},
        {"lens-h-resize", 5, 6, false, {100, 100, 60, 40}}, // a resize of a kind's own: unchanged
    };
    for (const Case& c : cases) {
        // The object is reused, so rectangle and state go back to their start before each case.
        o->rect = Rect{100, 100, 60, 40};
        o->state = "selected";
        o->mouseDown(from.x(), from.y(), MouseEvt{}, 0);
        // Set after the press, so whatever state the press chose gives way to the gesture under
        // test.
        o->state = c.state;
        const QPointF to = Doc::view(120 + c.dx, 120 + c.dy);
        o->mouseDrag(to.x(), to.y(), withFlags(c.shift ? quint32(keys::ShiftFlag) : 0u), 0);
        EXPECT_EQ(o->rect, c.expect) << c.state;
        EXPECT_EQ(o->state, c.state);
    }
}

TEST(ObjectBase, EdgeSettingReportsOnlyTheEdgesThatLieOnTheirValue)
{
    Doc d;
    BoxKind* o = Doc::add("ObjRectangle", Rect{0, 0, 30, 10});
    o->state = "move";
    // The arguments are left, bottom, right and top, and an empty one asks for nothing. A move
    // keeps the width of 30, so both requests can't be met: the right edge wins, 50 - 30 puts x1
    // at 20, and the left edge, not at 10, is reported as false.
    const auto flags = o->setRect(10.0, std::nullopt, 50.0, std::nullopt);
    EXPECT_EQ(o->rect.x1, 20);
    EXPECT_FALSE(flags.left);
    EXPECT_TRUE(flags.right);
    o->state = "bl-resize";
    // This resize moves the left and bottom edges alone. Right stays at 50 and top at 10, so x1 =
    // 5 gives a width of 45 and y1 = 2 a height of 8. The two 99s are ignored and their flags stay
    // false.
    const auto f2 = o->setRect(5.0, 2.0, 99.0, 99.0);
    EXPECT_EQ(o->rect, (Rect{5, 2, 45, 8}));
    EXPECT_TRUE(f2.left && f2.bottom);
    EXPECT_FALSE(f2.right || f2.top);
}

TEST(ObjectBase, ArrowKeysStepByPointsOrPixelsOnlyWhileSelected)
{
    Doc d;
    BoxKind* o = Doc::add("ObjRectangle", Rect{100, 100, 60, 40});
    o->keyDown(nullptr, key(keys::RightArrow, true));
    EXPECT_EQ(o->rect.x1, 120); // ten times the ratio of 2
    Settings::shared().setRealPixels(true);
    o->keyDown(nullptr, key(keys::RightArrow, true));
    // With real pixels on, the ratio drops out and ten steps are 10 pixels: 120 becomes 130.
    EXPECT_EQ(o->rect.x1, 130);
    o->keyDown(nullptr, key(keys::DownArrow, false, true));
    // Command stretches instead of moving. Down pulls the bottom edge from 100 to 99 and adds 1 to
    // the height, so the top stays at 140.
    EXPECT_EQ(o->rect, (Rect{130, 99, 60, 41}));
    o->state = "highlighted";
    o->keyDown(nullptr, key(keys::UpArrow));
    EXPECT_EQ(o->rect.y1, 99);
    // Escape works in this state too, although the arrow key before it was ignored.
    o->keyDown(nullptr, key(keys::Escape));
    EXPECT_FALSE(Doc::objects().active);
}

TEST(ObjectBase, KeepsInsideOrCropsToTheImage)
{
    Doc d;
    Framer::shared().source = Rect{0, 0, 100, 100};
    // Keeping inside shifts the box and preserves its size where it fits; cropping cuts it at the
    // edge. The first box lies wholly left of the image, so cropping leaves a width of 0. The last
    // one hangs down from 95 by 200, more than the image is high: keeping gives the full 100
    // downwards from the top, and cropping stops at 0, which leaves -95. The minus sign survives
    // both.
    struct Case {
        Rect start, kept, cropped;
    } cases[] = {
        {{-50, 10, 40, 20}, {0, 10, 40, 20}, {0, 10, 0, 20}},
        {{-20, 10, 40, 20}, {0, 10, 40, 20}, {0, 10, 20, 20}},
        {{90, 95, 30, -200}, {70, 100, 30, -100}, {90, 95, 10, -95}},
    };
    for (const Case& c : cases) {
        auto o = Doc::objects().createObject("ObjConceal");
        o->rect = c.start;
        o->keepInsideCanvas();
        EXPECT_EQ(o->rect, c.kept);
        o->rect = c.start;
        o->cropToCanvas();
        EXPECT_EQ(o->rect, c.cropped);
    }
}

TEST(Knobs, PlacedOnWholeDevicePixelsAndLargerWhileHighlighted)
{
    Doc d;
    Knob k(nullptr, "br-resize");
    // At ratio 2 a device pixel is half a point: 10.3 is 20.6 pixels, rounded to 21 or 10.5
    // points, and 4.74 is 9.48, rounded to 9 or 4.5.
    k.update(10.3, 4.74);
    EXPECT_EQ(k.dx, 10.5);
    EXPECT_EQ(k.dy, 4.5);
    // The frame is 9 wide and centred on the handle, so its origin is 10.5 - 4.5 = 6 and 4.5 - 4.5
    // = 0.
    EXPECT_EQ(k.layer->frame(), QRectF(6.0, 0.0, 9, 9));
    EXPECT_EQ(k.sublayer->frame(), QRectF(0.5, 0.5, 8, 8));
    k.isHighlighted = true;
    k.update(10.3, 4.74);
    // Highlighting grows the outer layer to 10 around the same centre. The inner one stays at 8,
    // so its inset goes from 0.5 to 1.
    EXPECT_EQ(k.layer->frame(), QRectF(5.5, -0.5, 10, 10));
    EXPECT_EQ(k.sublayer->frame(), QRectF(1, 1, 8, 8));
    EXPECT_NEAR(k.layer->backgroundColor().alphaF(), 0.5, 0.001);
    k.shown = false;
    k.update(1, 1);
    EXPECT_TRUE(k.layer->isHidden());
    EXPECT_FALSE(k.hits(2, 2, 2));
}

TEST(Knobs, HoverHighlightsTheHandleUnderThePointer)
{
    Doc d;
    BoxKind* o = Doc::add("ObjRectangle", Rect{100, 100, 60, 40});
    o->layout();
    const QPointF br = Doc::view(160, 100);
    Doc::objects().hoverHighlight(br);
    // The nearest neighbour, the handle in the middle of the right side at 160,120, is 20 pixels
    // off, so exactly one handle may light up.
    for (const auto& k : o->knobs)
        EXPECT_EQ(k->isHighlighted, k->cursor == "br-resize") << k->cursor.toStdString();
}

TEST(Parameters, SizeIsRememberedPerClassAndConvertedFromText)
{
    Doc d;
    BoxKind* rect = Doc::add("ObjRectangle", Rect{0, 0, 10, 10});
    EXPECT_EQ(rect->size, 2);
    // Text that is not a whole number gives 1, and so do a leading space and a number too large
    // for an int. A number that can be read is then clamped to 0 to 7, which makes "12" a 7 and
    // "-3" a 0.
    struct Case {
        const char* text;
        int size;
    } cases[] = {{"12", 7}, {"-3", 0}, {"abc", 1}, {"", 1}, {" 4", 1}, {"+5", 5}, {"99999999999999999999", 1}};
    for (const Case& c : cases) {
        rect->setParam("size", c.text);
        EXPECT_EQ(rect->size, c.size) << c.text;
    }
    rect->setParam("size", "5");
    // The key contains the class name, which is why the oval created below still starts at 2 after
    // the rectangle's size was changed.
    EXPECT_EQ(*platform::UserDefaults::standard().string("Glimra.ObjRectangle: size"), "5");
    EXPECT_EQ(Doc::objects().createObject("ObjRectangle")->size, 5);
    EXPECT_EQ(Doc::objects().createObject("ObjOval")->size, 2) << "the oval keeps its own";

    // Steps stay within 0 to 7 and still write the default.
    rect->size = 7;
    rect->stepSize(1);
    EXPECT_EQ(rect->size, 7);
    rect->size = 0;
    rect->stepSize(0);
    EXPECT_EQ(rect->size, 0);
    EXPECT_EQ(*platform::UserDefaults::standard().string("Glimra.ObjRectangle: size"), "0");
    // An unparsable remembered size gives 2; one out of range is kept as read and clamped at use.
    platform::UserDefaults::standard().set("Glimra.ObjRectangle: size", "x");
    EXPECT_EQ(Doc::objects().createObject("ObjRectangle")->size, 2);
    platform::UserDefaults::standard().set("Glimra.ObjRectangle: size", "40");
    auto big = Doc::objects().createObject("ObjRectangle");
    EXPECT_EQ(big->size, 40);
    // The argument is the length of a table, so the result is clamped to its last index, 9 for ten
    // entries. This lets an object hold a size of 40 without reading past a width table.
    EXPECT_EQ(big->sizeIndex(10), 9);
    EXPECT_EQ(ProtoObject::clampIndex(-4, 10), 0);
}

TEST(Parameters, ColourTextsAndThePalette)
{
    Doc d;
    EXPECT_EQ(Doc::objects().activePalette(), ObjectHandlers::defaultPalette());
    BoxKind* o = Doc::add("ObjArrow", Rect{0, 0, 10, 10});
    EXPECT_EQ(o->getParam("color"), "#FF0C01");
    // The hash may be left out, and the value comes back with it and in capitals.
    o->setParam("color", "00afee");
    EXPECT_EQ(o->getParam("color"), "#00AFEE");
    // Colour names are not understood and turn into black instead of leaving the old colour.
    o->setParam("color", "green");
    EXPECT_EQ(o->getParam("color"), "#000000");
    // An empty result, and not an empty text, tells the caller that this object has no such
    // parameter.
    EXPECT_FALSE(o->getParam("arrowType"));
    o->preferredPalette = QStringList{"#FFFFFF"};
    EXPECT_EQ(Doc::objects().activePalette(), QStringList{"#FFFFFF"});
}

TEST(Parameters, ToolbarChangeEditsTheActiveObjectOnly)
{
    Doc d;
    // Nothing is active yet, so there is no edit event and the history still holds just the entry
    // the Doc made.
    Doc::objects().setActiveParam("size", "4");
    EXPECT_TRUE(Doc::events("edit").empty());
    EXPECT_EQ(Undo::shared().states.size(), 1u);
    BoxKind* o = Doc::add("ObjArrow", Rect{0, 0, 10, 10});
    Doc::objects().setActiveParam("size", "4");
    EXPECT_EQ(o->size, 4);
    const auto edit = Doc::events("edit");
    ASSERT_EQ(edit.size(), 1u);
    EXPECT_EQ(edit[0]["editType"], "thickness");
    EXPECT_EQ(edit[0]["object"], "ObjArrow");
    EXPECT_EQ(edit[0]["method"], "toolbar");
    // Adding the object directly took no snapshot, so the second entry belongs to the size change.
    EXPECT_EQ(Undo::shared().states.size(), 2u);
}

TEST(SavedForm, ExactTextWithSortedKeys)
{
    Doc d;
    BoxKind* o = Doc::add("ObjRectangle", Rect{10, 30, 40, 20});
    // Rectangle values are floating point and are written with a decimal part even when whole,
    // while the size is an integer and has none.
    EXPECT_EQ(o->dump(), R"({"color":"#FF0C01","rect":{"height":20.0,"width":40.0,"x1":10.0,"y1":30.0},"size":2})");
    o->rect = Rect{0.1, -2.5, 1e21, 3};
    EXPECT_EQ(o->dump(), R"({"color":"#FF0C01","rect":{"height":3.0,"width":1e+21,"x1":0.1,"y1":-2.5},"size":2})");
    // The keys go in out of order and come out sorted. Letters beyond ASCII stay as they are,
    // while quotes and line breaks are escaped. The largest 64-bit integer must not pass through a
    // double, which could not hold it exactly.
    EXPECT_EQ(encode({{"b", "é\"\n"}, {"a", std::numeric_limits<quint64>::max()}}),
              "{\"a\":18446744073709551615,\"b\":\"é\\\"\\n\"}");
    EXPECT_EQ(parseSavedForm("18446744073709551615")->get<quint64>(), std::numeric_limits<quint64>::max());
}

TEST(SavedForm, NumbersThatAreNotFiniteAreRefusedWithTheErrorLine)
{
    Doc d;
    BoxKind* o = Doc::add("ObjRectangle", Rect{10, 30, 40, 20});
    o->rect.width = std::numeric_limits<double>::quiet_NaN();
    // JSON has no way to write NaN or infinity, so the whole dump fails: the caller gets an empty
    // text and an error event is recorded.
    EXPECT_EQ(o->dump(), "");
    EXPECT_EQ(Doc::oopsMessages().back(), "encode(_:) / Can't encode into JSON");
    EXPECT_EQ(encode({{"x", std::numeric_limits<double>::infinity()}}), "");
    // Writing an object list with such an object gives no text a reader accepts.
    EXPECT_FALSE(parseSavedForm(""));
}

TEST(SavedForm, RestoreNeedsEveryKeyAndKeepsWhatItReads)
{
    Doc d;
    BoxKind* o = Doc::add("ObjRectangle", Rect{10, 30, 40, 20});
    const Rect before = o->rect;
    // In turn: no colour, no rectangle, a size given as text, a number too large for a double,
    // text that is not JSON, and deep nesting. Several of them carry a valid green, so an
    // unchanged colour proves that nothing is applied before the whole text has been accepted.
    for (const char* bad : {R"({"rect":{"x1":1,"y1":2,"width":3,"height":4},"size":2})",
                            R"({"color":"#00FF00","size":2})", R"({"color":"#00FF00","rect":{"x1":1,"y1":2,"width":3,"height":4},"size":"2"})",
                            R"({"color":"#00FF00","rect":{"x1":1,"y1":2,"width":3,"height":1e999},"size":2})",
                            "not json", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]"}) {
        o->restore(bad);
        EXPECT_EQ(o->rect, before) << bad;
        EXPECT_EQ(o->getParam("color"), "#FF0C01") << bad;
    }
    // The keys and their types are right, so this is accepted although the values are odd: "red"
    // becomes black, and 9 is kept as read, beyond the 7 that setParam allows.
    o->restore(R"({"color":"red","rect":{"x1":1,"y1":2,"width":3,"height":4},"size":9})");
    EXPECT_EQ(o->rect, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(o->size, 9);
    EXPECT_EQ(o->getParam("color"), "#000000");
}

TEST(SavedForm, DumpRestoreDumpGivesTheSameText)
{
    Doc d;
    // Fractions and a negative width are the values that a careless conversion would change.
    BoxKind* o = Doc::add("ObjArrow", Rect{10.25, 30, -40, 20.5});
    o->setParam("color", "#123456");
    o->size = 6;
    const QString first = o->dump();
    // Restoring into a new object shows that the text alone is enough, with nothing left over from
    // the first one.
    auto fresh = Doc::objects().createObject("ObjArrow");
    fresh->restore(first);
    EXPECT_EQ(fresh->dump(), first);
    EXPECT_EQ(fresh->rect, o->rect);
}
