/*
 * Checks the arrow object from creation by drag through handles, keys, parameters and saved form
 * to the rendered pixels. An arrow's rect is a vector: the origin is its start, and a signed width
 * and height lead to its tip, so negative values are ordinary. The curve is held relative to that
 * vector, as an angle midpa from the shaft and a distance midpd in shaft lengths from the start.
 * Hand-drawn shapes come from a seed, which makeRandom() expands into the numbers the drawing
 * uses. Handles and paths are brought up to date by a paint, so the tests paint between changing
 * fields and reading results.
 */
#include "StrokeKindsFixture.h"

#include "foundation/Settings.h"
#include "objects/kinds/ObjArrow.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace objects_test;
namespace keys = platform::keys;

namespace {

ObjArrow* arrow(ProtoObject* o)
{
    return dynamic_cast<ObjArrow*>(o);
}

// Paints once, so the handles and the path exist when the arrow is returned. The type is set
// before that paint.
ObjArrow* addArrow(const Rect& r, int type = 0)
{
    auto* a = arrow(ObjectHandlers::shared().addObject("ObjArrow", r).get());
    a->type = type;
    KindDoc::paint();
    return a;
}

// Knobs are kept in points, and the scale brings them to the device pixels that Doc::view() gives.
// Index 0 is the start, 1 the tip and 2 the curve point.
QPointF knob(const ObjArrow& a, int i)
{
    return QPointF(a.knobs[size_t(i)]->dx, a.knobs[size_t(i)]->dy) * Framer::shared().dpr();
}

// The leftmost and rightmost columns holding colour, on one row of image pixels.
std::pair<int, int> rowExtent(const QImage& img, int y)
{
    // A row without colour gives {-1, -1}. The threshold of 128 leaves out the faint half of an
    // antialiased edge.
    int lo = -1, hi = -1;
    for (int x = 0; x < img.width(); ++x)
        if (KindDoc::pixel(img, x, y).alpha() > 128) {
            if (lo < 0)
                lo = x;
            hi = x;
        }
    return {lo, hi};
}

} // namespace

TEST(ObjArrow, CreatingSnapsWithShiftAndReversesWithCommand)
{
    KindDoc d;
    struct Case {
        QPointF to;
        quint32 flags;
        Rect rect;
    } cases[] = {
        {{130, 70}, keys::ShiftFlag, {100, 100, 0, -30}}, // a tie zeroes the horizontal component
        {{140, 70}, keys::ShiftFlag, {100, 100, 40, 0}},
        {{160, 120}, 0, {100, 100, 60, 20}},
        {{160, 120}, keys::CommandFlag, {160, 120, -60, -20}}, // from the release point back to the press
    };
    for (const Case& c : cases) {
        ProtoObject* o = KindDoc::draw("ObjArrow", {100, 100}, c.to, c.flags);
        ASSERT_TRUE(arrow(o));
        EXPECT_EQ(o->rect, c.rect) << c.to.x() << "," << c.to.y() << " flags " << c.flags;
        EXPECT_EQ(o->state, "selected");
    }
    // The draws share one document, and each adds its own arrow.
    EXPECT_EQ(Doc::objects().objects.size(), 4u);

    // Command let go before the button: the normal direction.
    ObjectHandlers& m = Doc::objects();
    m.deactivate();
    m.createOnClick = "ObjArrow";
    KindDoc::press(Doc::view(50, 50));
    // The drag alone marks the arrow as reversed. Lifting the key has to undo this without another
    // mouse move.
    KindDoc::drag(Doc::view(90, 60), keys::CommandFlag);
    EXPECT_TRUE(arrow(m.activeObj())->reversed);
    KindDoc::lift(canvas_test::key(keys::RightCommand));
    EXPECT_FALSE(arrow(m.activeObj())->reversed);
    KindDoc::release(Doc::view(90, 60));
    EXPECT_EQ(m.activeObj()->rect, (Rect{50, 50, 40, 10}));
}

TEST(ObjArrow, HandlesEditEndsAndTheCurveSnapsStraightNearTheLine)
{
    KindDoc d;
    // The expected ends are exact, so the snapping setting is fixed rather than left to a default.
    Settings::shared().setSnappingMode(0);
    ObjArrow* a = addArrow(Rect{100, 100, 200, 0});
    // At zoom 1 (< 2) the end handles sit 7 points beyond the ends.
    EXPECT_EQ(knob(*a, 0), Doc::view(100, 100) - QPointF(14, 0));
    EXPECT_EQ(knob(*a, 1), Doc::view(300, 100) + QPointF(14, 0));
    EXPECT_EQ(knob(*a, 2), Doc::view(200, 100));

    KindDoc::press(Doc::view(200, 100));
    EXPECT_EQ(a->state, "point-curve");
    KindDoc::drag(Doc::view(200, 150));
    // The point lies 100 along and 50 off a shaft of 200: the angle is atan2(50, 100) and the
    // distance about 111.8 / 200 = 0.559.
    EXPECT_NEAR(a->midpa, std::atan2(50, 100), 1e-12);
    EXPECT_NEAR(a->midpd, std::hypot(100, 50) / 200, 1e-12);
    KindDoc::drag(Doc::view(101, 103)); // 3 px off the line: within 7 points
    EXPECT_EQ(a->midpa, 0);
    // The pointer is only about 3 pixels from the start, under 0.02 of the length, so the distance
    // is raised to its minimum of 0.05.
    EXPECT_EQ(a->midpd, 0.05);
    KindDoc::release(Doc::view(101, 103));
    EXPECT_EQ(a->rect, (Rect{100, 100, 200, 0}));
    KindDoc::paint();
    EXPECT_EQ(a->state, "selected");
    EXPECT_FALSE(a->lcontrol->isHidden());

    // Dragging the start handle keeps the end; Shift keeps only the larger delta.
    KindDoc::paint();
    KindDoc::press(knob(*a, 0));
    KindDoc::drag(knob(*a, 0) + QPointF(10, 4), keys::ShiftFlag);
    KindDoc::release(knob(*a, 0) + QPointF(10, 4), keys::ShiftFlag);
    // Shift keeps the 10 and drops the 4. The start moves to 110 and the width shrinks by the same
    // 10, which holds the tip at 300.
    EXPECT_EQ(a->rect, (Rect{110, 100, 190, 0}));
    EXPECT_EQ(Doc::events("edit").back()["editType"], "point-1");
}

TEST(ObjArrow, BodyWidthAndLengthScales)
{
    EXPECT_EQ(ObjArrow::bodyWidth(100, 2, 2), 6);
    // A tenth of 2000 is 200, well above 60, so here the size index sets the width and not the
    // length.
    EXPECT_EQ(ObjArrow::bodyWidth(2000, 9, 1), 60);
    EXPECT_EQ(ObjArrow::bodyWidth(20, 9, 2), 4); // a tenth of the length
    EXPECT_EQ(ObjArrow::bodyWidth(150, 9, 1), 16); // 15 × √(700/600), rounded at ratio 1
    // On long arrows the head grows as the tail shrinks, by reciprocal factors such as 1.25 and
    // 0.8. On short ones both shrink together: at index 9 a length of 600 gives 600 / 716.8, about
    // 0.84.
    struct Case {
        double length;
        int size;
        double head, tail;
    } cases[] = {
        {2000, 9, 1.25, 0.8},
        {600, 9, 600 / 716.8, 600 / 716.8},
        {620, 2, 1 / 0.9, 0.9},
        {100, 2, 0.5, 0.5},
        {300, 6, 1, 1},
    };
    for (const Case& c : cases) {
        const ObjArrow::Scales s = ObjArrow::lengthScales(c.length, c.size);
        EXPECT_NEAR(s.head, c.head, 1e-12) << c.length;
        EXPECT_NEAR(s.tail, c.tail, 1e-12) << c.length;
    }

    KindDoc d;
    // The vector (60, 80) is 100 long, so the painted width must match the first bodyWidth() case
    // above.
    ObjArrow* a = addArrow(Rect{10, 10, 60, 80});
    a->size = 2;
    KindDoc::paint();
    EXPECT_EQ(a->width, 6);
}

TEST(ObjArrow, SeedGivesTheSameNumbersAndTheSameHandDrawnShape)
{
    const std::vector<double> one = ObjArrow::randomNumbers(1);
    ASSERT_EQ(one.size(), 100u);
    // Fixed reference values: a saved arrow holds its seed, so another sequence would redraw it in
    // a different shape.
    EXPECT_DOUBLE_EQ(one[0], 0.5368173787223216);
    EXPECT_DOUBLE_EQ(one[1], 0.7776442034583642);
    EXPECT_DOUBLE_EQ(one[2], 0.8185948698824725);
    // Seed 0 gives nothing but zeros.
    for (double v : ObjArrow::randomNumbers(0))
        EXPECT_EQ(v, 0);

    KindDoc d;
    ObjArrow* a = addArrow(Rect{50, 50, 250, 120}, 4);
    ObjArrow* b = addArrow(Rect{50, 50, 250, 120}, 4);
    EXPECT_NE(a->seed, b->seed);
    EXPECT_NE(a->lshape->path(), b->lshape->path());
    b->seed = a->seed;
    // Writing the seed does not refill the numbers. makeRandom() does that, and the next paint
    // then builds the path from them.
    b->makeRandom();
    KindDoc::paint();
    EXPECT_EQ(a->lshape->path(), b->lshape->path());
    EXPECT_FALSE(a->lshape->path().isEmpty());

    // The shape is cached on its stamp: a colour change keeps the path, a geometry change rebuilds it.
    const QPainterPath sentinel = QPainterPath(QPointF(1, 1));
    a->lshape->setPath(sentinel);
    a->color = Qt::blue;
    KindDoc::paint();
    EXPECT_EQ(a->lshape->path(), sentinel);
    EXPECT_EQ(a->lshape->fillColor(), QColor(Qt::blue));
    a->rect.width += 1;
    KindDoc::paint();
    EXPECT_NE(a->lshape->path(), sentinel);
    // Switching the type to 0 and back rebuilds, since the stamp holds the type.
    a->rect.width -= 1;
    a->type = 0;
    KindDoc::paint();
    a->type = 4;
    KindDoc::paint();
    EXPECT_EQ(a->lshape->path(), b->lshape->path());
}

TEST(ObjArrow, SavedFormRoundTripsTheSeedAndClampsHandEditedStyles)
{
    KindDoc d;
    ObjArrow* a = addArrow(Rect{20, 30, -120, 40}, 4);
    // Larger than a signed 64-bit number can hold and than a double can hold exactly, so the form
    // has to carry it as an unsigned integer.
    a->seed = 0xFEDCBA9876543210ULL;
    a->midpa = 0.3;
    a->midpd = 0.4;
    a->style = 2;
    a->makeRandom();
    const QString saved = a->dump();
    EXPECT_TRUE(saved.contains("\"seed\":18364758544493064720")) << saved.toStdString();
    // The sign is the arrow's direction, so the width must not be normalised on saving.
    EXPECT_TRUE(saved.contains("\"width\":-120")) << saved.toStdString();

    ObjArrow* b = addArrow(Rect{0, 0, 5, 5});
    b->restore(saved);
    EXPECT_EQ(b->dump(), saved);
    // The form's seed is enough: restoring fills the random numbers again.
    EXPECT_EQ(b->rnd, a->rnd);
    KindDoc::paint();
    KindDoc::paint();
    EXPECT_EQ(b->lshape->path(), a->lshape->path());
    EXPECT_GT(b->radius, 0);

    // A missing key changes nothing; a style beyond the templates is brought back to the last one.
    QString missing = saved;
    missing.replace("\"midpd\"", "\"other\"");
    ObjArrow* c = addArrow(Rect{1, 2, 3, 4});
    const QString before = c->dump();
    c->restore(missing);
    EXPECT_EQ(c->dump(), before);
    QString edited = saved;
    // The size edit puts a 4 before the old digit, so 2 would become 42. Type 0 is chosen because
    // it draws from the style templates.
    edited.replace("\"style\":2", "\"style\":7").replace("\"size\":", "\"size\":4").replace("\"type\":4", "\"type\":0");
    c->restore(edited);
    EXPECT_EQ(c->style, 3);
    KindDoc::paint(); // a size index beyond the tables draws at the largest size
    EXPECT_FALSE(c->lshape->path().isEmpty());
}

TEST(ObjArrow, KeysMoveStretchAndReseedButNeverEmptyTheArrow)
{
    KindDoc d;
    // With real pixels on, an arrow key steps by one image pixel, and by ten with Command.
    Settings::shared().setRealPixels(true);
    ObjArrow* a = addArrow(Rect{100, 100, 1, 0});
    // Shift+Left would shorten the width from 1 to 0 and leave an arrow without length, so the key
    // is refused.
    KindDoc::hit(canvas_test::key(keys::LeftArrow, false, true));
    EXPECT_EQ(a->rect, (Rect{100, 100, 1, 0}));
    KindDoc::hit(canvas_test::key(keys::UpArrow, true, true));
    EXPECT_EQ(a->rect, (Rect{100, 100, 1, 10}));
    // Without Shift the key moves the start and leaves the vector as it is.
    KindDoc::hit(canvas_test::key(keys::RightArrow));
    EXPECT_EQ(a->rect, (Rect{101, 100, 1, 10}));

    const auto seed = a->seed;
    KindDoc::hit(canvas_test::key(keys::R, false, true));
    EXPECT_EQ(a->seed, seed); // type 0: nothing
    a->type = 4;
    KindDoc::hit(canvas_test::key(keys::R, true, true));
    EXPECT_NE(a->seed, seed);
    const auto edits = Doc::events("edit");
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.back()["editType"], "randomize");
    EXPECT_EQ(edits.back()["method"], "Cmd+Shift+R");
}

TEST(ObjArrow, ParametersTypeAndStyle)
{
    KindDoc d;
    ObjectHandlers& m = Doc::objects();
    ObjArrow* a = addArrow(Rect{10, 10, 200, 50});
    // The last style, so the next step wraps round to 0.
    a->style = 3;
    m.setActiveParam("changeStyle", "");
    EXPECT_EQ(a->style, 0);
    m.setActiveParam("arrowType", "1");
    EXPECT_EQ(a->type, 1);
    EXPECT_EQ(a->getParam("arrowType"), "1");
    m.setActiveParam("changeStyle", "");
    EXPECT_EQ(a->style, 0);
    // Text that is not a number counts as type 0.
    m.setActiveParam("arrowType", "x");
    EXPECT_EQ(a->type, 0);
    m.setActiveParam("arrowType", "4");
    const auto seed = a->seed;
    // For type 4 this parameter draws a new seed.
    m.setActiveParam("changeStyle", "");
    EXPECT_NE(a->seed, seed);
    // New arrows take the remembered type and style.
    ObjArrow* next = arrow(KindDoc::draw("ObjArrow", {50, 200}, {150, 250}));
    EXPECT_EQ(next->type, 4);
    EXPECT_EQ(next->style, 0);
    // Command-click cycles the style.
    KindDoc::press(Doc::view(75, 212.5), keys::CommandFlag);
    KindDoc::release(Doc::view(75, 212.5), keys::CommandFlag);
    EXPECT_EQ(next->style, 1);
    const auto edits = Doc::events("edit");
    EXPECT_TRUE(std::any_of(edits.begin(), edits.end(), [](const auto& e) {
        return e["editType"] == "arrowStyle" && e["method"] == "Cmd+Click" && e["object"] == "ObjArrow";
    }));
}

TEST(ObjArrow, ZeroLengthHidesAndSmallZoomRoundsTheVectorEven)
{
    KindDoc d;
    ObjArrow* a = addArrow(Rect{10, 10, 50, 0});
    // Without length there is no direction to draw in, so shape and curve handle are both hidden.
    a->rect.width = 0;
    KindDoc::paint();
    EXPECT_TRUE(a->layer->isHidden());
    EXPECT_TRUE(a->lcontrol->isHidden());

    Framer::shared().setZoom(0.5);
    ObjArrow* b = addArrow(Rect{100, 100, 7, 3}, 1);
    KindDoc::paint();
    const QPainterPath p = b->lshape->path();
    // Asserted first because the next line reads element 3, the tip. At this zoom the width of 7
    // is drawn as 8, while the height stays 3.
    ASSERT_EQ(p.elementCount(), 5);
    EXPECT_EQ(QPointF(p.elementAt(3)), QPointF(108, 103)); // the head at the vector (8, 3)
}

TEST(ObjArrow, EveryTypeRendersAlongItsShaftInItsColour)
{
    KindDoc d;
    for (int type : {0, 1, 2, 4}) {
        ObjArrow* a = addArrow(Rect{50, 150, 300, 0}, type);
        a->color = QColor(0, 0, 255);
        a->size = 4;
        const QImage img = KindDoc::render(*a);
        EXPECT_EQ(KindDoc::pixel(img, 200, 150), QColor(0, 0, 255)) << type;
        // 50 pixels beside the shaft, farther than any of these bodies reaches.
        EXPECT_EQ(KindDoc::pixel(img, 200, 200).alpha(), 0) << type;
        const auto [lo, hi] = rowExtent(img, 150);
        // Ends within a cap's or a mitred head's reach of the start and the tip.
        EXPECT_NEAR(lo, 50, 9) << type;
        EXPECT_NEAR(hi, 350, 9) << type;
        a->state = "highlighted";
        // The highlight colour replaces the arrow's own blue while the state lasts.
        EXPECT_EQ(KindDoc::pixel(KindDoc::render(*a), 200, 150), QColor(0, 126, 217)) << type;
        // The next type lies on the same row, so this arrow leaves both the layers and the list.
        // It must not be used afterwards.
        a->remove();
        Doc::objects().objects.pop_back();
    }
    // A curved template arrow passes through its curve point.
    ObjArrow* c = addArrow(Rect{50, 100, 300, 0}, 0);
    c->midpa = 0.6;
    // Dividing by the cosine makes the part along the shaft exactly 0.5, so the point stands over
    // the middle at x = 200. Its height is 150 × tan(0.6), about 102.6, which is read at row 202.
    c->midpd = 0.5 / std::cos(0.6);
    const QImage img = KindDoc::render(*c);
    const double bulge = 150 * std::tan(0.6);
    EXPECT_GT(KindDoc::pixel(img, 200, int(100 + bulge)).alpha(), 128);
    EXPECT_EQ(KindDoc::pixel(img, 200, 100).alpha(), 0);
    EXPECT_GT(c->radius, 0);
    // And a style beyond the templates draws only the body of a curved arrow, nothing of a straight one.
    c->style = 4;
    KindDoc::paint();
    EXPECT_FALSE(c->lshape->path().isEmpty());
    c->midpa = 0;
    KindDoc::paint();
    EXPECT_TRUE(c->lshape->path().isEmpty());
}
