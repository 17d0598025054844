/*
 * Shows part of the screenshot enlarged in a lens, joined by a line to the area it comes from.
 * rect is the source area; the lens is stored relative to it as an offset (lensX, lensY) and a
 * factor, and layoutLens derives lensRect from these, so the lens follows when the source is moved
 * or resized. Dragging changes either the source or the lens values, and layout then places
 * everything. The pixels are cut again only when the source or the concealed areas change, and
 * prepareForExport swaps them for a scaled copy.
 */
#include "objects/kinds/ObjMagnifier.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/PixelMagic.h"
#include "foundation/Telemetry.h"
#include "objects/geometry/StrokePath.h"
#include "objects/kinds/KindValues.h"
#include "objects/kinds/ObjConceal.h"
#include "objects/ObjectHandlers.h"
#include "objects/ObjectsHost.h"
#include "objects/SavedForm.h"
#include "platform/layers/Transaction.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// The shortest text that reads back as the same double, so different values give different stamps
// in layout.
QString number(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

ObjMagnifier::ObjMagnifier(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
    : ObjOval(owner, canvas, control)
    , lmagnifier(layers::Layer::create())
    , lmagborder(layers::ShapeLayer::create())
    , lmagline(layers::ShapeLayer::create())
{
    handdrawn = false;
    layers::Transaction::Scope still;
    lmagline->setFillColor(QColor());
    // The line runs from the centre of the lens, so it is added before the lens, which then covers
    // its inner part.
    layer->addSublayer(lmagline);
    lmagnifier->setMasksToBounds(true);
    // The mask cuts the square contents to the lens outline; layoutLens gives it its path.
    auto mask = layers::ShapeLayer::create();
    mask->setFillColor(Qt::black);
    lmagnifier->setMask(mask);
    // Enlarged pixels stay sharp squares instead of being blurred.
    lmagnifier->setMagnificationFilter(layers::SamplingFilter::Nearest);
    layer->addSublayer(lmagnifier);
    lmagborder->setFillColor(QColor());
    layer->addSublayer(lmagborder);
    // Comes after the knobs of the base class; layout expects it at index 8.
    knobs.push_back(std::make_unique<Knob>(lcontrol, QStringLiteral("lens-h-resize")));
}

// The smallest box around both source and lens: a source of 100 by 100 at (0, 0) and a lens of 200
// by 200 at (150, 50) give 350 by 250 at (0, 0).
Rect ObjMagnifier::bounds() const
{
    Rect a = rect, b = lensRect;
    boxshape::normalise(a);
    boxshape::normalise(b);
    const double left = std::min(a.x1, b.x1), bottom = std::min(a.y1, b.y1);
    const double right = std::max(a.x1 + a.width, b.x1 + b.width), top = std::max(a.y1 + a.height, b.y1 + b.height);
    return Rect{left, bottom, right - left, top - bottom};
}

// The distances are subtracted, so a positive dx moves to the left. lensRect moves along so that
// bounds is right even before the next layout; lensX and lensY are relative and need no change.
void ObjMagnifier::shift(double dx, double dy)
{
    rect.x1 -= dx;
    rect.y1 -= dy;
    lensRect.x1 -= dx;
    lensRect.y1 -= dy;
}

// Finds where the line between the two centres crosses the source outline, so that the connector
// stops at the edge and does not run over the source. None is returned when the outline has no
// edge or is not crossed, as when the lens centre lies inside it.
std::optional<QPointF> ObjMagnifier::lineEnd() const
{
    if (segments.size() < 2)
        return std::nullopt;
    const QPointF c(rect.x1 + rect.width / 2, rect.y1 + rect.height / 2);
    const QPointF lc(lensRect.x1 + lensRect.width / 2, lensRect.y1 + lensRect.height / 2);
    const double dx = lc.x() - c.x(), dy = lc.y() - c.y();
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        const Point& p = segments[i];
        const Point& q = segments[i + 1];
        const double ex = q.x - p.x, ey = q.y - p.y;
        // Zero for parallel directions, and also when both centres coincide; skipping these avoids
        // a division by zero.
        const double den = dx * ey - dy * ex;
        if (den == 0)
            continue;
        const double ax = p.x - c.x(), ay = p.y - c.y();
        // t is the position along the centre line and s along the outline edge; both must lie in 0
        // to 1 for a true crossing. From (0, 0) towards (100, 0), the edge from (40, -10) to (40,
        // 10) gives t = 0.4 and s = 0.5, so the point is (40, 0).
        const double t = (ey * ax - ex * ay) / den, s = (dy * ax - dx * ay) / den;
        if (t >= 0 && t <= 1 && s >= 0 && s <= 1)
            return QPointF(c.x() + t * dx, c.y() + t * dy);
    }
    return std::nullopt;
}

std::optional<QImage> ObjMagnifier::magnifiedImage() const
{
    if (rect.width == 0 || rect.height == 0)
        return std::nullopt;
    const std::optional<QImage> capture = EditorHost::current().loadedCapture();
    if (!capture || capture->isNull())
        return std::nullopt;
    const Framer& f = Framer::shared();
    Rect n = rect;
    boxshape::normalise(n);
    // rect is relative to the crop and counts y upwards, while the capture is uncropped and counts
    // rows downwards. With a source height of 600 and a crop at (20, 50), an 80 by 40 box at (100,
    // 200) covers columns 120 to 199 and rows 410 to 449.
    const double x = std::max(0.0, n.x1 + f.crop.x1);
    const double top = std::max(0.0, (f.source.height - (n.y1 + n.height)) + f.crop.y1);
    const double right = n.x1 + n.width + f.crop.x1, bottom = (f.source.height - n.y1) + f.crop.y1;
    // Rounding outwards keeps partly covered pixels. The minus 1 is needed because a QRect built
    // from two points includes the second one.
    const QRect wanted(QPoint(int(std::floor(x)), int(std::floor(top))),
                       QPoint(int(std::ceil(right)) - 1, int(std::ceil(bottom)) - 1));
    const QRect part = wanted.intersected(capture->rect());
    if (part.isEmpty())
        return std::nullopt;
    // The lens shows what lies under it in the picture: a concealed area stays concealed.
    QImage lens = capture->copy(part);
    ObjConceal::coverConcealed(lens, part.topLeft(), parent);
    return lens;
}

// Places lens, mask, border and connector from the source. The caller must rule out a source
// without width or height.
void ObjMagnifier::layoutLens()
{
    const double w = std::abs(rect.width), h = std::abs(rect.height);
    const double dpr = kindvalues::dpr();
    const QPointF c(rect.x1 + rect.width / 2, rect.y1 + rect.height / 2);
    const double lw = factor * w, lh = factor * h;
    // The offset counts in source sizes from centre to centre. A 100 by 50 source centred on (200,
    // 100) with factor 2, lensX 1.5 and lensY 0 gets a 200 by 100 lens at (250, 50).
    lensRect = Rect{c.x() + lensX * w - lw / 2, c.y() + lensY * h - lh / 2, lw, lh};
    // The outline starts at (0, 0) because mask and border each have a frame of their own that
    // places it.
    const QPainterPath lens = strokePath(shapePoints(Rect{0, 0, lw, lh}));
    const QRectF frame(lensRect.x1, lensRect.y1, lw, lh);
    lmagnifier->setFrame(frame);
    if (auto mask = std::dynamic_pointer_cast<layers::ShapeLayer>(lmagnifier->mask())) {
        mask->setFrame(QRectF(0, 0, lw, lh));
        mask->setPath(lens);
    }
    const QColor stroke = state == "highlighted" ? boxshape::highlightColor() : color;
    const double line = ws() * dpr;
    lmagborder->setFrame(frame);
    lmagborder->setPath(lens);
    lmagborder->setStrokeColor(stroke);
    lmagborder->setLineWidth(line);
    if (const std::optional<QPointF> end = lineEnd()) {
        QPainterPath path;
        path.moveTo(lensRect.x1 + lw / 2, lensRect.y1 + lh / 2);
        path.lineTo(*end);
        lmagline->setPath(path);
    }
    lmagline->setStrokeColor(stroke);
    lmagline->setLineWidth(line);
}

void ObjMagnifier::layout()
{
    if (rect.width == 0 && rect.height == 0) {
        layer->setHidden(true);
        lcontrol->setHidden(true);
        return;
    }
    // Set on each layout, so whatever a saved record says, the source has a border and no fill.
    showBorder = true;
    showBackground = false;
    ObjOval::layout();
    // A source without width or height has no proportions: the lens stays as it was.
    if (rect.width != 0 && rect.height != 0)
        layoutLens();

    // Lens position and factor are left out on purpose: they change where and how large the pixels
    // appear, not which ones are cut.
    const QString stamp = number(rect.x1) + ' ' + number(rect.y1) + ' ' + number(rect.width) + ' ' + number(rect.height)
                          + ObjConceal::concealedStamp(parent);
    if (stamp != rectStamp) {
        rectStamp = stamp;
        lmagnifier->setContents(magnifiedImage().value_or(QImage()));
    }
    if (knobs.size() >= 9) {
        const double dpr = kindvalues::dpr();
        // The lens knob sits at the middle of the lens's right edge, in view points.
        const QPointF v = Framer::shared().imageToView(
            QPointF(std::max(lensRect.x1, lensRect.x1 + lensRect.width), lensRect.y1 + lensRect.height / 2));
        knobs[8]->update(v.x() / dpr, v.y() / dpr);
    }
}

QString ObjMagnifier::hitTest(double x, double y)
{
    const double dpr = kindvalues::dpr();
    if (state == "selected" || state.contains("resize") || state.contains("point"))
        for (const auto& k : knobs)
            if (k->hits(x, y, dpr))
                return k->cursor;
    const Framer& f = Framer::shared();
    const QPointF p = f.viewToImage(QPointF(x, y));
    const double m = (ws() * 0.5 + 1) * dpr + 5 * dpr / f.zoom();
    const auto inside = [&p, m](Rect r) {
        boxshape::normalise(r);
        return r.x1 - m < p.x() && p.x() < r.x1 + r.width + m && r.y1 - m < p.y() && p.y() < r.y1 + r.height + m;
    };
    // The source is tested first, so where the lens overlaps it a press moves the source.
    if (inside(rect))
        return QStringLiteral("move");
    if (inside(lensRect))
        return QStringLiteral("move-lens");
    return QStringLiteral("default");
}

void ObjMagnifier::mouseDown(double x, double y, const MouseEvt& event, int button)
{
    ProtoObject::mouseDown(x, y, event, button);
    // A lens drag is measured from this copy, so rounding or repeated events do not add up.
    mdlr = lensRect;
}

// Corrects rect after a drag step: a new magnifier is square, and a corner resize keeps the
// proportions it had at the press. Side handles may change them freely.
void ObjMagnifier::keepAspect()
{
    static const QStringList corners = {"tl-resize", "tr-resize", "bl-resize", "br-resize"};
    if (state == "creating") {
        // The shorter side takes the length of the longer and keeps its own direction: 30 by -50
        // becomes 50 by -50.
        const double w = rect.width, h = rect.height;
        if (std::abs(w) <= std::abs(h))
            rect.width = w > 0 ? std::abs(h) : -std::abs(h);
        else
            rect.height = h > 0 ? std::abs(w) : -std::abs(w);
        return;
    }
    if (!corners.contains(state) || mouseDownRect.width == 0 || mouseDownRect.height == 0)
        return;
    const double ratio = std::abs(mouseDownRect.width / mouseDownRect.height);
    const double w = rect.width, h = rect.height;
    // As with a picture, the short side grows: at ratio 2, 300 by 100 becomes 300 by 150. For
    // bottom and left corners the origin moves too, so the opposite edge stays put.
    if (w >= ratio * h) {
        const double nh = std::round(w / ratio);
        if (state == "bl-resize" || state == "br-resize")
            rect.y1 += h - nh;
        rect.height = nh;
    } else {
        const double nw = std::round(ratio * h);
        if (state == "bl-resize" || state == "tl-resize")
            rect.x1 += w - nw;
        rect.width = nw;
    }
}

void ObjMagnifier::mouseDrag(double x, double y, const MouseEvt& event, int button)
{
    ProtoObject::mouseDrag(x, y, event, button);
    const QPointF p = Framer::shared().viewToImage(QPointF(x, y));
    // Has to follow the base drag, which it corrects, and precede the canvas limits, which have
    // the last word on rect.
    keepAspect();
    if (state == "move") {
        keepInsideCanvas();
    } else if (state == "creating") {
        const Rect& s = Framer::shared().source;
        if (s.x1 < mdsx && mdsx < s.x1 + s.width && s.y1 < mdsy && mdsy < s.y1 + s.height) {
            cropToCanvas();
        } else {
            // A press outside the source area gives a square of fixed size, 20 times dpr, instead
            // of one that follows the drag.
            rect.width = rect.height = 20 * kindvalues::dpr();
            keepInsideCanvas();
        }
    } else {
        cropToCanvas();
    }
    const double w = std::abs(rect.width), h = std::abs(rect.height);
    const QPointF c(rect.x1 + rect.width / 2, rect.y1 + rect.height / 2);
    if (state == "move-lens" && w > 0 && h > 0) {
        // The lens centre at the press plus the pointer's travel. With a source 100 wide centred
        // on 200, a lens centred on 350 and dragged 50 to the right gives lensX = (400 - 200) /
        // 100 = 2. The size check above keeps the division valid.
        const double lx = mdlr.x1 + (p.x() - mdsx) + mdlr.width / 2, ly = mdlr.y1 + (p.y() - mdsy) + mdlr.height / 2;
        lensX = (lx - c.x()) / w;
        lensY = (ly - c.y()) / h;
        Telemetry::shared().trackCollapsing(
            "edit", {{"editType", "move-lens"}, {"object", kindName().toStdString()}, {"method", "mouse"}});
    } else if (state == "lens-h-resize" && w > 0) {
        const double lensCentre = lensRect.x1 + lensRect.width / 2;
        // Twice the pointer's distance from the lens centre is the wanted lens width; over the
        // source width it gives the factor, in whole steps and at least 2. A pointer 160 away with
        // a source 100 wide gives 3.2, so 3.
        factor = std::max(2.0, std::round(2 * (p.x() - lensCentre) / w));
        Telemetry::shared().trackCollapsing("edit", {{"editType", "factor"},
                                                     {"value", qint64(factor)},
                                                     {"object", kindName().toStdString()},
                                                     {"method", "mouse"}});
    }
    Painter::shared().repaintRequested = 1;
}

void ObjMagnifier::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    ObjOval::keyDown(event, key);
    keepInsideCanvas();
    Painter::shared().repaintRequested = 1;
}

// Replaces the lens contents by a copy enlarged to its real size: a cut 120 pixels wide at factor
// 3 becomes 360. The loop runs over a copy of the object list, so a change to the list meanwhile
// cannot upset it. When no picture or scaled copy is available, the contents stay as they are.
void ObjMagnifier::prepareForExport()
{
    // The concealed areas under the source are rendered first, whatever their place in the list.
    if (parent)
        for (const auto& o : std::vector<std::shared_ptr<ProtoObject>>(parent->objects))
            if (auto* area = dynamic_cast<ObjConceal*>(o.get()))
                area->prepareForExport();
    const std::optional<QImage> source = magnifiedImage();
    if (!source)
        return;
    const QImage full = ObjectsHost::current().scaled(*source, int(source->width() * factor), 0);
    if (!full.isNull())
        lmagnifier->setContents(full);
}

std::optional<QString> ObjMagnifier::getParam(const QString& name) const
{
    if (name == "shape")
        return shape;
    return ObjOval::getParam(name);
}

void ObjMagnifier::setParam(const QString& name, const QString& value)
{
    if (name != "shape") {
        ObjOval::setParam(name, value);
        return;
    }
    // Anything other than "rect" counts as "oval"; the choice is also saved as a default.
    shape = value == "rect" ? QStringLiteral("rect") : QStringLiteral("oval");
    saveDefault(QStringLiteral("shape"), shape);
    // The new outline shows at once, not as a morph between two unlike paths.
    Painter::shared().repaintNow(false);
}

QString ObjMagnifier::dump() const
{
    nlohmann::json record = baseDump();
    record["showBackground"] = showBackground;
    record["showBorder"] = showBorder;
    record["backgroundAlpha"] = backgroundAlpha;
    record["shape"] = shape.toStdString();
    // lensRect is not saved, since layout works it out again from these three values and rect.
    record["lensX"] = lensX;
    record["lensY"] = lensY;
    record["factor"] = factor;
    return encode(record);
}

void ObjMagnifier::restore(const QString& json)
{
    const std::optional<nlohmann::json> record = parseSavedForm(json);
    if (!record || !record->is_object())
        return;
    const std::optional<BaseDump> base = readBaseDump(*record);
    const auto bg = record->find("showBackground"), border = record->find("showBorder"), sh = record->find("shape");
    const std::optional<double> alpha = kindvalues::finiteNumber(*record, "backgroundAlpha"), lx = kindvalues::finiteNumber(*record, "lensX"),
                                ly = kindvalues::finiteNumber(*record, "lensY"), f = kindvalues::finiteNumber(*record, "factor");
    // A factor beyond any screen would only make a lens of no use and a huge export.
    if (!base || bg == record->end() || !bg->is_boolean() || border == record->end() || !border->is_boolean()
        || sh == record->end() || !sh->is_string() || !alpha || !lx || !ly || !f || !(*f > 0) || *f > 100)
        return;
    // Reached only when every key has passed, so a refused record leaves the magnifier as it was.
    applyBaseDump(*base);
    showBackground = bg->get<bool>();
    showBorder = border->get<bool>();
    backgroundAlpha = *alpha;
    shape = QString::fromStdString(sh->get<std::string>());
    lensX = *lx;
    lensY = *ly;
    factor = *f;
    pathStamp.clear();
    // Runs last, because lensRect depends on the fields just set and would otherwise still
    // describe the old lens.
    layout();
}

void kinds::registerObjMagnifier()
{
    ObjectHandlers::registerKind(QStringLiteral("ObjMagnifier"),
                                 [](ObjectHandlers* o, const layers::Layer::Ptr& c, const layers::Layer::Ptr& l) {
                                     return std::make_shared<ObjMagnifier>(o, c, l);
                                 });
}
