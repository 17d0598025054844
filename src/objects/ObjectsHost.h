#pragma once

#include "foundation/Installable.h"
#include "foundation/Rect.h"

#include <nlohmann/json.hpp>

#include <QImage>
#include <QString>

#include <utility>

// What the annotations and their undo history ask of the rooms above them: the backdrop's frame
// around the image and its configuration, the renderer's scaling and the copy command's
// clipboard. The controller installs its implementation at start; until then (and where nothing
// is installed) the base answers as if there were no backdrop, scales plainly and copies nothing.
class ObjectsHost : public Installable<ObjectsHost> {
public:
    virtual ~ObjectsHost() = default;

    // The canvas the annotations are drawn on and clipped to: the image with the canvas
    // paddings (image pixels, origin bottom left), its corner radius in pixels, and whether the
    // backdrop is on.
    struct Canvas {
        Rect rect;
        double cornerRadius = 0;
        bool backdropOn = false;
    };
    virtual Canvas canvas() const;

    // The backdrop's configuration as an undo state holds it: the full text, and the text states
    // are compared by (what may arrive later, a picture's average colours, left out).
    virtual std::pair<QString, QString> backdropConfigTexts() const;
    // Applies the configuration record of an undo state as the backdrop applies a stored one, and
    // shows it: the backdrop pane, and the backdrop itself when it is on.
    virtual void restoreBackdropConfig(const nlohmann::json& record) { (void)record; }

    // The image scaled to width × height (a height below 1 keeps the aspect ratio) as the render
    // scales it; the input itself when it cannot be scaled.
    virtual QImage scaled(const QImage& image, int width, int height) const;
    // Puts the picture on the clipboard as the copy command does.
    virtual void copyPicture(const QImage& image) { (void)image; }
};
