/*
 * Holds an arrow's editable state and handles its hit test, gestures, keys, parameters and saved
 * form. The rect is a start point plus a signed displacement to the tip, so it is not normalised.
 * The bend is stored relative to that line: midpa is the angle at the start between the line and
 * the bend point, and midpd is the bend point's distance from the start as a fraction of the
 * length. recomputeCircle derives center and radius from these, and hitTest relies on them for a
 * bent arrow. The hand-drawn numbers in rnd follow from seed alone, so only the seed is saved.
 */
#include "objects/kinds/ObjArrow.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/PixelMagic.h"
#include "foundation/Clock.h"
#include "foundation/KeyLabel.h"
#include "foundation/Telemetry.h"
#include "objects/kinds/KindValues.h"
#include "objects/kinds/TwoPointEdit.h"
#include "objects/ObjectHandlers.h"
#include "objects/SavedForm.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace keys = platform::keys;

namespace {

// Rounded just below pi, so an atan2 result of exactly pi exceeds it and is wrapped to the
// negative side.
constexpr double kPi7 = 3.1415926;
constexpr double kTwoPi7 = 6.2831852;

int integerOr0(const QString& text)
{
    const std::optional<qint64> v = ProtoObject::parseDecimal(text);
    return v && *v >= INT_MIN && *v <= INT_MAX ? int(*v) : 0;
}

// An integer of a saved form: nothing when the value is not a whole number within int.
std::optional<int> savedInt(const nlohmann::json& v)
{
    if (v.is_number_integer()) {
        // Unsigned values are compared as unsigned: one above the signed 64-bit range would wrap
        // if read as qint64 and might then pass the test.
        if (v.is_number_unsigned())
            return v.get<quint64>() <= quint64(INT_MAX) ? std::optional(int(v.get<quint64>())) : std::nullopt;
        const qint64 i = v.get<qint64>();
        return i >= INT_MIN && i <= INT_MAX ? std::optional(int(i)) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> savedDouble(const nlohmann::json& v)
{
    if (!v.is_number())
        return std::nullopt;
    const double d = v.get<double>();
    return std::isfinite(d) ? std::optional(d) : std::nullopt;
}

} // namespace

ObjArrow::ObjArrow(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
    : ProtoObject(owner, canvas, control)
{
    type = integerOr0(loadDefault(QStringLiteral("arrowType"), QStringLiteral("0")));
    // A style indexes the four templates; a remembered value beyond them would draw nothing.
    style = std::clamp(integerOr0(loadDefault(QStringLiteral("arrowStyle"), QStringLiteral("0"))), 0, 3);
    lshape = layers::ShapeLayer::create();
    lshape->setStrokeColor(QColor());
    layer = lshape;
    // mouseDrag looks for the state "point-curve", the same text as the last name here, so the two
    // have to change together.
    for (const char* name : {"point-1", "point-2", "point-curve"})
        knobs.push_back(std::make_unique<Knob>(lcontrol, name));
    makeRandom();
}

std::vector<double> ObjArrow::randomNumbers(quint64 seed)
{
    return kindvalues::seededNumbers(seed);
}

void ObjArrow::makeRandom()
{
    // A seed already present is kept, which lets restore() bring back the same numbers; a fresh
    // one is drawn only when there is none.
    if (!seed)
        seed = kindvalues::freshSeed();
    rnd = randomNumbers(*seed);
}

void ObjArrow::reseed()
{
    // The old seed has to go first, or makeRandom would reproduce the same numbers.
    seed.reset();
    makeRandom();
}

QString ObjArrow::activeKindName() const
{
    if (!parent || !parent->active || *parent->active < 0 || *parent->active >= int(parent->objects.size()))
        return QString();
    return parent->objects[size_t(*parent->active)]->kindName();
}

QString ObjArrow::hitTest(double x, double y)
{
    const Framer& f = Framer::shared();
    const double d = f.dpr(), z = f.zoom();
    if (state == "selected" || state == "move" || state.contains("resize") || state.contains("point")) {
        const QString knob = knobAt(x, y);
        if (!knob.isEmpty())
            return knob;
    }
    const QPointF p = f.viewToImage(QPointF(x, y));
    const QPointF s(rect.x1, rect.y1), v(rect.width, rect.height), e = s + v;
    const double scale = ArrHelper::arrowScale(size);
    if (midpa == 0) {
        // How far from the line a press still counts: half the width for types 1 and 2, else ten
        // outline units, plus a margin that is divided by the zoom to stay equal on screen. Size 4
        // at ratio and zoom 1 gives 11 + 5 = 16.
        const double t = type == 1 || type == 2 ? width / 2 + 5 * d / z : 10 * scale * d + 5 * d / z;
        const double len = std::hypot(v.x(), v.y());
        // The distance computed below is to the endless line through both ends, so these box tests
        // are what keep points beyond the ends from matching.
        const bool inX = std::min(s.x(), e.x()) - t < p.x() && p.x() < std::max(s.x(), e.x()) + t;
        const bool inY = std::min(s.y(), e.y()) - t < p.y() && p.y() < std::max(s.y(), e.y()) + t;
        // The cross product over the length is the distance from the line. A zero-length arrow
        // gives NaN here, the comparison fails and the answer is "default".
        const double off = std::abs(v.x() * (s.y() - p.y()) - (s.x() - p.x()) * v.y()) / len;
        return inX && inY && off < t ? QStringLiteral("move") : QStringLiteral("default");
    }
    const double t = type == 0 || type == 4 ? 10 * scale * d + 5 * d / z : width / 2 + 5 * d / z;
    const double fromCenter = std::hypot(p.x() - center.x(), p.y() - center.y());
    // Written as a negated test so that a circle that is not finite also ends here: comparisons
    // with NaN are false.
    if (!(radius - t < fromCenter && fromCenter < radius + t))
        return QStringLiteral("default");
    const auto angle = [this](const QPointF& q) {
        double a = std::atan2(q.y() - center.y(), q.x() - center.x());
        if (a < -kPi7)
            a += kTwoPi7;
        if (a > kPi7)
            a -= kTwoPi7;
        return a;
    };
    const double phi = angle(p), a0 = angle(s), a1 = angle(e);
    // The two end angles cut the circle into two arcs, and the sign of midpa picks the one that is
    // drawn. With the start at 150 degrees, the end at 30 and midpa positive, a point at 90 hits
    // and one at -90 does not.
    const bool hit = a1 >= a0 ? (midpa >= 0) != (a0 < phi && phi < a1) : (midpa <= 0) != (a1 < phi && phi < a0);
    return hit ? QStringLiteral("move") : QStringLiteral("default");
}

void ObjArrow::mouseDrag(double x, double y, const MouseEvt& event, int button)
{
    (void)button;
    const Framer& f = Framer::shared();
    const QPointF p = f.viewToImage(QPointF(x, y));
    if (state == "point-curve") {
        // The ends return to where they were at the press, so the bend is measured against a line
        // that stays still.
        rect = mouseDownRect;
        const QPointF s(rect.x1, rect.y1), v(rect.width, rect.height);
        const double len = std::hypot(v.x(), v.y());
        midpd = std::hypot(p.x() - s.x(), p.y() - s.y()) / len;
        const double off = std::abs((s.y() - p.y()) * v.x() - (s.x() - p.x()) * v.y()) / len;
        // Close to the line the arrow snaps straight. Its curve handle is then kept between 5 and
        // 95 percent of the length, so it cannot cover an end handle.
        if (off < 7 * f.dpr() / f.zoom()) {
            midpa = 0;
            midpd = std::clamp(midpd, 0.05, 0.95);
        } else {
            // The difference of two atan2 results lies within two pi either way, so one turn is
            // enough to wrap it: 170 - (-170) = 340 degrees becomes -20.
            midpa = std::atan2(p.y() - s.y(), p.x() - s.x()) - std::atan2(v.y(), v.x());
            if (midpa < -kPi7)
                midpa += kTwoPi7;
            if (midpa > kPi7)
                midpa -= kTwoPi7;
        }
    } else {
        TwoPointEdit::drag(*this, p, event.modifierFlags & keys::ShiftFlag);
        // Read afresh at each move, so releasing Command before the next move undoes the reversal.
        if (state == "creating")
            reversed = event.modifierFlags & keys::CommandFlag;
    }
    Painter::shared().repaintRequested = 1;
}

void ObjArrow::mouseUp(double x, double y, const MouseEvt& event, int button)
{
    (void)x; (void)y; (void)button;
    const double len = std::hypot(rect.width, rect.height);
    const double l2r = radius != 0 ? len / radius : 0;
    // Remembered before select(), because the test after it still needs to know how the gesture
    // began.
    const bool creating = state == "creating";
    if (creating && reversed) {
        // Start and tip change places: a start of (10, 10) with displacement (30, 0) becomes (40,
        // 10) with (-30, 0). Clearing the flag stops a later gesture from swapping them again.
        rect = Rect{rect.x1 + rect.width, rect.y1 + rect.height, -rect.width, -rect.height};
        reversed = false;
    }
    Telemetry& t = Telemetry::shared();
    t.setPreset("edit", {{"midpa", midpa}, {"midpd", midpd}, {"l2r", l2r}});
    t.setPreset("draw", {{"arrowStyle", style}, {"arrowType", type}});
    select();
    Painter::shared().repaintRequested = 1;
    // While creating, Command already means reversal, so it steps the style only on an existing
    // arrow.
    if (!creating && (event.modifierFlags & keys::CommandFlag))
        nextStyle();
}

void ObjArrow::cycleStyle(const QPointF& point, const MouseEvt& event, int button)
{
    (void)point; (void)event; (void)button;
    nextStyle();
}

void ObjArrow::nextStyle()
{
    // Style 3 wraps to 0. The result is saved under the key the constructor reads, so the next new
    // arrow starts with it.
    style = (style + 1) % 4;
    if (style < 0)
        style += 4;
    saveDefault(QStringLiteral("arrowStyle"), QString::number(style));
    if (parent)
        EditorHost::current().refreshToolSettings();
    Telemetry::shared().track("edit", {{"editType", "arrowStyle"},
                                       {"value", style},
                                       {"object", activeKindName().toStdString()},
                                       {"method", "Cmd+Click"}});
    Painter::shared().repaintRequested = 1;
}

void ObjArrow::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    (void)event;
    if (key.code == keys::Escape) {
        if (parent)
            parent->deactivate();
        return;
    }
    // Lets Command act during creation without waiting for a mouse move; mouseUp does the actual
    // swap.
    if (state == "creating" && key.modifiers.command)
        reversed = true;
    if (state != "selected")
        return;
    if (key.code == keys::R) {
        if (key.modifiers.command && type == 4) {
            reseed();
            Telemetry::shared().track("edit", {{"editType", "randomize"},
                                               {"object", activeKindName().toStdString()},
                                               {"method", keyLabel(keys::R, key.modifiers.shift, true).toStdString()}});
        }
        // R ends here even when nothing was reseeded, so it does not reach the arrow-key handling.
        return;
    }
    TwoPointEdit::arrowKey(*this, key);
}

void ObjArrow::keyUp(const QKeyEvent* event, const KeyEvt& key)
{
    (void)event;
    if (state == "creating" && key.code == keys::RightCommand)
        reversed = false;
}

std::optional<QString> ObjArrow::getParam(const QString& name) const
{
    if (name == "arrowType")
        return QString::number(type);
    // An action rather than a value, so there is nothing to read back and the base class is not
    // asked.
    if (name == "changeStyle")
        return std::nullopt;
    return ProtoObject::getParam(name);
}

void ObjArrow::setParam(const QString& name, const QString& value)
{
    if (name == "arrowType") {
        type = integerOr0(value);
        Painter& painter = Painter::shared();
        // The new type is painted at once; the request is then cleared so that it does not linger
        // after this repaint.
        painter.repaintRequested = 1;
        painter.repaint(false);
        painter.repaintRequested = 0;
        saveDefault(QStringLiteral("arrowType"), QString::number(type));
    } else if (name == "changeStyle") {
        // The meaning depends on the type: 4 gets new random numbers, 0 steps to the next outline,
        // and other types ignore it.
        if (type == 4) {
            reseed();
        } else if (type == 0) {
            style = (style + 1) % 4;
            saveDefault(QStringLiteral("arrowStyle"), QString::number(style));
        }
    } else {
        ProtoObject::setParam(name, value);
    }
}

QString ObjArrow::dump() const
{
    nlohmann::json record = baseDump();
    record["type"] = type;
    record["style"] = style;
    record["midpa"] = midpa;
    record["midpd"] = midpd;
    record["seed"] = seed.value_or(0);
    return encode(record);
}

void ObjArrow::restore(const QString& json)
{
    const std::optional<nlohmann::json> record = parseSavedForm(json);
    const std::optional<BaseDump> base = record ? readBaseDump(*record) : std::nullopt;
    // Dereferences record unchecked, so it may be called only inside the test of base, which
    // implies a parsed record.
    const auto field = [&record](const char* key) -> const nlohmann::json* {
        const auto it = record->find(key);
        return it == record->end() ? nullptr : &*it;
    };
    if (base) {
        const nlohmann::json *t = field("type"), *s = field("style"), *a = field("midpa"), *d = field("midpd"),
                             *r = field("seed");
        const std::optional<int> newType = t ? savedInt(*t) : std::nullopt;
        const std::optional<int> newStyle = s ? savedInt(*s) : std::nullopt;
        const std::optional<double> newMidpa = a ? savedDouble(*a) : std::nullopt;
        const std::optional<double> newMidpd = d ? savedDouble(*d) : std::nullopt;
        // The seed uses the full unsigned 64-bit range, so it is checked apart from savedInt; a
        // negative number is refused.
        const bool seedOk = r && r->is_number_integer() && (r->is_number_unsigned() || r->get<qint64>() >= 0);
        // All or nothing: one missing or unusable field leaves the arrow's present state
        // untouched, the base fields included.
        if (newType && newStyle && newMidpa && newMidpd && seedOk) {
            applyBaseDump(*base);
            type = *newType;
            style = std::clamp(*newStyle, 0, 3);
            midpa = *newMidpa;
            midpd = *newMidpd;
            seed = r->get<quint64>();
        }
    }
    // Done after a refused record too, where it merely derives the same values again from the
    // state that was kept.
    recomputeCircle();
    makeRandom();
}

void ObjArrow::recomputeCircle()
{
    const QPointF s(rect.x1, rect.y1), v(rect.width, rect.height);
    const double c = std::atan2(v.y(), v.x()) + midpa;
    // The bend point in polar form from the start. For a line from (0, 0) to (10, 0), midpa of 45
    // degrees and midpd of about 0.707 give (5, 5), hence centre (5, 0) and radius 5. With midpa 0
    // the points are collinear and the circle is not finite, which is why hitTest handles that
    // case first.
    const QPointF m = s + std::hypot(v.x(), v.y()) * midpd * QPointF(std::cos(c), std::sin(c));
    center = ArrHelper::circleCenter(s, m, s + v);
    radius = std::hypot(s.x() - center.x(), s.y() - center.y());
}

namespace kinds {

void registerObjArrow()
{
    // Only the factory is stored here; an arrow, with its remembered defaults and fresh seed,
    // comes into being when the factory is called.
    ObjectHandlers::registerKind(QStringLiteral("ObjArrow"),
                                 [](ObjectHandlers* owner, const layers::Layer::Ptr& canvas,
                                    const layers::Layer::Ptr& control) -> std::shared_ptr<ProtoObject> {
                                     return std::make_shared<ObjArrow>(owner, canvas, control);
                                 });
}

} // namespace kinds
