/*
 * Measures images whose colour edges lie at known columns or rows and compares the runs, labels
 * and objects the ruler makes of them. Some tests call the search directly; the others move the
 * pointer first and then send keys or clicks through the shared Handlers, so that routing, held
 * keys, measuring and repainting are exercised together. The order matters, because a key measures
 * at the last pointer position. A Canvas opens each test and supplies the image, the host calls
 * and the manual clock that the checks rely on.
 */
#include "CanvasFixture.h"

#include "objects/kinds/ObjRuler.h"

#include "foundation/Settings.h"

#include <QKeyEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <tuple>

using namespace canvas_test;
namespace keys = platform::keys;

namespace {

// A grey row image with the red channel stepped at given columns (sum of differences = the step).
QImage steppedRow(int width, std::vector<std::pair<int, int>> steps)
{
    // Steps add up from left to right: {20, 10}, {21, 20}, {22, 60} gives red 100 up to column 19,
    // then 110, 130 and 190. Green and blue stay at 100, so only red contributes to the difference
    // between neighbours.
    QImage img(width, 10, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < width; ++x) {
        int red = 100;
        for (const auto& [column, step] : steps)
            if (x >= column)
                red += step;
        for (int y = 0; y < 10; ++y)
            img.setPixelColor(x, y, QColor(red, 100, 100));
    }
    return img;
}

// The line differs from both neighbours, so it makes two edges: one at its own column and one at
// the column after it.
QImage withLine(int width, int column)
{
    QImage img = solidImage(width, 10, QColor(100, 100, 100));
    QPainter p(&img);
    p.fillRect(column, 0, 1, 10, QColor(200, 200, 200));
    return img;
}

// Sends the pointer through the router, which is where a later key press finds its position.
// Callers pass halves such as 100.5 to aim at the middle of a pixel, away from rounding at its
// border.
void moveTo(const QPointF& imagePoint)
{
    Handlers::shared().mouseMoved(Canvas::mouse(Framer::shared().imageToView(imagePoint)));
}

} // namespace

TEST(Ruler, EdgeSearchFollowsTheColourSteps)
{
    // A run holds its first pixel and the one past its last. With a line at column 3 the run to
    // its right starts at 4, and with a line at column 30 the run to its left ends at 30.
    // Persistence 1 passes the edge at 30 and stops at the next one, 31.
    struct Case {
        const char* name;
        QImage image;
        double sensitivity;
        int persistence;
        std::pair<double, double> run;
    } cases[] = {
        {"uniform", solidImage(40, 10), 3.54, 0, {0, 40}},
        {"thin line", withLine(40, 30), 3.54, 0, {0, 30}},
        {"thin line, persistence 1", withLine(40, 30), 3.54, 1, {0, 31}},
        {"line behind the start", withLine(40, 3), 3.54, 0, {4, 40}},
        {"soft edge 10, 20, 60", steppedRow(40, {{20, 10}, {21, 20}, {22, 60}}), 3.54, 0, {0, 22}},
        {"30 then 70", steppedRow(40, {{20, 30}, {21, 70}}), 3.54, 0, {0, 21}},
        {"sensitivity 0", steppedRow(40, {{20, 1}}), 0, 0, {0, 20}},
    };
    for (Case& k : cases) {
        Canvas c(k.image);
        Ruler& r = Ruler::shared();
        r.sensitivity = k.sensitivity;
        EXPECT_EQ(r.scout(10.7, 5.2, false, k.persistence), k.run) << k.name;
    }
}

TEST(Ruler, VerticalSearchAnswersInImageSpaceAndReadsOnlyTheCrop)
{
    // A line on the capture's row 10 from the top is image row 29 of a 40-row image.
    QImage img = solidImage(10, 40, QColor(100, 100, 100));
    {
        // The inner block ends the painter before the image is handed to the canvas.
        QPainter p(&img);
        p.fillRect(0, 10, 10, 1, QColor(200, 200, 200));
    }
    Canvas c(img);
    // Image row 29 belongs to neither run: the search from row 5 ends before it and the one from
    // row 35 begins after it, at 30.
    EXPECT_EQ(Ruler::shared().scout(5, 5, true, 0), std::make_pair(0.0, 29.0));
    EXPECT_EQ(Ruler::shared().scout(5, 35, true, 0), std::make_pair(30.0, 40.0));

    // The working image is the capture's columns 10 to 29: a line at capture column 5 is outside it.
    QImage wide = withLine(40, 5);
    Canvas cropped(wide);
    // The crop replaces the source that the canvas set up, so it has to come after the canvas.
    // Column 3 of the working image is capture column 13, and the run of 20 is the full crop
    // width, counted from the crop's own left edge.
    CurrentImage state = CurrentImage::ofImage(wide);
    state.crop = QRect(10, 0, 20, 10);
    state.working = QSize(20, 10);
    PixelMagic::setImageSource([state] { return state; });
    EXPECT_EQ(Ruler::shared().scout(3, 5, false, 0), std::make_pair(0.0, 20.0));

    // Without a source the search answers with an empty run and records an error event.
    PixelMagic::setImageSource(nullptr);
    EXPECT_EQ(Ruler::shared().scout(3, 5, false, 0), std::make_pair(0.0, 0.0));
    EXPECT_FALSE(Canvas::events("oops").empty());
}

TEST(Ruler, LabelsInPointsOrPixels)
{
    Canvas c(solidImage(40, 10), 2);
    Ruler& r = Ruler::shared();
    struct Case {
        double v;
        bool realPixels;
        const char* text;
    } cases[] = {{25, false, "12.5pt"}, {24, false, "12pt"}, {25, true, "25px"}};
    // The unit is set before the value, so the label is built with it. At a ratio of 2, 25 pixels
    // are 12.5 points, while 24 give 12 with no decimal part.
    for (const Case& k : cases) {
        Settings::shared().setRealPixels(k.realPixels);
        r.setValue(k.v);
        EXPECT_EQ(r.text, k.text);
    }
}

TEST(Ruler, KeysMeasureOneDirectionAtATimeUntilReleasedOrZoomed)
{
    Canvas c;
    Handlers& h = Handlers::shared();
    Ruler& r = Ruler::shared();
    moveTo(QPointF(100.5, 50.5));
    h.keyDown(nullptr, key(keys::DownArrow));
    ASSERT_TRUE(r.on);
    EXPECT_TRUE(r.vertical);
    EXPECT_EQ(r.rect.x1, 100);
    // Nothing stops the run in this image, so it covers all 300 rows, which are 150 points at a
    // ratio of 2.
    EXPECT_EQ(r.rect.height, 300);
    EXPECT_EQ(r.text, "150pt");
    EXPECT_FALSE(r.layer->isHidden());

    h.keyDown(nullptr, key(keys::LeftArrow));
    EXPECT_FALSE(r.vertical);
    // The new direction also drops the other axis's arrow from the held keys; otherwise both axes
    // would count as being measured.
    EXPECT_FALSE(PressedKeys::shared().isPressed(keys::DownArrow));
    EXPECT_EQ(r.rect.y1, 50);
    EXPECT_EQ(r.rect.width, 400);
    EXPECT_EQ(Canvas::lastMethod("ruler"), "123");

    // The mouse re-measures at the new pixel.
    moveTo(QPointF(10.5, 20.5));
    EXPECT_EQ(r.rect.y1, 20);

    // Zooming hides it at the next repaint.
    Framer::shared().setZoom(2);
    // The zoom change alone is not what is tested: the ruler goes off in the repaint that follows
    // it.
    Painter::shared().repaint(false);
    EXPECT_FALSE(r.on);
    EXPECT_TRUE(r.layer->isHidden());

    // Releasing the last measuring key ends it and resets the sensitivity.
    Framer::shared().setZoom(1);
    h.keyDown(nullptr, key(keys::LeftArrow));
    r.sensitivity = 9;
    // S is not a measuring key, so releasing it leaves the ruler on while the left arrow is still
    // held.
    h.keyUp(nullptr, key(keys::S));
    EXPECT_TRUE(r.on);
    h.keyUp(nullptr, key(keys::LeftArrow));
    EXPECT_FALSE(r.on);
    EXPECT_EQ(r.sensitivity, 3.54);

    // 0.8 s after the last measurement it hides by itself.
    h.keyDown(nullptr, key(keys::UpArrow));
    EXPECT_TRUE(r.on);
    c.clock->advance(0.81);
    EXPECT_FALSE(r.on);
}

TEST(Ruler, GuideIsAFullLineWithoutLabelAndAClickMakesALineObject)
{
    Canvas c;
    Ruler& r = Ruler::shared();
    moveTo(QPointF(100.5, 50.5));
    // Alt is given both in the Qt event and in the key, so the two agree whichever one is read.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
    Handlers::shared().keyDown(&down, key(keys::DownArrow, false, false, true));
    ASSERT_TRUE(r.on);
    EXPECT_TRUE(r.guide);
    EXPECT_EQ(r.rect.y1, 0);
    EXPECT_EQ(r.rect.height, 300);
    EXPECT_TRUE(r.ltext->isHidden());

    Handlers::shared().mouseDown(Canvas::mouse(Framer::shared().imageToView(QPointF(100.5, 50.5))), 0);
    ObjectHandlers& objects = ObjectHandlers::shared();
    // Must hold before the first object is read below.
    ASSERT_EQ(objects.objects.size(), 1u);
    EXPECT_EQ(objects.objects[0]->kindName(), "ObjLine");
    EXPECT_EQ(objects.objects[0]->rect.x1, 101); // one pixel across at a ratio of 2
    EXPECT_EQ(objects.objects[0]->size, 0);
    // The new line is not left selected.
    EXPECT_FALSE(objects.active);
    EXPECT_TRUE(c.host.calls.contains("undoSnapshot"));
    EXPECT_EQ(Canvas::events("draw").back().value("object", std::string()), "ObjLine");
    // The click went to the ruler only.
    EXPECT_EQ(Handlers::shared().mmode, "default");
}

TEST(Ruler, AnImprintedRulersLabelStaysWhereThePointerWas)
{
    Canvas c;
    // A click can only leave an ObjRuler once that kind is registered.
    kinds::registerObjRuler();
    // The last value is the pointer's position as a share of the image side being measured: 100.5
    // of 400 columns is 0.25125, and 240.5 of 300 rows is about 0.802.
    for (const auto& [at, arrow, vertical, along] :
         {std::tuple{QPointF(100.5, 50.5), keys::RightArrow, false, 100.5 / 400},
          std::tuple{QPointF(30.5, 240.5), keys::UpArrow, true, 240.5 / 300}}) {
        SCOPED_TRACE(along);
        moveTo(at);
        Handlers::shared().keyDown(nullptr, key(arrow));
        Handlers::shared().mouseDown(Canvas::mouse(Framer::shared().imageToView(at)), 0);
        Handlers::shared().mouseUp(Canvas::mouse(Framer::shared().imageToView(at)), 0);
        ObjectHandlers& objects = ObjectHandlers::shared();
        ASSERT_FALSE(objects.objects.empty());
        // The newest object is last, so the second pass does not pick up the ruler left by the
        // first.
        auto* ruler = dynamic_cast<ObjRuler*>(objects.objects.back().get());
        ASSERT_NE(ruler, nullptr);
        EXPECT_EQ(ruler->vertical, vertical);
        EXPECT_DOUBLE_EQ(ruler->tperc, along);
        // Ends this measurement, so the next pass starts with no arrow held.
        Handlers::shared().keyUp(nullptr, key(arrow));
    }
}

TEST(Ruler, ImprintWithoutTheAnnotationKindRecordsNothing)
{
    Canvas c;
    // With a null entry for the kind no object can be made, and then neither an undo snapshot nor
    // a draw event may appear.
    ObjectHandlers::registerKind("ObjRuler", nullptr);
    moveTo(QPointF(100.5, 50.5));
    Handlers::shared().keyDown(nullptr, key(keys::RightArrow));
    Ruler::shared().imprint();
    EXPECT_TRUE(ObjectHandlers::shared().objects.empty());
    EXPECT_TRUE(Canvas::events("draw").empty());
    EXPECT_FALSE(c.host.calls.contains("undoSnapshot"));
}

TEST(Ruler, LabelSitsBesideTheLineAndFlipsNearTheCanvasEdge)
{
    Canvas c(solidImage(400, 300), 2);
    Framer& f = Framer::shared();
    Ruler& r = Ruler::shared();
    // The image fills the canvas height: its top row is 10 points below the canvas top.
    f.placeOrigin(600, 1000 - 300 - 0);
    moveTo(QPointF(100.5, 290.5));
    Handlers::shared().keyDown(nullptr, key(keys::RightArrow));
    const auto [path, frame] = r.buildShape();
    // The middle of the line's pixel in points: with the origin at 700, (700 + 290.5) / 2 - 0.5 =
    // 494.75, close under the canvas top at 500. No label fits above it there.
    const double lineY = (f.by() + 290 * 1 + 0.5) / 2 - 0.5;
    EXPECT_LT(frame.y(), lineY); // below the line, as y runs upwards
    moveTo(QPointF(100.5, 20.5));
    const auto low = r.buildShape();
    // Row 20 lies at 359.75 points, with room above, so the label takes its place over the line.
    EXPECT_GT(low.second.y(), (f.by() + 20 + 0.5) / 2 - 0.5);
    EXPECT_FALSE(path.isEmpty());
}
