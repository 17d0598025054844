// The drawing side of the arrow: body width, scale factors and colour from its fields, the shape
// of its type, and the handles.
#include "objects/kinds/ObjArrow.h"

#include "canvas/Framer.h"
#include "objects/geometry/StrokeOutline.h"
#include "objects/geometry/StrokePath.h"
#include "objects/kinds/TwoPointEdit.h"

#include <algorithm>
#include <cmath>

namespace {

// Shifts by one full turn at most, so it suits angles within three pi of zero: 3.5 becomes about
// -2.78.
double normalizedPi(double a)
{
    if (a < -M_PI)
        a += 2 * M_PI;
    if (a > M_PI)
        a -= 2 * M_PI;
    return a;
}

} // namespace

// A tenth of the length caps the width, then arrows between 50 and 800 points long gain up to half
// as much again. Length 300 at size index 5 and ratio 1 gives 10, times 1.19, rounded to 12.
// Rounding to whole pixels is limited to ratio 1 and widths above 4.
double ObjArrow::bodyWidth(double length, int size, double dpr)
{
    double w = std::min(arrowWidths[size_t(std::clamp(size, 0, 9))], length / 10) * dpr;
    const double g = std::sqrt((length / dpr + 550) / 600);
    if (g >= 1.5)
        w *= 1.5;
    else if (g >= 1)
        w *= g;
    if (w > 4 && dpr == 1)
        w = roundHalfAway(w);
    return w;
}

// Length 620 gives tail 0.9 and head 1.11; from 720 on they stay at 0.8 and 1.25. The short rule
// comes last and replaces both values, which matters for big sizes whose limit of 2 * u lies above
// 520. At a limit of 200, a length of 100 halves both.
ObjArrow::Scales ObjArrow::lengthScales(double length, int size)
{
    Scales s{1, 1};
    if (length > 520) {
        s.tail = std::max(1 - (length - 520) / 1000, 0.8);
        s.head = 1 / s.tail;
    }
    const double u = ArrHelper::arrowScale(size) * 56;
    const double shortLimit = u >= 100 ? 2 * u : 200;
    if (length < shortLimit)
        s.head = s.tail = length / shortLimit;
    return s;
}

void ObjArrow::layout()
{
    if (rect.width == 0 && rect.height == 0) {
        layer->setHidden(true);
        lcontrol->setHidden(true);
        return;
    }
    const Framer& f = Framer::shared();
    const double dpr = f.dpr();
    const int sizeIdx = sizeIndex(int(arrowWidths.size()));
    QPointF s(rect.x1, rect.y1);
    // Below zoom 1 the horizontal extent is rounded to an even number of pixels, 101 becoming 102.
    // Only the drawing uses it; rect keeps its value.
    double dx = f.zoom() < 1 ? 2 * roundHalfAway(rect.width / 2) : rect.width;
    double dy = rect.height;
    // While a reversed arrow is being created it is drawn from its far end back to the start,
    // without touching rect.
    if (state == "creating" && reversed) {
        s += QPointF(dx, dy);
        dx = -dx;
        dy = -dy;
    }

    const double len = std::hypot(dx, dy);
    width = bodyWidth(len, sizeIdx, dpr);

    const QColor c = state == "highlighted" ? highlightColor() : color;

    const double lr = std::hypot(rect.width, rect.height);
    const auto [head, tail] = lengthScales(lr, sizeIdx);

    if (type == 0) {
        static const ArrHelper::Shape none;
        const auto& shapes = ArrHelper::arrowShapes();
        // A style outside the templates selects the empty shape instead of reading past the list;
        // it is static because outline only refers to it.
        const ArrHelper::Shape& outline = style >= 0 && style < int(shapes.size()) ? shapes[size_t(style)] : none;
        lshape->setStrokeColor(QColor());
        lshape->setFillColor(c);
        if (midpa == 0) {
            lshape->setPath(ArrHelper::arrowPath(sizeIdx, outline, s.x(), s.y(), dx, dy, head, tail));
        } else {
            // Under the winding rule, overlapping parts that turn the same way stay filled instead
            // of cancelling out.
            lshape->setFillRule(Qt::WindingFill);
            lshape->setPath(curvedPath(s.x(), s.y(), dx, dy, head, tail, outline));
        }
    } else if (type == 1 || type == 2) {
        QPointF m(0, 0);
        double curve = 0;
        // This branch refreshes center and radius only for a bent arrow; a straight one leaves the
        // previous values in place.
        if (midpa != 0) {
            const double a = std::atan2(dy, dx) + midpa;
            m = s + len * midpd * QPointF(std::cos(a), std::sin(a));
            center = ArrHelper::circleCenter(s, m, s + QPointF(dx, dy));
            radius = std::hypot(s.x() - center.x(), s.y() - center.y());
            curve = midpa;
        }
        ArrHelper::drawLineArrow(*lshape, c, type, s.x(), s.y(), dx, dy, width, m.x(), m.y(), curve);
    } else if (type == 4) {
        // Type 4 has its own width rule, separate from bodyWidth(): size index 5 gives 8.3 times
        // the ratio, capped at a fifteenth of the length, so 6 for a length of 90.
        const double hw = std::min((arrowWidths[size_t(sizeIdx)] * 0.7 + 1.3) * dpr, lr / 15);
        // The path is kept while its stamp is unchanged, but the colour is set each time because
        // the stamp leaves it out.
        if (stamp(s.x(), s.y(), dx, dy) != pathStamp)
            lshape->setPath(midpa == 0 ? handDrawnPath(s.x(), s.y(), dx, dy, head, hw)
                                       : handDrawnCurvedPath(s.x(), s.y(), dx, dy, head, hw));
        lshape->setStrokeColor(QColor());
        lshape->setFillColor(c);
    }
    // Stored for every type: since the type is part of the stamp, switching to 4 from another type
    // forces a new path.
    pathStamp = stamp(s.x(), s.y(), dx, dy);

    if (state == "selected")
        placeKnobs();
    layer->setHidden(false);
    lcontrol->setHidden(state != "selected");
}

// Places the start, end and curve knobs, in that order, in view points (view pixels divided by the
// ratio).
void ObjArrow::placeKnobs()
{
    const Framer& f = Framer::shared();
    const double d = f.dpr(), z = f.zoom();
    const QPointF v = f.imageToView(QPointF(rect.x1, rect.y1)) / d;
    QPointF o(0, 0);
    // Below zoom 2 the end knobs move 7 points outwards along the arrow, clear of its tips; from 2
    // on they sit on the ends.
    if (z < 2) {
        const double a = std::atan2(rect.height, rect.width);
        o = 7 * QPointF(std::cos(a), std::sin(a));
    }
    const double p = midpa == 0 ? ArrHelper::pixelOffset(width) * z : 0;
    const QPointF shift(p, p);
    knobs[0]->update(v.x() - o.x() + p, v.y() - o.y() + p);
    const QPointF scaled(rect.width * z / d, rect.height * z / d);
    knobs[1]->update(v.x() + scaled.x() + o.x() + p, v.y() + scaled.y() + o.y() + p);
    knobs[2]->shown = true;
    // Both axes are scaled equally, so midpa still holds in the view. With midpa 0 and midpd 0.5
    // the knob lands halfway along the arrow.
    const double b = std::atan2(scaled.y(), scaled.x()) + midpa;
    const QPointF curve = shift + v + midpd * std::hypot(scaled.x(), scaled.y()) * QPointF(std::cos(b), std::sin(b));
    knobs[2]->update(curve.x(), curve.y());
}

// Builds the body from 51 points on the circle through start, curve handle and end, widened from
// tail to head, and joins the template's head. It also updates center and radius.
QPainterPath ObjArrow::curvedPath(double x, double y, double dx, double dy, double headScale, double tailScale,
                                  const ArrHelper::Shape& shapes)
{
    const Profile profile = style >= 0 && style < int(arrProfiles.size()) ? arrProfiles[size_t(style)] : arrProfiles[0];
    // Used only for its sign, which picks the side of the bend: a midpa of 4 becomes about -2.28
    // and bends the negative way.
    const double a = normalizedPi(midpa);
    const QPointF s(x, y), e = s + QPointF(dx, dy);
    const double bend = std::atan2(dy, dx) + midpa;
    const QPointF m = s + std::hypot(dx, dy) * midpd * QPointF(std::cos(bend), std::sin(bend));
    center = ArrHelper::circleCenter(s, m, e);
    radius = std::hypot(s.x() - center.x(), s.y() - center.y());
    const double r = radius;
    const int sizeIdx = sizeIndex(10);
    if (!std::isfinite(r) || r == 0) {
        // A curve point on the chord leaves no circle: the template is drawn straight.
        return ArrHelper::arrowPath(sizeIdx, shapes, x, y, dx, dy, headScale, tailScale);
    }
    const double unit = ArrHelper::arrowScale(sizeIdx) * Framer::shared().dpr() * 0.5;
    const double sigma = a > 0 ? 1 : -1;
    const double hl = profile.h * headScale * unit;
    const double a0 = std::atan2(s.y() - center.y(), s.x() - center.x());
    const double a1 = std::atan2(e.y() - center.y(), e.x() - center.x());
    const double beta = a1 - sigma * M_PI / 2;
    // The signed angle the head takes up on the arc: the body ends hl of arc before the end point,
    // leaving that stretch to the head.
    const double delta = sigma * hl / r;
    const double startWidth = profile.w1 * tailScale * unit, endWidth = profile.w2 * headScale * unit;
    // The body starts a tenth of its tail width into the arc.
    const double phi0 = a0 - sigma * 0.1 * startWidth / r;
    const double phi1 = a1 + delta;

    std::vector<double> angles;
    if (a > 0) {
        // The full turn keeps the sweep positive across the jump from -pi to pi: phi0 -3 and phi1
        // 3 give an end of -3.28 and a sweep of 0.28.
        const double end = phi0 < phi1 ? phi1 - 2 * M_PI : phi1;
        const double sweep = phi0 - end;
        for (int i = 0; i <= 50; ++i)
            angles.push_back(phi0 - sweep * i / 50);
    } else {
        const double end = phi1 < phi0 ? phi1 + 2 * M_PI : phi1;
        const double sweep = end - phi0;
        for (int i = 0; i <= 50; ++i)
            angles.push_back(phi0 + sweep * i / 50);
    }
    std::vector<Point> samples;
    samples.reserve(angles.size());
    for (double angle : angles)
        samples.push_back(Point::at(center.x() + r * std::cos(angle), center.y() + r * std::sin(angle)));
    samples = strokeWidthProfile(std::move(samples), 0, startWidth, endWidth);
    QPainterPath body = strokePath(strokeOutline(std::move(samples), 5, (startWidth + endWidth) / 2));
    body.closeSubpath();

    // The head is straight, so its tip lies hl along the tangent at the body's end, slightly
    // outside the circle: with hl 40 and r 200 it is about 204 from the center.
    const QPointF tip = center + r * QPointF(std::cos(phi1), std::sin(phi1))
                        + hl * QPointF(std::cos(beta + delta), std::sin(beta + delta));
    QPainterPath headPath = ArrHelper::arrowHeadPath(sizeIdx, shapes, x, y, tip.x() - x, tip.y() - y, beta + delta,
                                                     headScale);
    return ArrHelper::joinFilled(body, headPath);
}
