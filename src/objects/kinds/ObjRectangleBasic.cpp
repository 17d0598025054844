/*
 * Draws a rectangle with the layer's own border, background and corner radius instead of a path.
 * layout() carries the rectangle, fill and state over to the layer, while cutoutPath() and
 * hitTest() work from rect directly and need no earlier layout. Key presses and the fill parameter
 * pass through a temporary Fill that the shared box helpers change and setFill() writes back.
 */
#include "objects/kinds/ObjRectangleBasic.h"

#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/PixelMagic.h"
#include "objects/ObjectHandlers.h"
#include "objects/SavedForm.h"

#include <algorithm>
#include <cmath>

namespace {

} // namespace

ObjRectangleBasic::ObjRectangleBasic(ObjectHandlers* parent, const layers::Layer::Ptr& canvas,
                                     const layers::Layer::Ptr& control)
    : ProtoObject(parent, canvas, control)
{
    const double dpr = boxshape::dpr();
    // Starting values only: layout() sets the border and the radius again from the current size
    // and fill.
    layer->setBorderWidth(ws() * dpr);
    layer->setBorderColor(color);
    layer->setCornerRadius(3 * dpr);
    boxshape::addBoxKnobs(*this);
    wantsSpotlight = false;
}

void ObjRectangleBasic::setFill(const boxshape::Fill& f)
{
    showBorder = f.showBorder;
    showBackground = f.showBackground;
    backgroundAlpha = f.backgroundAlpha;
}

double ObjRectangleBasic::snapToDevicePixel(double v)
{
    const double dpr = boxshape::dpr();
    // With a dpr of 2, 10.3 becomes 20.6, rounds to 21 and returns as 10.5.
    return roundHalfAway(v * dpr) / dpr;
}

// The radius in points; callers multiply it by the dpr. It is an eighth of the smaller side less
// 1, never below 0 and at most 2 more than the line width. An 80 by 200 box at dpr 2 gives 40 *
// 0.125 - 1 = 4, which a line width of 3 leaves as it is.
double ObjRectangleBasic::cornerRadiusPoints() const
{
    const double r = std::max(0.0, std::min(std::abs(rect.width), std::abs(rect.height)) / boxshape::dpr() * 0.125 - 1);
    return std::min(r, ws() + 2);
}

void ObjRectangleBasic::layout()
{
    if (rect.width == 0 && rect.height == 0) {
        layer->setHidden(true);
        lcontrol->setHidden(true);
        return;
    }
    const double dpr = boxshape::dpr(), w = ws();
    if (state == "highlighted") {
        // The highlight border shows even when the border is switched off; the background keeps
        // its last colour.
        layer->setBorderColor(boxshape::highlightColor());
    } else {
        layer->setBorderColor(showBorder ? color : QColor());
        layer->setBackgroundColor(showBackground ? boxshape::transparentColor(color, backgroundAlpha) : QColor());
    }
    // At an odd dpr the frame is drawn in by half a pixel on each side, which is why the width and
    // height below lose twice this amount.
    const double off = (qint64(dpr) % 2 == 1) ? 0.5 : 0.0;
    Rect n = rect;
    boxshape::normalise(n);
    // The frame reaches half a line width beyond the rectangle on each side. With width 4 and dpr
    // 2, a rectangle from 100 to 200 gets a frame from 96 to 204.
    layer->setFrame(QRectF(n.x1 - w / 2 * dpr + off, n.y1 - w / 2 * dpr + off, n.width + w * dpr - 2 * off,
                           n.height + w * dpr - 2 * off));
    // A fill without a border gets square corners.
    const double r = (!showBorder && showBackground) ? 0.0 : cornerRadiusPoints();
    layer->setCornerRadius(r * dpr);
    layer->setBorderWidth(w * dpr);
    if (state == "selected")
        boxshape::placeBoxKnobs(*this, w, true);
    layer->setHidden(false);
    lcontrol->setHidden(state != "selected");
}

std::optional<QPainterPath> ObjRectangleBasic::cutoutPath() const
{
    const double r = cornerRadiusPoints() * boxshape::dpr();
    QPainterPath path;
    // Sides can be negative, so the rectangle is normalised before it is added.
    path.addRoundedRect(QRectF(rect.x1, rect.y1, rect.width, rect.height).normalized(), r, r);
    return path;
}

QString ObjRectangleBasic::hitTest(double x, double y)
{
    if (const QString knob = boxshape::knobHit(*this, x, y); !knob.isEmpty())
        return knob;
    const Framer& f = Framer::shared();
    const QPointF p = f.viewToImage(QPointF(x, y));
    const double ix = p.x(), iy = p.y();
    const double left = rect.x1, right = rect.x1 + rect.width, bottom = rect.y1, top = rect.y1 + rect.height;
    // Only a filled rectangle can be grabbed by its inside; without a fill just the band along the
    // edges counts.
    if (showBackground && left < ix && ix < right && bottom < iy && iy < top)
        return QStringLiteral("move");
    const double dpr = boxshape::dpr();
    const double m = (ws() * 0.5 + 1) * dpr + 5 * dpr / f.zoom();
    // The second half of each test limits the hit to the length of the edge plus the margin.
    // Without it, a point far away on the extended line of an edge would also count.
    const bool nearSide = (std::abs(ix - left) < m || std::abs(ix - right) < m) && bottom - m < iy && iy < top + m;
    const bool nearEnd = (std::abs(iy - bottom) < m || std::abs(iy - top) < m) && left - m < ix && ix < right + m;
    return nearSide || nearEnd ? QStringLiteral("move") : QStringLiteral("default");
}

void ObjRectangleBasic::mouseUp(double x, double y, const MouseEvt& event, int button)
{
    (void)x; (void)y; (void)event; (void)button;
    boxshape::boxMouseUp(*this);
}

void ObjRectangleBasic::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    boxshape::Fill f = fill();
    boxshape::boxKeyDown(*this, f, event, key, defaultBackgroundAlpha);
    setFill(f);
}

bool ObjRectangleBasic::takesKey(const KeyEvt& key) const
{
    return boxshape::isFillKey(key);
}

std::optional<QString> ObjRectangleBasic::getParam(const QString& name) const
{
    if (name == "fill")
        return boxshape::fillParam(fill());
    return ProtoObject::getParam(name);
}

void ObjRectangleBasic::setParam(const QString& name, const QString& value)
{
    if (name != "fill") {
        ProtoObject::setParam(name, value);
        return;
    }
    // The helper changes a copy, so the fields keep their values until setFill() stores the
    // result.
    boxshape::Fill f = fill();
    boxshape::setFillParam(f, value, false);
    setFill(f);
}

QString ObjRectangleBasic::dump() const
{
    nlohmann::json record = baseDump();
    boxshape::writeFill(record, fill());
    return encode(record);
}

void ObjRectangleBasic::restore(const QString& json)
{
    // The record, the base part and the fill must all be readable before a field changes, so a bad
    // record has no partial effect.
    const std::optional<nlohmann::json> record = parseSavedForm(json);
    if (!record)
        return;
    const std::optional<BaseDump> base = readBaseDump(*record);
    if (!base)
        return;
    const std::optional<boxshape::Fill> f = boxshape::readFill(*record);
    if (!f)
        return;
    applyBaseDump(*base);
    // The index from the record is brought into the range of widths before ws() uses it.
    size = clampIndex(size, int(widths.size()));
    setFill(*f);
}
