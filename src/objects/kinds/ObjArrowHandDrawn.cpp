// The hand-drawn arrow (type 4): a wavering or slightly bent shaft and a sketched head, every
// irregularity decided by one of the arrow's 100 seeded numbers, so that it draws the same after
// undo, copy or restore.
#include "objects/kinds/ObjArrow.h"

#include "canvas/Framer.h"
#include "objects/geometry/StrokeOutline.h"
#include "objects/geometry/StrokePath.h"
#include "objects/kinds/TwoPointEdit.h"

#include <cmath>

namespace {

// Takes the cosine and sine ready-made, so the head can pass constants; negating only s turns by
// the same angle the other way.
QPointF rot(const QPointF& v, double c, double s)
{
    return QPointF(v.x() * c - v.y() * s, v.x() * s + v.y() * c);
}

QPointF rot(const QPointF& v, double a)
{
    return rot(v, std::cos(a), std::sin(a));
}

// The unit vector from p to q; none when they coincide.
QPointF dir(const QPointF& p, const QPointF& q)
{
    const QPointF d = q - p;
    const double l = std::hypot(d.x(), d.y());
    return l > 0 ? d / l : QPointF(0, 0);
}

// Widths along a stroke by the seeded profile, its outline and the closed path of it.
QPainterPath outlinePath(std::vector<Point> samples, double r18, double w)
{
    // The factor 2.99 instead of 3 keeps a number of exactly 1 on the last entry: 0.5 gives 1.495,
    // index 1, mode 3, while 1 gives index 2, mode 6.
    static constexpr int kModes[] = {1, 3, 6};
    const int mode = kModes[std::clamp(int(2.99 * r18), 0, 2)];
    samples = strokeWidthProfile(std::move(samples), mode, 0.8 * w, 1.2 * w);
    QPainterPath path = strokePath(strokeOutline(std::move(samples), 0, w));
    path.closeSubpath();
    return path;
}

} // namespace

// layout() rebuilds the type 4 path only when this text differs from pathStamp, so a new field
// that shapes the path has to be added here too. An arrow without a seed counts as seed 0.
QString ObjArrow::stamp(double x, double y, double dx, double dy) const
{
    return shortestText(x) + ' ' + shortestText(y) + ' ' + shortestText(dx) + ' ' + shortestText(dy) + '|'
           + QString::number(style) + '|' + QString::number(type) + '|' + shortestText(midpa) + '|'
           + shortestText(midpd) + '|' + QString::number(size) + '|' + QString::number(seed.value_or(0));
}

QPainterPath ObjArrow::handDrawnPath(double x, double y, double dx, double dy, double headScale, double w)
{
    // Indices wrap because the wavering shaft asks for as much as 102, which reads number 2.
    // Without exactly 100 numbers each one reads as 0, so the shape is still defined and takes
    // every "< 0.25" branch.
    const auto r = [this](int i) { return rnd.size() == 100 ? rnd[size_t(i % 100)] : 0.0; };
    const QPointF s(x, y), e(x + dx, y + dy);
    const double hl = std::sqrt(w) * 20 * headScale;
    const double len = std::hypot(dx, dy);
    const double theta = std::atan2(dy, dx);
    // The shaft stops short of the tip, and further back when the head is closed so that it ends
    // near the head's back edge. With w 4, hl 40 and len 200 it ends at 196.8 under an open head
    // and at 163.2 under a closed one; one arrow in four loses another 2 * w.
    double shaft = len - 0.8 * w;
    if (r(62) < 0.25)
        shaft += 0.5 * w - 0.89 * hl;
    if (r(10) < 0.25)
        shaft -= 2 * w;
    const QPointF p = s + shaft * QPointF(std::cos(theta), std::sin(theta));
    // Measured again instead of reusing shaft, which turns negative on very short arrows: d stays
    // positive and along then points the other way.
    const double d = std::hypot(p.x() - s.x(), p.y() - s.y());
    const QPointF along = dir(s, p);

    std::vector<Point> samples;
    // About one arrow in four wavers: nine points along the shaft, each inner one moved by up to
    // amp in x and y (0.6 for d 160). Both ends stay in place and their neighbours move only 30%
    // of that, so the stroke leaves and arrives calmly.
    if (r(11) < 0.25) {
        const double amp = 0.03 * d / 8;
        for (int i = 0; i <= 8; ++i) {
            QPointF n(0, 0);
            if (i >= 1 && i <= 7) {
                n = QPointF(2 * amp * r(87 + 2 * i) - amp, 2 * amp * r(88 + 2 * i) - amp);
                if (i == 1 || i == 7)
                    n *= 0.3;
            }
            const QPointF at = s + (d * i / 8) * along + n;
            samples.push_back(Point::at(at.x(), at.y()));
        }
        samples = strokeControlPoints(std::move(samples));
    } else {
        samples = straightStroke(s.x(), s.y(), p.x(), p.y());
        // The others bend slightly by turning the two handles. Here r(11) is at least 0.25, so the
        // first turns between -0.015 and 0.03 pi; the second stays within 0.01 pi either way.
        samples[0].b = s + rot(0.33 * d * along, (0.06 * r(11) - 0.03) * M_PI);
        samples[1].a = p + rot(0.33 * d * dir(p, s), (0.02 * r(12) - 0.01) * M_PI);
    }
    const QPainterPath body = outlinePath(strokeFillControlPoints(std::move(samples)), r(18), w);
    const QPointF base = e + hl * dir(e, s);
    return ArrHelper::joinFilled(body, handDrawnHead(r(62) < 0.25, e, base, w));
}

// Samples the arc through start, curve handle and end, stops it short of the tip and adds the
// sketched head. It also overwrites center and radius, even when it falls back to the straight
// shape because the three points leave no usable circle.
QPainterPath ObjArrow::handDrawnCurvedPath(double x, double y, double dx, double dy, double headScale, double w)
{
    const auto r = [this](int i) { return rnd.size() == 100 ? rnd[size_t(i % 100)] : 0.0; };
    const QPointF s(x, y), e(x + dx, y + dy);
    const double len = std::hypot(dx, dy);
    const double bend = std::atan2(dy, dx) + midpa;
    const QPointF m = s + len * midpd * QPointF(std::cos(bend), std::sin(bend));
    center = ArrHelper::circleCenter(s, m, e);
    radius = std::hypot(s.x() - center.x(), s.y() - center.y());
    const double R = radius;
    if (!std::isfinite(R) || R == 0 || std::abs(midpa) < 0.000001)
        return handDrawnPath(x, y, dx, dy, headScale, w);

    const double hl = std::sqrt(w) * 20 * headScale;
    double a0 = std::atan2(s.y() - center.y(), s.x() - center.x());
    double a1 = std::atan2(e.y() - center.y(), e.x() - center.x());
    double sigma = -1;
    // A positive midpa runs the arc through falling angles, a negative one through rising angles.
    // One end is lifted by a full turn so the difference has the right sign: a0 -3 and a1 3 with a
    // positive midpa make a0 3.28, a sweep of 0.28.
    if (midpa > 0) {
        sigma = 1;
        if (a0 < a1)
            a0 += 2 * M_PI;
    } else if (a1 < a0) {
        a1 += 2 * M_PI;
    }
    // A distance along the arc; dividing it by R turns it into the angle by which the shaft ends
    // before the tip.
    double back = r(10) < 0.25 ? 2.7 * w : 0.7 * w;
    if (r(62) < 0.25)
        back += 0.9 * hl - 0.5 * w;
    const double phi1 = a1 + sigma * back / R;
    std::vector<Point> samples;
    if (sigma > 0) {
        const double end = a0 < phi1 ? phi1 - 2 * M_PI : phi1;
        const double sweep = a0 - end;
        for (int i = 0; i <= 50; ++i) {
            const double a = a0 - sweep * i / 50;
            samples.push_back(Point::at(center.x() + R * std::cos(a), center.y() + R * std::sin(a)));
        }
    } else {
        const double end = phi1 < a0 ? phi1 + 2 * M_PI : phi1;
        const double sweep = end - a0;
        for (int i = 0; i <= 50; ++i) {
            const double a = a0 + sweep * i / 50;
            samples.push_back(Point::at(center.x() + R * std::cos(a), center.y() + R * std::sin(a)));
        }
    }
    // The end points have one neighbour each, so their handles are set by hand, a third of the way
    // towards it.
    samples.front().b = samples[0].pos() + (samples[1].pos() - samples[0].pos()) / 3;
    const size_t n = samples.size();
    samples.back().a = samples[n - 1].pos() + (samples[n - 2].pos() - samples[n - 1].pos()) / 3;
    const QPainterPath shaft = outlinePath(strokeFillControlPoints(std::move(samples)), r(18), w);

    // The backward tangent at the tip, turned by half the angle that hl spans, is the direction of
    // the chord under the last hl of arc, so the head leans with the curve. With hl 40 and R 200
    // the turn is 0.1 radians.
    const double psi = a1 - sigma * M_PI / 2 + 0.5 * sigma * hl / R - M_PI;
    const QPointF base = e + hl * QPointF(std::cos(psi), std::sin(psi));
    return ArrHelper::joinFilled(shaft, handDrawnHead(r(62) < 0.25, e, base, w));
}

// Sketches wing, tip, wing as one stroke; a closed head adds a back edge from the second wing to
// the first. Both wings are the tip-to-base vector turned to either side.
QPainterPath ObjArrow::handDrawnHead(bool closed, const QPointF& tip, const QPointF& base, double w)
{
    const auto r = [this](int i) { return rnd.size() == 100 ? rnd[size_t(i % 100)] : 0.0; };
    // The base angle is 9 up to w 4 and then grows slowly, to 10 at w 9. It is multiplied by pi
    // further down, so an open wing on a thin arrow stands about 28 to 35 degrees off the axis.
    const double g = std::max(std::sqrt(w) - 2, 0.0) + 9;
    const double A1 = (g + 2 * r(13)) * M_PI / 180, A2 = (g + 2 * r(14)) * M_PI / 180;
    const double f1 = closed ? 1 : 0.8 + 0.4 * r(15), f2 = closed ? 1 : 0.8 + 0.4 * r(16);
    // A closed head uses A1 for both sides and equal lengths, which makes it symmetrical and
    // narrower; open wings differ in angle and length.
    const double a1 = (closed ? 0.66 * A1 : A1) * M_PI, a2 = (closed ? 0.66 * A1 : A2) * M_PI;
    const QPointF& t = tip;
    const QPointF w1 = t + f1 * rot(base - t, a1), w2 = t + f2 * rot(base - t, -a2);

    std::vector<Point> samples = straightStroke(w1.x(), w1.y(), t.x(), t.y());
    // Only the end point of the second wing is appended, so both wings share the tip sample and
    // its two handles.
    samples.push_back(straightStroke(t.x(), t.y(), w2.x(), w2.y())[1]);
    constexpr double c36 = 0.8090169943749475, s36 = 0.5877852522924731;
    samples[0].b = w1 + rot(0.5 * (t - w1), (0.1 * r(19) - 0.08) * M_PI);
    samples[1].a = t + rot(0.1 * (w1 - t), c36, s36);
    samples[1].b = t + rot(0.1 * (w2 - t), c36, -s36);
    samples[2].a = w2 + rot(0.5 * (t - w2), (0.1 * r(20) - 0.02) * M_PI);
    if (closed) {
        // In one case out of four the back edge stops at 66% of the way to the first wing, leaving
        // a sketchy gap.
        const QPointF w1c = r(88) < 0.25 ? w2 + 0.66 * (w1 - w2) : w1;
        samples.push_back(straightStroke(w2.x(), w2.y(), w1c.x(), w1c.y())[1]);
        constexpr double c04 = 0.9210609940028851, s04 = 0.3894183423086505;
        samples[2].b = w2 + rot(0.3 * (w1c - w2), c04, s04);
        samples[3].a = w1c + rot(0.3 * (w2 - w1c), c04, -s04);
    }
    samples = strokeDropClosePoints(strokeFillControlPoints(std::move(samples)), Framer::shared().dpr());
    return outlinePath(std::move(samples), r(18), w);
}
