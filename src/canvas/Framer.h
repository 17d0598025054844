#pragma once

#include "foundation/Atomic.h"
#include "foundation/Rect.h"
#include "foundation/Rounding.h"

#include <QPoint>
#include <QPointF>
#include <QRectF>

#include <cmath>
#include <functional>
#include <optional>

// The paddings around the image that the backdrop adds, in image pixels: the backdrop's own
// (padB*) and the canvas's (padC*), on the left, right, bottom and top.
struct CanvasPaddings {
    double padBL = 0, padBR = 0, padBB = 0, padBT = 0;
    double padCL = 0, padCR = 0, padCB = 0, padCT = 0;
};

// The editor's view-port: where the current image lies in the canvas and at which zoom.
// Image space: pixels of the current image, origin bottom left, y up. View space: device
// pixels of the canvas, origin bottom left, y up. Widget space (Qt): points, origin top left,
// y down; the one flip between widget and view space happens here.
class Framer {
public:
    static Framer& shared();
    static void resetShared();

    Rect crop{0, 0, 100, 100};
    Rect destFull{0, 0, 100, 100};
    Rect source{0, 0, 100, 100};
    Rect original{0, 0, 100, 100};
    Rect area{0, 0, 600, 400};
    double bpx = 0, bpy = 0;
    double minzoom = 0.03125;

    double zoom() const { return zoom_.get(); }
    void setZoom(double z) { zoom_.set(z); }
    double dpr() const { return dpr_.get(); }
    void setDpr(double d) { dpr_.set(d); }
    double bx() const { return bx_.get(); }
    double by() const { return by_.get(); }

    Rect getEffectiveArea() const;
    void snapZoom();
    void lowerMinZoom(const Rect& toFit);
    void zoomStep(bool in, const QPointF& at);
    void zoomSmooth(bool in, const QPointF& at);
    void fit(const Rect& rect, bool exact);
    QPointF viewToImage(const QPointF& v) const;
    QPointF imageToView(const QPointF& i) const;
    QRectF imageToView(const Rect& r) const;
    // The pixel of the current image under a view point, for everything that reads a pixel at the
    // pointer: the pointer's view point names the left and top edges of the device pixel under it
    // (a device pixel holds its left and top edges), and the image pixel is the one the middle of
    // that device pixel lies on (column and row in image space, row 0 at the bottom).
    QPoint pixelAt(const QPointF& viewPoint) const;
    // The middle of that pixel in image space: rounding down or up there gives the same pixel.
    QPointF pixelCentreAt(const QPointF& viewPoint) const;
    void updateDestFull();
    void center();
    void constrain(bool margin);

    // Widget points (top-left origin) ↔ view device pixels (bottom-left origin).
    QPointF widgetToView(const QPointF& widgetPoint) const;
    QPointF viewToWidget(const QPointF& viewPoint) const;
    // Widget points (top-left origin) → canvas points (bottom-left origin), as a drop reports them.
    QPointF widgetToViewPoints(const QPointF& widgetPoint) const;

    // The backdrop rectangle: the source grown by every padding.
    Rect backdropRect() const;
    CanvasPaddings paddings() const;

    // Where the rest of the editor reports what the view-port needs to know: the width in points
    // of the backdrop pane when it is shown, and the backdrop's paddings.
    static void setBackdropPaneWidthSource(std::function<std::optional<double>()> source);
    static void setPaddingsSource(std::function<CanvasPaddings()> source);

    // Sets bpx/bpy and the rounded bx/by together, then destFull.
    void placeOrigin(double x, double y);

private:
    Framer() = default;
    Atomic<double> zoom_{0.5};
    Atomic<double> dpr_{2.0};
    Atomic<double> bx_{0};
    Atomic<double> by_{0};
};

// Fits the whole canvas and locks the lower zoom limit there.
void refitFrameToBackdrop(bool exact);

