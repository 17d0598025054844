/*
 * Turns the pointer's samples into a filled stroke outline and keeps that outline in step with
 * every later edit. The samples in rawPoints are the source: rebuild() derives segmentizedPoints,
 * shape and the layer path from them. rawRect records the bounds at release and rect the present
 * ones, so a resize always scales from the original samples instead of from an earlier result. A
 * move changes only the origin of rect, which layout() passes to the layer frame and hitTest()
 * applies as a shift. Saving writes a text with a hash and puts the samples in a shared store;
 * restoring needs both.
 */
#include "objects/kinds/ObjFreehand.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/PixelMagic.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/geometry/ShapeCorrection.h"
#include "objects/geometry/StrokeOutline.h"
#include "objects/geometry/StrokePath.h"
#include "objects/kinds/BoxShape.h"
#include "objects/kinds/KindValues.h"
#include "objects/ObjectHandlers.h"
#include "objects/SavedForm.h"
#include "platform/layers/Transaction.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace keys = platform::keys;

namespace {

// 25 characters, each a uniformly drawn base-36 digit.
QString newPointsHash()
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    QString hash;
    // bounded(36) yields 0 to 35, so the index stays on the 36 digits and never reaches the
    // terminating null.
    for (int i = 0; i < 25; ++i)
        hash += QLatin1Char(digits[QRandomGenerator::global()->bounded(36)]);
    return hash;
}

} // namespace

// The map is created on the first call and returned by reference, so dumpWithColor() of one object
// and restoreRecord() of another work on the same entries.
std::map<QString, std::vector<Point>>& ObjFreehand::pointsStore()
{
    static std::map<QString, std::vector<Point>> store;
    return store;
}

ObjFreehand::ObjFreehand(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
    : ProtoObject(owner, canvas, control)
    , lshape(layers::ShapeLayer::create())
    , lline(layers::ShapeLayer::create())
{
    // A fresh key for each new pen; restoreRecord() replaces it with the saved one so that the
    // lookup finds the samples of the pen that was saved.
    pointsHash = newPointsHash();
    layers::Transaction::Scope still;
    layer = lshape;
    lshape->setStrokeColor(color);
    lshape->setFillColor(color);
    lshape->setLineWidth(strokeWidth() * kindvalues::dpr());
    lshape->setLineCap(Qt::RoundCap);
    lshape->setLineJoin(Qt::RoundJoin);
    lshape->setFillRule(Qt::WindingFill);
    lline->setStrokeColor(Qt::black);
    lline->setFillColor(QColor());
    lline->setLineCap(Qt::RoundCap);
    lline->setLineJoin(Qt::RoundJoin);
    lline->setLineWidth(strokeWidth());
    lshape->addSublayer(lline);
    // The order must match the positions in the array at[] of layout(), which pairs knobs and
    // points by index alone.
    for (const char* name :
         {"bl-resize", "tl-resize", "br-resize", "tr-resize", "l-resize", "t-resize", "r-resize", "b-resize"})
        knobs.push_back(std::make_unique<Knob>(lcontrol, QString::fromLatin1(name)));
}

// Passes the length of the table to sizeIndex() because a subclass may swap widths for a table of
// another length. An empty table gives 1.
double ObjFreehand::strokeWidth() const
{
    return widths.empty() ? 1.0 : widths[size_t(sizeIndex(int(widths.size())))];
}

// Ignores all four edges and reports no flags. Resizing with the mouse goes through editDrag()
// instead, which also rebuilds the outline.
ProtoObject::EdgeFlags ObjFreehand::setRect(std::optional<double>, std::optional<double>, std::optional<double>,
                                            std::optional<double>)
{
    return {};
}

QString ObjFreehand::getCursor(double x, double y)
{
    if (state == "creating")
        return QStringLiteral("pen");
    return ProtoObject::getCursor(x, y);
}

void ObjFreehand::layout()
{
    // Only a rect with both sides 0 is hidden; a stroke with one flat side is still laid out.
    // mouseDown() sets a 1 by 1 rect so that a stroke being drawn gets past this test.
    if (rect.width == 0 && rect.height == 0) {
        layer->setHidden(true);
        lcontrol->setHidden(true);
        return;
    }
    const double d = kindvalues::dpr();
    // The path is built relative to the stroke's origin, so shifting this frame is all that a move
    // needs.
    lshape->setFrame(QRectF(rect.x1, rect.y1, 1, 1));
    // Fewer than 3 outline points enclose no area: the path is then the centre line of
    // updatePreview() and is stroked. Otherwise it is the finished outline, filled with no stroke
    // of its own.
    if (shape.size() < 3) {
        lshape->setLineWidth(strokeWidth() * d);
        lshape->setFillColor(QColor());
        lshape->setStrokeColor(color);
    } else {
        lshape->setLineWidth(0);
        lshape->setStrokeColor(QColor());
        lshape->setFillColor(state == "highlighted" ? boxshape::highlightColor() : color);
    }
    if (state == "selected" && knobs.size() >= 8) {
        const Framer& f = Framer::shared();
        const double zoom = f.zoom();
        const QPointF v = f.imageToView(QPointF(rect.x1, rect.y1));
        const double vw = rect.width * zoom, vh = rect.height * zoom;
        // After a drag across the opposite edge the width or height is negative, so the visible
        // left and bottom edges are the smaller of the two ends.
        const double minX = std::min(v.x(), v.x() + vw), minY = std::min(v.y(), v.y() + vh);
        // Puts the knobs outside the ink at its widest, plus 6 points. With variability 0.25,
        // width 8.4, dpr 1 and zoom 1 the pad is 1.25 * 8.4 * 0.5 + 6 = 11.25, so a left edge at
        // 100 puts the knobs at 89 after rounding.
        const double pad = (variability + 1) * strokeWidth() * 0.5 * d * zoom + 6 * d;
        const double l = std::round(minX - pad) / d, b = std::round(minY - pad) / d;
        const double r = std::round(minX + std::abs(vw) + pad) / d, t = std::round(minY + std::abs(vh) + pad) / d;
        const double mx = (l + r) / 2, my = (b + t) / 2;
        const QPointF at[] = {{l, b}, {l, t}, {r, b}, {r, t}, {l, my}, {mx, t}, {r, my}, {mx, b}};
        for (size_t i = 0; i < 8; ++i)
            knobs[i]->update(at[i].x(), at[i].y());
    }
    layer->setHidden(false);
    const bool placing = parent && (!parent->createOnClick.isEmpty() || parent->anyCreating());
    lcontrol->setHidden(state != "selected" || placing);
}

// Answers a knob name, "move" or "default"; mouseDown() stores the answer as the new state, so
// these strings decide what the next drag does. Knobs are tried first because they lie outside the
// stroke's box.
QString ObjFreehand::hitTest(double x, double y)
{
    if (state == "selected" || state == "move" || state.contains("resize") || state.contains("point")) {
        const QString knob = knobAt(x, y);
        if (!knob.isEmpty())
            return knob;
    }
    const double d = kindvalues::dpr();
    const QPointF p = Framer::shared().viewToImage(QPointF(x, y));
    // The reach in image pixels. Only the last term is divided by the zoom, so that part of the
    // slack stays the same size on screen: for width 8.4 and dpr 1 the reach is 10.2 at zoom 1 and
    // 7.7 at zoom 2.
    const double t = (strokeWidth() * 0.5 + 1) * d + 5 * d / kindvalues::zoom();
    const double left = std::min(rect.x1, rect.x1 + rect.width) - t, right = std::max(rect.x1, rect.x1 + rect.width) + t;
    const double bottom = std::min(rect.y1, rect.y1 + rect.height) - t;
    const double top = std::max(rect.y1, rect.y1 + rect.height) + t;
    if (p.x() < left || p.x() > right || p.y() < bottom || p.y() > top)
        return QStringLiteral("default");
    // segmentizedPoints already have the size of rect but still start at the origin of rawRect, so
    // the distance moved since release has to be added.
    const double sx = rect.x1 - rawRect.x1, sy = rect.y1 - rawRect.y1;
    for (const Point& s : segmentizedPoints) {
        const double dx = s.x + sx - p.x(), dy = s.y + sy - p.y();
        if (std::abs(dx) < t && std::hypot(dx, dy) < t)
            return QStringLiteral("move");
    }
    return QStringLiteral("default");
}

void ObjFreehand::mouseDown(double x, double y, const MouseEvt& event, int button)
{
    (void)event;
    (void)button;
    const QPointF p = Framer::shared().viewToImage(QPointF(x, y));
    // editDrag() measures each drag from this press point and from mouseDownRect, so both must be
    // set before the state changes.
    mdsx = p.x();
    mdsy = p.y();
    mouseDownRect = rect;
    if (state == "creating") {
        resolution = kindvalues::zoom() / kindvalues::dpr();
        // A provisional box at the origin while drawing: paths made against it stay in plain image
        // coordinates. mouseUp() replaces it with the real bounds.
        rect = Rect{0, 0, 1, 1};
        rawPoints.push_back(Point::at(p.x(), p.y()));
    } else if (state == "selected") {
        state = hitTest(x, y);
    }
}

void ObjFreehand::mouseDrag(double x, double y, const MouseEvt& event, int button)
{
    (void)button;
    QPointF p = Framer::shared().viewToImage(QPointF(x, y));
    const bool shiftHeld = (event.modifierFlags & keys::ShiftFlag) != 0;
    if (state == "creating") {
        if (shiftHeld && !rawPoints.empty()) {
            const Point& q = rawPoints.back();
            // The first sample with Shift held picks the axis and later ones keep it until Shift
            // is released. From (10, 10) to (18, 13) the x distance is larger, so the lock is 1
            // and the sample becomes (18, 10). A tie locks x.
            if (lockDirection == 0)
                lockDirection = std::abs(q.y - p.y()) < std::abs(q.x - p.x()) ? 1 : 2;
            if (lockDirection == 1)
                p.setY(q.y);
            else
                p.setX(q.x);
        } else if (!shiftHeld) {
            lockDirection = 0;
        }
        rawPoints.push_back(Point::at(p.x(), p.y()));
        if (realtimeShape)
            rebuild();
        else
            updatePreview();
    } else if (state == "move" || state.contains("resize")) {
        editDrag(p, shiftHeld);
    }
    Painter::shared().repaintRequested = 1;
}

// Computes rect afresh from mouseDownRect on each event, with whole-pixel deltas, so rounding does
// not add up during a long drag.
void ObjFreehand::editDrag(const QPointF& p, bool shiftHeld)
{
    double dx = std::round(p.x() - mdsx), dy = std::round(p.y() - mdsy);
    rect = mouseDownRect;
    if (state == "move" && shiftHeld) {
        if (std::abs(dy) < std::abs(dx))
            dy = 0;
        else
            dx = 0;
    }
    // Knobs sit on the visible edges, while the branches below treat x1 and y1 as the left and
    // bottom ones. On a mirrored rect the letters are therefore swapped: with x1 = 100 and width =
    // -40 the visible right edge is x1, so dragging "r" by 5 runs the "l" branch and gives x1 =
    // 105, width = -45, leaving the far edge at 60.
    QString k = state;
    k.remove(QStringLiteral("-resize"));
    if (k.contains('r') && rect.width < 0)
        k.replace('r', 'l');
    else if (k.contains('l') && rect.width < 0)
        k.replace('l', 'r');
    if (k.contains('t') && rect.height < 0)
        k.replace('t', 'b');
    else if (k.contains('b') && rect.height < 0)
        k.replace('b', 't');
    // Corners keep the proportions of the press; a side of 0 has none, so only the other moves.
    const double w = mouseDownRect.width, h = mouseDownRect.height;
    const bool corner = k == "tr" || k == "bl" || k == "tl" || k == "br";
    if (corner) {
        // For "tr" and "bl" both deltas must have the same sign to grow both sides; for the other
        // two corners they must be opposite.
        const double sign = k == "tr" || k == "bl" ? 1 : -1;
        if (h == 0) {
            dy = 0;
        } else if (w == 0) {
            dx = 0;
        } else {
            // The longer side leads and the other follows. A 200 by 100 rect pulled at "tr" by dx
            // = 20 has rho 2, so dy becomes 10 and the result is 220 by 110.
            const double rho = w / h;
            if (std::abs(rho) > 1)
                dy = sign * dx / rho;
            else
                dx = sign * dy * rho;
        }
    }
    if (k == "move") {
        rect.x1 += dx;
        rect.y1 += dy;
    } else if (k == "tr") {
        rect.width += dx;
        rect.height += dy;
    } else if (k == "tl") {
        rect.x1 += dx;
        rect.width -= dx;
        rect.height += dy;
    } else if (k == "br") {
        rect.y1 += dy;
        rect.width += dx;
        rect.height -= dy;
    } else if (k == "bl") {
        rect.x1 += dx;
        rect.y1 += dy;
        rect.width -= dx;
        rect.height -= dy;
    } else if (k == "l") {
        rect.x1 += dx;
        rect.width -= dx;
    } else if (k == "t") {
        rect.height += dy;
    } else if (k == "r") {
        rect.width += dx;
    } else if (k == "b") {
        rect.y1 += dy;
        rect.height -= dy;
    }
    // A move needs no new outline, since only the frame origin changes; a new size does, because
    // the line width must not scale with the samples.
    if (state.contains("resize"))
        rebuild();
}

void ObjFreehand::mouseUp(double x, double y, const MouseEvt& event, int button)
{
    (void)x; (void)y; (void)button;
    if (state == "creating") {
        // A click without a drag leaves one sample; a second one, a pixel to the right, gives the
        // stroke a length to build an outline from.
        if (rawPoints.size() == 1) {
            Point dot = rawPoints.front();
            dot.x += 1;
            rawPoints.push_back(dot);
        }
        resolution = kindvalues::zoom() / kindvalues::dpr();
        if (!rawPoints.empty()) {
            double lx = rawPoints.front().x, hx = lx, ly = rawPoints.front().y, hy = ly;
            for (const Point& s : rawPoints) {
                lx = std::min(lx, s.x);
                hx = std::max(hx, s.x);
                ly = std::min(ly, s.y);
                hy = std::max(hy, s.y);
            }
            // Rounds outwards to whole pixels: samples from 10.3 to 24.6 give x1 = 10 and width
            // 15. rawRect takes the same value, so the first rebuild scales by 1 and later resizes
            // are measured against it.
            const double x1 = std::floor(lx), y1 = std::floor(ly);
            rect = Rect{x1, y1, std::ceil(hx) - x1, std::ceil(hy) - y1};
            rawRect = rect;
        }
        // Refreshes points, which rebuild() does not touch; the path set here is replaced by the
        // next call.
        updatePreview();
        rebuild();
        // The shape test runs later from the timer, once the plain stroke has been built. The
        // callback holds a bare this, so it must not fire after the object is gone.
        autoCorrection_.start(0.2, [this] { autoCorrectShape(); });
        nlohmann::json stats = nlohmann::json::object();
        for (const auto& [name, value] : strokeStats(rawPoints, resolution))
            stats[name.toStdString()] = value;
        Telemetry::shared().setPreset(QStringLiteral("draw"), stats);
    }
    select();
    Painter::shared().repaintRequested = 1;
    if (event.modifierFlags & keys::CommandFlag)
        cycleStyle();
}

void ObjFreehand::cycleStyle(const QPointF& point, const MouseEvt& event, int button)
{
    (void)point; (void)event; (void)button;
    cycleStyle();
}

void ObjFreehand::cycleStyle()
{
    // From the initial 0.25 the steps are 0.5, 0.75, then 1.0, which wraps to 0.05; after that the
    // cycle is 0.05, 0.3, 0.55, 0.8.
    variability += 0.25;
    if (variability >= 1.0)
        variability = 0.05;
    rebuild();
    if (parent)
        EditorHost::current().refreshToolSettings();
}

// Works on a copy of rawPoints and sets only the centre line, leaving shape and segmentizedPoints
// as they were, so it is much shorter than rebuild().
void ObjFreehand::updatePreview()
{
    std::vector<Point> s = rawPoints;
    if (shapeCorrection.contains('h'))
        s = strokeCorrectionH(strokeMeasure(s), resolution);
    // A resolution of 0, as before the first press, would make the division below fail, so 1
    // stands in. At a resolution of 2 the threshold 10 / res is 5.
    const double res = resolution > 0 ? resolution : 1.0;
    s = strokeDropClosePoints(strokeSmoothPositions(strokeSpeeds(s), 0.4, res), 10 / res);
    points = strokeControlPoints(s);
    lshape->setPath(strokePath(points, rect));
}

// Runs the whole chain from raw samples to filled path. It must follow every change to rect's
// size, the stroke width, smoothing, variability, capStyle or shapeCorrection, since nothing else
// refreshes the outline.
void ObjFreehand::rebuild()
{
    if (rect.width == 0)
        rect.width = 1;
    if (rect.height == 0)
        rect.height = 1;
    const double res = resolution > 0 ? resolution : 1.0;
    // Only this result is kept in rawPoints. All later steps work on the copy s, so repeated
    // rebuilds do not smooth or correct the samples again and again.
    rawPoints = strokeSpeeds(rawPoints);
    std::vector<Point> s = rawPoints;
    // Each further letter halves the distance to full strength: "c" gives 0.5, "cc" 0.75, "ccc"
    // 0.875.
    const double strength = 1 - std::pow(2.0, -double(shapeCorrection.size()));
    if (shapeCorrection.contains('h'))
        s = strokeCorrectionH(s, res);
    if (shapeCorrection.contains('c'))
        s = strokeCorrectionC(s, strength).samples;
    if (shapeCorrection.contains('s'))
        s = strokeCorrectionS(s, strength).samples;
    // Scaling comes after the corrections, which therefore see the stroke in its drawn
    // proportions, and before the taper, so the line keeps its width when the box is stretched.
    s = strokeRescale(s, QPointF(rawRect.x1, rawRect.y1), QSizeF(rawRect.width, rawRect.height),
                      QSizeF(rect.width, rect.height));
    // Passes of falling strength: with smoothing 0.6 these are 0.6, 0.48 and 0.36, and the two
    // near the end 0.36 and 0.12.
    s = strokeSmoothPositions(s, smoothing, res);
    s = strokeSmoothPositions(s, 0.8 * smoothing, res);
    s = strokeSmoothPositions(s, 0.6 * smoothing, res);
    s = strokeControlPoints(strokeDropClosePoints(s, 10 / res));
    s = strokeSmoothWeights(strokeSmoothWeights(s, 0.65), 0.65);
    s = strokeFillControlPoints(s);
    s = strokeSmoothWeights(strokeSmoothWeights(s, 0.65), 0.65);
    s = strokeNormalize(s, 0, 1, 0.3);
    s = strokeSmoothPositions(s, 0.6 * smoothing, res);
    s = strokeSmoothPositions(s, 0.2 * smoothing, res);
    const double w = kindvalues::dpr() * strokeWidth();
    // Kept as a member because hitTest() measures distances to these points; shape is kept for
    // layout() and for the highlighter's recolor().
    segmentizedPoints = strokeTaper(s, w, variability);
    shape = strokeOutline(segmentizedPoints, capStyle, w);
    QPainterPath path = strokePath(shape, rawRect);
    path.closeSubpath();
    pathOutline = path;
    lshape->setPath(path);
}

// Scores both corrections at 0.5, the strength of a single letter, and takes the higher one if it
// exceeds 1: 1.4 for C against 1.1 for S selects "c". Equal scores change nothing. Any earlier
// choice stops it, even "x", and an undo step is recorded only when a correction was applied.
void ObjFreehand::autoCorrectShape()
{
    if (!shapeCorrection.isEmpty())
        return;
    const double c = strokeCorrectionC(rawPoints, 0.5).score;
    const double s = strokeCorrectionS(rawPoints, 0.5).score;
    if (c > 1 && s < c)
        shapeCorrection = QStringLiteral("c");
    if (s > 1 && c < s)
        shapeCorrection = QStringLiteral("s");
    if (shapeCorrection.isEmpty())
        return;
    rebuild();
    Painter::shared().repaintRequested = 1;
    EditorHost::current().undoSnapshot(QString());
    EditorHost::current().refreshToolSettings();
}

// Escape works in any state, the other keys only on a selected pen. Return with Command goes to
// the virtual cycleStyle(), so a subclass gets its own style change.
void ObjFreehand::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    (void)event;
    if (key.code == keys::Escape) {
        if (parent)
            parent->deactivate();
        return;
    }
    if (state != "selected")
        return;
    const Rect before = rect;
    const double step = arrowKeyStep(key);
    if (key.modifiers.command) {
        if (key.code == keys::Return)
            cycleStyle();
        else if (moveOrSizeByArrow(key, step))
            rebuild();
    } else if (key.modifiers.option) {
        if (key.code == keys::UpArrow || key.code == keys::DownArrow) {
            // Steps stay within 0 and 0.9: up from 0.6 gives 0.825, then 0.9.
            smoothing = std::clamp(smoothing + (key.code == keys::UpArrow ? 0.225 : -0.225), 0.0, 0.9);
            rebuild();
        }
    } else {
        moveOrSizeByArrow(key, step);
    }
    // layout() would hide a rect with both sides 0, so such a result is undone.
    if (rect.width == 0 && rect.height == 0)
        rect = before;
}

void ObjFreehand::stepSize(int delta)
{
    ProtoObject::stepSize(delta);
    rebuild();
}

// Reports only the first letter of a repeated correction, so "cc" reads as "c", and an empty one
// reads as "x".
std::optional<QString> ObjFreehand::getParam(const QString& name) const
{
    if (name == "correction")
        return shapeCorrection.isEmpty() ? QStringLiteral("x") : shapeCorrection.left(1);
    if (name == "size" || name == "color")
        return ProtoObject::getParam(name);
    return std::nullopt;
}

void ObjFreehand::setParam(const QString& name, const QString& value)
{
    if (name == "correction") {
        // Choosing the active correction again appends its letter and so strengthens it in
        // rebuild(). Other values replace the text; "x" matches no correction there but, not being
        // empty, still keeps autoCorrectShape() from acting.
        if ((value == "c" || value == "s") && shapeCorrection.contains(value))
            shapeCorrection += value;
        else
            shapeCorrection = value;
    } else {
        ProtoObject::setParam(name, value);
    }
    rebuild();
}

// Although const, it writes the current samples to the shared store under pointsHash, because the
// text carries only the hash. The colour is a parameter so that a subclass can save one other than
// the colour on display.
QString ObjFreehand::dumpWithColor(const QColor& c) const
{
    pointsStore()[pointsHash] = rawPoints;
    return encode({{"rect", rect.toJson()},
                   {"size", size},
                   {"color", PixelMagic::hexString(c).toStdString()},
                   {"resolution", resolution},
                   {"smoothing", smoothing},
                   {"capStyle", capStyle},
                   {"shapeCorrection", shapeCorrection.toStdString()},
                   {"rawRect", rawRect.toJson()},
                   {"pointsHash", pointsHash.toStdString()}});
}

QString ObjFreehand::dump() const
{
    return dumpWithColor(color);
}

void ObjFreehand::restore(const QString& json)
{
    restoreRecord(json);
}

// Checks every field before it assigns any, so a bad record leaves the object unchanged and yields
// false. capStyle must be a whole number within a million either way, which keeps the cast to int
// in range.
bool ObjFreehand::restoreRecord(const QString& json)
{
    const std::optional<nlohmann::json> record = parseSavedForm(json);
    if (!record || !record->is_object())
        return false;
    const std::optional<BaseDump> base = readBaseDump(*record);
    const std::optional<double> res = kindvalues::finiteNumber(*record, "resolution"), smooth = kindvalues::finiteNumber(*record, "smoothing");
    const std::optional<double> cap = kindvalues::finiteNumber(*record, "capStyle");
    const std::optional<Rect> raw = kindvalues::finiteRect(*record, "rawRect");
    const auto correction = record->find("shapeCorrection");
    const auto hash = record->find("pointsHash");
    if (!base || !res || !smooth || !cap || *cap != std::trunc(*cap) || std::abs(*cap) > 1e6 || !raw
        || correction == record->end() || !correction->is_string() || hash == record->end() || !hash->is_string())
        return false;
    applyBaseDump(*base);
    resolution = *res;
    smoothing = *smooth;
    capStyle = int(*cap);
    shapeCorrection = QString::fromStdString(correction->get<std::string>());
    rawRect = *raw;
    pointsHash = QString::fromStdString(hash->get<std::string>());
    // A hash absent from the store gives an empty stroke, and the record still counts as restored.
    const auto stored = pointsStore().find(pointsHash);
    rawPoints = stored == pointsStore().end() ? std::vector<Point>() : stored->second;
    rebuild();
    return true;
}

void kinds::registerObjFreehand()
{
    ObjectHandlers::registerKind(QStringLiteral("ObjFreehand"),
                                 [](ObjectHandlers* o, const layers::Layer::Ptr& c, const layers::Layer::Ptr& l) {
                                     return std::make_shared<ObjFreehand>(o, c, l);
                                 });
}
