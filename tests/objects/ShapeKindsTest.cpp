/*
 * Exercises the oval, rectangle, basic rectangle and spotlight shapes by setting fields or sending
 * keys and then reading back layers, parameters and saved forms. Most tests write a field, call
 * layout() and look at the shape's layer, because a bare field write does not rebuild it. Stored
 * defaults, the Framer's scale and the ObjectHandlers singleton are shared state: a default has to
 * be stored before the shape that should pick it up is created, and the scale set before the
 * layout that should use it. One fixture sends keys through the editor window, while the other
 * tests call the shapes or handlers directly.
 */
#include "KindsFixture.h"

#include "app/EditorFixture.h"

#include "objects/SavedForm.h"
#include "objects/kinds/ObjOval.h"
#include "objects/kinds/ObjRectangle.h"
#include "objects/kinds/ObjRectangleBasic.h"
#include "objects/kinds/ObjSpotlight.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace kinds_test;
namespace keys = platform::keys;

namespace {

// Adds a shape with straight, non-random outlines. The default is stored first because a new shape
// takes its look from it, and it stays stored, so later shapes of that kind in the same test are
// plain too. Rectangles also come back as ObjOval; the kind name selects the shape.
ObjOval* plainOval(const QString& kind, const Rect& r)
{
    Kinds::setDefault("Glimra." + kind + ": handdrawn", "false");
    return Kinds::add<ObjOval>(kind, r);
}

// The editor window with a loaded image and the program's own kinds; keys go in as the desktop
// delivers them to the window.
struct ShapeKeysInTheEditor : EditorFixture {
    // Uses EXPECT rather than ASSERT for the image, since ASSERT returns from the function and
    // GoogleTest does not allow that in a constructor.
    ShapeKeysInTheEditor()
    {
        kinds::registerBuiltinKinds();
        EXPECT_TRUE(logic().loadImage(solid(400, 300), false));
    }
    // Runs before the base fixture's destructor, so the shapes leave the shared handlers while the
    // window still exists.
    ~ShapeKeysInTheEditor() override { ObjectHandlers::shared().clearObjects(); }
    // Sends press and release to the window, not to a shape, so the tests also cover who gets the
    // key first.
    void type(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(window.get(), k, m); }
};

} // namespace

// The width in points comes from a table indexed by size, is capped at a tenth of the rectangle's
// smaller side, and is then multiplied by the scale. For the 20 × 20 box at scale 2, index 2 means
// 3 points, the cap is 2, and the result is 4.
TEST(OvalsAndRectangles, LineIsATenthOfTheSmallerSideAtMostAndFollowsTheScale)
{
    Kinds k;
    struct Case {
        double dpr;
        int size;
        Rect rect;
        double width;
    } cases[] = {
        {2, 2, {10, 10, 20, 20}, 4},   // min(3, 2) × 2
        {2, 2, {10, 10, 100, 100}, 6}, // 3 × 2
        {1, 2, {10, 10, 100, 100}, 3},
        {2, 9, {10, 10, 400, 250}, 50}, // 30 points capped at 25 pixels, times 2
        {2, 40, {10, 10, 400, 250}, 50}, // an index past the table takes its last entry
    };
    for (const Case& c : cases) {
        // The scale must be in place before layout(), which works out the line width from it.
        Framer::shared().setDpr(c.dpr);
        ObjOval* o = plainOval("ObjOval", c.rect);
        ASSERT_TRUE(o);
        o->size = c.size;
        o->layout();
        EXPECT_DOUBLE_EQ(o->shapeLayer->lineWidth(), c.width) << c.size << " at " << c.dpr;
    }
}

// ovalPoints works on the rectangle passed in, not on the shape's own. Anchor offsets along the
// longer axis shrink by 0.75 × short / long + 0.25, while those along the shorter axis keep their
// plain fraction, such as 0.06 × 100 = 6.
TEST(OvalsAndRectangles, OvalAnchorsSqueezeTowardsTheEndsOfTheLongAxis)
{
    Kinds k;
    ObjOval* o = plainOval("ObjOval", Rect{0, 0, 400, 100});
    ASSERT_TRUE(o);
    // 0.75 × 100 / 400 + 0.25 = 0.4375 of 0.22 × 400.
    EXPECT_DOUBLE_EQ(o->ovalPoints(Rect{10, 20, 400, 100})[0].x, 10 + 38.5);
    EXPECT_DOUBLE_EQ(o->ovalPoints(Rect{10, 20, 400, 100})[0].y, 20 + 6);
    // A square gives the factor 0.75 + 0.25 = 1, so the offset is the full 0.22 × 100.
    EXPECT_DOUBLE_EQ(o->ovalPoints(Rect{10, 20, 100, 100})[0].x, 10 + 22);
    // A tall oval squeezes its heights instead.
    EXPECT_DOUBLE_EQ(o->ovalPoints(Rect{0, 0, 100, 400})[0].y, 0.06 * 0.4375 * 400);
    // Zoomed out, the width is laid out even.
    Framer::shared().setZoom(0.5);
    // At half zoom the width 101 is taken as 102, so the right-hand anchor lies at 0.94 × 102 =
    // 95.88.
    EXPECT_DOUBLE_EQ(o->ovalPoints(Rect{0, 0, 101, 101})[2].x, 0.94 * 102);
    EXPECT_EQ(o->ovalPoints(Rect{0, 0, 101, 101}).size(), 9u);
}

TEST_F(ShapeKeysInTheEditor, FillKeysReachTheSelectedShapeBeforeTheToolKeys)
{
    // B and F on a selected shape switch its outline and fill; they arm no tool.
    for (const char* kind : {"ObjRectangle", "ObjOval", "ObjImage"}) {
        ObjectHandlers& objects = ObjectHandlers::shared();
        objects.clearObjects();
        // Stored before addObject so that each kind starts plain, with its outline on and its fill
        // off; the key sequence below counts on that start.
        Kinds::setDefault(QStringLiteral("Glimra.") + kind + ": handdrawn", "false");
        auto added = objects.addObject(kind, Rect{10, 10, 100, 60});
        ASSERT_TRUE(added) << kind;
        const auto fill = [&] {
            const std::optional<QString> f = added->getParam("fill");
            return f.value_or(QString()).toStdString();
        };
        // Reads the pair from whichever class the kind is built on. A kind added to the loop must
        // derive from one of these two.
        const auto switches = [&] {
            if (auto* oval = dynamic_cast<ObjOval*>(added.get()))
                return std::pair(oval->showBorder, oval->showBackground);
            auto* box = dynamic_cast<ObjRectangleBasic*>(added.get());
            return std::pair(box->showBorder, box->showBackground);
        };
        using Both = std::pair<bool, bool>; // outline, fill
        // B with the fill off keeps the border; F then B drops it; B again brings it back.
        type(Qt::Key_B);
        EXPECT_EQ(switches(), Both(true, false)) << kind;
        type(Qt::Key_F);
        EXPECT_EQ(switches(), Both(true, true)) << kind;
        type(Qt::Key_B);
        EXPECT_EQ(switches(), Both(false, true)) << kind;
        type(Qt::Key_F); // would leave neither
        EXPECT_EQ(switches(), Both(false, true)) << kind;
        type(Qt::Key_B);
        EXPECT_EQ(switches(), Both(true, true)) << kind;
        // An empty createOnClick shows that the shape used up the keys; had they gone on to the
        // tool keys, B would have armed a tool.
        EXPECT_TRUE(objects.createOnClick.isEmpty()) << kind << " armed " << objects.createOnClick.toStdString();
        EXPECT_EQ(objects.activeObj(), added.get()) << kind;

        type(Qt::Key_7);
        // Translucent fills read back as "40" whatever their alpha, as FillParameter shows for
        // 0.01, 0.3 and 0.4. This proves that the digit made the fill translucent, not which alpha
        // it chose.
        EXPECT_EQ(fill(), "40") << kind;
        type(Qt::Key_0);
        EXPECT_EQ(fill(), "100") << kind;
        type(Qt::Key_3, Qt::ControlModifier); // Command: digits change nothing
        EXPECT_EQ(fill(), "100") << kind;
        type(Qt::Key_F, Qt::ControlModifier); // while F still toggles
        // Outline and fill were both on, so switching the fill off still leaves something to show
        // and is allowed.
        EXPECT_EQ(fill(), "0") << kind;
    }
    // With nothing selected, B is the conceal tool's key again.
    ObjectHandlers::shared().deactivate();
    type(Qt::Key_B);
    EXPECT_EQ(ObjectHandlers::shared().createOnClick, "ObjConceal");
}

// B and F must judge the fill by its alpha as well as by showBackground. Otherwise B would drop
// the outline of a shape whose fill is invisible, and F would switch that fill off instead of
// making it visible.
TEST(OvalsAndRectangles, AFillOfNoAlphaCountsAsNone)
{
    Kinds k;
    // A saved form may hold a fill that is on at alpha 0: it shows nothing.
    ObjOval* o = plainOval("ObjRectangle", Rect{10, 10, 100, 60});
    ASSERT_TRUE(o);
    o->showBackground = true;
    o->backgroundAlpha = 0;
    o->keyDown(nullptr, key(keys::B));
    EXPECT_TRUE(o->showBorder) << "B never leaves the shape with nothing to show";
    o->keyDown(nullptr, key(keys::F));
    EXPECT_TRUE(o->showBackground);
    EXPECT_DOUBLE_EQ(o->backgroundAlpha, 0.3) << "F gives the fill the kind's alpha";
    o->keyDown(nullptr, key(keys::B));
    EXPECT_FALSE(o->showBorder);
}

// The cases run in order on one shape. "0" follows "-1" on purpose of the check: it also shows
// that a shape made hand-drawn by "-1" turns plain again. Text that is not a number still switches
// the fill on, at alpha 0.01.
TEST(OvalsAndRectangles, FillParameter)
{
    Kinds k;
    ObjOval* o = plainOval("ObjRectangle", Rect{10, 10, 100, 60});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->shape, "rect");
    // The "fill" parameter.
    struct Case {
        const char* value;
        bool handdrawn, background;
        double alpha;
        const char* read;
    } cases[] = {
        {"40", false, true, 0.4, "40"},
        {"abc", false, true, 0.01, "40"},
        {"-1", true, false, 0, "-1"},
        {"0", false, false, 0, "0"},
    };
    for (const Case& c : cases) {
        o->setParam("fill", c.value);
        EXPECT_EQ(o->handdrawn, c.handdrawn) << c.value;
        EXPECT_EQ(o->showBackground, c.background) << c.value;
        EXPECT_DOUBLE_EQ(o->backgroundAlpha, c.alpha) << c.value;
        EXPECT_TRUE(o->showBorder);
        EXPECT_EQ(*o->getParam("fill"), c.read) << c.value;
    }
    // Set directly, without setParam, to show that reading back does not report the exact alpha:
    // 0.3 also reads "40".
    o->backgroundAlpha = 0.3;
    o->showBackground = true;
    EXPECT_EQ(*o->getParam("fill"), "40");
    // The hand-drawn choice is the rectangle's own default, not the oval's.
    o->setParam("fill", "-1");
    EXPECT_EQ(Kinds::storedDefault("Glimra.ObjRectangle: handdrawn"), "true");
    EXPECT_EQ(Kinds::storedDefault("Glimra.ObjOval: handdrawn"), "");
    // The "-1" above was stored as the rectangle's default, so a rectangle added now starts
    // hand-drawn although plainOval had stored "false".
    EXPECT_TRUE(Kinds::add<ObjOval>("ObjRectangle", Rect{0, 0, 9, 9})->handdrawn);
}

// The oval's centre is (200, 150) and its lowest point is at y = 50. With the margin of 15, y = 40
// is 10 away and hits, while y = 30 is 20 away and misses. Filling adds the inside, and x = 90 and
// x = 80 repeat the margin check on the left.
TEST(OvalsAndRectangles, HitTestFollowsTheOutlineUnlessFilled)
{
    Kinds k;
    ObjOval* o = plainOval("ObjOval", Rect{100, 50, 200, 200});
    ASSERT_TRUE(o);
    o->state = "unselected";
    o->layout();
    // hitTest takes view coordinates, so image points are converted first.
    const auto hit = [&](double x, double y) {
        const QPointF v = Kinds::view(x, y);
        return o->hitTest(v.x(), v.y());
    };
    EXPECT_EQ(hit(200, 150), "default");   // the centre of an outline
    EXPECT_EQ(hit(200, 50 + 200 * 0.0), "move"); // its lowest point
    EXPECT_EQ(hit(200, 40), "move");       // within the margin of 15 pixels
    EXPECT_EQ(hit(200, 30), "default");
    o->showBackground = true;
    EXPECT_EQ(hit(200, 150), "move");
    EXPECT_EQ(hit(90, 150), "move") << "a filled shape answers within its margin too";
    EXPECT_EQ(hit(80, 150), "default");
}

// A resize is taken back only if both sides would be zero. Narrowing 2 × 0 by 2 would leave
// nothing, so the box stays; narrowing 2 × 5 gives 0 × 5, which is still a line and is kept.
TEST(OvalsAndRectangles, KeysPutTheBoxBackWhenItWouldVanish)
{
    Kinds k;
    ObjOval* flat = plainOval("ObjRectangle", Rect{10, 10, 2, 0});
    ASSERT_TRUE(flat);
    flat->state = "selected";
    flat->keyDown(nullptr, key(keys::LeftArrow, false, true)); // Command-Left narrows by 2
    EXPECT_EQ(flat->rect, (Rect{10, 10, 2, 0}));
    ObjOval* tall = plainOval("ObjRectangle", Rect{10, 10, 2, 5});
    tall->state = "selected";
    tall->keyDown(nullptr, key(keys::LeftArrow, false, true));
    EXPECT_EQ(tall->rect.width, 0);
}

TEST(OvalsAndRectangles, SavedFormRoundTripsAndBadFormsChangeNothing)
{
    Kinds k;
    ObjOval* o = plainOval("ObjOval", Rect{10, 20, 30, 40});
    ASSERT_TRUE(o);
    o->setParam("fill", "40");
    o->setParam("color", "#00FF00");
    const QString saved = o->dump();
    const auto record = parseSavedForm(saved);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["shape"], "oval");
    EXPECT_EQ((*record)["color"], "#00FF00");
    EXPECT_EQ((*record)["backgroundAlpha"], 0.4);
    // The seed is not part of the saved form, so a restored hand-drawn shape cannot repeat its
    // exact look.
    EXPECT_FALSE(record->contains("seed"));

    ObjOval* copy = plainOval("ObjOval", Rect{0, 0, 5, 5});
    copy->restore(saved);
    // Comparing the dumps covers every saved field at once, including those not checked by name
    // above.
    EXPECT_EQ(copy->dump(), saved);

    nlohmann::json big = *record;
    big["size"] = 4000;
    copy->restore(encode(big));
    EXPECT_EQ(copy->size, 9) << "an index from outside is kept inside the table";
    for (const char* missing : {"shape", "rect", "showBorder", "backgroundAlpha"}) {
        nlohmann::json bad = *record;
        bad.erase(missing);
        // A valid size that differs from the current 9: if restore applied fields before noticing
        // the missing one, the size would change to 1 and the check below would fail.
        bad["size"] = 1;
        copy->restore(encode(bad));
        EXPECT_EQ(copy->size, 9) << missing;
    }
    copy->restore("not json");
    EXPECT_EQ(copy->size, 9);
}

// The frame grows by half the border on each side, in whole pixels. At scale 2 the border is 6, so
// 10 becomes 7 and 100 becomes 106; at scale 1 half of 3 is 1.5, but the frame grows by only 1,
// giving 9 and 102.
TEST(BasicRectangle, FrameCentresTheBorderOnTheEdgeAtEveryScale)
{
    Kinds k;
    struct Case {
        double dpr;
        QRectF frame;
        double border;
    } cases[] = {{2, {7, 17, 106, 56}, 6}, {1, {9, 19, 102, 52}, 3}};
    for (const Case& c : cases) {
        Framer::shared().setDpr(c.dpr);
        // Built on its own with null arguments and never added to the handlers, so layout() is
        // called by hand.
        ObjRectangleBasic o(nullptr, nullptr, nullptr);
        o.size = 2;
        o.rect = Rect{10, 20, 100, 50};
        o.state = "unselected";
        o.layout();
        EXPECT_EQ(o.layer->frame(), c.frame) << c.dpr;
        EXPECT_DOUBLE_EQ(o.layer->borderWidth(), c.border);
    }
    // The loop ended at scale 1, and the radius expected below is for scale 2.
    Framer::shared().setDpr(2);
    ObjRectangleBasic o(nullptr, nullptr, nullptr);
    o.size = 2;
    o.rect = Rect{10, 20, 100, 50};
    o.layout();
    EXPECT_DOUBLE_EQ(o.layer->cornerRadius(), 4.25); // 2 × (50 / 2 × 0.125 − 1)
    // A plain fill has square corners; its cutout keeps the rounded ones.
    o.showBorder = false;
    o.showBackground = true;
    o.layout();
    EXPECT_EQ(o.layer->cornerRadius(), 0);
    // This point lies just inside the rectangle's corner, so it is outside the cutout only if the
    // cutout's corners are rounded.
    EXPECT_FALSE(o.cutoutPath()->contains(QPointF(10.2, 20.2)));
    EXPECT_TRUE(o.cutoutPath()->contains(QPointF(60, 45)));
    // A negative fill stays negative and off.
    o.setParam("fill", "-50");
    EXPECT_FALSE(o.showBackground);
    EXPECT_EQ((*parseSavedForm(o.dump()))["backgroundAlpha"], -0.5);
    // Restoring changes the fields, the layer only at the next layout.
    ObjRectangleBasic other(nullptr, nullptr, nullptr);
    other.restore(o.dump());
    EXPECT_EQ(other.rect, o.rect);
    // The empty frame proves that restore did not lay the shape out; a caller has to do that
    // before the layer shows the new fields.
    EXPECT_EQ(other.layer->frame(), QRectF());
}

// A digit sets the curtain's alpha to digit / 14 and stores it, so 7 gives 0.5 and 1 gives about
// 0.0714. The cases build on each other: 0 and Command-9 must leave the alpha and the stored value
// from the 1 before them.
TEST(Spotlight, DarknessOfTheCurtainAndTheShapeAreRemembered)
{
    Kinds k;
    ObjectHandlers& m = Kinds::objects();
    ObjSpotlight* s = Kinds::add<ObjSpotlight>("ObjSpotlight", Rect{50, 50, 100, 80});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->shape, "rect");
    EXPECT_FALSE(s->handdrawn);
    EXPECT_NEAR(m.lcurtain->fillColor().alphaF(), 0.214, 1e-4);
    // The TypedKey local owns the event and lives until keyDown returns, so the pointer passed
    // stays valid.
    const auto press = [&](int code, const QString& text, bool command = false) {
        TypedKey t(code, text, command);
        s->keyDown(&t.event, t.evt);
    };
    struct Case {
        int code;
        const char* text;
        bool command;
        float alpha;
        const char* stored;
    } cases[] = {
        {keys::Digit7, "7", false, 0.5f, "0.5"},
        {keys::Digit1, "1", false, float(1.0 / 14), "0.07142857142857142"},
        {keys::Digit0, "0", false, float(1.0 / 14), "0.07142857142857142"},
        {keys::Digit9, "9", true, float(1.0 / 14), "0.07142857142857142"},
    };
    for (const Case& c : cases) {
        press(c.code, c.text, c.command);
        // The tolerance is needed because QColor keeps alpha as an integer, so values such as 1 /
        // 14 do not come back exactly.
        EXPECT_NEAR(m.lcurtain->fillColor().alphaF(), c.alpha, 1e-4) << c.text;
        EXPECT_EQ(Kinds::storedDefault("Glimra.ObjSpotlight: transparency"), c.stored) << c.text;
    }
    // The fill never lasts; the outline stays.
    press(keys::F, "f");
    EXPECT_FALSE(s->showBackground);
    press(keys::B, "b");
    EXPECT_TRUE(s->showBorder);

    s->cycleStyle(QPointF(), MouseEvt(), 0);
    EXPECT_EQ(s->shape, "oval");
    // The shape chosen by cycleStyle is remembered too: a spotlight added afterwards starts as an
    // oval.
    EXPECT_EQ(Kinds::add<ObjSpotlight>("ObjSpotlight", Rect{200, 50, 50, 50})->shape, "oval");

    m.clearObjects();
    // Without a spotlight the curtain goes back to 0.214, yet the stored value survives, and the
    // next spotlight brings 1 / 14 back.
    EXPECT_NEAR(m.lcurtain->fillColor().alphaF(), 0.214, 1e-4);
    Kinds::add<ObjSpotlight>("ObjSpotlight", Rect{200, 50, 50, 50});
    EXPECT_NEAR(m.lcurtain->fillColor().alphaF(), 1.0 / 14, 1e-4);
}

TEST(Spotlight, CutsItsShapeOutOfTheCurtainEvenWithoutAnOutline)
{
    Kinds k;
    ObjectHandlers& m = Kinds::objects();
    ObjSpotlight* s = Kinds::add<ObjSpotlight>("ObjSpotlight", Rect{100, 100, 100, 80});
    ASSERT_TRUE(s);
    s->size = 0;
    // Brings the curtain and the outline up to date after the bare write to size, where index 0
    // stands for a line of no width.
    m.updateCurtain();
    EXPECT_EQ(s->shapeLayer->lineWidth(), 0);
    EXPECT_FALSE(m.lcurtain->isHidden());
    // (150, 140) is the middle of the spotlight, so it must lie in the hole; (50, 50) is outside
    // the rectangle and stays covered.
    EXPECT_FALSE(m.lcurtain->path().contains(QPointF(150, 140)));
    EXPECT_TRUE(m.lcurtain->path().contains(QPointF(50, 50)));
}

TEST(HandDrawn, SeededGeneratorGivesTheSameValuesForTheSameSeed)
{
    const std::vector<double> one = ObjOval::randomValues(1);
    ASSERT_EQ(one.size(), 100u);
    // xorshift64* with the shifts 12, 25, 27, the value taken after the multiplication.
    EXPECT_DOUBLE_EQ(one[0], 0.5368173787223216);
    EXPECT_DOUBLE_EQ(one[1], 0.7776442034583642);
    EXPECT_DOUBLE_EQ(one[2], 0.8185948698824725);
    // Shifting, xoring and multiplying zero gives zero again, so seed 0 can never leave that
    // state.
    EXPECT_EQ(ObjOval::randomValues(0), std::vector<double>(100, 0.0));
    for (double v : ObjOval::randomValues(0xDEADBEEF)) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 1);
    }
}

TEST(HandDrawn, SameSeedSameLookAndCommandRDrawsANewOne)
{
    Kinds k;
    // refillRandoms() must come between setting the seed and layout(): the outline is built from
    // the values drawn there, and a new seed alone would leave the old ones in use.
    const auto handDrawn = [](const QString& kind, const Rect& r, quint64 seed) {
        ObjOval* o = Kinds::add<ObjOval>(kind, r);
        o->seed = seed;
        o->refillRandoms();
        o->state = "unselected";
        o->layout();
        return o;
    };
    for (const char* kind : {"ObjOval", "ObjRectangle"}) {
        ObjOval* a = handDrawn(kind, Rect{40, 40, 200, 120}, 7);
        ObjOval* b = handDrawn(kind, Rect{40, 40, 200, 120}, 7);
        ASSERT_TRUE(a->handdrawn) << "new shapes start hand-drawn";
        EXPECT_FALSE(a->shapeLayer->path().isEmpty()) << kind;
        EXPECT_EQ(a->shapeLayer->path(), b->shapeLayer->path()) << kind;
        EXPECT_EQ(a->shapeLayer->lineWidth(), 0) << "the outline is filled, not stroked";
        EXPECT_EQ(a->shapeLayer->fillColor(), a->color);
        // A move keeps the look: the same outline, shifted.
        const QPainterPath before = a->shapeLayer->path();
        a->rect.x1 += 10;
        a->layout();
        // Holds only if the random offsets do not depend on the position, so that dragging a shape
        // does not make its outline wobble.
        EXPECT_EQ(a->shapeLayer->path(), before.translated(10, 0)) << kind;

        // Command-R: a new look on the same rectangle.
        a->state = "selected";
        const Rect r = a->rect;
        a->keyDown(nullptr, key(keys::R, false, true));
        // Builds the path from the newly drawn values before it is compared with the old one.
        a->layout();
        EXPECT_NE(a->shapeLayer->path(), before.translated(10, 0)) << kind;
        EXPECT_EQ(a->rect, r);
        ASSERT_FALSE(k.events("edit").empty());
        EXPECT_EQ(k.events("edit").back()["editType"], "randomize");
        EXPECT_EQ(k.events("edit").back()["method"], "Cmd+R");
    }
    // Seed 0 gives no width noise, and still a shape.
    ObjOval* zero = handDrawn("ObjOval", Rect{40, 40, 200, 120}, 0);
    EXPECT_FALSE(zero->shapeLayer->path().isEmpty());
    // On a plain shape Command-R does nothing.
    ObjOval* plain = plainOval("ObjOval", Rect{40, 40, 200, 120});
    plain->state = "selected";
    const std::optional<quint64> seed = plain->seed;
    plain->keyDown(nullptr, key(keys::R, false, true));
    // The seed is optional, and two empty optionals compare equal, so this holds whether or not a
    // plain shape has one.
    EXPECT_EQ(plain->seed, seed);
}

TEST(HandDrawn, LoopOverlapsItsEndsUnlessTheLineIsTooThick)
{
    Kinds k;
    ObjOval* o = Kinds::add<ObjOval>("ObjOval", Rect{0, 0, 300, 200});
    ASSERT_TRUE(o);
    o->seed = 1;
    o->refillRandoms();
    const double lw = 6;
    // The second argument asks for the overlap. Without it the loop has to end where it began,
    // within rounding.
    const std::vector<Point> closed = o->handDrawnOvalPoints(std::nullopt, false, lw);
    ASSERT_GE(closed.size(), 2u);
    EXPECT_NEAR(closed.front().x, closed.back().x, 1e-3) << "a closed loop without overlap";
    EXPECT_NEAR(closed.front().y, closed.back().y, 1e-3);
    const std::vector<Point> open = o->handDrawnOvalPoints(std::nullopt, true, lw);
    // The centre of the 300 × 200 rectangle at the origin; distances from it show that the
    // overlapping end passes outside the start instead of meeting it.
    const QPointF c(150, 100);
    const double startR = std::hypot(open.front().x - c.x(), open.front().y - c.y());
    const double endR = std::hypot(open.back().x - c.x(), open.back().y - c.y());
    EXPECT_GT(endR, startR) << "the stroke ends further out than it starts";

    // Nothing to draw for a zero width, hand-drawn; a plain one draws its line.
    ObjOval* thin = Kinds::add<ObjOval>("ObjOval", Rect{10, 10, 0, 20});
    thin->state = "unselected";
    thin->layout();
    EXPECT_TRUE(thin->shapeLayer->path().isEmpty());
    ObjOval* line = plainOval("ObjOval", Rect{10, 10, 0, 20});
    line->state = "unselected";
    line->layout();
    EXPECT_FALSE(line->shapeLayer->path().isEmpty());
    // A restored shape keeps its own kind's current look: plain when the default is plain.
    Kinds::setDefault("Glimra.ObjOval: handdrawn", "false");
    ObjOval* restored = dynamic_cast<ObjOval*>(Kinds::objects().createObject("ObjOval").get());
    restored->restore(o->dump());
    // The dump comes from a hand-drawn oval, so a true here would mean that the look had travelled
    // with the saved form.
    EXPECT_FALSE(restored->handdrawn);
}

// Draws through the handlers' mouse calls so that the new shape gets an undo step. Redo builds the
// rectangle again from its saved form, which has no seed, so the position matches but the look
// does not.
TEST(HandDrawn, UndoAndRedoGiveTheSameRectangleAFreshLook)
{
    Kinds k;
    ObjectHandlers& m = Kinds::objects();
    m.createOnClick = "ObjRectangle";
    const QPointF from = Kinds::view(50, 50), to = Kinds::view(250, 180);
    m.mouseDown(k.mouse(from), from, 0);
    m.mouseDrag(k.mouse(to), to, 0);
    m.mouseUp(k.mouse(to), to, 0);
    auto* drawn = dynamic_cast<ObjOval*>(m.activeObj());
    ASSERT_TRUE(drawn);
    // Rectangle and seed are copied before the undo, because the shape is removed by it and drawn
    // must not be used afterwards.
    const Rect r = drawn->rect;
    const std::optional<quint64> seed = drawn->seed;
    Undo::shared().undo();
    EXPECT_TRUE(m.objects.empty());
    Undo::shared().redo();
    ASSERT_EQ(m.objects.size(), 1u);
    auto* again = dynamic_cast<ObjOval*>(m.objects[0].get());
    EXPECT_EQ(again->rect, r);
    EXPECT_NE(again->seed, seed);
}
