/*
 * Edits a rect read as a start point and a signed size, so the end point is (x1 + width, y1 +
 * height). Mouse drags and arrow keys move either the whole or one end.
 */
#include "objects/kinds/TwoPointEdit.h"

#include "canvas/Framer.h"
#include "canvas/PressedKeys.h"

#include <charconv>
#include <cmath>

namespace keys = platform::keys;

namespace TwoPointEdit {

void drag(ProtoObject& o, const QPointF& p, bool shift)
{
    Rect& r = o.rect;
    if (o.state == "creating") {
        if (PressedKeys::shared().isPressed(keys::Space)) {
            // With Space held the size stays and the whole object follows the mouse by its end
            // point.
            r.x1 = std::ceil(p.x()) - r.width;
            r.y1 = std::floor(p.y()) - r.height;
        } else {
            r.width = std::ceil(p.x()) - r.x1;
            r.height = std::floor(p.y()) - r.y1;
        }
        if (shift) {
            if (std::abs(r.height) < std::abs(r.width))
                r.height = 0;
            else
                r.width = 0;
        }
        return;
    }
    if (o.state != "move" && o.state != "point-1" && o.state != "point-2")
        return;
    double dx = roundHalfAway(p.x() - o.mdsx), dy = roundHalfAway(p.y() - o.mdsy);
    // Starting from the rect at mouse-down keeps rounding from adding up over a drag.
    r = o.mouseDownRect;
    if (shift) {
        if (std::abs(dy) < std::abs(dx))
            dy = 0;
        else
            dx = 0;
    }
    if (o.state != "point-2") {
        r.x1 += dx;
        r.y1 += dy;
    }
    if (o.state == "point-1") {
        // Moving the start from 10 to 15 cuts a width of 30 to 25, so the end stays at 40.
        r.width -= dx;
        r.height -= dy;
    } else if (o.state == "point-2") {
        r.width += dx;
        r.height += dy;
    }
}

bool arrowKey(ProtoObject& o, const KeyEvt& key)
{
    const double step = ProtoObject::arrowKeyStep(key);
    Rect& r = o.rect;
    const Rect before = r;
    const bool cmd = key.modifiers.command;
    switch (key.code) {
    case keys::LeftArrow: (cmd ? r.width : r.x1) -= step; break;
    case keys::RightArrow: (cmd ? r.width : r.x1) += step; break;
    case keys::DownArrow: (cmd ? r.height : r.y1) -= step; break;
    case keys::UpArrow: (cmd ? r.height : r.y1) += step; break;
    default: return false;
    }
    // A step that would leave no length is taken back, yet the key counts as handled.
    if (r.width == 0 && r.height == 0)
        r = before;
    return true;
}

} // namespace TwoPointEdit

QString shortestText(double v)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}
