#pragma once

#include "canvas/CanvasEvents.h"
#include "canvas/KeyEvt.h"
#include "canvas/OneShotTimer.h"
#include "canvas/PointerState.h"

#include <QKeyEvent>
#include <QPointF>
#include <QString>

// The editor's input router: every pointer event of the canvas and every key event of the editor
// window arrives here, goes to the part of the editor that owns the gesture (zoom and pan, the
// crop tool, the annotations, the pixel ruler), and ends with the cursor, the read-outs and the
// canvas brought up to date. The pointer's state it keeps (PointerState) is what the canvas's
// occupants read.
class Handlers : public PointerState {
public:
    static Handlers& shared();
    static void resetShared();

    void mouseDown(const MouseEvt& event, int button);
    void mouseDragged(const MouseEvt& event, int button);
    void mouseUp(const MouseEvt& event, int button);
    void mouseMoved(const MouseEvt& event);
    void scrollWheel(const ScrollEvt& event);
    void magnify(const MagnifyEvt& event);
    // event is null for the key events made from modifier changes.
    void keyDown(const QKeyEvent* event, const KeyEvt& key);
    void keyUp(const QKeyEvent* event, const KeyEvt& key);
    void updateCursor();

    // The view point (device pixels, y up) of a widget location, for every pointer event alike.
    static QPointF viewPoint(const QPointF& widgetLocation);

private:
    Handlers() = default;
    void finish();
    void doubleClick(const MouseEvt& event, const QPointF& v, int button);
    OneShotTimer cursorTimer_;
};
