// Layer order, the geometry queries other parts of the editor ask, image overlays placed by the
// controller, and the refresh of the annotation layer on every repaint.
#include "objects/ObjectHandlers.h"

#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "canvas/PointerState.h"
#include "foundation/Telemetry.h"
#include "objects/kinds/ObjHighlighter.h"
#include "objects/ObjectHandlersInternal.h"
#include "objects/ObjectsHost.h"
#include "platform/layers/Transaction.h"

#include <algorithm>

using namespace objects_detail;

namespace {

// The union of two rectangles, each normalised first.
Rect normalisedUnion(const Rect& a, const Rect& b)
{
    const double left = std::min({a.x1, a.x1 + a.width, b.x1, b.x1 + b.width});
    const double right = std::max({a.x1, a.x1 + a.width, b.x1, b.x1 + b.width});
    const double bottom = std::min({a.y1, a.y1 + a.height, b.y1, b.y1 + b.height});
    const double top = std::max({a.y1, a.y1 + a.height, b.y1, b.y1 + b.height});
    return Rect{left, bottom, right - left, top - bottom};
}

} // namespace

void ObjectHandlers::reorderLayers()
{
    std::vector<layers::Layer::Ptr> sorted = layer->sublayers();
    if (sorted.empty())
        return;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a->zPosition() < b->zPosition(); });
    layers::Transaction::Scope still;
    for (const auto& l : sorted) {
        l->removeFromSuperlayer();
        layer->addSublayer(l);
    }
}

Rect ObjectHandlers::getRect()
{
    if (!active) {
        Telemetry::shared().oops("getRect()", kNoActive);
        return Framer::shared().source;
    }
    if (!activeInRange()) {
        Telemetry::shared().oops("getRect()", kOutOfRange);
        return Framer::shared().source;
    }
    return objects[*active]->effectiveRect();
}

Rect ObjectHandlers::objectsBounds() const
{
    Rect r = Framer::shared().source;
    for (const auto& o : objects)
        r = normalisedUnion(r, o->bounds());
    return r;
}

Rect ObjectHandlers::imageOverlayRect() const
{
    Rect r = Framer::shared().source;
    for (const auto& o : objects)
        if (o->kindName() == "ObjImage")
            r = normalisedUnion(r, o->rect);
    return r;
}

std::shared_ptr<ProtoObject> ObjectHandlers::addImage(const QImage& image, const Rect& rect)
{
    const std::shared_ptr<ProtoObject> object = addObject(QStringLiteral("ObjImage"), rect);
    auto* holder = dynamic_cast<HoldsImage*>(object.get());
    if (!object || !holder)
        return nullptr;
    holder->setImage(image);
    object->rect = rect;
    Painter& painter = Painter::shared();
    painter.repaintRequested = 1;
    painter.repaint(false);
    painter.repaintRequested = 0;
    return object;
}

void ObjectHandlers::updateCurtain()
{
    Framer& f = Framer::shared();
    const ObjectsHost::Canvas canvas = ObjectsHost::current().canvas();
    for (const auto& o : objects)
        o->layout();

    const double z = f.zoom(), d = f.dpr() > 0 ? f.dpr() : 1.0;
    QTransform t;
    t.translate(f.bx() / d, f.by() / d);
    t.scale(z / d, z / d);
    layer->setAnchorPoint(QPointF(0, 0));
    layer->setPosition(QPointF(0, 0));
    layer->setTransform(t);

    const QRectF canvasFrame(canvas.rect.x1, canvas.rect.y1, canvas.rect.width, canvas.rect.height);
    const double radius = canvas.cornerRadius;
    if (const auto& mask = layer->mask()) {
        mask->setFrame(canvasFrame);
        mask->setCornerRadius(radius);
    }
    lcanvas->setFrame(canvasFrame);
    lcanvas->setMasksToBounds(true);
    lcanvas->setCornerRadius(radius);
    // The hairline, one device pixel wide, lies around the canvas, not on its outermost pixels.
    const bool hairline = !canvas.backdropOn && z > 0;
    const double px = 1 / d;
    const QRectF onScreen = t.mapRect(canvasFrame);
    lcanvasBorder->setHidden(!hairline);
    lcanvasBorder->setFrame(onScreen.adjusted(-px, -px, px, px));
    lcanvasBorder->setCornerRadius(radius > 0 ? radius * z / d + px : 0);
    lcanvasBorder->setBorderWidth(hairline ? px : 0);

    const PointerState& pointer = PointerState::current();
    const auto& buttons = pointer.pressedMouseButtons;
    const bool anyButton = std::any_of(buttons.begin(), buttons.end(), [](bool b) { return b; });
    const bool tip = createOnClick.contains("Highlighter") && !anyButton;
    lplaceholder->setHidden(!tip);
    if (tip) {
        auto* border = lplaceholder->sublayers().empty()
                           ? nullptr
                           : dynamic_cast<layers::ShapeLayer*>(lplaceholder->sublayers().front().get());
        ObjHighlighter::drawPlaceholder(*lplaceholder, border, pointer.mouseDX / d, pointer.mouseDY / d);
    }

    bool spotlight = false;
    QPainterPath holes;
    for (const auto& o : objects) {
        if (!o->wantsSpotlight)
            continue;
        spotlight = true;
        if (auto cut = o->cutoutPath())
            holes.addPath(*cut);
    }
    if (spotlight) {
        holes.setFillRule(Qt::WindingFill);
        // Cutting the holes out is costly; every repaint lays the curtain out again.
        if (!curtainCut_ || curtainCut_->frame != canvasFrame || curtainCut_->radius != radius || curtainCut_->holes != holes) {
            QPainterPath outer;
            outer.addRoundedRect(canvasFrame, radius, radius);
            lcurtain->setPath(outer.subtracted(holes.simplified()));
            curtainCut_ = CurtainCut{canvasFrame, radius, holes};
        }
    } else {
        curtainCut_.reset();
    }
    lcurtain->setHidden(!spotlight);
}
