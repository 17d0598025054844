/*
 * Times a canvas repaint at several zooms and display ratios, each drawn into an image of 1600 ×
 * 1000 pixels. repaintFrame resets the shared objects, gives Framer its geometry and Painter a
 * root layer and the capture, then sets the zoom once before the loop. In the loop, Painter
 * updates the layers from Framer's state and LayerPainter draws the tree under p.parent, so the
 * repaint must come first.
 */
#include "backdrop/Backdrop.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "editor/CropTool.h"
#include "editor/Ruler.h"
#include "objects/ObjectHandlers.h"
#include "platform/layers/LayerPainter.h"
#include "platform/layers/Transaction.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

namespace {

// A 3840 × 2160 capture with detail everywhere, so no part of it is cheap to draw.
QImage capture()
{
    QImage img(3840, 2160, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        // The mask wraps each channel into 0 to 255: x = 40 gives a red of 280 & 255 = 24. qRgb
        // sets full alpha, so the values are valid as premultiplied ones.
        for (int x = 0; x < img.width(); ++x)
            row[x] = qRgb((x * 7) & 255, (y * 5) & 255, ((x ^ y) * 3) & 255);
    }
    return img;
}

// Pan starts from the same zoom and centre as Zoom400, then moves the origin before each frame.
enum class View { Fit, Actual, Zoom400, Pan };

// One frame: the layout of the canvas for the view-port and the drawing of the whole stack into a
// canvas-sized frame, as the canvas view draws it on screen.
void repaintFrame(benchmark::State& state, View view, double dpr)
{
    // At a ratio of 2 this is 800 × 500 points, which still covers the 1600 × 1000 pixels of the
    // frame.
    const QSizeF points(1600 / dpr, 1000 / dpr);
    // Every case starts from a fresh canvas: no layers of an earlier case stay in the stack.
    Framer::resetShared();
    Painter::resetShared();
    ObjectHandlers::resetShared();
    CropTool::resetShared();
    Ruler::resetShared();
    Backdrop::resetShared();
    Framer& f = Framer::shared();
    f.setDpr(dpr);
    f.area = Rect{0, 0, 1600, 1000};
    const QImage img = capture();
    f.source = f.original = f.crop = Rect{0, 0, double(img.width()), double(img.height())};
    refitFrameToBackdrop(false);
    Painter& p = Painter::shared();
    p.parent = layers::Layer::create();
    {
        layers::Transaction::Scope still;
        p.parent->setAnchorPoint(QPointF(0, 0));
        p.parent->setFrame(QRectF(QPointF(0, 0), points));
    }
    p.setScreenshot(img);
    switch (view) {
    case View::Fit:
        f.fit(Backdrop::shared().backdropRect(), false);
        break;
    case View::Actual:
        f.setZoom(1);
        f.center();
        break;
    case View::Zoom400:
    case View::Pan:
        f.setZoom(4);
        f.center();
        break;
    }
    QImage frame(QSize(1600, 1000), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(dpr);
    double step = 7;
    for (auto _ : state) {
        if (view == View::Pan) {
            f.placeOrigin(f.bpx + step, f.bpy - step);
            // The step turns round once the origin has left the range -8000 to 0, so the next
            // frame heads back by 7.
            if (f.bx() > 0 || f.bx() < -8000)
                step = -step;
        }
        p.repaint(false);
        QPainter painter(&frame);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        // Flips the y axis, so that layer y = 0 lands on the bottom edge: with 500 points of
        // height, y = 0 maps to 500 and y = 500 to 0. The shift must precede the scale, or it
        // would be mirrored too.
        painter.translate(0, points.height());
        painter.scale(1, -1);
        layers::LayerPainter::render(painter, *p.parent);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    // Read before the resets below, after which f and p must not be used.
    state.counters["zoom"] = f.zoom();
    Painter::resetShared();
    Framer::resetShared();
}

} // namespace

BENCHMARK_CAPTURE(repaintFrame, fit, View::Fit, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintFrame, actual, View::Actual, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintFrame, zoom400, View::Zoom400, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintFrame, pan400, View::Pan, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintFrame, fitRatio2, View::Fit, 2.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(repaintFrame, panRatio2, View::Pan, 2.0)->Unit(benchmark::kMillisecond);
