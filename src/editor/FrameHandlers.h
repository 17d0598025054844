#pragma once

#include "canvas/CanvasEvents.h"
#include "canvas/KeyEvt.h"
#include "canvas/OneShotTimer.h"
#include "platform/layers/ShapeLayer.h"

#include <QPointF>

#include <vector>

// Turns zoom and pan gestures (wheel, touchpad, pinch, drags, the zoom marquee, the zoom keys and
// commands) into changes of the view-port. Points are in view space (device pixels, y up).
class FrameHandlers {
public:
    static FrameHandlers& shared();
    static void resetShared();

    double pdx = -1, pdy = -1;
    double mdx = 0, mdy = 0;
    bool enforceConstraints = true;
    bool isDragging = false;
    layers::ShapeLayer::Ptr lmarquee;
    OneShotTimer timerAdjustPosition;
    bool is12_0 = false; // a work-around that only one old desktop release needed
    OneShotTimer tmrScrollCheckConstraints;
    qint64 trackpadDeviceId = 888;
    double totalScrollDelta = 0;
    double accMagnification = 0;

    // pressedButtons: left at index 0, right at index 1 (at least two entries).
    void scrollWheel(const ScrollEvt& event, const std::vector<bool>& pressedButtons, const QPointF& p);
    void magnify(const MagnifyEvt& event, const QPointF& p);
    void scheduleAdjustPosition();
    void mouseDragged(int button, double x, double y);
    void mouseUp(int button, double x, double y);
    void pullImageToAnchor(double x, double y);

    void zoomIn() { zoomCentered(true); }
    void zoomOut() { zoomCentered(false); }
    void zoomCentered(bool in);
    void zoomTo100();
    void zoomToFit(bool instant);
    void zoomToSelection();
    void zoomToSelectionTopLeft();
    void zoomToSelectionBottomRight();
    void handleZoomKey(const KeyEvt& key);

    // Whether a zoom-marquee key (Z at either layout position) is held.
    static bool zoomKeyHeld();

private:
    FrameHandlers();
    void zoomToCorner(bool topLeft);
    void animatedRepaintNow();
};
