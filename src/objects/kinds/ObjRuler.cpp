/*
 * Lays out and handles a measuring line: a thin bar with end caps and a label that states its
 * length. Mouse and key handlers change the rect, the unit or the label's place, which is tperc
 * along the bar and tdist across it. layout() turns these into one filled path, the text frame and
 * the two knobs, and stores the plate in textRect for hitTest(). Geometry is in image pixels,
 * tdist in points, and the knobs are placed from view coordinates.
 */
#include "objects/kinds/ObjRuler.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/PixelMagic.h"
#include "foundation/Settings.h"
#include "objects/kinds/BoxShape.h"
#include "objects/kinds/KindValues.h"
#include "objects/ObjectHandlers.h"
#include "objects/SavedForm.h"
#include "platform/layers/Transaction.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace keys = platform::keys;

ObjRuler::ObjRuler(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
    : ProtoObject(owner, canvas, control)
    , lshape(layers::ShapeLayer::create())
    , ltext(layers::TextLayer::create())
{
    layers::Transaction::Scope still;
    layer = lshape;
    QFont font;
    font.setWeight(QFont::Medium);
    ltext->setFont(font);
    ltext->setFontSize(11);
    ltext->setForegroundColor(Qt::white);
    lshape->addSublayer(ltext);
    lshape->setFillColor(color);
    lshape->setStrokeColor(QColor());
    // layout() and setVertical() rely on this order: knob 0 sits at the bottom or left end, knob 1
    // at the top or right. The names fit a vertical ruler, the default.
    for (const char* name : {"b-resize", "t-resize"})
        knobs.push_back(std::make_unique<Knob>(lcontrol, QString::fromLatin1(name)));
}

void ObjRuler::setVertical(bool v)
{
    vertical = v;
    if (knobs.size() >= 2) {
        knobs[0]->cursor = v ? QStringLiteral("b-resize") : QStringLiteral("l-resize");
        knobs[1]->cursor = v ? QStringLiteral("t-resize") : QStringLiteral("r-resize");
    }
}

void ObjRuler::imprinted(bool isVertical)
{
    setVertical(isVertical);
    tdist = 12;
    dpr = Settings::shared().getBool(QStringLiteral("realPixels"), false) ? 1.0 : kindvalues::dpr();
    flipIfNeeded = true;
}

QString ObjRuler::measureText() const
{
    const double v = (vertical ? rect.height : rect.width) / dpr;
    // Whole lengths print as integers: 300 pixels at a divisor of 2 read "150pt", 301 read
    // "150.5pt". The 1e15 bound keeps the cast within qint64; an infinite value equals its own
    // truncation and would otherwise reach it.
    const QString number = v == std::trunc(v) && std::abs(v) < 1e15
                               ? QString::number(qint64(v))
                               : QString::number(v, 'g', QLocale::FloatingPointShortest);
    return number + (dpr == 1.0 ? QStringLiteral("px") : QStringLiteral("pt"));
}

QPainterPath ObjRuler::rulerPath() const
{
    const double d = kindvalues::dpr();
    const double ox = vertical ? -0.5 : 0, oy = vertical ? 0 : -0.5;
    // Positions are snapped to whole image pixels, then held in points. The half-pixel shift sends
    // exact halves down while positive whole values stay: with d = 2, 100.5 becomes round(100) / 2
    // = 50, and 100 becomes round(99.5) / 2 = 50 too.
    const double x = std::round(rect.x1 + ox) / d, y = std::round(rect.y1 + oy) / d;
    const double w = std::max(1.0, std::round(rect.width) / d), h = std::max(1.0, std::round(rect.height) / d);
    QPainterPath path;
    const auto add = [&path, d](double rx, double ry, double rw, double rh) {
        path.addRect(QRectF(rx * d, ry * d, rw * d, rh * d));
    };
    add(x, y, w, h);
    if (vertical) {
        // A cap of 7 points leaves 3 on either side of the 1-point bar. The far cap is pulled back
        // by 1 so that it ends where the measured length ends.
        add(x - 3, y, 7, 1);
        add(x - 3, y + h - 1, 7, 1);
    } else {
        add(x, y - 3, 1, 7);
        add(x + w - 1, y - 3, 1, 7);
    }
    return path;
}

// Dark fills, of brightness 0.6 or less, get white medium text, lighter ones black normal text.
// Weight and size change the text's measurements, so layout() measures again after this call.
void ObjRuler::styleLabel()
{
    const bool dark = PixelMagic::brightness(color) <= 0.6;
    QFont font = ltext->font();
    font.setWeight(dark ? QFont::Medium : QFont::Normal);
    ltext->setFont(font);
    ltext->setForegroundColor(dark ? QColor(Qt::white) : QColor(Qt::black));
    ltext->setFontSize(11 * kindvalues::dpr());
    ltext->setMagnificationFilter(layers::SamplingFilter::Nearest);
}

void ObjRuler::layout()
{
    if (rect.width == 0 && rect.height == 0) {
        layer->setHidden(true);
        lcontrol->setHidden(true);
        return;
    }
    if (vertical)
        rect.width = 0;
    else
        rect.height = 0;
    const double length = vertical ? rect.height : rect.width;
    // The rect may have had a size only across the bar. Leaving here also keeps a zero length out
    // of the divisions that limit tperc.
    if (length == 0) {
        layer->setHidden(true);
        lcontrol->setHidden(true);
        return;
    }
    const double d = kindvalues::dpr();
    lshape->setFrame(QRectF(0, 0, 1, 1));
    lshape->setFillColor(state == "highlighted" ? boxshape::highlightColor() : color);
    QPainterPath path = rulerPath();

    ltext->setString(measureText());
    QSizeF textSize = ltext->preferredFrameSize();
    const Rect& source = Framer::shared().source;
    // Runs once, so a label dragged past the edge later stays there. With d = 2, an image 1000
    // wide, x1 = 950, tdist = 12 and a label measured at 30, 950 + 46 × 2 = 1042 is too far: tdist
    // becomes -42 and the label starts at 866, left of the bar.
    if (flipIfNeeded) {
        if (vertical && rect.x1 + (textSize.width() + tdist + 4) * d > source.width)
            tdist = -12 - textSize.width();
        else if (!vertical && rect.y1 + (textSize.height() + tdist + 4) * d > source.height)
            tdist = -12 - textSize.height();
        flipIfNeeded = false;
    }
    styleLabel();
    // The plate fits the label in the style it is drawn in.
    textSize = ltext->preferredFrameSize();
    const double tw = textSize.width(), th = textSize.height();

    double left = 0, bottom = 0;
    if (vertical) {
        // The label may slide up to 30 points past either end: with d = 2 and a height of 200,
        // tperc stays between -0.3 and 1.3.
        tperc = std::clamp(tperc, -30 * d / rect.height, 30 * d / rect.height + 1);
        left = rect.x1 + tdist * d;
        bottom = rect.y1 + tperc * rect.height - th / 2;
    } else {
        tperc = std::clamp(tperc, -50 * d / rect.width, 50 * d / rect.width + 1);
        left = rect.x1 + rect.width * tperc - tw / 2;
        bottom = rect.y1 + tdist * d;
    }
    left = std::round(left);
    bottom = std::round(bottom);
    ltext->setFrame(QRectF(left, bottom, tw, th));
    textRect = Rect{left - 4 * d, bottom - 2 * d, tw + 8 * d, th + 4 * d};
    path.addRoundedRect(QRectF(textRect.x1, textRect.y1, textRect.width, textRect.height), 2 * d, 2 * d);
    lshape->setPath(path);

    if (state == "selected" && knobs.size() >= 2) {
        const Framer& f = Framer::shared();
        const double zoom = f.zoom();
        const QPointF v = f.imageToView(QPointF(rect.x1, rect.y1));
        const double vw = rect.width * zoom, vh = rect.height * zoom;
        const double l = std::min(v.x(), v.x() + vw), r = std::max(v.x(), v.x() + vw);
        const double b = std::min(v.y(), v.y() + vh), t = std::max(v.y(), v.y() + vh);
        // half moves the knobs to the middle of the one-point bar. s puts them 6 points beyond its
        // ends and is not scaled by zoom, so the gap looks the same at any zoom.
        const double half = std::round(zoom * d * 0.5), s = 6 * d;
        if (vertical) {
            knobs[0]->update(std::round(l + half) / d, std::round(b - std::round(s)) / d);
            knobs[1]->update(std::round(l + half) / d, std::round(t + std::round(s)) / d);
        } else {
            knobs[0]->update(std::round(l - s) / d, std::round(b + half) / d);
            knobs[1]->update(std::round(r + s) / d, std::round(b + half) / d);
        }
    }
    layer->setHidden(false);
    lcontrol->setHidden(state != "selected");
}

QString ObjRuler::hitTest(double x, double y)
{
    // A running move or resize keeps its answer wherever the mouse goes, so the gesture can't turn
    // into another halfway. Otherwise the order decides overlaps: knobs, then label, then bar.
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
    const Rect& t = textRect;
    if (t.x1 < p.x() && p.x() < t.x1 + t.width && t.y1 < p.y() && p.y() < t.y1 + t.height)
        return QStringLiteral("move-text");
    // Dividing by the zoom keeps the margin at 10 points on screen: a ratio of 2 and zoom 0.5 give
    // 40 image pixels, shown as 20. The bar's ends get no margin.
    const double m = 10 * kindvalues::dpr() / kindvalues::zoom();
    const double lo = std::min(rect.y1, rect.y1 + rect.height), hi = std::max(rect.y1, rect.y1 + rect.height);
    const double lx = std::min(rect.x1, rect.x1 + rect.width), hx = std::max(rect.x1, rect.x1 + rect.width);
    if (vertical) {
        if (rect.x1 - 1 - m < p.x() && p.x() < rect.x1 + rect.width + m + 3 && lo < p.y() && p.y() < hi)
            return QStringLiteral("move");
    } else if (rect.y1 - 1 - m < p.y() && p.y() < rect.y1 + rect.height + m + 3 && lx < p.x() && p.x() < hx) {
        return QStringLiteral("move");
    }
    return QStringLiteral("default");
}

void ObjRuler::toggleUnit()
{
    // Points on a display of ratio 1 are its pixels: the divisor would read as pixels again, so
    // the switch to points takes the ratio of a double-density display there.
    const double display = kindvalues::dpr();
    dpr = dpr == 1.0 ? (display == 1.0 ? 2.0 : display) : 1.0;
    if (parent)
        EditorHost::current().refreshToolSettings();
    Painter& painter = Painter::shared();
    painter.repaintRequested = 1;
    painter.repaint(false);
    painter.repaintRequested = 0;
}

void ObjRuler::mouseDown(double x, double y, const MouseEvt& event, int button)
{
    ProtoObject::mouseDown(x, y, event, button);
    // Drags are computed from these starting values, so rounding in one step does not add up over
    // the next.
    mdPerc = tperc;
    mdDist = tdist;
    if ((event.modifierFlags & keys::CommandFlag) && hitTest(x, y) == "move-text")
        toggleUnit();
}

void ObjRuler::cycleStyle(const QPointF& point, const MouseEvt& event, int button)
{
    (void)event;
    (void)button;
    if (hitTest(point.x(), point.y()) == "move-text")
        toggleUnit();
}

void ObjRuler::mouseDrag(double x, double y, const MouseEvt& event, int button)
{
    ProtoObject::mouseDrag(x, y, event, button);
    double& length = vertical ? rect.height : rect.width;
    // A length of at least 1 keeps the divisions below finite and stops layout() from hiding the
    // ruler in mid-drag.
    if (length < 1)
        length = 1;
    if (state == "move-text") {
        const QPointF p = Framer::shared().viewToImage(QPointF(x, y));
        const double dx = std::round(p.x() - mdsx), dy = std::round(p.y() - mdsy);
        const double d = kindvalues::dpr();
        if (vertical) {
            // Along the bar the offset is a share of the length, across it a distance in points:
            // with d = 2 and a height of 200, a drag of 50 up and 20 right adds 0.25 to tperc and
            // 10 to tdist.
            tperc = mdPerc + dy / rect.height;
            tdist = mdDist + dx / d;
        } else {
            tperc = mdPerc + dx / rect.width;
            tdist = mdDist + dy / d;
        }
    }
    Painter::shared().repaintRequested = 1;
}

void ObjRuler::mouseUp(double x, double y, const MouseEvt& event, int button)
{
    (void)x; (void)y; (void)event; (void)button;
    boxshape::normalise(rect);
    select();
    Painter::shared().repaintRequested = 1;
}

void ObjRuler::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    const Rect before = rect;
    ProtoObject::keyDown(event, key);
    // layout() leaves one side at 0, so this catches a key that shrinks the length to nothing and
    // puts the whole rect back.
    if (rect.width <= 0 && rect.height <= 0)
        rect = before;
}

std::optional<QString> ObjRuler::getParam(const QString& name) const
{
    if (name == "rulerPixels")
        return dpr == 1.0 ? QStringLiteral("px") : QStringLiteral("pt");
    if (name == "size" || name == "color")
        return ProtoObject::getParam(name);
    return std::nullopt;
}

void ObjRuler::setParam(const QString& name, const QString& value)
{
    if (name == "rulerPixels")
        dpr = value == "px" ? 1.0 : 2.0;
    else
        ProtoObject::setParam(name, value);
}

QString ObjRuler::dump() const
{
    nlohmann::json record = baseDump();
    record["vertical"] = vertical;
    record["tperc"] = tperc;
    record["tdist"] = tdist;
    record["dpr"] = dpr;
    return encode(record);
}

void ObjRuler::restore(const QString& json)
{
    const std::optional<nlohmann::json> record = parseSavedForm(json);
    if (!record || !record->is_object())
        return;
    const std::optional<BaseDump> base = readBaseDump(*record);
    const auto v = record->find("vertical");
    const std::optional<double> perc = kindvalues::finiteNumber(*record, "tperc"), dist = kindvalues::finiteNumber(*record, "tdist");
    const std::optional<double> divisor = kindvalues::finiteNumber(*record, "dpr");
    // A divisor of zero or below would show no length at all.
    if (!base || v == record->end() || !v->is_boolean() || !perc || !dist || !divisor || !(*divisor > 0))
        return;
    // Nothing is changed until each field has passed, so a bad record leaves the ruler as it was.
    // Restoring does not arm the flip: the saved tdist already holds its result.
    applyBaseDump(*base);
    setVertical(v->get<bool>());
    tperc = *perc;
    tdist = *dist;
    dpr = *divisor;
    layout();
}

void kinds::registerObjRuler()
{
    ObjectHandlers::registerKind(QStringLiteral("ObjRuler"),
                                 [](ObjectHandlers* o, const layers::Layer::Ptr& c, const layers::Layer::Ptr& l) {
                                     return std::make_shared<ObjRuler>(o, c, l);
                                 });
}
