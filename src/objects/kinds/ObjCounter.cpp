/*
 * Draws a numbered marker, a count on a circle or pin, and lets the user place, turn, renumber and
 * save it. In its rect, x1 and y1 hold the centre, while width and height hold the vector a pin
 * points along, not a size. Mouse and key handlers change that state, and layout copies it into
 * the shape, the text and the rotation knob. The vector's length follows the radius, so a change
 * of size has to be followed by normalizePin. Angle and style are stored as defaults, which the
 * next counter starts from.
 */
#include "objects/kinds/ObjCounter.h"

#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/PixelMagic.h"
#include "foundation/Clock.h"
#include "foundation/Telemetry.h"
#include "objects/kinds/ArrHelper.h"
#include "objects/kinds/TwoPointEdit.h"
#include "objects/ObjectHandlers.h"
#include "objects/SavedForm.h"

#include <QGuiApplication>
#include <QLocale>

#include <climits>
#include <cmath>

namespace keys = platform::keys;

namespace {

// Minus three quarters of pi, a vector with equal negative x and y; used when no stored angle can
// be read.
constexpr double kDefaultAngle = -2.356194490192345;

// Two runs of key codes, ten accepted in each once the excluded codes inside them are left out.
// This only classifies the key; keyDown reads the digit itself from the typed character.
bool isDigitKey(int code)
{
    return (code >= 18 && code <= 29 && code != 24 && code != 27) || (code >= 82 && code <= 92 && code != 90);
}

QFont counterFont(QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setWeight(weight);
    return font;
}

} // namespace

ObjCounter::ObjCounter(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
    : ProtoObject(owner, canvas, control)
    , ltext(layers::TextLayer::create())
{
    const std::optional<qint64> remembered = parseDecimal(loadDefault(QStringLiteral("counterStyle"), QStringLiteral("1")));
    // The style picks one of three looks; a remembered value beyond them is read as the nearest.
    style = remembered ? int(std::clamp<qint64>(*remembered, 0, 2)) : 1;
    lshape = layers::ShapeLayer::create();
    lshape->setStrokeColor(QColor());
    lshape->setLineWidth(0);
    lshape->setFillColor(color);
    lshape->setLineJoin(Qt::MiterJoin);
    // The shape doubles as the object's main layer, so hiding it in layout also hides the text
    // added below as its sublayer.
    layer = lshape;
    ltext->setForegroundColor(Qt::white);
    ltext->setFontSize(11);
    ltext->setFont(counterFont(QFont::Medium));
    ltext->setAnchorPoint(QPointF(0, 0));
    ltext->setMagnificationFilter(layers::SamplingFilter::Nearest);
    layer->addSublayer(ltext);
    // layout uses knobs[0] without a check, so this knob has to exist from construction on.
    knobs.push_back(std::make_unique<Knob>(lcontrol, QStringLiteral("point-rotate")));
}

// Half the table's diameter in image pixels: a diameter of 28 at a dpr of 2 gives 28.
double ObjCounter::radius() const
{
    return diameters[size_t(sizeIndex(int(diameters.size())))] * 0.5 * Framer::shared().dpr();
}

// Keeps the vector's direction but resets its length to 1.5 radii. With snap the angle goes to the
// nearest multiple of 45 degrees, so 50 becomes 45. A zero vector ends up pointing along positive
// x.
void ObjCounter::normalizePin(bool snap)
{
    double a = std::atan2(rect.height, rect.width);
    if (snap)
        a = std::round(a / (M_PI / 4)) * (M_PI / 4);
    const double len = 1.5 * radius();
    rect.width = len * std::cos(a);
    rect.height = len * std::sin(a);
}

QPainterPath ObjCounter::shapePath() const
{
    const double r = radius();
    if (style == 1 || style == 2)
        return ArrHelper::pinPath(ArrHelper::pinShapes()[size_t(style - 1)], rect.x1, rect.y1, rect.width,
                                  rect.height, r);
    QPainterPath path;
    path.addEllipse(QPointF(rect.x1, rect.y1), r, r);
    return path;
}

// Left and bottom set the centre, not a corner; right and top are ignored because the size comes
// from the radius alone. Outside moving and creating nothing changes and no flag is set.
ProtoObject::EdgeFlags ObjCounter::setRect(std::optional<double> left, std::optional<double> bottom,
                                           std::optional<double> right, std::optional<double> top)
{
    (void)right;
    (void)top;
    EdgeFlags flags;
    if (state != "move" && state != "creating")
        return flags;
    if (left) {
        rect.x1 = *left;
        flags.left = rect.x1 == *left;
    }
    if (bottom) {
        rect.y1 = *bottom;
        flags.bottom = rect.y1 == *bottom;
    }
    return flags;
}

Rect ObjCounter::effectiveRect() const
{
    if (isEmpty())
        return Framer::shared().source;
    // The square around the circle; a pin's vector does not widen it.
    const double r = radius();
    return Rect{rect.x1 - r, rect.y1 - r, 2 * r, 2 * r};
}

QString ObjCounter::hitTest(double x, double y)
{
    if (state == "selected" || state == "move" || state.contains("resize")) {
        const QString knob = knobAt(x, y);
        if (!knob.isEmpty())
            return knob;
    }
    const Framer& f = Framer::shared();
    const QPointF p = f.viewToImage(QPointF(x, y));
    // The slack is divided by the zoom to stay constant on screen: at dpr 2 and zoom 2 it is 5
    // image pixels.
    return std::hypot(p.x() - rect.x1, p.y() - rect.y1) < radius() + 5 * f.dpr() / f.zoom() ? QStringLiteral("move")
                                                                                             : QStringLiteral("default");
}

void ObjCounter::mouseDown(double x, double y, const MouseEvt& event, int button)
{
    const bool creating = state == "creating";
    // The base takes the press point and, when creating, puts the centre on its whole pixel.
    ProtoObject::mouseDown(x, y, event, button);
    if (!creating)
        return;
    bool ok = false;
    double a = QLocale::c().toDouble(loadDefault(QStringLiteral("counterAngle"), QString()), &ok);
    if (!ok || !std::isfinite(a))
        a = kDefaultAngle;
    // A pin is placed with its tip near the point, a circle centred on it.
    const double d = style == 1 || style == 2 ? 1.65 * radius() : 0;
    // Shifts the centre back against the direction. With a radius of 14, d is 23.1, and at the
    // default angle both coordinates grow by about 16.3.
    rect.x1 -= std::cos(a) * d;
    rect.y1 -= std::sin(a) * d;
    // The length 20 is provisional: normalizePin takes only the direction from it.
    rect.width = 20 * std::cos(a);
    rect.height = 20 * std::sin(a);
    normalizePin(false);
    if (parent) {
        parent->counterCount += 1;
        count = parent->counterCount;
    } else {
        count = 1;
    }
    // Taken again after the shift, so the remembered rect matches the counter as placed.
    mouseDownRect = rect;
}

void ObjCounter::mouseDrag(double x, double y, const MouseEvt& event, int button)
{
    if (state == "creating") {
        // The base is shown a plain move while a new counter is dragged; the creating state is put
        // back afterwards.
        state = QStringLiteral("move");
        ProtoObject::mouseDrag(x, y, event, button);
        state = QStringLiteral("creating");
    } else if (state == "move" || state.contains("resize")) {
        ProtoObject::mouseDrag(x, y, event, button);
    } else if (state == "point-rotate") {
        const QPointF p = Framer::shared().viewToImage(QPointF(x, y));
        rect.width = p.x() - rect.x1;
        rect.height = p.y() - rect.y1;
        normalizePin(event.modifierFlags & keys::ShiftFlag);
    }
    Painter::shared().repaintRequested = 1;
}

void ObjCounter::mouseUp(double x, double y, const MouseEvt& event, int button)
{
    (void)x; (void)y; (void)event; (void)button;
    // Saved once when the rotation ends, not at each drag step.
    if (state == "point-rotate")
        rememberAngle();
    select();
    Painter::shared().repaintRequested = 1;
}

void ObjCounter::rememberAngle()
{
    saveDefault(QStringLiteral("counterAngle"), shortestText(std::atan2(rect.height, rect.width)));
}

void ObjCounter::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    if (isDigitKey(key.code)) {
        const std::optional<qint64> n = parseDecimal(key.chr.value_or(QStringLiteral("0")));
        if (n && *n >= 0 && *n <= 9) {
            const double now = Clock::nowSeconds();
            // A digit within half a second is appended while the count has one digit: 1 then 2
            // gives 12, and a quick 3 after that starts over at 3.
            if (now - prevDigitHit < 0.5 && count <= 9)
                count = count * 10 + int(*n);
            else
                count = int(*n);
            // Raises the shared count, never lowers it, so after typing 12 the next new counter
            // gets at least 13.
            if (parent && parent->counterCount < count)
                parent->counterCount = count;
            prevDigitHit = now;
            Telemetry::shared().track("edit", {{"editType", "type"}});
        }
    }
    if (!key.modifiers.command) {
        ProtoObject::keyDown(event, key);
        return;
    }
    const double len = std::hypot(rect.width, rect.height);
    double a = std::atan2(rect.height, rect.width);
    // Steps of 15 degrees with Shift and 3 without. Other Command keys leave the angle as it is.
    const double step = key.modifiers.shift ? 0.2617993877991494 : 0.05235987755982988;
    if (key.code == keys::RightArrow)
        a += step;
    else if (key.code == keys::LeftArrow)
        a -= step;
    rect.width = len * std::cos(a);
    rect.height = len * std::sin(a);
    rememberAngle();
}

void ObjCounter::remove()
{
    ProtoObject::remove();
    // Cleared first, so updateCounters runs with this count already at 0.
    count = 0;
    if (parent)
        parent->updateCounters();
}

void ObjCounter::stepSize(int delta)
{
    ProtoObject::stepSize(delta);
    // The base has changed the size, so the vector must be fitted to the new radius before the
    // immediate repaint.
    normalizePin(false);
    Painter& painter = Painter::shared();
    painter.repaintRequested = 2;
    painter.repaint(true);
    painter.repaintRequested = 0;
}

void ObjCounter::setParam(const QString& name, const QString& value)
{
    ProtoObject::setParam(name, value);
    if (name == "size") {
        normalizePin(false);
    } else if (name == "changeStyle") {
        // Cycles 0, 1, 2, 0 and ignores the value passed in.
        style = (style + 1) % 3;
        saveDefault(QStringLiteral("counterStyle"), QString::number(style));
    }
}

void ObjCounter::layout()
{
    if (isEmpty()) {
        layer->setHidden(true);
        lcontrol->setHidden(true);
        return;
    }
    const Framer& f = Framer::shared();
    const double dpr = f.dpr(), zoom = f.zoom();
    lshape->setStrokeColor(state == "highlighted" ? highlightColor() : QColor());
    lshape->setFillColor(color);
    const bool light = PixelMagic::brightness(color) > 0.6;
    ltext->setForegroundColor(light ? Qt::black : Qt::white);
    ltext->setFont(counterFont(light ? QFont::Normal : QFont::Medium));
    const double diameter = diameters[size_t(sizeIndex(int(diameters.size())))];
    ltext->setString(QString::number(count));
    // A diameter of 28 at dpr 2 gives 30.8, or 27.72 from 10 upwards, to fit the wider number.
    ltext->setFontSize(diameter * 0.5 * dpr * 1.1 * (count >= 10 ? 0.9 : 1));
    // Measured only after string, font and size are set, since the centring below depends on it.
    const QSizeF text = ltext->preferredFrameSize();
    const double e = dpr * diameter / 28;
    ltext->setFrame(QRectF(e * 0.3 + roundHalfAway(rect.x1 - text.width() / 2),
                           e * 0.5 + roundHalfAway(rect.y1 - text.height() / 2), text.width(), text.height()));
    lshape->setPath(shapePath());
    // Dividing by the root of the zoom lets the outline grow more slowly than the image: at zoom 4
    // it looks twice as thick, not four times.
    lshape->setLineWidth(3 * dpr / std::sqrt(zoom));
    if (state == "selected") {
        const QPointF v = f.imageToView(QPointF(rect.x1, rect.y1)) / dpr;
        const QPointF q = QPointF(rect.width, rect.height) * zoom / dpr;
        const double a = std::atan2(q.y(), q.x());
        // Places the knob beyond the vector's end, along the same direction, in view coordinates
        // divided by dpr.
        const QPointF at = v + (std::hypot(q.x(), q.y()) + 4 * dpr) * QPointF(std::cos(a), std::sin(a));
        knobs[0]->update(at.x(), at.y());
    }
    layer->setHidden(false);
    lcontrol->setHidden(state != "selected");
}

QString ObjCounter::dump() const
{
    nlohmann::json record = baseDump();
    record["style"] = style;
    record["count"] = count;
    return encode(record);
}

// Everything is checked before the first assignment, so a record with a missing or non-integer
// field leaves the counter unchanged.
void ObjCounter::restore(const QString& json)
{
    const std::optional<nlohmann::json> record = parseSavedForm(json);
    if (!record)
        return;
    const std::optional<BaseDump> base = readBaseDump(*record);
    const auto s = record->find("style"), c = record->find("count");
    if (!base || s == record->end() || !s->is_number_integer() || c == record->end() || !c->is_number_integer())
        return;
    // Unsigned values are capped before the cast, as one beyond the signed range would turn
    // negative and clamp to 0 instead of 2.
    const qint64 savedStyle = s->is_number_unsigned() ? qint64(std::min<quint64>(s->get<quint64>(), 2)) : s->get<qint64>();
    const qint64 savedCount = c->is_number_unsigned() ? qint64(std::min<quint64>(c->get<quint64>(), INT_MAX))
                                                      : c->get<qint64>();
    applyBaseDump(*base);
    style = int(std::clamp<qint64>(savedStyle, 0, 2));
    count = int(std::clamp<qint64>(savedCount, INT_MIN, INT_MAX));
}

namespace kinds {

void registerObjCounter()
{
    ObjectHandlers::registerKind(QStringLiteral("ObjCounter"),
                                 [](ObjectHandlers* owner, const layers::Layer::Ptr& canvas,
                                    const layers::Layer::Ptr& control) -> std::shared_ptr<ProtoObject> {
                                     return std::make_shared<ObjCounter>(owner, canvas, control);
                                 });
}

} // namespace kinds
