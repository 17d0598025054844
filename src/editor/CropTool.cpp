// The selection and its mouse editing.
#include "editor/CropTool.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "canvas/PressedKeys.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/keys/KeyCodes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace keys = platform::keys;

namespace {

// Owns the one instance. It stays empty until shared() is called, which lets exists() ask without
// creating anything. After resetShared the next shared() builds a new tool, and references to the
// old one dangle.
std::unique_ptr<CropTool>& slot()
{
    static std::unique_ptr<CropTool> s;
    return s;
}

// How far the resize zones reach into a side of length s in the view: a fifth of it, up to 30, so
// 100 gives 20. Below 36 there is none, which leaves the whole inside for moving.
double handleDepth(double s)
{
    if (s > 150)
        return 30;
    if (s >= 36)
        return s / 5;
    return 0;
}

bool isEdgeHandle(const QString& mode)
{
    return mode == "l-resize" || mode == "r-resize" || mode == "b-resize" || mode == "t-resize";
}

// Whatever is not left, right or bottom comes out as top, corners included, so check isEdgeHandle
// first.
QString sideOf(const QString& mode)
{
    if (mode == "l-resize")
        return QStringLiteral("left");
    if (mode == "r-resize")
        return QStringLiteral("right");
    if (mode == "b-resize")
        return QStringLiteral("bottom");
    return QStringLiteral("top");
}

bool containsPoint(const QRectF& frame, const QPointF& p)
{
    // Minimum edges included, maximum edges excluded.
    return p.x() >= frame.left() && p.x() < frame.right() && p.y() >= frame.top() && p.y() < frame.bottom();
}

} // namespace

CropTool& CropTool::shared()
{
    auto& s = slot();
    if (!s)
        s.reset(new CropTool());
    return *s;
}

bool CropTool::exists()
{
    return slot() != nullptr;
}

void CropTool::resetShared()
{
    slot().reset();
}

// Label hit tests divide by this, so a ratio of zero or less becomes 1.
double CropTool::dprValue() const
{
    const double d = Framer::shared().dpr();
    return d > 0 ? d : 1.0;
}

bool CropTool::pointsMode() const
{
    return !Settings::shared().getBool(QStringLiteral("realPixels"), false);
}

void CropTool::requestRepaint()
{
    // Taking the maximum leaves a higher pending request as it is.
    Painter::shared().repaintRequested = std::max(Painter::shared().repaintRequested, 1);
}

// Both corners are mapped to the view and sorted, so a selection of negative size is hit the same
// way. Up to 30 outside the frame still counts, and that outer band is the only grip on a side
// shorter than 36.
QString CropTool::mouseMode(const QPointF& p) const
{
    if (!on)
        return QStringLiteral("default");
    const Framer& f = Framer::shared();
    const QPointF a = f.imageToView(QPointF(selection.x1, selection.y1));
    const QPointF b = f.imageToView(QPointF(selection.x1 + selection.width, selection.y1 + selection.height));
    const double minX = std::min(a.x(), b.x()), maxX = std::max(a.x(), b.x());
    const double minY = std::min(a.y(), b.y()), maxY = std::max(a.y(), b.y());
    const double dx = handleDepth(maxX - minX), dy = handleDepth(maxY - minY);
    if (p.x() < minX - 30 || p.x() > maxX + 30 || p.y() < minY - 30 || p.y() > maxY + 30)
        return QStringLiteral("default");
    // y grows upwards, so the low side is the bottom. For a frame from 100 to 200 on both axes the
    // depth is 20: (110, 150) gives l-resize, (90, 90) gives bl-resize and (150, 150) gives move.
    const QString h = p.x() < minX + dx ? "l" : p.x() > maxX - dx ? "r" : "";
    const QString v = p.y() < minY + dy ? "b" : p.y() > maxY - dy ? "t" : "";
    if (h.isEmpty() && v.isEmpty())
        return QStringLiteral("move");
    return v + h + QStringLiteral("-resize");
}

QString CropTool::cursorName(const QPointF& at) const
{
    if (mmode == "select" || mmode == "units")
        return QStringLiteral("default");
    // Label frames are in points, so the view position is divided by the pixel ratio before the
    // test.
    const QPointF q = at / dprValue();
    if (containsPoint(ltextbg->frame(), q) || containsPoint(ltextbgContrast->frame(), q))
        return QStringLiteral("default");
    return mouseMode(at);
}

// Reads mmode to learn which edges the gesture holds still, so it has to run before mmode goes
// back to default.
void CropTool::normalizeSelection()
{
    Rect& s = selection;
    // Rounds both edges and takes the size between them, so the far edge lands on its nearest
    // pixel: 10.4 with width 5.3 ends at 15.7 and becomes 10 with width 6, where rounding the
    // width alone would give 5.
    const double x1 = roundHalfAway(s.x1), y1 = roundHalfAway(s.y1);
    const double w = roundHalfAway(s.x1 + s.width) - x1;
    const double h = roundHalfAway(s.y1 + s.height) - y1;
    s = Rect{x1, y1, w, h};
    if (!pointsMode())
        return;
    // Points mode keeps both sizes even, and the odd pixel comes off at the dragged edge. With the
    // bottom dragged, y1 = 10 and height 7 become 11 and 6, so the top stays at 17.
    const double w2 = std::floor(w / 2) * 2, h2 = std::floor(h / 2) * 2;
    const bool keepTop = mmode == "b-resize" || mmode == "bl-resize" || mmode == "br-resize";
    const bool keepRight = mmode == "tl-resize" || mmode == "l-resize" || mmode == "bl-resize";
    if (keepTop) {
        s.y1 = (y1 + h) - h2;
        s.height = h2;
    }
    if (keepRight) {
        s.x1 = (x1 + w) - w2;
        s.width = w2;
    }
    // Without a bottom or left edge in play, the origin stays and the far edges give way. If just
    // one of them is dragged, the other axis still has to be made even.
    if (!keepTop && !keepRight) {
        s.width = w2;
        s.height = h2;
    } else if (!keepTop) {
        s.height = h2;
    } else if (!keepRight) {
        s.width = w2;
    }
}

// Shifts the selection back into the image with its size intact and shrinks it only when it is
// larger than the image. clampEdges, by contrast, moves one edge and changes the size.
void CropTool::keepSelectionInside()
{
    const Framer& f = Framer::shared();
    auto axis = [](double& start, double& size, double bound) {
        const double len = std::min(bound, std::abs(size));
        if (size > 0) {
            if (start < 0) {
                start = 0;
                size = len;
            } else if (start + size > bound) {
                // With a bound of 100, start 90 and size 30 become 70 and 30.
                start = bound - len;
                size = len;
            }
        } else {
            // For a negative size, start is the far edge and the size reaches back from it: 10
            // with -30 becomes 30 with -30. A zero size is just pulled to the nearest border,
            // which mouseDown needs for a press outside the image.
            if (start + size < 0) {
                start = len;
                size = -len;
            }
            if (start > bound) {
                start = bound;
                size = -len;
            }
        }
    };
    axis(selection.x1, selection.width, f.source.width);
    axis(selection.y1, selection.height, f.source.height);
}

// Brings the named edge to the image border and leaves the opposite one in place. In an image 100
// wide, x1 = -8 with width 30 ends at 22, so it becomes 0 with width 22. Other names change
// nothing.
void CropTool::clampEdges(const QString& edge)
{
    const Rect& b = Framer::shared().source;
    Rect& s = selection;
    auto clamp = [](double v, double lo, double len) { return std::min(std::max(v, lo), lo + len); };
    if (edge == "x") {
        const double x2 = s.x1 + s.width;
        s.x1 = clamp(s.x1, b.x1, b.width);
        s.width = x2 - s.x1;
    } else if (edge == "x2") {
        s.width = clamp(s.x1 + s.width, b.x1, b.width) - s.x1;
    } else if (edge == "y") {
        const double y2 = s.y1 + s.height;
        s.y1 = clamp(s.y1, b.y1, b.height);
        s.height = y2 - s.y1;
    } else if (edge == "y2") {
        s.height = clamp(s.y1 + s.height, b.y1, b.height) - s.y1;
    }
}

// selection keeps its last numbers; on tells whether they count.
void CropTool::reset()
{
    on = false;
    mmode = QStringLiteral("default");
    EditorHost::current().setSelectionMode(QStringLiteral("default"));
    contrast.reset();
    requestRepaint();
}

void CropTool::setSelection(const std::optional<Rect>& rect)
{
    if (!rect) {
        reset();
        return;
    }
    on = true;
    EditorHost::current().setSelectionMode(QStringLiteral("selection"));
    selection = *rect;
    normalizeSelection();
    // Rounding can bring a thin rectangle to zero, in points mode even one that is a full pixel
    // wide. It then counts as no selection.
    if (selection.width == 0 || selection.height == 0)
        reset();
    requestRepaint();
    updateContrast();
}

// The order of the tests decides what a press means: flood fill comes first, then the labels,
// which win over a handle or the frame beneath them, and last the selection itself.
void CropTool::mouseDown(const QPointF& p, const MouseEvt& e, int button)
{
    mousePressed = true;
    tmMouseDown = e.timestamp;
    const keys::Modifiers m = keys::Modifiers::fromFlags(e.modifierFlags);
    if (button == 3 || (button == 0 && m.command)) {
        floodFillSelect(p);
        return;
    }
    const QPointF q = p / dprValue();
    if (on && containsPoint(ltextbg->frame(), q)) {
        // The unit is switched in mouseUp; until then this mode keeps mouseDragged from touching
        // the selection.
        mmode = QStringLiteral("units");
        return;
    }
    if (on && contrast && containsPoint(ltextbgContrast->frame(), q)) {
        contrastLabelClicked(m.option);
        return;
    }
    mmode = mouseMode(p);
    const QPointF i = Framer::shared().viewToImage(p);
    mdsx = i.x();
    mdsy = i.y();
    // Nothing was selected or the press fell well outside the frame, so a new selection starts
    // here with zero size. mouseDragged sets on once both sides are non-zero.
    if (mmode == "default") {
        selection = Rect{mdsx, mdsy, 0, 0};
        normalizeSelection();
        keepSelectionInside();
        mmode = QStringLiteral("select");
        EditorHost::current().setSelectionMode(QStringLiteral("selection"));
    }
    // Move and resize steps start again from this copy, so rounding and clamping do not add up
    // during a drag.
    mouseDownSelection = selection;
    contrast.reset();
}

void CropTool::mouseDragged(const QPointF& p, const MouseEvt& e)
{
    if (mmode == "default" || mmode == "units")
        return;
    const keys::Modifiers m = keys::Modifiers::fromFlags(e.modifierFlags);
    const QPointF q = Framer::shared().viewToImage(p);
    if (mmode != "select") {
        const double dx = q.x() - mdsx, dy = q.y() - mdsy;
        selection = mouseDownSelection;
        Rect& s = selection;
        const double x2 = s.x1 + s.width, y2 = s.y1 + s.height;
        const bool left = mmode == "l-resize" || mmode == "tl-resize" || mmode == "bl-resize";
        const bool right = mmode == "r-resize" || mmode == "tr-resize" || mmode == "br-resize";
        const bool bottom = mmode == "b-resize" || mmode == "bl-resize" || mmode == "br-resize";
        const bool top = mmode == "t-resize" || mmode == "tl-resize" || mmode == "tr-resize";
        if (mmode == "move") {
            s.x1 += dx;
            s.y1 += dy;
            if (dx != 0)
                keepSelectionInside();
            if (dy != 0)
                keepSelectionInside();
            if (dx != 0) {
                clampEdges("x");
                clampEdges("x2");
            }
            if (dy != 0) {
                clampEdges("y");
                clampEdges("y2");
            }
        } else {
            if (left) {
                // The right edge x2 holds still: x1 = 10 with width 20 dragged by 5 gives 15 and
                // 15. Dragged by 30 it crosses over to 40 and -10; mouseUp makes such sizes
                // positive.
                s.x1 += dx;
                s.width = x2 - s.x1;
            } else if (right) {
                s.width = x2 + dx - s.x1;
            }
            if (bottom) {
                s.y1 += dy;
                s.height = y2 - s.y1;
            } else if (top) {
                s.height = y2 + dy - s.y1;
            }
            if (dx != 0 && left)
                clampEdges("x");
            if (dx != 0 && right)
                clampEdges("x2");
            if (dy != 0 && bottom)
                clampEdges("y");
            if (dy != 0 && top)
                clampEdges("y2");
        }
        normalizeSelection();
    } else {
        Rect& s = selection;
        // While Space is held, the rectangle travels at its current size with the far corner under
        // the pointer. After release, stretching goes on from the new x1 and y1.
        if (!PressedKeys::shared().isPressed(keys::Space)) {
            s.width = q.x() - s.x1;
            s.height = q.y() - s.y1;
            // Shift makes a square of the longer side and keeps each axis's direction: -30 by 12
            // becomes -30 by 30. Clamping comes afterwards, so the image border can still cut one
            // side shorter.
            if (m.shift) {
                double side = std::max(std::abs(s.width), std::abs(s.height));
                if (pointsMode())
                    side = std::floor(side / 2) * 2;
                s.width = s.width < 0 ? -side : side;
                s.height = s.height < 0 ? -side : side;
            }
            clampEdges("x2");
            clampEdges("y2");
        } else {
            s.y1 = q.y() - s.height;
            s.x1 = q.x() - s.width;
            keepSelectionInside();
        }
        normalizeSelection();
        if (s.width != 0 && s.height != 0) {
            on = true;
            EditorHost::current().setSelectionMode(QStringLiteral("selection"));
        }
    }
    // The preview lasts while Option is held; mouseUp drops it and calls smartAdjust if Option is
    // still down.
    if (on && m.option)
        suggestion = fourEdgeAdjustment(selection);
    else
        suggestion.reset();
    requestRepaint();
}

void CropTool::mouseUp(const QPointF& p, const MouseEvt& e)
{
    mousePressed = false;
    if (mmode == "default")
        return;
    const keys::Modifiers m = keys::Modifiers::fromFlags(e.modifierFlags);
    const QPointF q = Framer::shared().viewToImage(p);
    const double t = e.timestamp - tmMouseDown;
    // A brief press on an edge handle adjusts that side instead of ending a drag. The distance is
    // the sum of both axes in image pixels: 3 across and 2 up make 5, which is under 6.
    if (std::abs(mdsx - q.x()) + std::abs(mdsy - q.y()) < 6 && t < 0.3 && isEdgeHandle(mmode)) {
        adjustSide(sideOf(mmode));
        return;
    }
    const double dpr = dprValue();
    Rect& s = selection;
    // A quick tap clears the selection instead of leaving a tiny one. The limit is a diagonal of
    // about 17 times the pixel ratio: at ratio 2, 20 by 20 gives 800, below 300 * 4 = 1200.
    if (mmode == "select" && t < 0.1 && s.width * s.width + s.height * s.height < 300 * dpr * dpr) {
        reset();
        requestRepaint();
        return;
    }
    if (mmode == "units") {
        Telemetry::shared().setPreset(QStringLiteral("setting-realPixels"), {{"method", "crop-label"}});
        // Flips the setting on release, wherever the pointer is by then.
        EditorHost::current().setRealPixels(!Settings::shared().getBool(QStringLiteral("realPixels"), false));
        mmode = QStringLiteral("default");
        return;
    }
    // Dragging left or down leaves negative sizes. This makes x1 and y1 the lower left corner
    // before the rounding and the reports below.
    s.makePositive();
    normalizeSelection();
    if (s.width == 0 || s.height == 0)
        reset();
    suggestion.reset();
    if (m.option)
        smartAdjust();
    if (on) {
        const qint64 w = qint64(selection.width), h = qint64(selection.height);
        if (mmode == "select")
            Telemetry::shared().trackCollapsing(QStringLiteral("setCutter"), {{"width", w}, {"height", h}});
        else
            Telemetry::shared().trackCollapsing(QStringLiteral("cutterMoveResize"),
                                                {{"method", ("mouse:" + mmode).toStdString()}, {"width", w}, {"height", h}});
    }
    // Cleared this late because normalizeSelection and the reports above still read the gesture.
    // The contrast read-out that mouseDown dropped is then requested anew for the final selection.
    mmode = QStringLiteral("default");
    EditorHost::current().undoSnapshot(QString());
    requestRepaint();
    updateContrast();
}
