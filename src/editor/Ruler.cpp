/*
 * Measures how far the colour under the pointer reaches, across or up and down, and draws the
 * result as a bar with a label. Keys and pointer moves lead to measure(), which finds the run with
 * scout(), stores it in rect, value and text, and asks for a repaint; layout() later turns that
 * state into layers. A timer hides the ruler when measuring pauses, and imprint() makes a lasting
 * object of the last run. The pointer position has to come in through mouseMoved() before a key
 * press can measure at the right place.
 */
#include "editor/Ruler.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "canvas/PressedKeys.h"
#include "capture/PixelMagic.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "objects/kinds/ObjRuler.h"
#include "objects/ObjectHandlers.h"
#include "platform/layers/Transaction.h"

#include <QGuiApplication>
#include <QLocale>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace keys = platform::keys;

namespace {

// Held in a pointer so that resetShared can destroy the ruler and the next shared() makes a new
// one. A reference kept from before the reset is then no longer valid.
std::unique_ptr<Ruler>& slot()
{
    static std::unique_ptr<Ruler> s;
    return s;
}

const std::initializer_list<int> kVerticalKeys = {keys::DownArrow, keys::UpArrow, keys::Digit1};
const std::initializer_list<int> kHorizontalKeys = {keys::LeftArrow, keys::RightArrow, keys::Digit2};

bool isIn(int code, std::initializer_list<int> codes)
{
    for (int c : codes)
        if (c == code)
            return true;
    return false;
}

QColor mainColor()
{
    return QColor::fromRgbF(0.95f, 0.25f, 0.12f, 1);
}

// Paints at once and leaves no request behind, unlike measure, which only raises the request and
// lets a later repaint serve it.
void repaintStill()
{
    Painter& painter = Painter::shared();
    painter.repaintRequested = 1;
    painter.repaint(false);
    painter.repaintRequested = 0;
}

} // namespace

Ruler& Ruler::shared()
{
    auto& s = slot();
    if (!s)
        s.reset(new Ruler());
    return *s;
}

void Ruler::resetShared()
{
    slot().reset();
}

Ruler::Ruler()
    : layer(layers::Layer::create())
    , lshape(layers::ShapeLayer::create())
    , ltext(layers::TextLayer::create())
{
    layers::Transaction::Scope still;
    layer->setName("ruler");
    layer->setHidden(true);
    lshape->setFillColor(mainColor());
    lshape->setStrokeColor(QColor());
    layer->addSublayer(lshape);
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Medium);
    ltext->setFont(font);
    ltext->setFontSize(11);
    ltext->setForegroundColor(Qt::white);
    // Added after the shape, so the text lies above the label's filled plate.
    layer->addSublayer(ltext);
}

void Ruler::handleKey(const QKeyEvent* event, const KeyEvt& key, bool enabled)
{
    PressedKeys& held = PressedKeys::shared();
    if (!held.isAnyPressed({keys::LeftArrow, keys::RightArrow, keys::DownArrow, keys::UpArrow, keys::Digit1,
                            keys::Digit2}))
        return;
    // The axis pressed last wins. With Right held, pressing Down removes Left, Right and 2 from
    // the held keys, so the check below sees a vertical key and later pointer moves report only
    // the current axis.
    if (isIn(key.code, kHorizontalKeys))
        for (int c : kVerticalKeys)
            held.pressed.erase(c);
    else if (isIn(key.code, kVerticalKeys))
        for (int c : kHorizontalKeys)
            held.pressed.erase(c);
    if (!enabled) {
        on = false;
        sensitivity = kDefaultSensitivity;
        Painter::shared().repaintRequested = 1;
        return;
    }
    bool isVertical = false;
    for (int c : kVerticalKeys)
        isVertical = isVertical || held.isPressed(c);
    const bool option = event && keys::fromQt(event->modifiers()).option;
    // Shift lets the run pass one edge in each direction before it stops; Option asks for a guide
    // across the whole crop.
    measure(isVertical, key.modifiers.shift ? 1 : 0, option, held.list());
}

void Ruler::mouseMoved(double x, double y)
{
    // Stored even while the ruler is off, so that the next key press measures from where the
    // pointer is. The same spot in image coordinates is kept for imprint.
    point = {x, y};
    const QPointF s = Framer::shared().viewToImage(QPointF(x, y));
    pointSource = {s.x(), s.y()};
    validZoom = Framer::shared().zoom();
    if (on)
        measure(vertical, persistence, guide, PressedKeys::shared().list());
}

void Ruler::measure(bool isVertical, int persist, bool isGuide, const QString& method)
{
    if (!EditorHost::current().workingImageSize())
        return;
    const Framer& f = Framer::shared();
    on = true;
    validZoom = f.zoom();
    // Each measurement starts the wait again, so the ruler disappears only after keys and pointer
    // have been quiet for that long.
    timerHide.stop();
    timerHide.start(0.8, [this] { hide(); });
    vertical = isVertical;
    persistence = persist;
    guide = isGuide;

    const QPoint pixel = f.pixelAt(QPointF(point.dx, point.dy));
    const double px = pixel.x(), py = pixel.y();
    // Outside the crop, rect and value keep what the previous measurement gave them.
    if (px < 0 || py < 0 || px >= f.crop.width || py >= f.crop.height)
        return;
    std::pair<double, double> run;
    if (guide)
        run = {0, vertical ? f.crop.height : f.crop.width};
    else
        run = scout(px, py, vertical, persistence);
    const double low = run.first, high = run.second;
    // The run has no thickness of its own; buildShape gives it one. A vertical run from 10 to 35
    // at px 40 becomes Rect{40, 10, 0, 25} with the value 25.
    rect = vertical ? Rect{px, low, 0, high - low} : Rect{low, py, high - low, 0};
    setValue(high - low);
    Telemetry::shared().trackCollapsing(guide ? "guide" : "ruler", {{"distance", value},
                                                                    {"vertical", vertical},
                                                                    {"persistence", persistence},
                                                                    {"method", method.toStdString()}});
    Painter::shared().repaintRequested = 1;
}

// Walks from the start pixel both ways along one axis until the colour jumps, and returns the run
// as a low end and an exclusive high end, so their difference is the number of pixels. Without
// pixel data, or with a start outside the snapshot's crop, the run is {0, 0}.
std::pair<double, double> Ruler::scout(double sx, double sy, bool isVertical, int persist)
{
    const int X = static_cast<int>(std::floor(sx));
    const int Y = static_cast<int>(std::floor(sy));
    Stopwatch::start("scout");
    const CurrentImage image = PixelMagic::currentImage();
    if (!image.pixels) {
        Telemetry::shared().oops("scout(sx:sy:vertical:persistence:)", "No pixel data");
        return {0, 0};
    }
    const PixelSnapshot& px = *image.pixels;
    const QRect crop = image.crop;
    const int W = crop.width(), H = crop.height();
    const int N = isVertical ? H : W;
    // Image y counts from the bottom while the pixel rows count from the top. With H = 100 and Y =
    // 30 the walk starts at row 69.
    const int start = isVertical ? H - 1 - Y : X;
    if (N <= 0 || start < 0 || start >= N || (isVertical ? (X < 0 || X >= W) : (Y < 0 || Y >= H)))
        return {0, 0};

    const qsizetype bpr = px.bytesPerRow();
    auto at = [&](int index) {
        const int column = isVertical ? X : index;
        const int row = isVertical ? index : H - 1 - Y;
        const qsizetype offset = qsizetype(row + crop.y()) * bpr + qsizetype(column + crop.x()) * 4;
        return px.pixelAtOffset(offset).value_or(PixelSnapshot::Pixel{});
    };
    auto diff = [](const PixelSnapshot::Pixel& a, const PixelSnapshot::Pixel& b) {
        return std::abs(int(a.r) - int(b.r)) + std::abs(int(a.g) - int(b.g)) + std::abs(int(a.b) - int(b.b));
    };
    // The largest summed difference of red, green and blue that still counts as the same colour. A
    // sensitivity of 5 gives 50, so 50 passes and 51 is an edge.
    const int T = static_cast<int>(2 * sensitivity * sensitivity);

    auto walk = [&](int step) -> int {
        int remaining = persist;
        PixelSnapshot::Pixel prev = at(start);
        for (int i = start + step; i >= 0 && i < N; i += step) {
            const PixelSnapshot::Pixel cur = at(i);
            const int d = diff(cur, prev);
            // Each pixel is compared with its neighbour and not with the start, so a soft gradient
            // does not end the run.
            prev = cur;
            if (d <= T)
                continue;
            // Looks one pixel ahead for a much stronger jump, as on a smoothed edge: after a step
            // of 60 followed by one of 400, the edge is placed at the 400. The first and last
            // pixels have nothing beyond them, so they count as 0 and avoid a read outside the
            // run.
            const int n = (i == 0 || i == N - 1) ? 0 : diff(at(i + step), cur);
            if (n >= 2 * d)
                continue;
            // Going down, the edge pixel itself is outside, hence i + 1. With differing pixels at
            // 45 and 56 the ends are 46 and 56, a run of 10. If no edge is found, the ends are 0
            // and N.
            if (remaining == 0)
                return step < 0 ? i + 1 : i;
            --remaining;
        }
        return step < 0 ? 0 : N;
    };
    const int low = walk(-1);
    const int high = walk(1);
    Stopwatch::check("scout", 4);
    // Turns rows back into image y, which also swaps the ends: rows 60 to 80 of 100 become 20 to
    // 40.
    if (isVertical)
        return {double(H - high), double(H - low)};
    return {double(low), double(high)};
}

void Ruler::setValue(double v)
{
    // The value stays in pixels for tracking; only the text changes unit. At a dpr of 2, 24 reads
    // "12pt" and 25 reads "12.5pt".
    value = v;
    if (Settings::shared().getBool("realPixels", false)) {
        text = QString::number(static_cast<qint64>(v)) + "px";
        return;
    }
    const double d = Framer::shared().dpr() > 0 ? Framer::shared().dpr() : 1.0;
    const double q = v / d;
    if (q == std::floor(q))
        text = QString::number(static_cast<qint64>(q)) + "pt";
    else
        text = QString::number(q, 'g', QLocale::FloatingPointShortest) + "pt";
}

void Ruler::layout()
{
    const Framer& f = Framer::shared();
    // A run measured at another zoom is dropped, not rescaled. measure and mouseMoved keep
    // validZoom current.
    if (f.zoom() != validZoom)
        on = false;
    if (!on) {
        layer->setHidden(true);
        return;
    }
    layer->setHidden(false);
    const QRectF area(f.area.x1, f.area.y1, f.area.width, f.area.height);
    layer->setAnchorPoint(QPointF(0, 0));
    layer->setFrame(area);
    lshape->setAnchorPoint(QPointF(0, 0));
    lshape->setFrame(area);
    const auto [path, frame] = buildShape();
    lshape->setPath(path);
    ltext->setAnchorPoint(QPointF(0, 0));
    ltext->setFrame(frame);
    ltext->setHidden(guide);
}

std::pair<QPainterPath, QRectF> Ruler::buildShape()
{
    const Framer& f = Framer::shared();
    const double d = f.dpr() > 0 ? f.dpr() : 1.0, z = f.zoom();
    const QPointF o = f.imageToView(QPointF(rect.x1, rect.y1));
    const double w = rect.width * z, h = rect.height * z;
    const double hx = vertical ? 0.5 : 0, hy = vertical ? 0 : 0.5;
    const double a = vertical && d == 1 ? 0.5 : 0, b = !vertical && d == 1 ? 0.5 : 0;
    // Goes to the middle of the image pixel, rounds to a whole device pixel, then steps back half
    // a point to centre the line. For a vertical run with o.x() = 40 and z = 2 that is 41: at d =
    // 2 the line starts at 20, and at d = 1 the extra 0.5 brings it to 40, on a whole pixel.
    const double X = roundHalfAway(o.x() + z * hx) / d - hx - a;
    const double Y = roundHalfAway(o.y() + z * hy) / d - hy - b;
    const double W = std::max(1.0, roundHalfAway(w) / d);
    const double H = std::max(1.0, roundHalfAway(h) / d);
    QPainterPath path;
    // The end marks overlap the bar; with odd-even filling the shared parts would turn into holes.
    path.setFillRule(Qt::WindingFill);
    path.addRect(X, Y, W, H);
    if (guide)
        return {path, QRectF()};
    if (vertical) {
        path.addRect(X - 3, Y, 7, 1);
        path.addRect(X - 3, Y + H - 1, 7, 1);
    } else {
        path.addRect(X, Y - 3, 1, 7);
        path.addRect(X + W - 1, Y - 3, 1, 7);
    }
    const QPointF l = labelOrigin(X, Y);
    // The text must be set before its size is asked for, since the plate is built around it: 8
    // wider and 4 taller, with the text inset by 4 and 2.
    ltext->setString(text);
    const QSizeF t = ltext->preferredFrameSize();
    path.addRoundedRect(QRectF(l.x(), l.y(), t.width() + 8, t.height() + 4), 2, 2);
    return {path, QRectF(l.x() + 4, l.y() + 2, t.width(), t.height())};
}

// The label follows the pointer along the run and sits beside it, changing sides near the far
// edge. For a horizontal run in an area 200 points high, y = 165 puts it at 175, while y = 175
// puts it at 145.
QPointF Ruler::labelOrigin(double x, double y) const
{
    const Framer& f = Framer::shared();
    const double d = f.dpr() > 0 ? f.dpr() : 1.0;
    const QPointF v = f.imageToView(QPointF(f.pixelAt(QPointF(point.dx, point.dy))));
    if (!vertical) {
        const double ly = y + 30 < f.area.height / d ? y + 10 : y - 30;
        return QPointF(roundHalfAway(v.x()) / d - 20, ly);
    }
    const double lx = x + 60 < f.area.width / d ? x + 20 : x - 60;
    return QPointF(lx, roundHalfAway(v.y()) / d - 10);
}

// Works from the last measurement: a measured run becomes an ObjRuler, a guide an ObjLine. The
// undo snapshot is taken only if an object was made.
void Ruler::imprint()
{
    ObjectHandlers& objects = ObjectHandlers::shared();
    Settings& settings = Settings::shared();
    const Framer& f = Framer::shared();
    const std::string color = settings.getString("defaultColor", "#FF0C01").toStdString();
    std::shared_ptr<ProtoObject> created;
    if (!guide) {
        created = objects.addObject("ObjRuler", rect);
        if (auto* ruler = dynamic_cast<ObjRuler*>(created.get())) {
            ruler->imprinted(vertical);
            // The label stays where the pointer was along the run.
            const double along = vertical ? (pointSource.sy - rect.y1) / rect.height : (pointSource.sx - rect.x1) / rect.width;
            // A run of no length divides by zero, and the object then keeps its own label
            // position. Otherwise, for a run starting at 100 and 50 wide, a pointer at 120 gives
            // 0.4.
            if (std::isfinite(along))
                ruler->tperc = along;
        }
        if (created)
            Telemetry::shared().track("draw", {{"object", "ObjRuler"},
                                               {"color", color},
                                               {"method", "imprint"},
                                               {"distance", value},
                                               {"vertical", vertical},
                                               {"persistence", persistence}});
    } else {
        Rect r = rect;
        if (f.dpr() != 1) {
            if (vertical)
                r.x1 += 1;
            else
                r.y1 += 1;
        }
        created = objects.addObject("ObjLine", r);
        if (created) {
            created->size = 0;
            Telemetry::shared().track("draw", {{"object", "ObjLine"}, {"color", color}, {"method", "imprint"}, {"vertical", vertical}});
        }
    }
    if (created)
        EditorHost::current().undoSnapshot(QString());
    objects.deactivate();
    repaintStill();
}

void Ruler::hide()
{
    // The timer may fire after handleKey has already switched the ruler off; there is then nothing
    // to repaint.
    if (!on)
        return;
    on = false;
    repaintStill();
}
