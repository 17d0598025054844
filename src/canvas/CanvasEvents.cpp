/*
 * Turns a Qt wheel event into the plain record the router reads. The device type and the presence
 * of a pixel delta decide between points and notches, and Qt's phase lands in either the gesture
 * phase or the momentum phase while the other stays None.
 */
#include "canvas/CanvasEvents.h"

#include "platform/keys/KeyCodes.h"

#include <QPointingDevice>
#include <QWheelEvent>

namespace keys = platform::keys;

namespace {

GesturePhase phaseOf(Qt::ScrollPhase phase)
{
    switch (phase) {
    // Began does not come out of this mapping: the start of a scroll is reported as MayBegin.
    case Qt::ScrollBegin: return GesturePhase::MayBegin;
    case Qt::ScrollUpdate: return GesturePhase::Changed;
    case Qt::ScrollEnd: return GesturePhase::Ended;
    default: return GesturePhase::None;
    }
}

} // namespace

ScrollEvt ScrollEvt::fromWheelEvent(const QWheelEvent& event)
{
    ScrollEvt s;
    s.location = event.position();
    s.modifierFlags = keys::fromQt(event.modifiers()).flags();
    const QPointingDevice* device = event.pointingDevice();
    const bool touchpad = device && device->type() == QInputDevice::DeviceType::TouchPad;
    s.deviceId = device ? device->systemId() : 0;
    if (touchpad || !event.pixelDelta().isNull()) {
        s.subtype = 1;
        // Qt's angle delta counts eighths of a degree, so a touchpad event without a pixel delta
        // turns 120 into 15.
        const QPointF d = !event.pixelDelta().isNull() ? QPointF(event.pixelDelta()) : QPointF(event.angleDelta()) / 8.0;
        s.deltaX = d.x();
        s.deltaY = d.y();
    } else {
        // A classic wheel counts in notches; the canvas view adds up the parts of one.
        s.deltaX = event.angleDelta().x() / 120.0;
        s.deltaY = event.angleDelta().y() / 120.0;
    }
    if (event.phase() == Qt::ScrollMomentum)
        s.momentumPhase = GesturePhase::Changed;
    else
        s.phase = phaseOf(event.phase());
    return s;
}
