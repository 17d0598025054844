/*
 * Drives line annotations through simulated pointer and key input, then checks their rectangle,
 * caps, path, saved text and rendered pixels. The tests share the global object controller, framer
 * and settings, so a KindDoc is built first in a test and stays in scope until its end. Input
 * reaches the line through press, drag, release and hit, and a paint must follow before handle
 * positions or the shape's path are read. Positions given to the pointer helpers are device
 * pixels, while a line's rectangle is in image pixels.
 */
#include "StrokeKindsFixture.h"

#include "foundation/Settings.h"
#include "objects/kinds/ObjLine.h"

#include <gtest/gtest.h>

using namespace objects_test;
namespace keys = platform::keys;

namespace {

// Gives null when the object is of another kind, and the callers use the result unchecked, so pass
// it the result of creating an ObjLine.
ObjLine* line(ProtoObject* o)
{
    return dynamic_cast<ObjLine*>(o);
}

// The controller's list owns the line; the raw pointer is good while the line stays in that list.
// The paint places the handles, so knob() can be used straight after.
ObjLine* addLine(const Rect& r)
{
    auto* l = line(ObjectHandlers::shared().addObject("ObjLine", r).get());
    KindDoc::paint();
    return l;
}

// Handle centres are kept in points, so they are multiplied by the ratio to get the device pixels
// a press takes. Index 0 is the handle at the line's start and 1 the one at its end.
QPointF knob(const ObjLine& l, int i)
{
    return QPointF(l.knobs[size_t(i)]->dx, l.knobs[size_t(i)]->dy) * Framer::shared().dpr();
}

// Press and release fall on the same spot, which makes it a click and not a drag. The closing
// paint lets the caller read the updated path and handles.
void cmdClick(const QPointF& v)
{
    KindDoc::press(v, keys::CommandFlag);
    KindDoc::release(v, keys::CommandFlag);
    KindDoc::paint();
}

} // namespace

TEST(ObjLine, DrawingOutSnapsWithShiftAndFollowsWithSpace)
{
    KindDoc d;
    Settings::shared().setSnappingMode(0);
    // Shift keeps the larger component: 40 across beats 10 up, so the height becomes 0. On the
    // next line both are 10, and a tie goes to the vertical.
    EXPECT_EQ(KindDoc::draw("ObjLine", {100, 100}, {140, 110}, keys::ShiftFlag)->rect, (Rect{100, 100, 40, 0}));
    EXPECT_EQ(KindDoc::draw("ObjLine", {100, 100}, {110, 110}, keys::ShiftFlag)->rect, (Rect{100, 100, 0, 10}));

    ObjectHandlers& m = Doc::objects();
    m.deactivate();
    m.createOnClick = "ObjLine";
    KindDoc::press(Doc::view(50, 50));
    KindDoc::drag(Doc::view(80, 60));
    PressedKeys::shared().press(keys::Space);
    KindDoc::drag(Doc::view(90, 70)); // the whole line moves with the pointer
    // The line was 50,50 with size 30 × 10 before Space. The pointer then went 10 further both
    // ways, which shifts the origin to 60,60 and leaves the size alone.
    EXPECT_EQ(m.activeObj()->rect, (Rect{60, 60, 30, 10}));
    d.clock->advance(1); // the held key expires
    // With Space expired the end follows the pointer again, so 10 more to the right widens the
    // line from 30 to 40.
    KindDoc::drag(Doc::view(100, 70));
    KindDoc::release(Doc::view(100, 70));
    EXPECT_EQ(m.activeObj()->rect, (Rect{60, 60, 40, 10}));

    // Dragging point 1 moves it alone.
    ObjLine* l = line(m.activeObj());
    KindDoc::paint();
    const QPointF grip = knob(*l, 0);
    KindDoc::press(grip);
    KindDoc::drag(grip + QPointF(5, 3));
    KindDoc::release(grip + QPointF(5, 3));
    // The start moves by 5 and 3, and width and height shrink by as much, so the far end stays at
    // 100,70.
    EXPECT_EQ(l->rect, (Rect{65, 63, 35, 7}));
}

TEST(ObjLine, CommandClickCyclesCapsOnTheHandlesAndDotsOnTheBody)
{
    KindDoc d;
    ObjLine* l = addLine(Rect{100, 100, 200, 0});
    // The fourth click shows the cycle wrapping round, and it leaves an arrow on the start for the
    // checks below.
    for (const char* expected : {"arrow", "bullet", "none", "arrow"}) {
        // The handle's position is read afresh on each pass, because the paint inside cmdClick
        // lays the handles out again.
        cmdClick(knob(*l, 0));
        EXPECT_EQ(l->startCap, expected);
    }
    cmdClick(knob(*l, 1));
    EXPECT_EQ(l->endCap, "arrow");
    const int capped = l->lshape->path().elementCount();
    // Two elements make the line itself, and each arrow adds three.
    EXPECT_EQ(capped, 2 + 3 + 3);
    // The middle of a line from 100 to 300, far from both handles, so the click counts as one on
    // the body.
    cmdClick(Doc::view(200, 100));
    EXPECT_TRUE(l->dotted);
    EXPECT_EQ(l->startCap, "arrow"); // kept, but a dotted line draws no caps
    EXPECT_EQ(l->lshape->path().elementCount(), 2);
    // Works out as 3 and 13: 1.5 × 3 + 2 is 6.5, doubled.
    EXPECT_EQ(l->lshape->lineDashPattern(), (std::vector<double>{3, (1.5 * 3 + 2) * 2}));
    EXPECT_EQ(l->getParam("lineType"), "dash");
    const auto edits = Doc::events("edit");
    EXPECT_TRUE(std::any_of(edits.begin(), edits.end(), [](const auto& e) {
        return e["editType"] == "lineCap" && e["method"] == "Cmd+Click" && e["object"] == "ObjLine";
    }));

    // Choosing the plain type clears the dots and both caps together.
    Doc::objects().setActiveParam("lineType", "line");
    EXPECT_FALSE(l->dotted);
    EXPECT_EQ(l->startCap, "none");
    EXPECT_EQ(l->endCap, "none");
    EXPECT_TRUE(l->lshape->lineDashPattern().empty());
    // The cap is set by hand so that the next call has something to lose: an unknown type must not
    // reset it as "line" did.
    l->endCap = "bullet";
    Doc::objects().setActiveParam("lineType", "wavy");
    EXPECT_EQ(l->endCap, "bullet");
}

TEST(ObjLine, WidthOffsetsAndHandlePlacement)
{
    KindDoc d;
    ObjLine* l = addLine(Rect{100, 100, 30, 0});
    l->size = 9;
    KindDoc::paint();
    EXPECT_EQ(l->lshape->lineWidth(), 6); // a tenth of 30, at ratio 2
    EXPECT_EQ(knob(*l, 0), Doc::view(100, 100) - QPointF(14, 0));
    EXPECT_EQ(knob(*l, 1), Doc::view(130, 100) + QPointF(14, 0));

    Framer::shared().setZoom(2);
    KindDoc::paint();
    // The same 30-pixel line is now 60 device pixels long on screen, and its handle sits right on
    // the end without the outward shift of 14.
    EXPECT_EQ(knob(*l, 1), Doc::view(130, 100));

    Framer::shared().setZoom(0.5);
    // The end lies at 107 but is drawn at 108. The line's end (element 1) and the arrow's tip
    // (element 3) must get the same adjustment, or they would come apart.
    l->rect = Rect{100, 100, 7, 0};
    l->endCap = "arrow";
    KindDoc::paint();
    const QPainterPath even = l->lshape->path();
    EXPECT_EQ(QPointF(even.elementAt(1)), QPointF(108, 100));
    EXPECT_EQ(QPointF(even.elementAt(3)), QPointF(108, 100));

    // At ratio 1 a width of 3 puts every coordinate half a pixel over.
    d.load(d.image, 1);
    // A length of 60 allows a width of 6, so the limit of a tenth does not interfere with the
    // width of 3.
    l->rect = Rect{100, 100, 60, 0};
    l->size = 2;
    l->endCap = "none";
    KindDoc::paint();
    const QPainterPath shifted = l->lshape->path();
    EXPECT_EQ(QPointF(shifted.elementAt(0)), QPointF(100.5, 100.5));
    EXPECT_EQ(QPointF(shifted.elementAt(1)), QPointF(160.5, 100.5));
}

TEST(ObjLine, ArrowKeysMoveOrStretchAndNeverEmptyTheLine)
{
    KindDoc d;
    ObjLine* l = addLine(Rect{100, 100, 2, 0});
    // Command with an arrow key moves the far end by 2, one point at this ratio. That would leave
    // a width of 0 on a height of 0, so the key is refused.
    KindDoc::hit(canvas_test::key(keys::LeftArrow, false, true));
    EXPECT_EQ(l->rect, (Rect{100, 100, 2, 0}));
    KindDoc::hit(canvas_test::key(keys::RightArrow, false, true));
    EXPECT_EQ(l->rect, (Rect{100, 100, 4, 0}));
    // Shift makes the step ten times as large, 20 instead of 2, so 4 becomes 24.
    KindDoc::hit(canvas_test::key(keys::RightArrow, true, true));
    EXPECT_EQ(l->rect, (Rect{100, 100, 24, 0}));
    KindDoc::hit(canvas_test::key(keys::DownArrow));
    EXPECT_EQ(l->rect, (Rect{100, 98, 24, 0}));
}

TEST(ObjLine, SavedFormNeedsEveryKey)
{
    KindDoc d;
    // Width and height are signed: the line runs from 10,20 to -20,60, and the saved text has to
    // keep the minus sign to preserve that direction.
    ObjLine* l = addLine(Rect{10, 20, -30, 40});
    l->startCap = "bullet";
    l->dotted = true;
    l->size = 4;
    const QString saved = l->dump();
    EXPECT_EQ(saved.toStdString(), R"({"color":"#FF0C01","dotted":true,"endCap":"none","rect":{"height":40.0,"width":-30.0,"x1":10.0,"y1":20.0},"size":4,"startCap":"bullet"})");
    ObjLine* copy = addLine(Rect{1, 1, 5, 5});
    copy->restore(saved);
    EXPECT_EQ(copy->dump(), saved);
    QString missing = saved;
    // The comma goes with the key, so the text is still valid JSON and the absent key is the
    // reason for the refusal.
    missing.replace("\"dotted\":true,", "");
    ObjLine* other = addLine(Rect{1, 1, 5, 5});
    const QString before = other->dump();
    other->restore(missing);
    EXPECT_EQ(other->dump(), before);
    // A size beyond the table draws at the largest width.
    QString big = saved;
    big.replace("\"size\":4", "\"size\":99");
    other->restore(big);
    // A tenth of 400 at ratio 2 would allow 80, so the 60 below comes from the width table and not
    // from the length limit.
    other->rect = Rect{0, 0, 400, 0};
    KindDoc::paint();
    EXPECT_EQ(other->lshape->lineWidth(), 60);
}

TEST(ObjLine, RendersSolidOrDottedInItsColour)
{
    KindDoc d;
    ObjLine* l = addLine(Rect{50, 100, 300, 0});
    l->color = QColor(0, 160, 0);
    l->size = 5;
    Doc::objects().deactivate();
    QImage img = KindDoc::render(*l);
    int filled = 0;
    // The samples start and stop 10 pixels inside the ends at 50 and 350, clear of the edges
    // there, which leaves 280 columns.
    for (int x = 60; x < 340; ++x)
        filled += KindDoc::pixel(img, x, 100) == QColor(0, 160, 0);
    EXPECT_EQ(filled, 280);
    EXPECT_EQ(KindDoc::pixel(img, 200, 120).alpha(), 0);
    l->dotted = true;
    img = KindDoc::render(*l);
    int gaps = 0;
    for (int x = 60; x < 340; ++x)
        gaps += KindDoc::pixel(img, x, 100).alpha() == 0;
    // Loose bounds on the 280 samples: they prove that there are both gaps and dashes without
    // fixing where the pattern starts.
    EXPECT_GT(gaps, 100);
    EXPECT_LT(gaps, 260);
}
