/*
 * Draws a straight line that can be edited by its two ends. The line is kept as a start and a
 * signed vector in rect, so it may point in any direction and is not normalised. Mouse and key
 * handlers change rect, the caps or the dotted flag; layout then rebuilds the path, the dash
 * pattern and the knob positions from them. hitTest names what lies under the pointer, and
 * cycleStyle uses that name to decide between a cap and the line style. dump and restore carry the
 * caps and the flag beside the base fields.
 */
#include "objects/kinds/ObjLine.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/PixelMagic.h"
#include "foundation/Telemetry.h"
#include "objects/kinds/ArrHelper.h"
#include "objects/kinds/TwoPointEdit.h"
#include "objects/ObjectHandlers.h"
#include "objects/SavedForm.h"

#include <cmath>

namespace keys = platform::keys;

namespace {

// Steps none, arrow, bullet and back to none. A name outside this cycle, which restore would
// accept, comes back unchanged.
QString nextCap(const QString& cap)
{
    if (cap == "none")
        return QStringLiteral("arrow");
    if (cap == "arrow")
        return QStringLiteral("bullet");
    if (cap == "bullet")
        return QStringLiteral("none");
    return cap;
}

} // namespace

ObjLine::ObjLine(ObjectHandlers* owner, const layers::Layer::Ptr& canvas, const layers::Layer::Ptr& control)
    : ProtoObject(owner, canvas, control)
{
    lshape = layers::ShapeLayer::create();
    lshape->setStrokeColor(color);
    lshape->setLineWidth(widthPoints() * Framer::shared().dpr());
    lshape->setFillColor(QColor());
    lshape->setLineCap(Qt::RoundCap);
    lshape->setLineJoin(Qt::RoundJoin);
    // The shape layer is the object's own layer, so hiding layer hides the stroke.
    layer = lshape;
    // The order matters: layout moves knobs[0] to the start and knobs[1] to the end, and
    // cycleStyle compares against these names.
    for (const char* name : {"point-1", "point-2"})
        knobs.push_back(std::make_unique<Knob>(lcontrol, name));
}

QString ObjLine::hitTest(double x, double y)
{
    // The knobs take part only while the line is being edited; otherwise a press near an end
    // counts as one on the body.
    if (state == "selected" || state == "move" || state.contains("resize") || state.contains("point")) {
        const QString knob = knobAt(x, y);
        if (!knob.isEmpty())
            return knob;
    }
    const Framer& f = Framer::shared();
    const QPointF p = f.viewToImage(QPointF(x, y));
    // The reach is half the stroke plus one point, and 5 more points divided by the zoom, so that
    // this part stays the same size on screen. For a width of 4 at dpr 2 it is 16 at zoom 1 and 26
    // at zoom 0.5.
    const double t = (widthPoints() * 0.5 + 1) * f.dpr() + 5 * f.dpr() / f.zoom();
    const double x2 = rect.x1 + rect.width, y2 = rect.y1 + rect.height;
    // The distance below is to the endless line, so this box, widened by t, cuts it down to the
    // drawn piece. min and max allow for a vector that points left or down.
    const bool inside = std::min(rect.x1, x2) - t < p.x() && p.x() < std::max(rect.x1, x2) + t
                        && std::min(rect.y1, y2) - t < p.y() && p.y() < std::max(rect.y1, y2) + t;
    // Cross product over length gives the perpendicular distance: for a line from (0, 0) to (100,
    // 0), the point (50, 8) is 8 away. A line of no length gives 0/0, and a comparison with NaN is
    // false, so the answer is "default".
    const double off = std::abs(rect.width * (rect.y1 - p.y()) - (rect.x1 - p.x()) * rect.height)
                       / std::hypot(rect.width, rect.height);
    return inside && off < t ? QStringLiteral("move") : QStringLiteral("default");
}

void ObjLine::mouseDrag(double x, double y, const MouseEvt& event, int button)
{
    (void)button;
    TwoPointEdit::drag(*this, Framer::shared().viewToImage(QPointF(x, y)), event.modifierFlags & keys::ShiftFlag);
    Painter::shared().repaintRequested = 1;
}

void ObjLine::mouseUp(double x, double y, const MouseEvt& event, int button)
{
    // Selection comes first, because the hitTest in cycleStyle looks for the knobs only in the
    // editing states.
    select();
    Painter::shared().repaintRequested = 1;
    if (event.modifierFlags & keys::CommandFlag)
        cycleStyle(QPointF(x, y), event, button);
}

void ObjLine::cycleStyle(const QPointF& point, const MouseEvt& event, int button)
{
    (void)event;
    (void)button;
    const QString h = hitTest(point.x(), point.y());
    QString editType;
    if (h == "point-1") {
        startCap = nextCap(startCap);
        editType = QStringLiteral("lineCap");
    } else if (h == "point-2") {
        endCap = nextCap(endCap);
        editType = QStringLiteral("lineCap");
    } else if (h == "move") {
        // The caps are kept while the line is dotted; layout just leaves them out, so a second
        // click brings them back.
        dotted = !dotted;
        editType = QStringLiteral("lineType");
    }
    // A click that hit nothing is not counted.
    if (!editType.isEmpty()) {
        QString kind;
        if (parent && parent->activeObj())
            kind = parent->activeObj()->kindName();
        Telemetry::shared().track("edit", {{"editType", editType.toStdString()},
                                           {"object", kind.toStdString()},
                                           {"method", "Cmd+Click"}});
    }
    if (parent)
        EditorHost::current().refreshToolSettings();
}

void ObjLine::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    (void)event;
    // Escape is handled before the state check, so it works even when the line is not selected;
    // other keys need a selected line.
    if (key.code == keys::Escape) {
        if (parent)
            parent->deactivate();
        return;
    }
    if (state != "selected")
        return;
    TwoPointEdit::arrowKey(*this, key);
}

void ObjLine::layout()
{
    if (rect.width == 0 && rect.height == 0) {
        layer->setHidden(true);
        lcontrol->setHidden(true);
        return;
    }
    const Framer& f = Framer::shared();
    const double dpr = f.dpr(), zoom = f.zoom();
    // Below zoom 1 the drawn width is rounded to an even number: 8.6 becomes 8.
    const double dx = zoom < 1 ? 2 * roundHalfAway(rect.width / 2) : rect.width;
    lshape->setStrokeColor(state == "highlighted" ? highlightColor() : color);
    const double len = std::hypot(rect.width, rect.height);
    lshape->setLineJoin(len < 20 ? Qt::MiterJoin : Qt::RoundJoin);
    // The stroke is at most a tenth of the length, so a short line does not turn into a blob: size
    // 30 on a length of 100 is drawn at 10 times dpr.
    const double w = std::min(widthPoints(), len / 10) * dpr;
    const double off = ArrHelper::pixelOffset(w);
    QPainterPath path;
    path.moveTo(rect.x1 + off, rect.y1 + off);
    path.lineTo(rect.x1 + dx + off, rect.y1 + rect.height + off);
    // Caps are part of the same path, so the dash pattern would break them up too.
    if (!dotted) {
        ArrHelper::drawLineEnd(path, QStringLiteral("start"), startCap, rect.x1 + off, rect.y1 + off, rect.width,
                               rect.height, w, 0);
        ArrHelper::drawLineEnd(path, QStringLiteral("end"), endCap, rect.x1 + off, rect.y1 + off, rect.width,
                               rect.height, w, 0);
    }
    lshape->setPath(path);
    lshape->setLineWidth(w);
    // Short dashes with gaps that grow with the width: width 4 at dpr 2 gives 3 on and 16 off. The
    // layer is reused, so a solid line has to clear the pattern.
    if (dotted)
        lshape->setLineDashPattern({1.5 * dpr, (1.5 * widthPoints() + 2) * dpr});
    else
        lshape->setLineDashPattern({});

    if (state == "selected") {
        const QPointF v = f.imageToView(QPointF(rect.x1, rect.y1)) / dpr;
        QPointF o(0, 0);
        if (zoom < 2) {
            // Below zoom 2 each knob sits 7 points beyond its end along the line, which leaves the
            // end itself visible; from zoom 2 on it sits on the end.
            const double a = std::atan2(rect.height, rect.width);
            o = 7 * QPointF(std::cos(a), std::sin(a));
        }
        const QPointF end = v + QPointF(rect.width, rect.height) * zoom / dpr + o;
        knobs[0]->update(v.x() - o.x(), v.y() - o.y());
        knobs[1]->update(end.x(), end.y());
    }
    layer->setHidden(false);
    lcontrol->setHidden(state != "selected");
}

std::optional<QString> ObjLine::getParam(const QString& name) const
{
    if (name == "lineType")
        return dotted ? QStringLiteral("dash") : QStringLiteral("line");
    if (name == "size" || name == "color")
        return ProtoObject::getParam(name);
    return std::nullopt;
}

void ObjLine::setParam(const QString& name, const QString& value)
{
    if (name == "lineType") {
        if (value != "line" && value != "dash")
            return;
        // Choosing a line type clears both caps, for "line" as well as "dash", unlike the click in
        // cycleStyle.
        startCap = endCap = QStringLiteral("none");
        dotted = value == "dash";
        return;
    }
    ProtoObject::setParam(name, value);
}

QString ObjLine::dump() const
{
    // restore requires each of these keys; renaming one makes it refuse older records.
    nlohmann::json record = baseDump();
    record["startCap"] = startCap.toStdString();
    record["endCap"] = endCap.toStdString();
    record["dotted"] = dotted;
    return encode(record);
}

void ObjLine::restore(const QString& json)
{
    const std::optional<nlohmann::json> record = parseSavedForm(json);
    if (!record)
        return;
    const std::optional<BaseDump> base = readBaseDump(*record);
    const auto start = record->find("startCap"), end = record->find("endCap"), dot = record->find("dotted");
    // Everything is checked before the first assignment, so a bad record changes nothing. The cap
    // names are checked only for being strings.
    if (!base || start == record->end() || !start->is_string() || end == record->end() || !end->is_string()
        || dot == record->end() || !dot->is_boolean())
        return;
    applyBaseDump(*base);
    startCap = QString::fromStdString(start->get<std::string>());
    endCap = QString::fromStdString(end->get<std::string>());
    dotted = dot->get<bool>();
}

namespace kinds {

void registerObjLine()
{
    ObjectHandlers::registerKind(QStringLiteral("ObjLine"),
                                 [](ObjectHandlers* owner, const layers::Layer::Ptr& canvas,
                                    const layers::Layer::Ptr& control) -> std::shared_ptr<ProtoObject> {
                                     return std::make_shared<ObjLine>(owner, canvas, control);
                                 });
}

} // namespace kinds
