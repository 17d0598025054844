/*
 * Keeps the one text editor widget and computes the outline of a speech bubble's tail. The widget
 * sits behind a QPointer, which turns null when the widget is destroyed, so sharedTextEditorView
 * can tell whether to create it, move it or just return it. pointerPath turns an edge, a fraction
 * and a distance into two base points and a tip, and bubbleTailGeometry joins these with curves.
 * The left and right edges are worked out like top and bottom, with the axes swapped.
 */
#include "objects/kinds/BoxShape.h"
#include "objects/kinds/OTHelper.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "objects/kinds/TextEditorView.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

QPointer<TextEditorView>& view()
{
    static QPointer<TextEditorView> v;
    return v;
}

QPointF unit(const QPointF& v)
{
    const double l = std::hypot(v.x(), v.y());
    return l > 0 ? v / l : QPointF(0, 0);
}

QPointF rotated(const QPointF& v, double angle)
{
    return QPointF(v.x() * std::cos(angle) - v.y() * std::sin(angle), v.x() * std::sin(angle) + v.y() * std::cos(angle));
}

// Unlike unit(), this gives (1, 0) for a zero vector, because atan2(0, 0) is 0, so a tip lying on
// the middle of the base still gets a direction.
QPointF onAngle(const QPointF& v)
{
    const double phi = std::atan2(v.y(), v.x());
    return QPointF(std::cos(phi), std::sin(phi));
}

} // namespace

namespace OTHelper {

TextEditorView* sharedTextEditorView()
{
    QPointer<TextEditorView>& v = view();
    QWidget* host = EditorHost::current().shotView();
    if (!v) {
        v = new TextEditorView(host);
        v->resize(40, 8);
    } else if (host && v->parentWidget() != host) {
        // The widget moves only to a host that exists and differs from its parent; with no host it
        // stays where it is.
        v->setParent(host);
        v->hide();
    }
    return v;
}

void resetSharedTextEditorView()
{
    delete view().data();
}

QPainterPath bubbleTailGeometry(const QPointF& A, const QPointF& C, const QPointF& B, int k, double r)
{
    const double L = std::hypot(B.x() - A.x(), B.y() - A.y());
    const double theta = std::atan2(B.y() - A.y(), B.x() - A.x());
    const QPointF dir(std::cos(theta), std::sin(theta));
    // P1 and P3 each serve as both control points of one side, so a side starts along the edge and
    // bends towards the tip.
    const QPointF P1 = A + 0.25 * L * dir, P3 = A + 0.75 * L * dir, M = A + 0.5 * L * dir;
    const QPointF uv = M - C;
    const double quarter = M_PI / 2;
    const QPointF Q1 = C + r * onAngle(rotated(uv, k * quarter));
    const QPointF Q2 = C + r * onAngle(rotated(uv, -k * quarter));
    // R1 and R2 continue the straight lines from P1 and P3 through the cap's ends, so the cap
    // meets the sides without a corner.
    const QPointF R1 = Q1 + r * unit(Q1 - P1);
    const QPointF R2 = Q2 + r * unit(Q2 - P3);
    QPainterPath path;
    path.moveTo(A);
    path.cubicTo(P1, P1, Q1);
    path.cubicTo(R1, R2, Q2);
    path.cubicTo(P3, P3, B);
    // Back inside the box beyond the base's middle, so the filled tail shows no seam.
    path.lineTo(C + (std::hypot(uv.x(), uv.y()) + 3 * boxshape::dpr()) * onAngle(uv));
    return path;
}

QPainterPath pointerPath(const QString& side, const Rect& rect, double perc, double dist, double fontSize)
{
    const double x = rect.x1, y = rect.y1, w = rect.width, h = rect.height;
    if (w < 15)
        return QPainterPath();
    const double dpr = boxshape::dpr(), fs = fontSize;
    const double cr = 0.25 * fs * dpr;
    const double q = fs / 14;
    // The limit below which a tail counts as short; at font size 14, q is 1 and the limit is 12 *
    // dpr.
    const double bw = 12 * dpr * (0.6 * std::sqrt(q) + 0.4 * q);
    const double r = 0.33 * dpr * std::sqrt(std::max(fs, 0.0));
    const bool horizontal = side == "t" || side == "b";
    const double L = horizontal ? w : h;
    if (L == 0)
        return QPainterPath();
    // The tip may lie up to 1000 * dpr past either end of the edge, and s maps that span to 0 to
    // 1. With L = 500 and dpr 1, m is -2, t lies in -2 to 3, and t = 0.5 gives s = 0.5.
    const double m = -1000 * dpr / L;
    double t = perc;
    if (t < 0)
        t = std::max(t, m);
    t = std::min(t, std::abs(m) + 1);
    const double s = (t - m) / (2 * std::abs(m) + 1);
    double d = dist;
    const auto baseWidth = [&](double len, double angleCos) {
        // The more the tail slants, the wider its base. The floor under the cosine prevents a
        // division by zero, and the later cap on bwid absorbs the huge result.
        return (std::sqrt(len) / 35 + 0.9) * fs * dpr / std::max(angleCos, 1e-9);
    };

    if (horizontal) {
        const double cx = x + t * w;
        const bool overStraight = x + cr < cx && cx < x + w - cr;
        if (0 < d && d < bw && overStraight)
            d = bw / 2;
        const double ey = side == "t" ? y + h : y;
        const double cy = side == "t" ? ey + d : ey - d;
        // The base centre follows the tip at a reduced rate and keeps away from the corners, so a
        // far tip gives a slanted tail.
        double bc = x + cr + 0.1 * w + (0.8 * w - 2 * cr) * (0.05 + 0.9 * s);
        const double len = std::min(std::hypot(cx - bc, d), 400.0);
        const double alpha = M_PI / 2 - std::abs(std::atan2(ey - cy, (x + w / 2) - cx));
        double bwid = baseWidth(len, std::cos(alpha));
        // A short tail stands straight under its tip, its base 3.6 times as wide as the tail is
        // long.
        if (d < bw && overStraight) {
            bc = cx;
            bwid = 2 * d * 1.8;
        }
        bwid = std::min(bwid, w - 2 * cr);
        // The width has to be capped before this, or the two limits could not both hold the base
        // between the rounded corners.
        double a = std::max(bc - bwid / 2, x + cr);
        a = std::min(a, x + w - cr - bwid);
        return bubbleTailGeometry(QPointF(a, ey), QPointF(cx, cy), QPointF(a + bwid, ey), side == "t" ? -1 : 1, r);
    }
    double cy = y + t * h;
    const bool besideStraight = y + cr < cy && cy < y + h - cr;
    if (0 < d && d < bw && besideStraight)
        d = bw / 2;
    const double ex = side == "r" ? x + w : x;
    const double cx = side == "r" ? ex + d : ex - d;
    double bc = y + cr + 0.1 * h + (0.8 * h - 2 * cr) * s;
    const double len = std::max(std::hypot(cy - bc, d), 400.0);
    double beta = std::abs(std::atan2((y + h / 2) - cy, ex - cx));
    if (side == "r")
        beta = M_PI - beta;
    double bwid = baseWidth(len, std::cos(beta));
    if (d < bw && besideStraight) {
        bwid = 2 * d * 1.8;
        bc = cy;
        // On a side this low, the base and the tip both move to its middle.
        if (h < 40 * dpr)
            bc = cy = y + h / 2;
    }
    bwid = std::min(bwid, h - 2 * cr);
    double a = std::max(bc - bwid / 2, y + cr);
    a = std::min(a, y + h - cr - bwid);
    return bubbleTailGeometry(QPointF(ex, a), QPointF(cx, cy), QPointF(ex, a + bwid), side == "r" ? 1 : -1, r);
}

} // namespace OTHelper
