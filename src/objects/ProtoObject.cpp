/*
 * Turns pointer and key input into changes of an annotation's rectangle, with the state name
 * deciding what each input means. A press stores the pointer's image position and the rectangle,
 * and a selected object's state becomes the grip under the pointer. A move or resize drag then
 * recomputes the rectangle from those stored values, and the release selects the object again.
 * Snap targets enter through setRect, which reads the same state. Sizes are remembered per type
 * name, and a saved form is checked in full before any field is changed.
 */
#include "objects/ProtoObject.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "canvas/PressedKeys.h"
#include "capture/PixelMagic.h"
#include "foundation/Settings.h"
#include "objects/ObjectHandlers.h"
#include "objects/SavedForm.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/layers/Transaction.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace keys = platform::keys;

namespace {

// A ratio that is not above zero counts as 1, so an arrow key step based on it cannot become zero
// or negative.
double currentDpr()
{
    const double d = Framer::shared().dpr();
    return d > 0 ? d : 1.0;
}

void requestRepaint(int kind)
{
    Painter::shared().repaintRequested = kind;
}

} // namespace

ProtoObject::ProtoObject(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
    : layer(layers::Layer::create())
    , lcontrol(layers::Layer::create())
{
    // The manager attaches the layers once the kind has chosen them (attach()).
    (void)canvas;
    (void)control;
    color = PixelMagic::cgColor(Settings::shared().getString(QStringLiteral("defaultColor"), QStringLiteral("#FF0C01")),
                                1.0);
    parent = owner;
}

QString ProtoObject::kindName() const
{
    const QString t = typeName();
    const int dot = t.indexOf('.');
    // Only the first dot separates, so "A.B.C" gives "B.C"; a name without a dot is returned
    // whole.
    return dot < 0 ? t : t.mid(dot + 1);
}

int ProtoObject::clampIndex(qint64 value, int count)
{
    // std::clamp needs a lower bound no greater than the upper one, so an empty table is answered
    // first. The 0 is not a valid index into such a table.
    if (count <= 0)
        return 0;
    return int(std::clamp<qint64>(value, 0, count - 1));
}

std::optional<qint64> ProtoObject::parseDecimal(const QString& text)
{
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c.unicode() - '0';
        // The limit is tested before multiplying, so the overflow itself never happens. After
        // 922337203685477580 the digit 7 is accepted and 8 refused. The sign is applied only at
        // the end, so the lowest qint64 cannot be read either.
        if (value > (LLONG_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

void ProtoObject::loadRememberedSize()
{
    const std::optional<qint64> stored = parseDecimal(loadDefault(QStringLiteral("size"), QStringLiteral("2")));
    // Text that is no number, or one outside the int range, gives 2. A number such as 40 is kept
    // as it is and limited only where it is used as an index.
    size = stored && *stored >= INT_MIN && *stored <= INT_MAX ? int(*stored) : 2;
}

void ProtoObject::highlightKnobs(double x, double y)
{
    const double dpr = currentDpr();
    for (auto& k : knobs)
        k->isHighlighted = k->hits(x, y, dpr);
}

QString ProtoObject::knobAt(double x, double y) const
{
    const double dpr = currentDpr();
    // Where handles overlap, the first in the list wins, whereas highlightKnobs marks every one
    // that is hit.
    for (const auto& k : knobs)
        if (k->hits(x, y, dpr))
            return k->cursor;
    return QString();
}

void ProtoObject::attach(const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
{
    layer->setMagnificationFilter(layers::SamplingFilter::Nearest);
    if (canvas)
        canvas->addSublayer(layer);
    if (control)
        control->addSublayer(lcontrol);
}

// Only the edges that the current state allows to move take their targets. A move keeps the size,
// while a resize keeps the opposite edge in place.
ProtoObject::EdgeFlags ProtoObject::setRect(std::optional<double> left, std::optional<double> bottom,
                                            std::optional<double> right, std::optional<double> top)
{
    EdgeFlags set;
    const auto in = [this](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (state == QLatin1String(n))
                return true;
        return false;
    };
    if (state == "move") {
        if (left) {
            rect.x1 = *left;
            set.left = true;
        }
        if (bottom) {
            rect.y1 = *bottom;
            set.bottom = true;
        }
        // Right is applied after left and wins when both are given. With x1 10, width 50, left 12
        // and right 63, x1 becomes 12 and then 13, so the left edge is reported as not on its
        // target. Top overrides bottom in the same way.
        if (right) {
            rect.x1 = *right - rect.width;
            set.right = true;
        }
        if (top) {
            rect.y1 = *top - rect.height;
            set.top = true;
        }
    }
    if (in({"creating", "point-2"})) {
        if (right) {
            rect.width = *right - rect.x1;
            set.right = true;
        }
        if (top) {
            rect.height = *top - rect.y1;
            set.top = true;
        }
    }
    if (left && in({"tl-resize", "l-resize", "bl-resize", "point-1"})) {
        // The width is computed first because it needs the old x1: with x1 10, width 50 and left
        // 12 it becomes 48, and the right edge stays at 60.
        rect.width = (rect.x1 + rect.width) - *left;
        rect.x1 = *left;
        set.left = true;
    }
    if (bottom && in({"bl-resize", "b-resize", "br-resize", "point-1"})) {
        rect.height = (rect.y1 + rect.height) - *bottom;
        rect.y1 = *bottom;
        set.bottom = true;
    }
    if (right && in({"tr-resize", "r-resize", "br-resize"})) {
        rect.width = *right - rect.x1;
        set.right = true;
    }
    if (top && in({"tl-resize", "t-resize", "tr-resize"})) {
        rect.height = *top - rect.y1;
        set.top = true;
    }
    // The flags are settled only now, since a later step may have moved an edge set earlier. The
    // comparison is exact, so a rounding difference in x1 + width also clears the flag.
    EdgeFlags out;
    out.left = left && set.left && rect.x1 == *left;
    out.bottom = bottom && set.bottom && rect.y1 == *bottom;
    out.right = right && set.right && rect.x1 + rect.width == *right;
    out.top = top && set.top && rect.y1 + rect.height == *top;
    return out;
}

// The offset is subtracted, the opposite of move(): a dx of 10 takes x1 from 30 to 20.
void ProtoObject::shift(double dx, double dy)
{
    rect.x1 -= dx;
    rect.y1 -= dy;
}

void ProtoObject::layout()
{
    if (isEmpty()) {
        layer->setHidden(true);
        lcontrol->setHidden(true);
        return;
    }
    layer->setHidden(false);
    // During a drag the state holds the name of the grip, so the handles are hidden until mouseUp
    // selects the object again.
    lcontrol->setHidden(state != "selected");
}

void ProtoObject::deselect()
{
    state = QStringLiteral("unselected");
    if (parent) {
        EditorHost::current().setSelectionMode(QStringLiteral("default"));
        parent->selectedIndex.reset();
    }
    requestRepaint(1);
}

void ProtoObject::select()
{
    state = QStringLiteral("selected");
    if (parent)
        parent->selectionChanged();
    requestRepaint(1);
}

void ProtoObject::escape()
{
    if (state != "unselected" && parent)
        parent->deactivate();
}

QString ProtoObject::hitTest(double x, double y)
{
    // Once a move or resize has begun, the state itself is the answer, so a pointer that runs
    // ahead of the handle does not change the grip.
    if (state == "move")
        return state;
    if (state.contains("resize"))
        return state;
    if (state == "selected" || state.contains("point")) {
        const QString knob = knobAt(x, y);
        if (!knob.isEmpty())
            return knob;
    }
    const QPointF p = Framer::shared().viewToImage(QPointF(x, y));
    // Width and height may be negative after a drag to the left or downwards, so the edges are
    // sorted first. The strict comparisons below leave the border out, and a rectangle of zero
    // width or height has no inside to hit.
    const double left = std::min(rect.x1, rect.x1 + rect.width), right = std::max(rect.x1, rect.x1 + rect.width);
    const double bottom = std::min(rect.y1, rect.y1 + rect.height), top = std::max(rect.y1, rect.y1 + rect.height);
    if (left < p.x() && p.x() < right && bottom < p.y() && p.y() < top)
        return QStringLiteral("move");
    return QStringLiteral("default");
}

QString ProtoObject::getCursor(double x, double y)
{
    if (state == "unselected" || state == "highlighted")
        return QStringLiteral("default");
    if (state.contains("move"))
        return QStringLiteral("move");
    if (state == "creating")
        return QStringLiteral("crosshair");
    // The hit is reduced to a cursor name: every point handle shares one cursor, while names such
    // as "tl-resize" pass through unchanged.
    const QString h = hitTest(x, y);
    if (h.contains("point"))
        return QStringLiteral("point");
    if (h.contains("move"))
        return QStringLiteral("move");
    if (h.contains("h-resize"))
        return QStringLiteral("l-resize");
    if (h.contains("v-resize"))
        return QStringLiteral("t-resize");
    return h;
}

void ProtoObject::mouseDown(double x, double y, const MouseEvt& event, int button)
{
    (void)event;
    (void)button;
    const QPointF p = Framer::shared().viewToImage(QPointF(x, y));
    mdsx = p.x();
    mdsy = p.y();
    mouseDownRect = rect;
    // The start snaps to the left and upper side of the pressed pixel, y pointing up: a press at
    // (10.4, 20.6) starts at (10, 21). Dragging to (30.2, 5.7) then gives width 21 and height -16,
    // so the partly covered pixels at both ends are included.
    if (state == "creating")
        rect = Rect{std::floor(p.x()), std::ceil(p.y()), 0, 0};
    else if (state == "selected")
        state = hitTest(x, y);
}

void ProtoObject::move(double dx, double dy)
{
    rect.x1 += dx;
    rect.y1 += dy;
}

void ProtoObject::mouseDrag(double x, double y, const MouseEvt& event, int button)
{
    (void)button;
    const QPointF p = Framer::shared().viewToImage(QPointF(x, y));
    const bool shiftHeld = (event.modifierFlags & keys::ShiftFlag) != 0;
    if (state == "creating") {
        // While Space is held the size stays fixed and the whole rectangle travels, its far corner
        // following the pointer.
        if (PressedKeys::shared().isPressed(keys::Space)) {
            rect.x1 = std::ceil(p.x()) - rect.width;
            rect.y1 = std::floor(p.y()) - rect.height;
        } else {
            rect.width = std::ceil(p.x()) - rect.x1;
            rect.height = std::floor(p.y()) - rect.y1;
        }
        // The longer side sets the square and each side keeps its direction: width 30 and height
        // -50 become 50 and -50. A shorter side of exactly 0 takes the negative direction.
        if (shiftHeld) {
            const double w = std::abs(rect.width), h = std::abs(rect.height);
            if (h >= w)
                rect.width = rect.width > 0 ? h : -h;
            else
                rect.height = rect.height > 0 ? w : -w;
        }
    } else if (state == "move" || state.contains("resize")) {
        // The offset is rounded to whole image pixels and measured from the press: from 10.2 to
        // 13.9 it is 4.
        double dx = roundHalfAway(p.x() - mdsx);
        double dy = roundHalfAway(p.y() - mdsy);
        // Starting again from the rectangle at the press keeps rounding from adding up over many
        // events and discards any snapping applied after the previous one.
        rect = mouseDownRect;
        // Moves the left edge and takes the same amount off the width, so the right edge stays
        // put; moveBottom does this for the top edge.
        const auto moveLeft = [this](double d) {
            rect.x1 += d;
            rect.width -= d;
        };
        const auto moveBottom = [this](double d) {
            rect.y1 += d;
            rect.height -= d;
        };
        if (state == "move") {
            if (shiftHeld) {
                // Shift keeps the axis with the larger offset; when both are equal the move is
                // vertical.
                if (std::abs(dx) > std::abs(dy))
                    dy = 0;
                else
                    dx = 0;
            }
            rect.x1 += dx;
            rect.y1 += dy;
        } else if (state == "tl-resize") {
            moveLeft(dx);
            rect.height += dy;
        } else if (state == "tr-resize") {
            rect.width += dx;
            rect.height += dy;
        } else if (state == "bl-resize") {
            moveLeft(dx);
            moveBottom(dy);
        } else if (state == "br-resize") {
            rect.width += dx;
            moveBottom(dy);
        } else if (state == "l-resize") {
            moveLeft(dx);
        } else if (state == "r-resize") {
            rect.width += dx;
        } else if (state == "t-resize") {
            rect.height += dy;
        } else if (state == "b-resize") {
            moveBottom(dy);
        }
    }
    requestRepaint(1);
}

void ProtoObject::mouseUp(double x, double y, const MouseEvt& event, int button)
{
    (void)x; (void)y; (void)event; (void)button;
    select();
    requestRepaint(1);
}

void ProtoObject::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    (void)event;
    // Escape is handled before the state check, so it also works while the object is being created
    // or dragged.
    if (key.code == keys::Escape) {
        if (parent)
            parent->deactivate();
        return;
    }
    if (state != "selected")
        return;
    moveOrSizeByArrow(key, arrowKeyStep(key));
}

double ProtoObject::arrowKeyStep(const KeyEvt& key)
{
    // At dpr 2 without "realPixels" a step is 2 image pixels, and 20 with Shift.
    const double step = Settings::shared().getBool(QStringLiteral("realPixels"), false) ? 1.0 : currentDpr();
    return key.modifiers.shift ? step * 10 : step;
}

bool ProtoObject::moveOrSizeByArrow(const KeyEvt& key, double step)
{
    const bool sizing = key.modifiers.command;
    switch (key.code) {
    case keys::LeftArrow: (sizing ? rect.width : rect.x1) -= step; break;
    case keys::RightArrow: (sizing ? rect.width : rect.x1) += step; break;
    // When sizing, y1 and the height change by opposite amounts: y1 20 and height 30 with step 2
    // become 18 and 32, and the top stays at 50. The up arrow shrinks the height from below in the
    // same way.
    case keys::DownArrow:
        rect.y1 -= step;
        if (sizing)
            rect.height += step;
        break;
    case keys::UpArrow:
        rect.y1 += step;
        if (sizing)
            rect.height -= step;
        break;
    default: return false;
    }
    return true;
}

void ProtoObject::remove()
{
    layers::Transaction::Scope still;
    // The handles' layers are detached before the list is cleared, because clearing destroys the
    // handles through which they are reached.
    for (auto& k : knobs)
        k->layer->removeFromSuperlayer();
    knobs.clear();
    layer->removeFromSuperlayer();
    lcontrol->removeFromSuperlayer();
}

Rect ProtoObject::effectiveRect() const
{
    // An object without any extent stands for the whole image here, and so do the base bounds()
    // and snapRect(). A flat one with only its height at 0 still answers with its own rectangle.
    return isEmpty() ? Framer::shared().source : rect;
}

void ProtoObject::stepSize(int delta)
{
    // Only the direction of delta counts: 5 steps up by one, 0 and below step down by one. The sum
    // is formed in 64 bits because a restored size may be as large as INT_MAX. A restored size of
    // 40 stepped down gives 39, which is then limited to 7.
    const qint64 next = qint64(size) + (delta >= 1 ? 1 : -1);
    size = int(std::clamp<qint64>(next, 0, kMaxSize));
    saveDefault(QStringLiteral("size"), QString::number(size));
    requestRepaint(2);
}

std::optional<QString> ProtoObject::getParam(const QString& name) const
{
    if (name == "size")
        return QString::number(size);
    if (name == "color")
        return PixelMagic::hexString(color);
    return std::nullopt;
}

void ProtoObject::setParam(const QString& name, const QString& value)
{
    if (name == "size") {
        const std::optional<qint64> parsed = parseDecimal(value);
        // Text that is not a decimal integer counts as 1, and "12" is limited to 7. The limited
        // number is what gets remembered.
        size = int(std::clamp<qint64>(parsed.value_or(1), 0, kMaxSize));
        saveDefault(QStringLiteral("size"), QString::number(size));
    } else if (name == "color") {
        color = PixelMagic::cgColor(value, 1.0);
    }
}

void ProtoObject::saveDefault(const QString& name, const QString& value) const
{
    // The type name is part of the key, so each class remembers its own values; loadDefault must
    // build the same key.
    platform::UserDefaults::standard().set(typeName() + QStringLiteral(": ") + name, value.toStdString());
}

QString ProtoObject::loadDefault(const QString& name, const QString& defaultValue) const
{
    const auto& defaults = platform::UserDefaults::standard();
    const QString key = typeName() + QStringLiteral(": ") + name;
    const std::optional<platform::UserDefaults::Value> stored = defaults.object(key);
    // A stored value of another type is treated like a missing one, because get<std::string>()
    // would throw on it.
    if (!stored || !stored->is_string())
        return defaultValue;
    return QString::fromStdString(stored->get<std::string>());
}

nlohmann::json ProtoObject::baseDump() const
{
    return {{"rect", rect.toJson()}, {"size", size}, {"color", PixelMagic::hexString(color).toStdString()}};
}

std::optional<ProtoObject::BaseDump> ProtoObject::readBaseDump(const nlohmann::json& record, bool withColor)
{
    if (!record.is_object())
        return std::nullopt;
    BaseDump d;
    const auto r = record.find("rect");
    if (r == record.end())
        return std::nullopt;
    const std::optional<Rect> rect = Rect::fromJson(*r);
    // An infinite or NaN coordinate would spread through all later geometry, so it rejects the
    // whole record.
    if (!rect || !std::isfinite(rect->x1) || !std::isfinite(rect->y1) || !std::isfinite(rect->width)
        || !std::isfinite(rect->height))
        return std::nullopt;
    d.rect = *rect;
    const auto s = record.find("size");
    if (s == record.end() || !s->is_number())
        return std::nullopt;
    // The JSON library keeps floating, unsigned and signed numbers apart, and each needs its own
    // range check. A size of 3.0 is read as 3 and 3.5 is refused; the range is tested before the
    // cast because converting a double outside the int range is undefined.
    if (s->is_number_float()) {
        const double v = s->get<double>();
        if (!std::isfinite(v) || v != std::trunc(v) || v < INT_MIN || v > INT_MAX)
            return std::nullopt;
        d.size = int(v);
    } else if (s->is_number_unsigned()) {
        // Compared as unsigned, since a value above the qint64 range would turn negative if it
        // were converted first.
        if (s->get<quint64>() > quint64(INT_MAX))
            return std::nullopt;
        d.size = int(s->get<quint64>());
    } else {
        const qint64 v = s->get<qint64>();
        if (v < INT_MIN || v > INT_MAX)
            return std::nullopt;
        d.size = int(v);
    }
    // Without withColor the key is not looked at, so a record that lacks it is still accepted.
    if (withColor) {
        const auto c = record.find("color");
        if (c == record.end() || !c->is_string())
            return std::nullopt;
        d.color = QString::fromStdString(c->get<std::string>());
    }
    return d;
}

void ProtoObject::applyBaseDump(const BaseDump& d)
{
    rect = d.rect;
    size = d.size;
    color = PixelMagic::cgColor(d.color, 1.0);
}

QString ProtoObject::dump() const
{
    return encode(baseDump());
}

void ProtoObject::restore(const QString& json)
{
    const std::optional<nlohmann::json> record = parseSavedForm(json);
    if (!record)
        return;
    if (const std::optional<BaseDump> d = readBaseDump(*record))
        applyBaseDump(*d);
}

namespace {

// The near and far edge of one axis clamped to [lo, hi] after limiting the extent to the canvas.
void limitExtent(double& extent, double canvasExtent)
{
    // The sign is kept, so a width of -500 on a canvas 300 wide becomes -300 and still runs to the
    // left.
    if (std::abs(extent) > canvasExtent)
        extent = extent < 0 ? -canvasExtent : canvasExtent;
}

} // namespace

// Moves the rectangle back inside the canvas, shrinking it only when it is larger than the canvas.
// On a canvas from 0 to 100, x1 90 with width 30 ends past the edge at 120, so x1 becomes 70.
void ProtoObject::keepInsideCanvas()
{
    const Rect& s = Framer::shared().source;
    const double loX = std::min(s.x1, s.x1 + s.width), hiX = std::max(s.x1, s.x1 + s.width);
    const double loY = std::min(s.y1, s.y1 + s.height), hiY = std::max(s.y1, s.y1 + s.height);
    // The size is limited before the position: the second clamp on each axis shifts the start
    // again, and only an extent that fits the canvas keeps the start inside as well.
    limitExtent(rect.width, std::abs(s.width));
    limitExtent(rect.height, std::abs(s.height));
    rect.x1 = std::clamp(rect.x1, loX, hiX);
    rect.x1 = std::clamp(rect.x1 + rect.width, loX, hiX) - rect.width;
    rect.y1 = std::clamp(rect.y1, loY, hiY);
    rect.y1 = std::clamp(rect.y1 + rect.height, loY, hiY) - rect.height;
}

// Cuts off what lies outside instead of moving the rectangle: on a canvas from 0 to 100, x1 -20
// with width 50 becomes x1 0 with width 30. A rectangle wholly outside on one axis collapses there
// to zero extent on the border: x1 150 with width 20 becomes x1 100 with width 0.
void ProtoObject::cropToCanvas()
{
    const Rect& s = Framer::shared().source;
    const double loX = std::min(s.x1, s.x1 + s.width), hiX = std::max(s.x1, s.x1 + s.width);
    const double loY = std::min(s.y1, s.y1 + s.height), hiY = std::max(s.y1, s.y1 + s.height);
    limitExtent(rect.width, std::abs(s.width));
    limitExtent(rect.height, std::abs(s.height));
    const double x = std::clamp(rect.x1, loX, hiX);
    // The far edge is still derived from the old x1, so the width must be corrected before x1 is
    // replaced; the height follows the same order.
    rect.width = rect.x1 + rect.width - x;
    rect.x1 = x;
    rect.width = std::clamp(rect.x1 + rect.width, loX, hiX) - rect.x1;
    const double y = std::clamp(rect.y1, loY, hiY);
    rect.height = rect.y1 + rect.height - y;
    rect.y1 = y;
    rect.height = std::clamp(rect.y1 + rect.height, loY, hiY) - rect.y1;
}
