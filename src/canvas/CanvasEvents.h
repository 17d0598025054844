#pragma once

#include <QPointF>
#include <QtGlobal>

class QWheelEvent;

// The pointer events of the canvas as the input router reads them, taken from Qt's events by the
// canvas view. Locations are widget points (origin top left, y down); the router turns them into
// view space through Framer.

struct MouseEvt {
    QPointF location;
    quint32 modifierFlags = 0; // platform::keys::ModifierFlag bits
    int clickCount = 1;
    double timestamp = 0; // seconds, on the program's clock
};

enum class GesturePhase { None, MayBegin, Began, Changed, Ended, Cancelled };

struct ScrollEvt {
    QPointF location;
    quint32 modifierFlags = 0;
    // Positive y scrolls up (away from the user), positive x scrolls left; in lines for a classic
    // wheel, in points for continuous devices.
    double deltaX = 0;
    double deltaY = 0;
    GesturePhase phase = GesturePhase::None;
    GesturePhase momentumPhase = GesturePhase::None;
    int subtype = 0;     // 0 for a classic wheel, otherwise a continuous device (touchpad)
    qint64 deviceId = 0;

    // A classic wheel's turn counts in notches (120ths of the angle delta), a touchpad's or any
    // other pixel-precise device's in points.
    static ScrollEvt fromWheelEvent(const QWheelEvent& event);
};

struct MagnifyEvt {
    QPointF location;
    double magnification = 0;
    GesturePhase phase = GesturePhase::Changed;
};
