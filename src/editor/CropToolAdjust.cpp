// The crop tool's edge searches: smart adjust, one edge, and the flood-fill selection.
#include "editor/CropTool.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/PixelMagic.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"

#include <cmath>

namespace {

const QString kStopwatch = QStringLiteral("Smart Adjust");

QRectF toQt(const Rect& r)
{
    return QRectF(r.x1, r.y1, r.width, r.height);
}

Rect fromQt(const QRectF& r)
{
    return Rect{r.x(), r.y(), r.width(), r.height()};
}


} // namespace

// Each trim takes the rectangle the one before returned, so the y trims search only the width that
// the x trims have left. Changing the order can change the result.
Rect CropTool::fourEdgeAdjustment(const Rect& rect)
{
    QRectF r = PixelMagic::trimMinX(toQt(rect));
    r = PixelMagic::trimMaxX(r);
    r = PixelMagic::trimMinY(r);
    r = PixelMagic::trimMaxY(r);
    return fromQt(r);
}

void CropTool::smartAdjust()
{
    // No undo snapshot is taken here; the A key in keyDown takes one after this returns.
    if (!on)
        return;
    Telemetry& telemetry = Telemetry::shared();
    telemetry.track(QStringLiteral("intention"), {{"method", "actionAdjust"}});
    telemetry.flush(true);
    Stopwatch::start(kStopwatch);
    const Rect r = fourEdgeAdjustment(selection);
    Stopwatch::print(kStopwatch);
    selection = r;
    normalizeSelection();
    keepSelectionInside();
    Painter::shared().repaintNow(true);
    telemetry.track(QStringLiteral("adjust"), {{"width", selection.width}, {"height", selection.height}});
    updateContrast();
}

// Image y grows upwards, so "bottom" trims the minimum y and "top" the maximum. A side with
// another name trims nothing, yet still normalizes, repaints, tracks and takes a snapshot.
void CropTool::adjustSide(const QString& side)
{
    if (!on)
        return;
    const QRectF s = toQt(selection);
    if (side == "left")
        selection = fromQt(PixelMagic::trimMinX(s));
    else if (side == "right")
        selection = fromQt(PixelMagic::trimMaxX(s));
    else if (side == "bottom")
        selection = fromQt(PixelMagic::trimMinY(s));
    else if (side == "top")
        selection = fromQt(PixelMagic::trimMaxY(s));
    // The trimmed rectangle was written straight to the field, so it is normalized and kept inside
    // before anything draws or measures it.
    normalizeSelection();
    keepSelectionInside();
    Painter::shared().repaintNow(true);
    Telemetry::shared().track(QStringLiteral("adjust:") + side, {{"width", selection.width}, {"height", selection.height}});
    EditorHost::current().undoSnapshot(QString());
    updateContrast();
}

void CropTool::floodFillSelect(const QPointF& at)
{
    Telemetry& telemetry = Telemetry::shared();
    telemetry.track(QStringLiteral("intention"), {{"method", "floodfill"}});
    telemetry.flush(true);
    const Framer& f = Framer::shared();
    const QPointF q = f.pixelCentreAt(at);
    // The intention is already tracked by now, so a click off the image is counted but leaves the
    // selection and mmode as they were.
    if (q.x() < 0 || q.x() > f.original.width || q.y() < 0 || q.y() > f.original.height)
        return;
    const QPoint pixel = f.pixelAt(at);
    const QRectF r = PixelMagic::floodFill(pixel.x(), pixel.y());
    setSelection(fromQt(r));
    mmode = QStringLiteral("default");
}
