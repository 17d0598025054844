#pragma once

#include "platform/layers/Layer.h"

#include <QImage>
#include <QPointF>

#include <optional>

// The canvas layer stack and the one operation that lays it out for the current view-port.
// Bottom to top: checkerboard, backdrop, annotations (with the screenshot in their canvas layer),
// annotation handles, crop tool, zoom marquee, pixel ruler.
class Painter {
public:
    static Painter& shared();
    static void resetShared();

    // The layers of the stack that belong to the rooms above the canvas (backdrop, annotations and
    // their handles, crop tool, zoom marquee, ruler). The editor installs its stack at start; it
    // outlives resetShared(). With none installed the stack holds the checkerboard and the
    // screenshot alone, and the screenshot sits at the canvas's origin.
    class Stack {
    public:
        virtual ~Stack() = default;
        // Adds those layers to painter.parent, bottom to top, records them in painter's fields and
        // puts painter.lscr into the annotations' canvas layer.
        virtual void attach(Painter& painter) = 0;
        // Before the screenshot is laid out: the canvas follows whatever moved.
        virtual void updatePadding() = 0;
        // Where the screenshot's bottom-left corner sits in the canvas (points).
        virtual QPointF imageOffset() const = 0;
        // After the screenshot is laid out: every other layer of the stack.
        virtual void layout(bool animate) = 0;
    };
    // nullptr leaves the stack without them.
    static void installStack(Stack* stack);
    static Stack* stack();

    std::optional<QImage> screenshot;
    layers::Layer::Ptr parent;
    layers::Layer::Ptr lcheckers;
    layers::Layer::Ptr lscr;
    layers::Layer::Ptr lbackdrop;
    layers::Layer::Ptr lobjects;
    layers::Layer::Ptr lobjectsControl;
    layers::Layer::Ptr lcrop;
    layers::Layer::Ptr lzmarquee;
    layers::Layer::Ptr lruler;
    // 0 no request, 1 repaint without animation, 2 repaint with animation.
    int repaintRequested = 0;
    // While true (a text annotation is being edited) repaints never animate.
    bool animationForbidden = false;

    void setupLayers();
    void setScreenshot(const QImage& image);
    // While the program is idle the screenshot's pixels are let go (the layer shows nothing then)
    // and later given back, equal to what they were; the layout stays as it is either way.
    void releaseScreenshotPixels();
    void restoreScreenshotPixels(const QImage& image);
    void repaint(bool animated);
    void updateCheckersFrame();
    void setupCheckers();
    void drawCheckers(bool dark);
    // Honours a pending request at the end of an event: repaint (animated when it is 2), then 0.
    void honourRequest();
    // A repaint at once: the request set (2 animated, 1 not), the repaint, the request cleared.
    void repaintNow(bool animated);

    // The 16 × 16 checker tile for light or dark.
    static QImage checkerPattern(bool dark);
    // Whether the application's current palette is a dark one.
    static bool isDarkAppearance();

private:
    Painter() = default;
};
