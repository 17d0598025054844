/*
 * Turns wheel, pinch and drag input into calls on Framer, which holds the zoom and the origin, and
 * then asks Painter for a repaint. While a zoom gesture runs, enforceConstraints is off and the
 * picture may leave its limits; scheduleAdjustPosition() brings it back. Drags rely on
 * Handlers::mouseDown() having set mdx, mdy, pdx, pdy and isDragging. The zoom commands further
 * down set the view, constrain it and repaint at once.
 */
#include "editor/FrameHandlers.h"

#include "backdrop/Backdrop.h"
#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "canvas/PressedKeys.h"
#include "editor/CropTool.h"
#include "foundation/KeyLabel.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"
#include "platform/layers/Transaction.h"

#include <cmath>
#include <memory>

namespace keys = platform::keys;

namespace {

std::unique_ptr<FrameHandlers>& slot()
{
    static std::unique_ptr<FrameHandlers> s;
    return s;
}

void trackZoom()
{
    Telemetry::shared().trackCollapsing("zoom", Telemetry::Value::object());
}

constexpr quint32 kModifierMask = keys::ShiftFlag | keys::ControlFlag | keys::OptionFlag | keys::CommandFlag;

} // namespace

FrameHandlers& FrameHandlers::shared()
{
    auto& s = slot();
    if (!s)
        s.reset(new FrameHandlers());
    return *s;
}

void FrameHandlers::resetShared()
{
    slot().reset();
}

FrameHandlers::FrameHandlers()
    : lmarquee(layers::ShapeLayer::create())
{
    layers::Transaction::Scope still;
    lmarquee->setName("zoomMarquee");
    lmarquee->setHidden(true);
    lmarquee->setLineDashPattern({4, 4});
    lmarquee->setFillColor(QColor());
    lmarquee->setLineWidth(1);
    lmarquee->setStrokeColor(QColor::fromRgbF(0, 0, 0, 0.7f));
    auto white = layers::ShapeLayer::create();
    // Zero on, four off, four on, zero off: along the path black covers 0 to 4 and white 4 to 8,
    // so the outline shows on dark and on light pictures.
    white->setLineDashPattern({0, 4, 4, 0});
    white->setFillColor(QColor());
    white->setLineWidth(1);
    white->setStrokeColor(QColor::fromRgbF(1, 1, 1, 0.7f));
    lmarquee->addSublayer(white);
}

bool FrameHandlers::zoomKeyHeld()
{
    return PressedKeys::shared().isAnyPressed({keys::Z, keys::Y});
}

void FrameHandlers::scrollWheel(const ScrollEvt& event, const std::vector<bool>& pressedButtons, const QPointF& p)
{
    Framer& f = Framer::shared();
    Settings& settings = Settings::shared();
    // The device that sends a MayBegin phase is remembered as the touchpad; below, continuous
    // scrolling from another device id can count as magicMouse.
    if (event.phase == GesturePhase::MayBegin)
        trackpadDeviceId = event.deviceId;

    const bool continuous = event.subtype != 0;
    const bool commandOnly = (event.modifierFlags & kModifierMask) == keys::CommandFlag;
    const bool right = pressedButtons.size() > 1 && pressedButtons[1];
    const bool left = !pressedButtons.empty() && pressedButtons[0];
    const bool magicMouse = settings.getBool("enableMagicMouseZoom", false) && event.subtype != 0
        && event.deviceId != trackpadDeviceId;
    const bool magicZoom = magicMouse && !is12_0;

    // A notched wheel zooms by itself; continuous scrolling does so with Command alone, the right
    // button or magicZoom, and otherwise falls through to the pan at the end.
    if (!continuous || commandOnly || right || magicZoom) {
        const double dy = event.deltaY;
        if (dy == 0)
            return;
        const bool fine = magicZoom || (continuous && commandOnly);
        if (fine) {
            // Momentum events would go on zooming after the fingers have left the surface.
            if (event.momentumPhase == GesturePhase::Changed)
                return;
            // Small deltas add up until they pass 10, then one step is made and 10 taken off. Two
            // events of 6 give 12: one step and a rest of 2.
            totalScrollDelta += dy;
            if (std::abs(totalScrollDelta) <= 10)
                return;
            totalScrollDelta += totalScrollDelta > 0 ? -10 : 10;
        }
        // Limits stay off between the steps of a gesture, otherwise the picture would be pulled
        // back while the user is still zooming about p.
        tmrScrollCheckConstraints.stop();
        enforceConstraints = false;
        pullImageToAnchor(p.x(), p.y());
        bool in = dy > 0;
        if (settings.getBool("altZoomDirection", false))
            in = dy < 0;
        if (fine)
            f.zoomSmooth(in, p);
        else
            f.zoomStep(in, p);
        Painter::shared().repaintRequested = 1;
        EditorHost::current().refreshStatusBar();

        QString prefix;
        if (magicZoom)
            prefix = "MagicMouse-";
        else if ((continuous && !magicMouse) || (magicMouse && is12_0))
            prefix = "Trackpad-";
        QString method = prefix + "wheel";
        if (right)
            method += "+1";
        if (commandOnly)
            method += "+Cmd";
        Telemetry::shared().trackCollapsing("zoom", {{"method", method.toStdString()}});

        if (left || right || commandOnly)
            return;
        // A further zoom step stops this timer, so the picture returns to its limits 0.4 seconds
        // after the last step and not between two.
        tmrScrollCheckConstraints.start(0.4, [this] {
            scheduleAdjustPosition();
            Painter::shared().repaintRequested = 1;
        });
        return;
    }

    const double d = f.dpr();
    // The sign flips vertically because y runs upwards, and dpr turns points into device pixels: a
    // deltaY of 5 at dpr 2 lowers bpy by 20.
    f.placeOrigin(f.bpx + 2 * event.deltaX * d, f.bpy - 2 * event.deltaY * d);
    f.constrain(true);
    EditorHost::current().refreshStatusBar();
    Painter::shared().repaintRequested = 1;
    Telemetry::shared().trackCollapsing("pan", {{"method", "trackpad"}});
}

// Pinch amounts add up, and past 0.1 one step is made and 0.1 removed: 0.06 twice gives 0.12, a
// step and a rest of 0.02. An event makes at most one step, however large it is.
void FrameHandlers::magnify(const MagnifyEvt& event, const QPointF& p)
{
    enforceConstraints = false;
    accMagnification += event.magnification;
    if (std::abs(accMagnification) > 0.1) {
        pullImageToAnchor(p.x(), p.y());
        Framer::shared().zoomSmooth(accMagnification > 0, p);
        Painter::shared().repaintRequested = 1;
        EditorHost::current().refreshStatusBar();
        accMagnification += accMagnification > 0 ? -0.1 : 0.1;
    }
    if (event.phase == GesturePhase::Ended)
        scheduleAdjustPosition();
    Telemetry::shared().trackCollapsing("zoom", {{"method", "pinch"}});
}

// Limits apply to drags again at once, but the correction itself waits 50 ms. Stopping the timer
// first merges calls in quick succession, and Handlers::mouseDown() can still cancel it when a pan
// begins.
void FrameHandlers::scheduleAdjustPosition()
{
    enforceConstraints = true;
    timerAdjustPosition.stop();
    timerAdjustPosition.start(0.05, [] {
        Framer::shared().constrain(true);
        Painter::shared().repaint(true);
    });
}

// When the anchor lies outside the padded picture, moves the nearest edge to it, so that the zoom
// that follows works about a point of the picture. destFull is scaled by dpr, source and padding
// by zoom. Without padding, a width of 200 at zoom 2 spans 0 to 400; an anchor at 500 moves the
// origin to 100.
void FrameHandlers::pullImageToAnchor(double x, double y)
{
    Framer& f = Framer::shared();
    const Backdrop& b = Backdrop::shared();
    const double z = f.zoom(), d = f.dpr();
    if ((f.destFull.x1 + f.destFull.width) * d + (b.padBR + b.padCR) * z < x)
        f.placeOrigin(x - (f.source.width + b.padBR + b.padCR) * z, f.bpy);
    if (f.destFull.x1 * d - (b.padBL + b.padCL) * z > x)
        f.placeOrigin(x + (b.padBL + b.padCL) * z, f.bpy);
    if ((f.destFull.y1 + f.destFull.height) * d + (b.padBT + b.padCT) * z < y)
        f.placeOrigin(f.bpx, y - (f.source.height + b.padBT + b.padCT) * z);
    if (f.destFull.y1 * d - (b.padBB + b.padCB) * z > y)
        f.placeOrigin(f.bpx, y + (b.padBB + b.padCB) * z);
}

void FrameHandlers::mouseDragged(int button, double x, double y)
{
    Framer& f = Framer::shared();
    const double d = f.dpr() > 0 ? f.dpr() : 1.0;
    {
        layers::Transaction::Scope still;
        if (button == 0 && zoomKeyHeld()) {
            // Width and height are negative when the drag goes left or down. A press at 100
            // dragged to 40 at dpr 2 gives ox 50 and w -30.
            const double ox = roundHalfAway(mdx) / d, oy = roundHalfAway(mdy) / d;
            const double w = roundHalfAway(x - mdx) / d, h = roundHalfAway(y - mdy) / d;
            QPainterPath path;
            path.moveTo(ox, oy);
            path.lineTo(ox + w, oy);
            path.lineTo(ox + w, oy + h);
            path.lineTo(ox, oy + h);
            path.closeSubpath();
            lmarquee->setHidden(false);
            lmarquee->setPath(path);
            for (const auto& sub : lmarquee->sublayers())
                if (auto shape = std::dynamic_pointer_cast<layers::ShapeLayer>(sub))
                    shape->setPath(path);
        } else {
            lmarquee->setHidden(true);
        }
    }
    // A press with the zoom key alone does not set isDragging, so it draws the marquee without
    // panning.
    if (!isDragging)
        return;
    f.placeOrigin(f.bpx + x - pdx, f.bpy + y - pdy);
    if (enforceConstraints)
        f.constrain(true);
    Painter::shared().repaintRequested = 1;
    QString method = "mouse:";
    if (PressedKeys::shared().isPressed(keys::Space))
        method += "Space+";
    method += QString::number(button);
    Telemetry::shared().trackCollapsing("pan", {{"method", method.toStdString()}});
    // Renewed even when constrain() held the picture back, so a drag that turns round at a limit
    // moves the picture again at once.
    pdx = x;
    pdy = y;
}

void FrameHandlers::mouseUp(int button, double x, double y)
{
    Framer& f = Framer::shared();
    isDragging = false;
    scheduleAdjustPosition();
    {
        layers::Transaction::Scope still;
        lmarquee->setHidden(true);
    }
    // The key is tested at release: letting go of it before the button gives up the marquee zoom.
    if (button != 0 || !zoomKeyHeld()) {
        Painter::shared().repaintRequested = 1;
        return;
    }
    // Under 6 device pixels the gesture counts as a click: a move of 3 by 4 is 5, a click; 4 by 5
    // is about 6.4, a drag.
    const double D = std::hypot(x - mdx, y - mdy);
    if (D >= 6) {
        const QPointF a = f.viewToImage(QPointF(mdx, mdy));
        const QPointF b = f.viewToImage(QPointF(x, y));
        f.fit(Rect{std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()), std::abs(b.y() - a.y())},
              false);
        Painter::shared().repaintRequested = 2;
        Telemetry::shared().track("zoom", {{"method", "z+drag"},
                                           {"dragdistance", QString::number(roundHalfAway(D), 'f', 1).toStdString()}});
        return;
    }
    // Read before the zoom changes, so that the origin set below keeps this point under the
    // pointer: x 300 over image column 50 at zoom 4 puts the origin at 100, and 100 + 50 * 4 is
    // 300 again.
    const QPointF i = f.viewToImage(QPointF(x, y));
    const double z = f.zoom();
    if (z < 4)
        f.setZoom(4);
    else if (z < 16)
        f.setZoom(16);
    else if (z < 64)
        f.setZoom(64);
    f.placeOrigin(x - i.x() * f.zoom(), y - i.y() * f.zoom());
    Painter::shared().repaintRequested = 2;
    Telemetry::shared().track("zoom", {{"method", "z+click"}});
}

// Repaints at once and then clears the request, so that none is left over to cause a second
// repaint.
void FrameHandlers::animatedRepaintNow()
{
    Painter& painter = Painter::shared();
    painter.repaintRequested = 2;
    painter.repaint(true);
    painter.repaintRequested = 0;
}

void FrameHandlers::zoomCentered(bool in)
{
    Framer& f = Framer::shared();
    f.zoomStep(in, QPointF(f.area.width / 2, f.area.height / 2));
    f.constrain(false);
    EditorHost::current().refreshStatusBar();
    animatedRepaintNow();
    trackZoom();
}

void FrameHandlers::zoomTo100()
{
    Framer& f = Framer::shared();
    // Must be read before setZoom(), as it names the image point now in the middle; at zoom 1 its
    // coordinates need no factor.
    const QPointF i = f.viewToImage(QPointF(f.area.width / 2, f.area.height / 2));
    f.setZoom(1);
    f.placeOrigin(f.area.width / 2 - i.x(), f.area.height / 2 - i.y());
    f.constrain(false);
    if (f.source.width < f.area.width && f.source.height < f.area.height)
        f.center();
    EditorHost::current().refreshStatusBar();
    animatedRepaintNow();
    trackZoom();
}

void FrameHandlers::zoomToFit(bool instant)
{
    Framer& f = Framer::shared();
    f.fit(Backdrop::shared().backdropRect(), false);
    f.constrain(false);
    EditorHost::current().refreshStatusBar();
    Painter& painter = Painter::shared();
    painter.repaintRequested = instant ? 1 : 2;
    painter.repaint(!instant);
    painter.repaintRequested = 0;
    trackZoom();
}

void FrameHandlers::zoomToSelection()
{
    Framer& f = Framer::shared();
    const CropTool& crop = CropTool::shared();
    ObjectHandlers& objects = ObjectHandlers::shared();
    Rect target;
    if (crop.on) {
        target = crop.selection;
    } else if (objects.active) {
        const Rect r = objects.getRect();
        // An object's rectangle may have a negative width or height: x1 50 with width -20 becomes
        // x1 30 with width 20.
        target = Rect{std::min(r.x1, r.x1 + r.width), std::min(r.y1, r.y1 + r.height), std::abs(r.width),
                      std::abs(r.height)};
    } else {
        target = Backdrop::shared().backdropRect();
    }
    f.fit(target, false);
    f.constrain(false);
    EditorHost::current().refreshStatusBar();
    animatedRepaintNow();
    trackZoom();
}

void FrameHandlers::zoomToSelectionTopLeft()
{
    zoomToCorner(true);
}

void FrameHandlers::zoomToSelectionBottomRight()
{
    zoomToCorner(false);
}

// Without a crop selection or an active object nothing happens, whereas zoomToSelection() falls
// back to the backdrop. The top edge is the larger y because y runs upwards.
void FrameHandlers::zoomToCorner(bool topLeft)
{
    const CropTool& crop = CropTool::shared();
    ObjectHandlers& objects = ObjectHandlers::shared();
    if (!crop.on && !objects.active)
        return;
    QPointF corner;
    if (crop.on) {
        const Rect& s = crop.selection;
        corner = topLeft ? QPointF(s.x1, s.y1 + s.height) : QPointF(s.x1 + s.width, s.y1);
    } else {
        const Rect r = objects.getRect();
        const double minX = std::min(r.x1, r.x1 + r.width), maxX = std::max(r.x1, r.x1 + r.width);
        const double minY = std::min(r.y1, r.y1 + r.height), maxY = std::max(r.y1, r.y1 + r.height);
        corner = topLeft ? QPointF(minX, maxY) : QPointF(maxX, minY);
    }
    Framer& f = Framer::shared();
    const double z0 = f.zoom();
    f.setZoom(16);
    f.placeOrigin(f.area.width / 2 - corner.x() * 16, f.area.height / 2 - corner.y() * 16);
    f.constrain(false);
    EditorHost::current().refreshStatusBar();
    Painter& painter = Painter::shared();
    painter.repaintRequested = z0 < 8 ? 2 : 1;
    painter.repaint(z0 < 8);
    painter.repaintRequested = 0;
    trackZoom();
}

void FrameHandlers::handleZoomKey(const KeyEvt& key)
{
    if (!key.modifiers.shift)
        return;
    std::function<void()> command;
    switch (key.code) {
    case keys::Digit1:
    case keys::Keypad1:
        command = [this] { zoomToFit(false); };
        break;
    case keys::Digit2:
    case keys::Keypad2:
        command = [this] { zoomToSelection(); };
        break;
    case keys::Equal:
    case keys::KeypadPlus:
        command = [this] { zoomCentered(true); };
        break;
    case keys::Minus:
    case keys::KeypadMinus:
        command = [this] { zoomCentered(false); };
        break;
    case keys::Digit0:
    case keys::Keypad0:
        command = [this] { zoomTo100(); };
        break;
    default:
        return;
    }
    const QString label = keyLabel(key.code, true, key.modifiers.command);
    // Set before the command runs, because trackZoom() at its end names no method.
    Telemetry::shared().setPreset("zoom", {{"method", ("hotkey:" + label).toStdString()}});
    command();
}
