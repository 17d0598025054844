#pragma once

#include "canvas/KeyEvt.h"
#include "foundation/Installable.h"
#include "foundation/Rect.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>

#include <map>
#include <optional>

class QWidget;
struct MouseEvt;
namespace layers {
class Layer;
}

// What the canvas asks of the controller, of the editor's content controller and of the parts
// of the program that own the document beyond the canvas (undo history, drag-out). The controller
// installs its implementation when it starts; until then (and in tests that install nothing) the
// base answers as if no image were loaded and every command does nothing.
class EditorHost : public Installable<EditorHost> {
public:
    virtual ~EditorHost() = default;

    // The document's undo history, where the base's undoSnapshot and redo go. The history installs
    // itself at start; it stays installed whichever host is current. With none, they do nothing.
    class History {
    public:
        virtual ~History() = default;
        virtual void snapshot(const QString& label) = 0;
        virtual void redo() = 0;
    };
    // nullptr leaves the base without a history.
    static void installHistory(History* history);

    // The controller's state.
    virtual bool hasImageSource() const { return false; }             // an image is loaded
    virtual std::optional<QSize> workingImageSize() const { return {}; } // the working image, when there is one
    virtual QString colorDisplayString() const { return QStringLiteral("#FFFFFF"); }
    virtual QString colorCopyString() const { return QStringLiteral("#FFFFFF"); }
    virtual QColor colorValue() const { return QColor::fromRgbF(1, 1, 1, 1); }
    virtual std::map<QString, QString> metadata() const { return {}; }
    // The capture as loaded (before any crop) and the working image (the last flattened render).
    virtual std::optional<QImage> loadedCapture() const { return {}; }
    virtual std::optional<QImage> workingImage() const { return {}; }

    // The controller's commands.
    virtual void setCursor(const QString& cursor, bool dontRepeat = false) { (void)cursor; (void)dontRepeat; }
    virtual void refreshStatusBar() {}
    virtual void identifyColor(bool darkest, double x, double y) { (void)darkest; (void)x; (void)y; }
    virtual void copyImage(bool selection, bool dontHide) { (void)selection; (void)dontHide; }
    virtual void saveImage(bool dontHide, bool quiet) { (void)dontHide; (void)quiet; }
    virtual void hide() {}
    virtual void quitOrClose(const QString& method) { (void)method; }
    virtual void uploadImage() {}
    virtual void copyText(const QString& text, const QString& title, const QString& subtitle, const QColor& color)
    {
        (void)text; (void)title; (void)subtitle; (void)color;
    }
    virtual void setRealPixels(bool on) { (void)on; }
    virtual void pinImage(std::optional<QPointF> mid) { (void)mid; }
    virtual void addCapture() {}
    virtual void selectTool(const QString& type, const QString& method) { (void)type; (void)method; }
    virtual void selectCropTool() {}
    virtual void setSelectionMode(const QString& mode) { (void)mode; }
    // The tool-settings strip shows the active annotation's parameters again.
    virtual void refreshToolSettings() {}
    // Re-cuts the current image from the loaded capture (an undo step that changes the crop).
    virtual void cropAbsolute(const Rect& absolute) { (void)absolute; }
    // Crops the current image to the crop tool's selection; undoes the last crops in one step.
    virtual void cropToSelection(bool dontRepaint) { (void)dontRepaint; }
    virtual bool uncrop() { return false; }
    virtual void cutoutSelection(const QString& method) { (void)method; }
    virtual void imprintSelectionSize() {}
    virtual void toggleBackdrop(const QString& method) { (void)method; }
    virtual void imprintSelection(const QString& type, const KeyEvt& key) { (void)type; (void)key; }
    virtual void eraseSelection() {}
    virtual void ocrSelection() {}
    // The working image as the final render shows it with every annotation but the one a layer
    // draws (no backdrop): what lies under that annotation for the user, concealed areas
    // concealed. The base hands back the working image.
    virtual std::optional<QImage> renderedWorkingImage(layers::Layer* leftOut)
    {
        (void)leftOut;
        return workingImage();
    }
    // Writes a two-frame GIF into the default folder (asking for one when none is set).
    virtual void saveGIF(const QImage& first, const QImage& second, double delay)
    {
        (void)first; (void)second; (void)delay;
    }
    // A file dropped on the canvas at a point of the canvas view (points, origin at the bottom
    // left); true when it was taken.
    virtual bool droppedImageAt(const QString& file, double x, double y) { (void)file; (void)x; (void)y; return false; }

    // The editor's content controller.
    virtual bool isAnyPopoverShown() const { return false; }
    virtual bool hideHelpers() { return false; }
    // The tool-settings strip fades while a gesture reaches under it, and comes back.
    virtual void muteToolSettings() {}
    virtual void unmuteToolSettings() {}
    // After an undo or redo: the backdrop pane shows the restored configuration.
    virtual void refreshBackdropPanel() {}
    // The editor window grows to hold the backdrop pane, which it shows.
    virtual void ensureWindowSize() {}
    // The editor window's canvas view.
    virtual QWidget* shotView() const { return nullptr; }

    // The undo history: a snapshot of the document, and redo (the installed history by default).
    virtual void undoSnapshot(const QString& label);
    virtual void redo();

    // Dragging the rendered image out of the canvas as a file.
    virtual void initiateDragOut(QWidget* view, const MouseEvt& event) { (void)view; (void)event; }
};
