/*
 * Checks the numbered counter: placing by click, the running number, typed digits, sizes, the
 * turning pin and the saved form. The rect's origin is the centre of the disc, and its width and
 * height are the vector from there to the tip of the pin, 1.5 radii long. The document's
 * counterCount carries the numbering from one counter to the next, and the last style and pin
 * angle are remembered for new ones. Typing depends on time, so that test moves the fixture's
 * clock by hand.
 */
#include "StrokeKindsFixture.h"

#include "objects/kinds/ObjCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace objects_test;
namespace keys = platform::keys;

namespace {

ObjCounter* counter(ProtoObject* o)
{
    return dynamic_cast<ObjCounter*>(o);
}

// A click with the counter tool at an image point.
ObjCounter* place(double x, double y)
{
    ObjectHandlers& m = ObjectHandlers::shared();
    // An active counter could take the press for itself, so it is let go before the tool is armed.
    m.deactivate();
    m.createOnClick = "ObjCounter";
    KindDoc::press(Doc::view(x, y));
    KindDoc::release(Doc::view(x, y));
    KindDoc::paint();
    return counter(m.activeObj());
}

void typeDigit(int code, const char* text)
{
    KindDoc::hit(canvas_test::key(code, false, false, false, false, QString(text)));
}

// The direction of the pin in radians, from the centre outward. Positive angles turn upward from
// the right.
double angle(const ObjCounter& c)
{
    return std::atan2(c.rect.height, c.rect.width);
}

} // namespace

TEST(ObjCounter, AClickPlacesAPinPointingDownLeftWithItsTipNearThePoint)
{
    KindDoc d;
    ObjCounter* c = place(200.4, 150.6);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->style, 1);
    EXPECT_EQ(c->count, 1);
    EXPECT_EQ(c->size, 2); // 36 points at ratio 2
    EXPECT_EQ(c->radius(), 36);
    // -3π/4, down and to the left, so the centre lies up and to the right of the click.
    EXPECT_NEAR(angle(*c), -2.356194490192345, 1e-12);
    EXPECT_NEAR(std::hypot(c->rect.width, c->rect.height), 54, 1e-9);
    // The tip lies 1.5 r from the centre toward the click, which is 1.65 r away.
    const QPointF tip(c->rect.x1 + c->rect.width, c->rect.y1 + c->rect.height);
    // The click rounds to (200, 151). It is 59.4 from the centre and the tip 54, which leaves a
    // gap of 5.4.
    EXPECT_NEAR(QLineF(tip, QPointF(200, 151)).length(), 0.15 * 36, 1e-9);

    Doc::objects().setActiveParam("changeStyle", "");
    Doc::objects().setActiveParam("changeStyle", "");
    // Two steps from 1 pass through 2 and wrap to 0, the style without a pin, whose centre goes to
    // the rounded click itself.
    EXPECT_EQ(c->style, 0);
    ObjCounter* circle = place(120.2, 80.7);
    EXPECT_EQ(circle->rect.x1, 120);
    EXPECT_EQ(circle->rect.y1, 81);
    Doc::objects().setActiveParam("changeStyle", "");
    EXPECT_EQ(place(10, 10)->style, 1); // 0 → 1, remembered
}

TEST(ObjCounter, NumbersFollowTheDocumentThroughDeletesAndUndo)
{
    KindDoc d;
    ObjectHandlers& m = Doc::objects();
    EXPECT_EQ(place(50, 50)->count, 1);
    EXPECT_EQ(place(120, 50)->count, 2);
    EXPECT_EQ(place(190, 50)->count, 3);
    // Deleting the highest number frees it, so the next counter is 3 again.
    m.deleteObject(2);
    EXPECT_EQ(place(190, 50)->count, 3);
    m.deleteObject(0);
    // Deleting number 1 leaves a gap that is not refilled: 2 and 3 remain, and 4 follows.
    EXPECT_EQ(place(50, 50)->count, 4);

    // Takes back the placing of 4, and the count returns to 3 with it.
    Undo::shared().undo();
    EXPECT_EQ(m.counterCount, 3);
    EXPECT_EQ(place(50, 120)->count, 4);
    // A duplicate shows the number of its source.
    m.duplicate(10);
    EXPECT_EQ(counter(m.activeObj())->count, 4);
}

TEST(ObjCounter, TypedDigitsMakeOneOrTwoDigitNumbers)
{
    KindDoc d;
    ObjectHandlers& m = Doc::objects();
    ObjCounter* c = place(100, 100);
    typeDigit(keys::Digit1, "1");
    // Soon enough for the second digit to join the first: 1 and 2 make 12.
    d.clock->advance(0.3);
    typeDigit(keys::Digit2, "2");
    EXPECT_EQ(c->count, 12);
    EXPECT_EQ(m.counterCount, 12);
    d.clock->advance(0.2);
    typeDigit(keys::Digit3, "3"); // a third digit starts over
    EXPECT_EQ(c->count, 3);
    // A full second ends the number, so the 0 replaces the 3 instead of making 30.
    d.clock->advance(1);
    typeDigit(keys::Digit0, "0");
    EXPECT_EQ(c->count, 0);
    d.clock->advance(1);
    typeDigit(keys::Digit1, "1");
    d.clock->advance(1);
    typeDigit(keys::Keypad2, "2");
    EXPECT_EQ(c->count, 2);
    EXPECT_EQ(Doc::events("edit").back()["editType"], "type");
    // The numbering goes on from 12, the highest number typed, and not from the 2 now shown.
    EXPECT_EQ(place(200, 200)->count, 13);
}

TEST(ObjCounter, SizesFontsAndTextColours)
{
    KindDoc d;
    ObjCounter* c = place(200, 150);
    c->size = 2;
    KindDoc::paint();
    EXPECT_EQ(c->radius(), 36);
    // 1.1 radii for one digit; the two-digit 10 below gets nine tenths of that, 35.64.
    EXPECT_NEAR(c->ltext->fontSize(), 39.6, 1e-9);
    EXPECT_EQ(c->ltext->foregroundColor(), QColor(Qt::white));
    EXPECT_EQ(c->ltext->font().weight(), QFont::Medium);
    c->count = 10;
    c->color = Qt::white;
    KindDoc::paint();
    EXPECT_NEAR(c->ltext->fontSize(), 35.64, 1e-9);
    EXPECT_EQ(c->ltext->foregroundColor(), QColor(Qt::black));
    EXPECT_EQ(c->ltext->font().weight(), QFont::Normal);

    // A size step keeps the direction and the pin at 1.5 radii.
    const double before = angle(*c);
    c->stepSize(1);
    EXPECT_EQ(c->size, 3);
    EXPECT_NEAR(angle(*c), before, 1e-12);
    EXPECT_NEAR(std::hypot(c->rect.width, c->rect.height), 1.5 * 48, 1e-9);
    // Only the disc counts here, 96 across at radius 48. The pin is left out, and snapping uses
    // the bare centre.
    EXPECT_EQ(c->effectiveRect(), (Rect{c->rect.x1 - 48, c->rect.y1 - 48, 96, 96}));
    EXPECT_EQ(c->snapRect(), (Rect{c->rect.x1, c->rect.y1, 0, 0}));
}

TEST(ObjCounter, ThePinTurnsByKeysAndByItsHandle)
{
    KindDoc d;
    ObjCounter* c = place(200, 150);
    const double start = angle(*c);
    KindDoc::hit(canvas_test::key(keys::RightArrow, false, true));
    // 3 degrees a step, and 15 degrees with Command.
    EXPECT_NEAR(angle(*c), start + M_PI / 60, 1e-12);
    KindDoc::hit(canvas_test::key(keys::LeftArrow, true, true));
    EXPECT_NEAR(angle(*c), start + M_PI / 60 - M_PI / 12, 1e-12);
    // A new counter takes over the angle of the last turn.
    EXPECT_NEAR(angle(*place(100, 100)), start + M_PI / 60 - M_PI / 12, 1e-12);

    // The handle sits beyond the tip; a Shift drag leaves the pin on a multiple of 45°.
    ObjCounter* p = place(300, 200);
    const QPointF grip = QPointF(p->knobs[0]->dx, p->knobs[0]->dy) * 2;
    KindDoc::press(grip);
    EXPECT_EQ(p->state, "point-rotate");
    const QPointF centre = Doc::view(p->rect.x1, p->rect.y1);
    // This direction is about 17 degrees, nearest to the multiple 0.
    KindDoc::drag(centre + QPointF(100, 30), keys::ShiftFlag);
    KindDoc::release(centre + QPointF(100, 30), keys::ShiftFlag);
    EXPECT_NEAR(angle(*p), 0, 1e-12);
    EXPECT_EQ(p->state, "selected");
    EXPECT_NEAR(angle(*place(100, 200)), 0, 1e-12);
}

TEST(ObjCounter, AClickAtLowZoomStillPlacesACounter)
{
    KindDoc d;
    // One image pixel is only a tenth of a screen pixel here, and the click must still leave
    // exactly one counter and one draw event.
    Framer::shared().setZoom(0.1);
    ObjCounter* c = place(100, 100);
    ASSERT_TRUE(c);
    EXPECT_EQ(Doc::objects().objects.size(), 1u);
    EXPECT_EQ(Doc::events("draw").size(), 1u);
}

TEST(ObjCounter, SavedFormAndRenderedDisc)
{
    KindDoc d;
    ObjCounter* c = place(200, 150);
    c->style = 0;
    c->count = 7;
    const QString saved = c->dump();
    ObjCounter* copy = place(50, 50);
    copy->restore(saved);
    EXPECT_EQ(copy->dump(), saved);
    QString edited = saved;
    // Style 12 is brought back to 2, the last one, whereas the missing key further down makes the
    // whole form fail.
    edited.replace("\"style\":0", "\"style\":12");
    copy->restore(edited);
    EXPECT_EQ(copy->style, 2);
    QString broken = saved;
    broken.replace("\"count\"", "\"number\"");
    const QString before = copy->dump();
    copy->restore(broken);
    EXPECT_EQ(copy->dump(), before);

    Doc::objects().deactivate();
    // The copy was placed last, so the last list entry is the one to drop and c stays valid.
    copy->remove();
    Doc::objects().objects.pop_back();
    const QImage img = KindDoc::render(*c);
    const int cx = int(c->rect.x1), cy = int(c->rect.y1);
    const QColor red = PixelMagic::cgColor("#FF0C01", 1);
    // Both points lie within the radius of 36 but beside the digit, while 40 is just outside the
    // disc.
    EXPECT_EQ(KindDoc::pixel(img, cx + 30, cy), red);
    EXPECT_EQ(KindDoc::pixel(img, cx - 30, cy - 10), red);
    EXPECT_EQ(KindDoc::pixel(img, cx + 40, cy).alpha(), 0);
    // The number is drawn in white near the centre.
    int white = 0;
    for (int y = cy - 20; y < cy + 20; ++y)
        for (int x = cx - 15; x < cx + 15; ++x)
            white += KindDoc::pixel(img, x, y) == QColor(Qt::white);
    EXPECT_GT(white, 20);
}
