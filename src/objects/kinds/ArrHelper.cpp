/*
 * Builds the painter paths of arrows, pins and line ends. Outlines stored as path text are parsed
 * once into tables, and the shape functions walk the parsed commands, turning and scaling each
 * point about an anchor. Line arrows use no table: the shaft is a straight segment or an arc
 * through a middle point, the ends are added to the same path, and a layer receives the result
 * with its stroke settings. Sizes depend on the Framer's device-pixel ratio, and line ends also on
 * its zoom.
 */
#include "objects/kinds/ArrHelper.h"

#include "canvas/Framer.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace ArrHelper {

namespace {

// Pi and two pi cut to seven decimals. The second is exactly twice the first, so one wrap in
// normalizedAngle maps one limit onto the other.
constexpr double kPi7 = 3.1415926;
constexpr double kTwoPi7 = 6.2831852;

// Outlines lie along the x axis with the tail near 0 and the tip near 100, which placeArrowPoint
// relies on. A blank must precede each command after the first, since parseShapePath splits there.
const char* const kArrowStrings[] = {
    "M53.7652875,-22.0862065 L99.3160599,-1.02738847 C99.889116,-0.790629559 100.159829,-0.138721055 99.9207148,0.428689928 C99.8066677,0.699320215 99.5893827,0.914464797 99.3160599,1.02738847 L53.7652875,22.0862065 C53.0012127,22.401885 52.1233537,22.0444897 51.8045345,21.2879418 C51.717018,21.0802678 51.6783351,20.8556096 51.6914109,20.6309546 L52.2225383,10.5056801 C52.267371,9.7354128 51.7106733,9.06853969 50.9559232,8.95342719 L50.788311,8.93724569 L1.57924106,7.07345251 C0.479810951,7.02811733 0.00771303772,6.50969906 0.00771303772,5.42249362 L0.00771303772,-5.42249362 C0.00771303772,-6.39307591 0.479810951,-7.02811733 1.57924106,-7.07345251 L50.788311,-8.93724569 C51.5668575,-8.96934918 52.1819275,-9.58389119 52.2228741,-10.3389323 L52.2225383,-10.5056801 L51.6914109,-20.6309546 C51.6437763,-21.4493636 52.2752129,-22.1510503 53.1017641,-22.1982157 C53.3286541,-22.2111627 53.5555474,-22.1728609 53.7652875,-22.0862065",
    "M66.6199422,-20.4497473 C67.4098289,-20.1253199 76.0424066,-15.6504186 82.7171847,-11.8170792 C89.3919628,-7.98373971 94.2883667,-5.10382968 99.0168535,-1.72767884 C99.8472491,-1.13477443 100.317864,-0.0246084742 99.752824,0.9295622 C99.5762545,1.22773101 99.2831266,1.54423891 99.0168535,1.72789337 C94.7865041,4.64565982 90.1950052,7.50560371 83.7380537,11.1781619 C77.2811023,14.85072 69.6457673,19.0763064 66.4981664,20.4947551 C65.5617448,20.9167483 64.2849599,20.6377095 63.7199195,19.6835389 C63.5676139,19.4263439 63.4755399,19.138906 63.4504165,18.8422011 L62.600339,8.80287021 C62.5136665,7.77927675 61.6537362,6.98675348 60.6108754,6.96935395 L2.51153548,6 C-0.837178493,6 -0.837178493,-6 2.51153548,-6 L60.6108754,-6.96935395 C61.6537362,-6.98675348 62.5136665,-7.77927675 62.600339,-8.80287021 L63.4504165,-18.8422011 C63.5436221,-19.9429503 64.5252959,-20.760875 65.6430464,-20.669087 C65.944334,-20.6443458 66.3024024,-20.5801693 66.6199422,-20.4497473",
    "M99.6584753,-0.743776003 C100.069251,-0.374612889 100.102985,0.257652804 99.7338224,0.668428947 L99.6971532,0.707106781 L77.2600935,20.8731251 C76.6439293,21.4268697 75.6955308,21.3762687 75.1417861,20.7601045 C75.1028245,20.716751 75.066423,20.6711634 75.0327669,20.6235736 L71.6833728,15.8875304 C71.3089196,15.3580536 71.3171308,14.6478971 71.7037263,14.1272198 L77.1455208,6.79806599 C77.3101381,6.57635502 77.2638545,6.26317408 77.0421436,6.09855677 C76.9559459,6.03455622 76.8514373,6 76.7440776,6 L2,6 C0.8954305,6 2.84217094e-14,5.1045695 2.84217094e-14,4 L2.84217094e-14,-4 C2.84217094e-14,-5.1045695 0.8954305,-6 2,-6 L76.7440776,-6 C77.02022,-6 77.2440776,-6.22385763 77.2440776,-6.5 C77.2440776,-6.6073597 77.2095214,-6.71186834 77.1455208,-6.79806599 L71.7037263,-14.1272198 C71.3171308,-14.6478971 71.3089196,-15.3580536 71.6833728,-15.8875304 L75.0327669,-20.6235736 C75.5111077,-21.2999475 76.4471888,-21.460485 77.1235627,-20.9821443 C77.1552892,-20.9597068 84.6669268,-14.2135841 99.6584753,-0.743776003",
    "M78.3648697,-15 C79.5276274,-15 80.6597256,-14.6323217 81.594799,-13.9509966 L99.5590887,-0.861627898 C100.041792,-0.509914622 100.143882,0.160969272 99.7871141,0.63683322 C99.7228677,0.722526338 99.6460134,0.798291712 99.5590887,0.861627898 L81.594799,13.9509966 C80.6597256,14.6323217 79.5276274,15 78.3648697,15 L2.17424539,15 C0.973769132,15 0,14.0406102 0,12.8571429 C0,12.6238141 0.0392464699,12.3920517 0.115031274,12.1710074 L3.346886,2.74454163 C3.95723496,0.964315086 3.95723496,-0.964315086 3.346886,-2.74454163 L0.115031274,-12.1710074 C-0.26935705,-13.2921666 0.340976207,-14.5082389 1.47824876,-14.887181 C1.70246987,-14.9618921 1.93756323,-15 2.17424539,-15 L2.17424539,-15",
};

// The round head is centred on (50, 50) with radius 25 and the point faces positive y; pinPath
// builds its offsets and scale on these numbers.
const char* const kPinStrings[] = {
    "M25,50 C25,36.1928813 36.1928813,25 50,25 C63.8071187,25 75,36.1928813 75,50 C75,69.9607329 55,73.75 52.5,85 C52.0565531,86.9955109 51.0150513,87.5 50,87.5 C48.9849487,87.5 47.9371276,86.9670742 47.5,85 C45,73.75 25,69.998403 25,50",
    "M49.9987059,88.7457631 C49.9987059,88.7457631 75.2211928,68.1295281 74.9970444,49.9983385 C74.9970444,36.1921374 63.804907,25 49.9987059,25 C36.1925048,25 25.0003675,36.1921374 25.0003675,49.9983385 C24.7508105,68.2337185 49.9987059,88.7457631 49.9987059,88.7457631",
};

// Being a function-local static, the table exists from its first use, whatever the order of static
// initialisation. It stays empty until loadShapes fills it.
std::vector<Shape>& arrowTable()
{
    static std::vector<Shape> table;
    return table;
}

std::vector<Shape>& pinTable()
{
    static std::vector<Shape> table;
    return table;
}

// A shape point in polar form about an anchor: turned by theta and scaled by k.
QPointF place(const QPointF& anchor, double u, double v, double theta, double k)
{
    // The offset (u, v) is measured from the anchor, so a zero offset lands on the anchor at any
    // scale. An offset of (-50, 0) turned by a quarter turn at scale 1 ends 50 units before the
    // anchor on the y axis.
    const double a = std::atan2(v, u), r = std::hypot(u, v);
    return anchor + QPointF(std::cos(theta + a) * r * k, std::sin(theta + a) * r * k);
}

// An arrow outline's point: the tip half (x > 50) anchored at the tip, the tail half at the start.
QPointF placeArrowPoint(const QPointF& p, const QPointF& start, const QPointF& tip, double theta, double headK,
                        double tailK)
{
    // Anchoring the halves separately lets the shaft stretch with the arrow's length while head
    // and tail keep their size. A point at exactly x = 50 belongs to the tail.
    if (p.x() > 50)
        return place(tip, p.x() - 100, p.y(), theta, headK);
    return place(start, p.x(), p.y(), theta, tailK);
}

QPointF point(const ShapeCommand& c, size_t i)
{
    // No bounds check here: walk confirms that the command has enough numbers before asking for a
    // point.
    return QPointF(c.numbers[2 * i], c.numbers[2 * i + 1]);
}

// How many points a drawn command needs; 0 for letters that draw nothing.
size_t pointsNeeded(const QString& letter)
{
    if (letter == "M" || letter == "L")
        return 1;
    if (letter == "C")
        return 3;
    return 0;
}

// Walks the drawn commands, placing each point with `at`; `take` decides whether a command is drawn.
template <typename At, typename Take>
void walk(QPainterPath& path, const Shape& shape, At at, Take take)
{
    for (const ShapeCommand& c : shape) {
        // Unknown letters and commands with too few numbers are skipped whole, so the next drawn
        // command continues from the last drawn point. Surplus numbers are ignored.
        const size_t needed = pointsNeeded(c.letter);
        if (needed == 0 || c.numbers.size() < 2 * needed || !take(c, needed))
            continue;
        if (c.letter == "M")
            path.moveTo(at(point(c, 0)));
        else if (c.letter == "L")
            path.lineTo(at(point(c, 0)));
        else
            path.cubicTo(at(point(c, 0)), at(point(c, 1)), at(point(c, 2)));
    }
}

// Takes off or adds a single turn, so the input must lie within three half turns of zero to end up
// in range. For example, 4 becomes about -2.283.
double normalizedAngle(double a)
{
    if (a < -kPi7)
        a += kTwoPi7;
    if (a > kPi7)
        a -= kTwoPi7;
    return a;
}

} // namespace

// A size outside the table is clamped to its first or last entry instead of reading past the end.
double arrowScale(int size)
{
    return arrowScales[size_t(std::clamp(size, 0, int(arrowScales.size()) - 1))];
}

// Puts a marker before each letter that follows a blank, then cuts there. "M0,0 L10,5" becomes
// "M0,0>L10,5" and yields M with 0, 0 and L with 10, 5. Empty text gives an empty shape.
Shape parseShapePath(const QString& text)
{
    // The blank is part of the pattern, so the e of an exponent such as 2.8e-14 does not start a
    // command.
    static const QRegularExpression command(QStringLiteral(" ([A-Z])"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blanks(QStringLiteral(" "));
    QString marked = text;
    marked.replace(command, QStringLiteral(">\\1"));
    Shape shape;
    // The C locale keeps the point as decimal separator whatever the user's settings are.
    const QLocale c = QLocale::c();
    for (const QString& piece : marked.split('>', Qt::SkipEmptyParts)) {
        ShapeCommand cmd;
        cmd.letter = piece.left(1);
        QString body = piece;
        body.remove('L').remove('M').remove('C').replace(',', ' ');
        for (const QString& token : body.split(' ', Qt::SkipEmptyParts)) {
            bool ok = false;
            const double v = c.toDouble(token, &ok);
            // An unreadable token still takes a place as 0, so the numbers after it keep their x
            // and y roles.
            cmd.numbers.push_back(ok ? v : 0);
        }
        shape.push_back(std::move(cmd));
    }
    return shape;
}

void loadShapes()
{
    // The tables are filled once per process, whoever asks first and however often.
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* s : kArrowStrings)
            arrowTable().push_back(parseShapePath(QString::fromLatin1(s)));
        for (const char* s : kPinStrings)
            pinTable().push_back(parseShapePath(QString::fromLatin1(s)));
    });
}

// Indices follow the order of the strings above, so reordering them changes which shape an index
// means. The reference stays valid because the table is not altered after loading.
const std::vector<Shape>& arrowShapes()
{
    loadShapes();
    return arrowTable();
}

const std::vector<Shape>& pinShapes()
{
    loadShapes();
    return pinTable();
}

// The centre of the pin's head lands on (x, y) and its point faces along (dx, dy).
QPainterPath pinPath(const Shape& shape, double x, double y, double dx, double dy, double radius)
{
    // The outline already points along positive y, so a quarter turn is taken off: the direction
    // (0, 1) gives theta 0 and leaves it unturned.
    const double theta = std::atan2(dy, dx) - M_PI / 2;
    // The head's radius is 25 in the outline, so a radius of 50 doubles it.
    const double k = radius / 25;
    QPainterPath path;
    walk(
        path, shape, [&](const QPointF& p) { return place(QPointF(x, y), p.x() - 50, p.y() - 50, theta, k); },
        [](const ShapeCommand&, size_t) { return true; });
    return path;
}

// Head and tail scales apply about their own anchors, so changing either leaves the start and the
// tip where they are.
QPainterPath arrowPath(int size, const Shape& shape, double x, double y, double dx, double dy, double headScale,
                       double tailScale)
{
    const double theta = std::atan2(dy, dx);
    const double unit = arrowScale(size) * Framer::shared().dpr();
    const QPointF start(x, y), tip(x + dx, y + dy);
    QPainterPath path;
    walk(
        path, shape,
        [&](const QPointF& p) { return placeArrowPoint(p, start, tip, theta, headScale * unit, tailScale * unit); },
        [](const ShapeCommand&, size_t) { return true; });
    return path;
}

// Draws the tip half alone, turned by the given angle instead of the direction of (dx, dy), which
// here merely locates the tip.
QPainterPath arrowHeadPath(int size, const Shape& shape, double x, double y, double dx, double dy, double angle,
                           double scale)
{
    const double k = scale * arrowScale(size) * Framer::shared().dpr();
    const QPointF start(x, y), tip(x + dx, y + dy);
    QPainterPath path;
    walk(
        path, shape,
        [&](const QPointF& p) { return placeArrowPoint(p, start, tip, angle, k, k); },
        [](const ShapeCommand& c, size_t needed) {
            // Moves are kept wherever they lie, so the path has a starting point. Any other
            // command goes if even one of its points is in the tail half; the next kept line then
            // crosses the back of the head directly.
            if (c.letter == "M")
                return true;
            for (size_t i = 0; i < needed; ++i)
                if (c.numbers[2 * i] <= 50)
                    return false;
            return true;
        });
    path.closeSubpath();
    return path;
}

namespace {

// Twice the signed area of a path's polygon of element points: the sign says which way it turns.
double turning(const QPainterPath& path)
{
    // Curve control points count as corners too, so the area is approximate; joinFilled needs just
    // its sign. The modulo closes the polygon from the last point to the first.
    double sum = 0;
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPointF p = path.elementAt(i), q = path.elementAt((i + 1) % n);
        sum += p.x() * q.y() - q.x() * p.y();
    }
    return sum;
}

} // namespace

// Under the winding rule, overlapping parts that turn opposite ways cancel to zero and leave a
// hole. Reversing the extra path when the signs differ makes the overlap add up and stay filled.
QPainterPath joinFilled(QPainterPath base, const QPainterPath& extra)
{
    base.setFillRule(Qt::WindingFill);
    if (extra.isEmpty())
        return base;
    const bool opposite = (turning(base) < 0) != (turning(extra) < 0);
    base.addPath(opposite ? extra.toReversed() : extra);
    return base;
}

// Finds the centre of the circle through three points: (0, 0), (1, 1) and (2, 0) give (1, 0).
// Points on one line make d zero and the result not finite, which drawLineArrow tests through the
// radius.
QPointF circleCenter(const QPointF& a, const QPointF& b, const QPointF& c)
{
    const double ax = a.x(), ay = a.y(), bx = b.x(), by = b.y(), cx = c.x(), cy = c.y();
    const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
    return QPointF((a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d,
                   (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d);
}

// Adds an arc in the asked direction, joined by a line to whatever the path already holds. From 0
// to a quarter turn with decreasing set, the sweep becomes minus three quarters and takes three
// pieces.
void addArc(QPainterPath& path, const QPointF& center, double radius, double start, double end, bool decreasing)
{
    double sweep = end - start;
    if (decreasing)
        while (sweep > 0)
            sweep -= 2 * M_PI;
    else
        while (sweep < 0)
            sweep += 2 * M_PI;
    const auto at = [&](double a) { return center + radius * QPointF(std::cos(a), std::sin(a)); };
    if (path.elementCount() == 0)
        path.moveTo(at(start));
    else
        path.lineTo(at(start));
    // The small subtraction stops rounding error from adding a piece to an exact quarter turn. At
    // least one piece is made, so a zero sweep does not divide by zero.
    const int pieces = std::max(1, int(std::ceil(std::abs(sweep) / (M_PI / 2) - 1e-9)));
    const double step = sweep / pieces;
    // Each piece of at most a quarter turn is one cubic with handles 4/3 · tan(step / 4) · r long.
    const double h = 4.0 / 3.0 * std::tan(step / 4) * radius;
    for (int i = 0; i < pieces; ++i) {
        const double a0 = start + step * i, a1 = a0 + step;
        const QPointF p0 = at(a0), p1 = at(a1);
        // These tangents point towards growing angles. For a decreasing arc step and h are
        // negative, which turns the handles round to match.
        const QPointF t0(-std::sin(a0), std::cos(a0)), t1(-std::sin(a1), std::cos(a1));
        path.cubicTo(p0 + h * t0, p1 - h * t1, p1);
    }
}

// Shifts a stroke at device-pixel ratio 1 so that its edges fall on pixel borders. Width 1 gives
// 0.5 and width 2 gives 0; width 3.2 gives 0.5 for the odd whole part plus 0.1 for the fraction,
// 0.6 in all.
double pixelOffset(double width)
{
    if (Framer::shared().dpr() != 1)
        return 0;
    const double whole = roundHalfAway(width);
    const double odd = whole > 0 && std::fmod(whole, 2) == 1 ? 0.5 : 0;
    const double hundredths = std::fmod(roundHalfAway(100 * width), 100);
    return odd + 0.5 * hundredths / 100;
}

// Appends one end decoration as its own subpath, so the shaft already in the path is not joined to
// it. A style other than arrow or bullet adds nothing.
void drawLineEnd(QPainterPath& path, const QString& end, const QString& style, double x, double y, double dx,
                 double dy, double width, double turn)
{
    const Framer& f = Framer::shared();
    // Below zoom 1 the horizontal extent snaps to an even whole number, so 7.4 becomes 8. The
    // length, the direction and the end position all follow from the snapped value.
    const double dx2 = f.zoom() < 1 ? 2 * roundHalfAway(dx / 2) : dx;
    const double len = std::hypot(dx2, dy);
    const bool atStart = end == "start";
    const QPointF p = atStart ? QPointF(x, y) : QPointF(x + dx2, y + dy);
    // Theta points outwards from the line at the chosen end. The turn has opposite signs at the
    // two ends because a bent shaft leaves its chord symmetrically.
    const double theta = atStart ? std::atan2(-dy, -dx2) + turn : std::atan2(dy, dx2) - turn;
    if (style == "arrow") {
        // Half the opening angle of the head: 45 degrees for lines shorter than 20, 50 degrees
        // otherwise.
        const double h = len < 20 ? 0.78539815 : 0.8726646111111112;
        // A quarter of the length caps the barbs so that a short line is not swamped by its head.
        // Width 4 at ratio 1 asks for 2.8 + 0.2 + 14 = 17, which a line of length 40 cuts to 10.
        const double barb = std::min(0.25 * len, 0.7 * width + 0.2 * f.dpr() + 7 * std::sqrt(width));
        const double b1 = theta + kPi7 - h, b2 = b1 + 2 * h;
        path.moveTo(p + barb * QPointF(std::cos(b1), std::sin(b1)));
        path.lineTo(p);
        path.lineTo(p + barb * QPointF(std::cos(b2), std::sin(b2)));
    } else if (style == "bullet") {
        const double rho = std::min(len / 10, width / 2 + 1);
        path.addEllipse(QRectF(p.x() - rho, p.y() - rho, 2 * rho, 2 * rho));
    }
}

// Type 2 puts a head on both ends; any other type has one at the end alone. The bend comes from
// the middle point, while the sign of curve picks the way round, so the two must agree or the arc
// takes the far side of the circle.
void drawLineArrow(layers::ShapeLayer& layer, const QColor& color, int type, double x, double y, double dx, double dy,
                   double width, double midX, double midY, double curve)
{
    const QString startStyle = type == 2 ? QStringLiteral("arrow") : QStringLiteral("none");
    const QString endStyle = QStringLiteral("arrow");
    QPainterPath path;
    QPointF endsFrom(x, y);
    double turn = 0;
    bool curved = std::abs(curve) >= 0.01;
    QPointF center;
    double r = 0;
    if (curved) {
        center = circleCenter(QPointF(x, y), QPointF(midX, midY), QPointF(x + dx, y + dy));
        r = std::hypot(x - center.x(), y - center.y());
        // A middle point on the chord has no circle: the shaft is drawn straight.
        curved = std::isfinite(r) && r > 0;
    }
    if (!curved) {
        const double off = pixelOffset(width);
        const double theta = std::atan2(dy, dx);
        // The square cap set below extends the stroke by half its width, so the shaft is pulled in
        // by as much at both ends. A line from 0 to 100 with width 4 is drawn from 2 to 98 and
        // still covers the full length.
        const QPointF half(std::cos(theta) * width / 2, std::sin(theta) * width / 2);
        path.moveTo(QPointF(x + off, y + off) + half);
        path.lineTo(QPointF(x + dx + off, y + dy + off) - half);
        // The heads must take the same pixel offset as the shaft, or they would sit beside it.
        endsFrom = QPointF(x + off, y + off);
    } else {
        const double a = normalizedAngle(curve);
        const double s = std::atan2(y - center.y(), x - center.x());
        const double e = std::atan2(y + dy - center.y(), x + dx - center.x());
        // Half the width expressed as an angle on the circle; it shortens the arc at both ends as
        // half does for the straight shaft. The check on r above keeps this division valid.
        const double delta = (width / 2) / r;
        if (a > 0)
            addArc(path, center, r, s - delta, e + delta, true);
        else
            addArc(path, center, r, s + delta, e - delta, false);
        // Phi is the chord's direction minus the arc's direction of travel at its end. The tangent
        // is a quarter turn ahead of the radius for growing angles and behind it for decreasing
        // ones, hence the half turn added when a is positive.
        double phi = std::atan2(dy, dx) - e - 1.57079645;
        if (a > 0)
            phi += kPi7;
        phi = normalizedAngle(phi);
        // Turns the heads most of the way from the chord to the tangent: the factor is 0.85 near
        // phi = 0, 0.925 at a quarter turn and 1 at a half turn.
        turn = phi * (1 - 0.15 * (kPi7 - std::abs(phi)) / kPi7);
    }
    drawLineEnd(path, QStringLiteral("start"), startStyle, endsFrom.x(), endsFrom.y(), dx, dy, width, turn);
    drawLineEnd(path, QStringLiteral("end"), endStyle, endsFrom.x(), endsFrom.y(), dx, dy, width, turn);
    layer.setLineCap(Qt::SquareCap);
    layer.setLineJoin(Qt::MiterJoin);
    layer.setStrokeColor(color);
    layer.setFillColor(QColor());
    layer.setLineWidth(width);
    layer.setPath(path);
}

} // namespace ArrHelper
