/*
 * Routes mouse and scroll input to the tool in charge. mouseDown() picks that tool and stores it
 * in mmode; mouseDragged() and mouseUp() go by mmode, so releasing Space midway does not change
 * the tool, and the release of the button returns to the earlier mode. Repaint requests left along
 * the way are honoured at the end of the event. Without an image source, presses, drags, releases
 * and moves are dropped before they change state.
 */
#include "editor/Handlers.h"


#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "canvas/PressedKeys.h"
#include "editor/CropTool.h"
#include "editor/FrameHandlers.h"
#include "editor/Ruler.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"
#include "objects/Undo.h"

#include <algorithm>
#include <memory>

namespace keys = platform::keys;

namespace {

std::unique_ptr<Handlers>& slot()
{
    static std::unique_ptr<Handlers> s;
    return s;
}

bool controlAlone(quint32 flags)
{
    return (flags & keys::ControlFlag) && !(flags & (keys::CommandFlag | keys::ShiftFlag | keys::OptionFlag));
}

bool rulerKeyHeld()
{
    return PressedKeys::shared().isAnyPressed(
        {keys::LeftArrow, keys::RightArrow, keys::DownArrow, keys::UpArrow, keys::Digit1, keys::Digit2});
}

} // namespace

Handlers& Handlers::shared()
{
    auto& s = slot();
    if (!s)
        s.reset(new Handlers());
    return *s;
}

void Handlers::resetShared()
{
    slot().reset();
}

QPointF Handlers::viewPoint(const QPointF& widgetLocation)
{
    // An X pointer position names the pixel under the hot spot already: no column is taken off.
    return Framer::shared().widgetToView(widgetLocation);
}

void Handlers::finish()
{
    updateCursor();
    EditorHost::current().refreshStatusBar();
    Painter::shared().honourRequest();
}

void Handlers::mouseDown(const MouseEvt& event, int button)
{
    EditorHost& host = EditorHost::current();
    if (!host.hasImageSource())
        return;
    // Control alone is kept for dragging the picture out, see mouseDragged(), so no tool may start
    // here.
    if (controlAlone(event.modifierFlags))
        return;
    mmodePrev = mmode;
    const QPointF v = viewPoint(event.location);
    PressedKeys& held = PressedKeys::shared();
    const bool space = held.isPressed(keys::Space);
    FrameHandlers& frame = FrameHandlers::shared();
    CropTool& crop = CropTool::shared();
    ObjectHandlers& objects = ObjectHandlers::shared();

    // The order of these tests is their priority: panning and the zoom marquee come before the
    // ruler, the objects and the crop tool, and so work whichever of those is in use.
    if (button == 1 || button == 2 || (button == 0 && (space || FrameHandlers::zoomKeyHeld()))) {
        // mdx and mdy keep the place of the press for the marquee, while pdx and pdy follow the
        // pointer during a pan.
        frame.pdx = frame.mdx = v.x();
        frame.pdy = frame.mdy = v.y();
        frame.tmrScrollCheckConstraints.stop();
        // The zoom key alone does not set isDragging, so the drag draws a marquee and leaves the
        // picture in place.
        if (button == 1 || button == 2 || space) {
            frame.isDragging = true;
            // A pending correction would move the picture under the pointer.
            frame.timerAdjustPosition.stop();
            Painter::shared().repaintRequested = 1;
        }
        mmode = QStringLiteral("pan");
    } else if (button == 0 && Ruler::shared().on) {
        if (host.workingImageSize())
            Ruler::shared().imprint();
    } else if (!crop.on && objects.wantsMouseDown(v, button)) {
        mmode = QStringLiteral("objectHandlers");
        objects.mouseDown(event, v, button);
    } else if (mmode == "default" && (button == 0 || button == 3)) {
        objects.escEvent();
        crop.mouseDown(v, event, button);
        mmode = QStringLiteral("croptool");
    }

    // The direct call runs before the button is recorded below, so with Space held it still shows
    // the open hand; the call 10 ms later sees the button and changes to the closed hand.
    cursorTimer_.start(0.01, [this] { updateCursor(); });
    updateCursor();
    host.refreshStatusBar();
    // Buttons beyond the end of the list are not recorded.
    if (button >= 0 && button < static_cast<int>(pressedMouseButtons.size()))
        pressedMouseButtons[button] = true;
    Painter::shared().honourRequest();
}

void Handlers::mouseDragged(const MouseEvt& event, int button)
{
    EditorHost& host = EditorHost::current();
    if (!host.hasImageSource())
        return;
    if (controlAlone(event.modifierFlags)) {
        Telemetry::shared().setPreset("dragout", {{"method", "ctrl+drag"}});
        host.initiateDragOut(host.shotView(), event);
        return;
    }
    const QPointF v = viewPoint(event.location);
    mouseDX = v.x();
    mouseDY = v.y();
    if (mmode == "pan")
        FrameHandlers::shared().mouseDragged(button, v.x(), v.y());
    else if (mmode == "croptool")
        CropTool::shared().mouseDragged(v, event);
    else if (mmode == "objectHandlers")
        ObjectHandlers::shared().mouseDrag(event, v, button);
    finish();
}

void Handlers::mouseUp(const MouseEvt& event, int button)
{
    if (!EditorHost::current().hasImageSource())
        return;
    const QPointF v = viewPoint(event.location);
    bool routed = true;
    if (mmode == "pan") {
        FrameHandlers::shared().mouseUp(button, v.x(), v.y());
    } else if (mmode == "croptool") {
        CropTool::shared().mouseUp(v, event);
    } else if (mmode == "objectHandlers") {
        ObjectHandlers::shared().mouseUp(event, v, button);
        if (event.clickCount == 2)
            doubleClick(event, v, button);
    } else {
        routed = false;
    }
    // A release that reached no tool leaves mmode alone. When a second press came during the same
    // mode, both names are equal and going back to mmodePrev would keep the mode stuck, hence
    // default.
    if (routed)
        mmode = mmode == mmodePrev ? QStringLiteral("default") : mmodePrev;
    if (button >= 0 && button < static_cast<int>(pressedMouseButtons.size()))
        pressedMouseButtons[button] = false;
    finish();
}

// Runs after the object handlers' own mouseUp(), and checks that an object is active and its index
// within the list before using it; otherwise it reports the case and takes no snapshot.
void Handlers::doubleClick(const MouseEvt& event, const QPointF& v, int button)
{
    ObjectHandlers& objects = ObjectHandlers::shared();
    const char* place = "dblClick(event:point:button:)";
    if (!objects.active) {
        Telemetry::shared().oops(place, "ObjectHandlers: no active layer");
        return;
    }
    if (*objects.active < 0 || *objects.active >= static_cast<int>(objects.objects.size())) {
        Telemetry::shared().oops(place, "ObjectHandlers: Active index is out fo range");
        return;
    }
    objects.objects[*objects.active]->cycleStyle(v, event, button);
    // A style changed by a double click is a change like any other: undo steps back over it.
    Undo::shared().snapshot(QString());
}

void Handlers::mouseMoved(const MouseEvt& event)
{
    EditorHost& host = EditorHost::current();
    if (!host.hasImageSource())
        return;
    const QPointF v = viewPoint(event.location);
    mouseDX = v.x();
    mouseDY = v.y();
    Ruler& ruler = Ruler::shared();
    ruler.mouseMoved(v.x(), v.y());
    // The ruler lasts while one of its keys is held: the first move after the release switches it
    // off and resets its sensitivity.
    if (!rulerKeyHeld()) {
        ruler.on = false;
        ruler.sensitivity = Ruler::kDefaultSensitivity;
        Painter::shared().repaintRequested = 1;
    }
    CropTool& crop = CropTool::shared();
    if (crop.on)
        crop.mouseMoved(v);
    if (!ruler.on && !crop.on)
        ObjectHandlers::shared().hoverHighlight(v);
    const QPointF i = Framer::shared().pixelCentreAt(v);
    host.identifyColor((event.modifierFlags & keys::ShiftFlag) != 0, i.x(), i.y());
    updateCursor();
    Painter::shared().honourRequest();
}

void Handlers::scrollWheel(const ScrollEvt& event)
{
    const QPointF v = viewPoint(event.location);
    Ruler& ruler = Ruler::shared();
    if (ruler.on) {
        // While the ruler is on, the wheel sets its sensitivity and does not zoom. The value stays
        // within 0 and 20: 18 plus a delta of 5 gives 20.
        ruler.sensitivity = std::clamp(ruler.sensitivity + event.deltaY, 0.0, 20.0);
        Telemetry::shared().trackCollapsing("ruler:sensitivity", {{"value", ruler.sensitivity}});
    } else {
        FrameHandlers::shared().scrollWheel(event, pressedMouseButtons, v);
    }
    Painter::shared().honourRequest();
}

void Handlers::magnify(const MagnifyEvt& event)
{
    const QPointF v = viewPoint(event.location);
    FrameHandlers::shared().magnify(event, v);
    Painter::shared().honourRequest();
}

// The first case that applies wins, so the zoom key shows its cursor even during a pan.
void Handlers::updateCursor()
{
    PressedKeys& held = PressedKeys::shared();
    // Needs at least three entries in pressedMouseButtons.
    const bool buttonDown = pressedMouseButtons[0] || pressedMouseButtons[1] || pressedMouseButtons[2];
    QString cursor;
    ObjectHandlers& objects = ObjectHandlers::shared();
    if (held.isPressed(keys::Space) && !buttonDown) {
        cursor = QStringLiteral("open-hand");
    } else if (FrameHandlers::zoomKeyHeld()) {
        cursor = QStringLiteral("zoom");
    } else if (mmode == "pan") {
        cursor = FrameHandlers::shared().isDragging ? QStringLiteral("closed-hand") : QStringLiteral("default");
    } else if (CropTool::shared().on) {
        cursor = CropTool::shared().cursorName(QPointF(mouseDX, mouseDY));
    } else {
        const bool creating = std::any_of(objects.objects.begin(), objects.objects.end(),
                                          [](const auto& o) { return o->state == "creating"; });
        // The object handlers choose the cursor as soon as an object is active, a click is set to
        // create one, or one is being created.
        if (!objects.active && objects.createOnClick.isEmpty() && !creating)
            cursor = QStringLiteral("default");
        else
            cursor = objects.getCursor(mouseDX, mouseDY);
    }
    EditorHost::current().setCursor(cursor);
}
