#pragma once

#include "foundation/Rect.h"
#include "platform/keys/KeyCodes.h"
#include "platform/layers/Layer.h"

#include <QString>

#include <optional>

// The backdrop renderer: the picture behind the current image, with its paddings, corner radii
// and shadows. One shared instance.
class Backdrop {
public:
    static Backdrop& shared();
    static void resetShared();

    struct Config {
        double padding = 0;
        double innerRadius = 0;
        double outerRadius = 0;
        double ratio = 0;
        double minWidth = 0;
        double shadowIntensity = 0.5;
        int isOn = 0;
    };
    Config c;

    // Paddings in image pixels, 0 while the backdrop is off: the backdrop's (padB*) and the canvas's (padC*).
    double padBT = 0, padBB = 0, padBL = 0, padBR = 0;
    double padCT = 0, padCB = 0, padCL = 0, padCR = 0;

    layers::Layer::Ptr lbackdrop;
    layers::Layer::Ptr lgradient;
    layers::Layer::Ptr lnoise;
    layers::Layer::Ptr lshadowGroup;

    // Switches the backdrop off: no paddings, no radii.
    void reset();

    // The current image's rectangle grown by every padding.
    Rect backdropRect() const;
    // The current image's rectangle grown by the canvas paddings.
    Rect canvasRect() const;
    double outerRadiusPx() const;
    double innerRadiusPx() const;

    // Lays out the backdrop layers for the current view-port.
    void layout();
    // The backdrop's own keys; other keys are ignored.
    void handleKey(int keyCode, const platform::keys::Modifiers& modifiers, const std::optional<QString>& characters);

private:
    Backdrop();
};
