/*
 * Maps between image and view pixels by view = image * zoom + origin, and moves the view-port by
 * changing those two. zoomStep, zoomSmooth and fit set the zoom first and then call placeOrigin,
 * which brings the origin, its rounded copy and destFull into step; setting the zoom alone leaves
 * destFull as it was. The pane width and the paddings come from two installed callbacks, which
 * share one mutex.
 */
#include "canvas/Framer.h"

#include "foundation/Telemetry.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <execinfo.h>
#include <memory>
#include <mutex>

namespace {

constexpr double kMaxZoom = 64;
constexpr double kFineStep = 1.189207115002721; // the fourth root of two

std::unique_ptr<Framer>& slot()
{
    static std::unique_ptr<Framer> s;
    return s;
}

std::mutex& sourcesMutex()
{
    static std::mutex m;
    return m;
}

std::function<std::optional<double>()>& paneWidthSource()
{
    static std::function<std::optional<double>()> f;
    return f;
}

std::function<CanvasPaddings()>& paddingsSource()
{
    static std::function<CanvasPaddings()> f;
    return f;
}

// Without an application object there is no main thread to compare with, so any thread passes.
bool onMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void printCallStack()
{
    void* frames[64];
    const int n = backtrace(frames, 64);
    // The strings live in the same allocation as the array, so one free releases them all. On
    // failure the result is null, which both the loop and free accept.
    char** symbols = backtrace_symbols(frames, n);
    for (int i = 0; symbols && i < n; ++i)
        std::printf("%s\n", symbols[i]);
    std::fflush(stdout);
    std::free(symbols);
}

} // namespace

Framer& Framer::shared()
{
    auto& s = slot();
    if (!s)
        s.reset(new Framer());
    return *s;
}

// Destroys the instance, so references from earlier shared() calls dangle; the next call builds
// one with default values. The installed sources stay.
void Framer::resetShared()
{
    slot().reset();
}

void Framer::setBackdropPaneWidthSource(std::function<std::optional<double>()> source)
{
    std::lock_guard lock(sourcesMutex());
    paneWidthSource() = std::move(source);
}

void Framer::setPaddingsSource(std::function<CanvasPaddings()> source)
{
    std::lock_guard lock(sourcesMutex());
    paddingsSource() = std::move(source);
}

CanvasPaddings Framer::paddings() const
{
    // The callback is copied under the lock and called after its release, so a source that calls
    // back into Framer cannot deadlock on the mutex.
    std::function<CanvasPaddings()> f;
    {
        std::lock_guard lock(sourcesMutex());
        f = paddingsSource();
    }
    return f ? f() : CanvasPaddings{};
}

Rect Framer::backdropRect() const
{
    const CanvasPaddings p = paddings();
    return Rect{source.x1 - p.padBL - p.padCL, source.y1 - p.padBB - p.padCB,
                source.width + p.padBL + p.padCL + p.padBR + p.padCR,
                source.height + p.padBB + p.padCB + p.padBT + p.padCT};
}

Rect Framer::getEffectiveArea() const
{
    // A call from another thread is reported with its call stack but still answered.
    if (!onMainThread()) {
        printCallStack();
        Telemetry::shared().oops("getEffectiveArea()", "Calling .getEffectiveArea() from background thread");
    }
    std::function<std::optional<double>()> f;
    {
        std::lock_guard lock(sourcesMutex());
        f = paneWidthSource();
    }
    const std::optional<double> pane = f ? f() : std::nullopt;
    if (!pane)
        return area;
    Rect e = area;
    // The pane's width is in points, the area in device pixels: a pane of 260 at dpr 2 takes (260
    // + 20) * 2 = 560. The result can be negative in a narrow area, which fit turns away.
    e.width = area.width - (*pane + 20) * dpr();
    return e;
}

void Framer::placeOrigin(double x, double y)
{
    bpx = x;
    bpy = y;
    // The mapping reads this rounded pair, so the image starts on a whole device pixel, while bpx
    // and bpy keep the fraction.
    bx_.set(roundHalfAway(bpx));
    by_.set(roundHalfAway(bpy));
    updateDestFull();
}

// Moves the zoom to 1, to an even number, or below 1 to a power of two. t counts half powers of
// two: zoom 3 gives t = 3, a scale of 2.83 and so 2; zoom 0.7 gives t = -1, made even as -2, and
// so 0.5. The origin is left for the caller to place.
void Framer::snapZoom()
{
    double t = roundHalfAway(2 * std::log2(zoom()));
    if (t < 0)
        t = 2 * roundHalfAway(t / 2);
    double s = std::sqrt(std::pow(2.0, t));
    if (s > 2)
        s = 2 * roundHalfAway(s / 2);
    else if (s >= 1)
        s = roundHalfAway(s);
    setZoom(s);
}

void Framer::lowerMinZoom(const Rect& toFit)
{
    Rect e = getEffectiveArea();
    if (e.width < area.width)
        e.width -= 20 * dpr();
    if (toFit.width == 0 || toFit.height == 0)
        return;
    const double f = std::min(e.width / std::abs(toFit.width), e.height / std::abs(toFit.height));
    if (!(f > 0) || !std::isfinite(f) || f >= minzoom)
        return;
    // Both roundings go down, so the new limit does not exceed the scale that fits: f = 0.03 gives
    // t = -11, then -12, and a minzoom of 0.015625.
    double t = std::floor(2 * std::log2(f));
    if (t < 0)
        t = 2 * roundHalfAway(t / 2);
    minzoom = std::pow(2.0, t / 2);
}

void Framer::zoomStep(bool in, const QPointF& at)
{
    // The image point under the pointer is taken before the zoom changes; solving the mapping for
    // the origin afterwards keeps that point in place, to within rounding.
    const QPointF i = viewToImage(at);
    const double z = zoom();
    double n;
    // From 4 upwards a step is about the square root of two, kept even: 4 goes to 6, then to 8,
    // and 8 comes back through 6 to 4.
    if (in)
        n = z < 4 ? 2 * z : 2 * roundHalfAway(z * 1.414 / 2);
    else
        n = z <= 4 ? z / 2 : 2 * roundHalfAway(z / 1.414 / 2);
    setZoom(n);
    snapZoom();
    // Clamping comes after snapping because minzoom need not be a snapped value:
    // refitFrameToBackdrop locks it at whatever zoom was fitted.
    setZoom(std::min(std::max(minzoom, zoom()), kMaxZoom));
    placeOrigin(at.x() - i.x() * zoom(), at.y() - i.y() * zoom());
}

void Framer::zoomSmooth(bool in, const QPointF& at)
{
    const QPointF i = viewToImage(at);
    double z = in ? zoom() * kFineStep : zoom() / kFineStep;
    // The rounding grid widens with the zoom, from 0.05 to whole numbers: one step in from 1 gives
    // 1.189, which becomes 1.25. Below 0.2 the value is not rounded.
    if (z > 6)
        z = roundHalfAway(z);
    else if (z > 2)
        z = roundHalfAway(2 * z) / 2;
    else if (z > 0.65)
        z = roundHalfAway(4 * z) / 4;
    else if (z >= 0.5)
        z = roundHalfAway(10 * z) / 10;
    else if (z >= 0.2)
        z = roundHalfAway(20 * z) / 20;
    setZoom(std::min(std::max(minzoom, z), kMaxZoom));
    placeOrigin(at.x() - i.x() * zoom(), at.y() - i.y() * zoom());
}

void Framer::fit(const Rect& rect, bool exact)
{
    const Rect e = getEffectiveArea();
    const double W = e.width, H = e.height, d = dpr();
    // An empty rectangle cannot be fitted: the view-port stays as it is.
    if (rect.width == 0 || rect.height == 0 || W <= 0 || H <= 0)
        return;
    const double rw = std::abs(rect.width), rh = std::abs(rect.height);
    const double r = std::min(W / rw, H / rh);
    double z;
    if (r == 0.5) {
        z = 0.5;
    } else {
        // A scale of exactly 1 or 0.5 is used without a margin; others give up 20 points per axis.
        // With W = 1200, dpr 2 and a width of 2000 as the tighter side, z is 1160 / 2000 = 0.58.
        z = r == 1 ? 1.0 : std::min((W - 20 * d) / rw, (H - 20 * d) / rh);
        if (!exact && z >= 0.8) {
            // The largest ladder value not above z, the ladder running from minzoom below 64.
            double best = -1;
            double s = minzoom;
            if (s >= kMaxZoom || s <= 0) {
                best = minzoom;
            } else {
                while (s < kMaxZoom) {
                    if (s <= z)
                        best = s;
                    // Below 4 the next rung is a power of two, so a minzoom of 0.3 goes on to 0.5,
                    // 1, 2, 4, and then 6, 8, 12. A z of 3.5 therefore settles on 2.
                    s = s < 4 ? std::pow(2.0, roundHalfAway(std::log2(2 * s))) : 2 * roundHalfAway(s * 1.414 / 2);
                }
            }
            z = best > 0 ? best : minzoom;
        }
    }
    // A view no larger than the margin makes z zero or negative, and the view-port then stays as
    // it is.
    if (!(z > 0) || !std::isfinite(z))
        return;
    setZoom(z);
    placeOrigin(W / 2 - (rect.x1 + rect.width / 2) * z, H / 2 - (rect.y1 + rect.height / 2) * z);
}

QPointF Framer::viewToImage(const QPointF& v) const
{
    const double z = zoom();
    if (z == 0)
        return QPointF(0, 0);
    return QPointF((v.x() - bx()) / z, (v.y() - by()) / z);
}

QPointF Framer::imageToView(const QPointF& i) const
{
    const double z = zoom();
    return QPointF(i.x() * z + bx(), i.y() * z + by());
}

QPoint Framer::pixelAt(const QPointF& v) const
{
    // The device pixel holds its left edge and its top edge (the larger y, view y running up).
    const QPointF i = viewToImage(QPointF(std::floor(v.x()) + 0.5, std::ceil(v.y()) - 0.5));
    // Converting a double outside int's range is undefined, hence the clamp; a coordinate that is
    // not finite gives 0.
    auto whole = [](double c) {
        return std::isfinite(c) ? int(std::clamp(std::floor(c), -2147483648.0, 2147483647.0)) : 0;
    };
    return QPoint(whole(i.x()), whole(i.y()));
}

QPointF Framer::pixelCentreAt(const QPointF& v) const
{
    const QPoint p = pixelAt(v);
    return QPointF(p.x() + 0.5, p.y() + 0.5);
}

QRectF Framer::imageToView(const Rect& r) const
{
    const QPointF origin = imageToView(QPointF(std::min(r.x1, r.x1 + r.width), std::min(r.y1, r.y1 + r.height)));
    const double z = zoom();
    return QRectF(origin.x(), origin.y(), std::abs(r.width) * z, std::abs(r.height) * z);
}

void Framer::updateDestFull()
{
    const double d = dpr() > 0 ? dpr() : 1.0;
    const double z = zoom();
    // Rounding happens in device pixels before the division into points, so a bx of 5 at dpr 2
    // gives 2.5, not 3.
    destFull = Rect{roundHalfAway(bx()) / d, roundHalfAway(by()) / d, roundHalfAway(source.width * z) / d,
                    roundHalfAway(source.height * z) / d};
}

void Framer::center()
{
    const Rect e = getEffectiveArea();
    const Rect b = backdropRect();
    const double cx = b.x1 + b.width / 2, cy = b.y1 + b.height / 2;
    placeOrigin(e.width / 2 - cx * zoom(), e.height / 2 - cy * zoom());
}

void Framer::constrain(bool margin)
{
    const double z = zoom();
    double m = margin ? 20 : 0;
    if (z > 1)
        m *= z;
    const CanvasPaddings p = paddings();
    const QPointF L = imageToView(QPointF(-(p.padBL + p.padCL), -(p.padBB + p.padCB)));
    const QPointF R = imageToView(QPointF(source.x1 + source.width + p.padBR + p.padCR,
                                          source.y1 + source.height + p.padBT + p.padCT));
    const double curX = bx(), curY = by();
    // lo and hi are the content's edges in view pixels. Content that fits is pushed fully into
    // view; larger content may leave a gap of up to m at an edge. With m = 20, extent 600, lo = 50
    // and hi = 900, the origin moves back by 30.
    auto axis = [m](double lo, double hi, double extent, double current, double& target) {
        if (hi - lo <= extent) {
            if (lo < 0)
                target = current - lo;
            if (extent < hi)
                target = current - (hi - extent);
        } else {
            if (hi < extent - m)
                target = current - (m + hi - extent);
            if (m < lo)
                target = m + current - lo;
        }
    };
    // Starting from the unrounded origin keeps its fraction on an axis that needs no move.
    double nx = bpx, ny = bpy;
    axis(L.x(), R.x(), area.width, curX, nx);
    axis(L.y(), R.y(), area.height, curY, ny);
    placeOrigin(nx, ny);
}

QPointF Framer::widgetToView(const QPointF& w) const
{
    const double d = dpr();
    return QPointF(w.x() * d, area.height - w.y() * d);
}

QPointF Framer::widgetToViewPoints(const QPointF& w) const
{
    const double d = dpr() > 0 ? dpr() : 1.0;
    return QPointF(w.x(), area.height / d - w.y());
}

QPointF Framer::viewToWidget(const QPointF& v) const
{
    const double d = dpr() > 0 ? dpr() : 1.0;
    return QPointF(v.x() / d, (area.height - v.y()) / d);
}

void refitFrameToBackdrop(bool exact)
{
    Framer& f = Framer::shared();
    // The limit locked by an earlier call is lifted first, since fit's ladder starts at minzoom.
    // center() comes last because capping the zoom at 1 makes the origin placed by fit wrong.
    f.minzoom = 0.03125;
    f.fit(f.backdropRect(), exact);
    if (f.zoom() > 1)
        f.setZoom(1);
    f.minzoom = f.zoom();
    f.center();
}
