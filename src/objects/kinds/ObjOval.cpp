/*
 * Draws ovals and rounded rectangles on one shape layer and handles their knobs, keys, fill
 * parameter and saved form. layout() sets colours and line width on each pass, but rebuilds the
 * path only when geometryStamp() differs from pathStamp. rebuildPath() then chooses between the
 * hand-drawn rectangle, the hand-drawn oval and the plain outline, and the same step leaves the
 * centre line in segments. hitTest() measures against that line and cutoutPath() returns the
 * layer's path, so both reflect the last layout().
 */
#include "objects/kinds/ObjOval.h"

#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/PixelMagic.h"
#include "foundation/KeyLabel.h"
#include "foundation/Telemetry.h"
#include "objects/geometry/StrokePath.h"
#include "objects/ObjectHandlers.h"
#include "objects/SavedForm.h"
#include "platform/layers/Transaction.h"

#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <limits>

namespace keys = platform::keys;

namespace {

QString shortest(double v)
{
    // The shortest text that still reads back as the same double, so two different values cannot
    // give the same text.
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// The squeeze that moves unit coordinates towards the two ends of the long axis.
double squeeze(double t, double k)
{
    // Scales the distance to the nearer end by k, so both halves shrink towards their own end and
    // the gap between them grows. A k of 1 changes nothing.
    return t < 0.5 ? k * t : 1 - (1 - t) * k;
}

// An anchor and its two handles as fractions of the box. The a handle faces the previous anchor,
// the b handle the next one.
struct UnitAnchor {
    double u, v, au, av, bu, bv;
};

Point anchor(const QPointF& at, const QPointF& a, const QPointF& b)
{
    Point p = Point::at(at.x(), at.y());
    p.a = a;
    p.b = b;
    return p;
}

} // namespace

ObjOval::ObjOval(ObjectHandlers* parent, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
    : ProtoObject(parent, canvas, control)
    , shapeLayer(layers::ShapeLayer::create())
{
    layer = shapeLayer;
    // During this constructor virtual calls still resolve to ObjOval, so a derived kind must read
    // its own default again, as ObjRectangle does.
    loadHanddrawnDefault();
    shapeLayer->setStrokeColor(color);
    shapeLayer->setLineWidth(ws() * boxshape::dpr());
    shapeLayer->setFillColor(QColor());
    shapeLayer->setLineJoin(Qt::RoundJoin);
    boxshape::addBoxKnobs(*this);
    // Must run before the first path is built: rnd starts as 100 zeros, which would give each new
    // shape the same look.
    refillRandoms();
}

void ObjOval::loadHanddrawnDefault()
{
    // Only the exact text "true" turns the look on; any other stored text gives the plain outline.
    handdrawn = loadDefault(QStringLiteral("handdrawn"), QStringLiteral("true")) == "true";
}

void ObjOval::setFill(const boxshape::Fill& f)
{
    showBorder = f.showBorder;
    showBackground = f.showBackground;
    backgroundAlpha = f.backgroundAlpha;
}

// The key that decides whether layout() rebuilds the path. It holds position as well as size,
// because the path is in image coordinates. The handdrawn flag is not part of it, so code that
// changes the flag must clear pathStamp.
QString ObjOval::geometryStamp() const
{
    return shortest(rect.x1) + ' ' + shortest(rect.y1) + ' ' + shortest(rect.width) + ' ' + shortest(rect.height)
           + shape + QString::number(size) + QString::number(seed.value_or(0));
}

double ObjOval::lineWidth() const
{
    // The sides can be negative, and without abs() the minimum would be a negative width. With a
    // dpr of 1, a width of 5 on a 200 by 30 box is cut to 3.
    return std::min(ws(), std::min(std::abs(rect.width), std::abs(rect.height)) / 10) * boxshape::dpr();
}

std::vector<Point> ObjOval::shapePoints(std::optional<Rect> r) const
{
    Rect n = r.value_or(rect);
    boxshape::normalise(n);
    // A jitter of 0 cancels the corner offsets and the bulges, which leaves straight sides.
    if (shape == "rect")
        return rectanglePoints(n, handdrawn ? 1.3 : 0);
    return ovalPoints(n);
}

std::vector<Point> ObjOval::ovalPoints(const Rect& r) const
{
    // Eight anchors run round the box and the ninth repeats the first to close the loop. Handles
    // lie outside the box at -0.02 and 1.02 so that the curve just reaches it: halfway along the
    // first side a cubic gives 0.25 * 0.06 - 0.75 * 0.02 = 0.
    static const UnitAnchor unit[] = {
        {0.22, 0.06, 0.1533, 0.0934, 0.38, -0.02},   {0.78, 0.06, 0.62, -0.02, 0.8467, 0.0934},
        {0.94, 0.22, 0.9066, 0.1533, 1.02, 0.38},    {0.94, 0.78, 1.02, 0.62, 0.9066, 0.8467},
        {0.78, 0.94, 0.8467, 0.9066, 0.62, 1.02},    {0.22, 0.94, 0.38, 1.02, 0.1533, 0.9066},
        {0.06, 0.78, 0.0934, 0.8467, -0.02, 0.62},   {0.06, 0.22, -0.02, 0.38, 0.0934, 0.1533},
        {0.22, 0.06, 0.1533, 0.0934, 0.1533, 0.0934},
    };
    Rect n = r;
    boxshape::normalise(n);
    const double w = n.width, h = n.height;
    // Below zoom 1 the width becomes an even whole number, so a width of 101 is drawn as 102.
    const double W = Framer::shared().zoom() < 1 ? 2 * roundHalfAway(w / 2) : w;
    // With a height of 0 both flags stay false, which keeps the divisions by h from running.
    const bool wide = h != 0 && w / h > 1, tall = h != 0 && w / h < 1;
    // Only the longer axis is squeezed. A 200 by 100 box has kx = 0.75 * 0.5 + 0.25 = 0.625, so
    // the anchors at u 0.22 and 0.78 move to 0.1375 and 0.8625: the ends get tighter and the
    // middle longer.
    const double kx = wide ? 0.75 * h / w + 0.25 : 1, ky = tall ? 0.75 * w / h + 0.25 : 1;
    const auto map = [&](double u, double v) {
        return QPointF(n.x1 + W * (wide ? squeeze(u, kx) : u), n.y1 + h * (tall ? squeeze(v, ky) : v));
    };
    std::vector<Point> out;
    for (const UnitAnchor& p : unit) {
        const QPointF at = map(p.u, p.v);
        out.push_back(anchor(at, map(p.au, p.av), map(p.bu, p.bv)));
    }
    return out;
}

std::vector<Point> ObjOval::rectanglePoints(const Rect& r, double J) const
{
    Rect n = r;
    boxshape::normalise(n);
    // A side of 0 counts as 1, because the fractions below divide by both sides.
    const double w = n.width == 0 ? 1 : n.width, h = n.height == 0 ? 1 : n.height;
    const double dpr = boxshape::dpr();
    QPointF offset[4];
    // Values 56 to 63 give each corner its own small shift, which grows with the opposite side.
    // With J 1.3, a height of 100 and a value of 1, the horizontal shift is 0.5 * 1.3 / 400 * 100
    // = 0.1625 pixels.
    for (int k = 0; k < 4; ++k)
        offset[k] = QPointF(h * (rnd[size_t(56 + 2 * k)] - 0.5) * J / 400, w * (rnd[size_t(57 + 2 * k)] - 0.5) * J / 400);
    // An anchor and its handles take the shift of the corner in whose quarter they lie, so each
    // corner moves as one piece.
    const auto map = [&](double u, double v) {
        QPointF d(0, 0);
        if (u != 0.5 && v != 0.5)
            d = u < 0.5 ? (v < 0.5 ? offset[0] : offset[1]) : (v < 0.5 ? offset[3] : offset[2]);
        return QPointF(n.x1 + w * u + d.x(), n.y1 + h * v + d.y());
    };
    const double width = ws();
    const double base = width == 0 ? 12 : width * 6;
    // The radius stops at a third of the smaller side, so a straight run remains between two
    // corners. For a 300 by 90 box, width 5 and dpr 2 it is min(30, 60) = 30.
    const double R = std::min(std::min(w, h) / 3, base * dpr);
    const double rx = std::abs(R / w), ry = std::abs(R / h);
    // The side handles sit a quarter of the way along the straight run: an rx of 0.1 gives a qx of
    // 0.3.
    const double qx = rx + (1 - 2 * rx) / 4, qy = ry + (1 - 2 * ry) / 4;
    // How far the sides bow outwards, as a fraction of the box. The first term limits the bow to
    // 0.7 * dpr pixels before J; the second keeps it smaller on small shapes.
    const double EX = std::min(0.7 * dpr / w, h / dpr / 80000) * J;
    const double EY = std::min(0.7 * dpr / h, w / dpr / 80000) * J;
    // The corner handles continue the slope of the bowed sides, so there is no kink where a side
    // meets its corner. The floor of 0.1 limits them when the straight run is short.
    const double sy = ry * EX / std::max(qy - ry, 0.1);
    const double sx = rx * EY / std::max(qx - rx, 0.1);
    const UnitAnchor unit[] = {
        {rx, 0, rx, 0, qx, -EY},
        {1 - rx, 0, 1 - qx, -EY, 1 - sy, sx},
        {1, ry, 1 - sy, sx, 1 + EX, qy},
        {1, 1 - ry, 1 + EX, 1 - qy, 1 - sy, 1 - sx},
        {1 - rx, 1, 1 - sy, 1 - sx, 1 - qx, 1 + EY},
        {rx, 1, qx, 1 + EY, sy, 1 - sx},
        {0, 1 - ry, sy, 1 - sx, -EX, 1 - qy},
        {0, ry, -EX, qy, sy, sx},
        {rx, 0, sy, sx, sy, sx},
    };
    std::vector<Point> out;
    for (const UnitAnchor& p : unit) {
        const QPointF at = map(p.u, p.v);
        out.push_back(anchor(at, map(p.au, p.av), map(p.bu, p.bv)));
    }
    return out;
}

void ObjOval::rebuildPath(double lw)
{
    QPainterPath path;
    const double w = std::abs(rect.width), h = std::abs(rect.height);
    if (handdrawn && shape == "rect") {
        path = handDrawnRectanglePath(lw);
    } else if (handdrawn) {
        // The ends of the loop pass each other only if the line is thin for the shape: 3 on a
        // smaller side of 16 qualifies, since 15 < 16, but 4 does not.
        const std::vector<Point> loop = strokeFillControlPoints(handDrawnOvalPoints(std::nullopt, lw * 5 < std::min(w, h), lw));
        if (loop.size() >= 2) {
            path = strokePath(handDrawnOutline(loop, false, lw));
            path.closeSubpath();
        } else {
            // The path stays empty here, so the old centre line must go too, or hitTest() would
            // still find a shape that is not drawn.
            segments.clear();
        }
    } else {
        const std::vector<Point> points = shapePoints();
        segments = strokeFillControlPoints(points);
        path = strokePath(points);
    }
    shapeLayer->setPath(path);
}

void ObjOval::layout()
{
    const double w = rect.width, h = rect.height;
    // Both sides must be 0 to hide the object; a box with just one side of 0 is still drawn.
    if (w == 0 && h == 0) {
        layer->setHidden(true);
        lcontrol->setHidden(true);
        return;
    }
    const double dpr = boxshape::dpr();
    const double lw = lineWidth();
    // The hand-drawn path is already the outline of the line's full width, so stroking it would
    // make it thicker. Its fill colour therefore carries the object's colour below.
    shapeLayer->setLineWidth(handdrawn ? 0 : lw);
    if (state == "highlighted") {
        if (handdrawn) {
            shapeLayer->setFillColor(boxshape::highlightColor());
        } else {
            shapeLayer->setLineWidth(std::max(lw, 2 * dpr));
            shapeLayer->setStrokeColor(boxshape::highlightColor());
        }
    } else if (handdrawn) {
        shapeLayer->setFillColor(color);
    } else {
        shapeLayer->setStrokeColor(showBorder ? color : QColor());
        shapeLayer->setFillColor(showBackground ? boxshape::transparentColor(color, backgroundAlpha) : QColor());
    }
    if (const QString stamp = geometryStamp(); stamp != pathStamp) {
        rebuildPath(lw);
        pathStamp = stamp;
    }
    // Knobs are placed only while selected, since their layer is hidden in the other states.
    if (state == "selected")
        boxshape::placeBoxKnobs(*this, ws(), false);
    layer->setHidden(false);
    lcontrol->setHidden(state != "selected");
}

std::optional<QPainterPath> ObjOval::cutoutPath() const
{
    return shapeLayer->path();
}

QString ObjOval::hitTest(double x, double y)
{
    if (const QString knob = boxshape::knobHit(*this, x, y); !knob.isEmpty())
        return knob;
    const Framer& f = Framer::shared();
    const QPointF p = f.viewToImage(QPointF(x, y));
    const double dpr = boxshape::dpr();
    // Half the line plus a margin of 5 that is divided by the zoom to stay the same size on
    // screen. Width 4, dpr 2 and zoom 0.5 give 3 * 2 + 10 / 0.5 = 26 image pixels.
    const double m = (ws() * 0.5 + 1) * dpr + 5 * dpr / f.zoom();
    Rect n = rect;
    boxshape::normalise(n);
    if (!(n.x1 - m < p.x() && p.x() < n.x1 + n.width + m && n.y1 - m < p.y() && p.y() < n.y1 + n.height + m))
        return QStringLiteral("default");
    // With a fill the whole widened box counts as a hit, including the corners outside an oval.
    if (showBackground)
        return QStringLiteral("move");
    // Distances are taken to points, not to the lines between them, so this relies on segments
    // being dense.
    for (const Point& s : segments) {
        const double dx = p.x() - s.x, dy = p.y() - s.y;
        if (dx * dx + dy * dy < m * m)
            return QStringLiteral("move");
    }
    return QStringLiteral("default");
}

void ObjOval::mouseUp(double x, double y, const MouseEvt& event, int button)
{
    (void)x; (void)y; (void)event; (void)button;
    boxshape::boxMouseUp(*this);
}

void ObjOval::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    if (key.code == keys::R && key.modifiers.command && handdrawn) {
        // The box keys below leave the rectangle as it is for Command-R.
        seed = QRandomGenerator::system()->generate64() % std::numeric_limits<quint64>::max();
        // The seed is already set, so this only draws the new values. The seed is part of the
        // stamp, so the next layout() rebuilds the path.
        refillRandoms();
        ProtoObject* active = parent ? parent->activeObj() : nullptr;
        Telemetry::shared().track("edit", {{"editType", "randomize"},
                                           {"object", active ? active->kindName().toStdString() : std::string()},
                                           {"method", keyLabel(keys::R, key.modifiers.shift, true).toStdString()}});
    }
    boxshape::Fill f = fill();
    boxshape::boxKeyDown(*this, f, event, key, defaultBackgroundAlpha);
    setFill(f);
}

bool ObjOval::takesKey(const KeyEvt& key) const
{
    return boxshape::isFillKey(key);
}

std::optional<QString> ObjOval::getParam(const QString& name) const
{
    // A hand-drawn object reports -1 in place of its fill; setParam() reads a negative number as
    // the same choice.
    if (name == "fill")
        return handdrawn ? QStringLiteral("-1") : boxshape::fillParam(fill());
    return ProtoObject::getParam(name);
}

void ObjOval::setParam(const QString& name, const QString& value)
{
    if (name != "fill") {
        ProtoObject::setParam(name, value);
        return;
    }
    boxshape::Fill f = fill();
    boxshape::setFillParam(f, value, true);
    setFill(f);
    bool ok = false;
    const double v = value.trimmed().toDouble(&ok);
    // "-1" turns the look on; "0.3" or text that is no number turns it off.
    handdrawn = ok && v < 0;
    saveDefault(QStringLiteral("handdrawn"), handdrawn ? QStringLiteral("true") : QStringLiteral("false"));
    // The stamp does not include handdrawn, so without this layout() would keep the old path.
    pathStamp.clear();
    Painter& painter = Painter::shared();
    painter.repaintRequested = 1;
    painter.repaint(false);
    painter.repaintRequested = 0;
}

QString ObjOval::dump() const
{
    nlohmann::json record = baseDump();
    boxshape::writeFill(record, fill());
    record["shape"] = shape.toStdString();
    return encode(record);
}

void ObjOval::restore(const QString& json)
{
    // Everything is read and checked before the first assignment, so an incomplete record leaves
    // the object as it was.
    const std::optional<nlohmann::json> record = parseSavedForm(json);
    if (!record)
        return;
    const std::optional<BaseDump> base = readBaseDump(*record);
    if (!base)
        return;
    const std::optional<boxshape::Fill> f = boxshape::readFill(*record);
    const auto sh = record->find("shape");
    if (!f || sh == record->end() || !sh->is_string())
        return;
    applyBaseDump(*base);
    // The saved index may not fit this object's widths, and ws() looks the width up with it.
    size = clampIndex(size, int(widths.size()));
    setFill(*f);
    shape = QString::fromStdString(sh->get<std::string>());
    pathStamp.clear();
    layout();
}

void kinds::registerObjOval()
{
    ObjectHandlers::registerKind(QStringLiteral("ObjOval"), [](ObjectHandlers* owner, const layers::Layer::Ptr& canvas,
                                                        const layers::Layer::Ptr& control) {
        return std::make_shared<ObjOval>(owner, canvas, control);
    });
}
