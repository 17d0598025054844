/*
 * Turns a dragged tip position into an edge, a fraction along it and a distance, limiting both
 * numbers to 2000 pixels beyond the box.
 */
#include "objects/kinds/ElFit.h"

#include <algorithm>

namespace ElFit {

Pointer fitPointer(const Rect& rect, const QPointF& point)
{
    const double x = rect.x1, y = rect.y1, w = rect.width, h = rect.height, top = y + h;
    const double px = point.x(), py = point.y();
    Pointer p;
    // Top and bottom also claim the space beyond the corners. For a box 100 wide and 50 high at
    // the origin, (-20, 60) gives 8 < 10 and so "t", while (-30, 60) gives 12 and falls through to
    // "l".
    if (py > top && 0.4 * (x - px) < py - top && 0.4 * (px - (x + w)) < py - top)
        p.side = QStringLiteral("t");
    else if (py < y && 0.4 * (x - px) < y - py && 0.4 * (px - (x + w)) < y - py)
        p.side = QStringLiteral("b");
    else if (px > x)
        p.side = QStringLiteral("r");
    else
        p.side = QStringLiteral("l");
    if (x < px && px < x + w && y < py && py < top)
        return Pointer{};
    const bool horizontal = p.side == "t" || p.side == "b";
    if (p.side == "t")
        p.dist = py - top;
    else if (p.side == "b")
        p.dist = y - py;
    else if (p.side == "l")
        p.dist = x - px;
    else
        p.dist = px - (x + w);
    p.dist = std::min(p.dist, 2000.0);
    const double length = horizontal ? w : h;
    if (length == 0) {
        p.perc = 0.5;
        return p;
    }
    const double perc = horizontal ? (px - x) / w : (py - y) / h;
    // The limit as a fraction of the edge: a length of 400 gives 5, so perc stays within -5 to 6.
    const double reach = 2000 / std::abs(length);
    p.perc = std::clamp(perc, -reach, 1 + reach);
    return p;
}

} // namespace ElFit
