#pragma once

#include "foundation/Installable.h"
#include "foundation/Telemetry.h"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <optional>

class QWidget;

// What the preview, the pins, the drag-out and the exporter ask of the controller: the current
// image and what is known of it, the windows it owns, and the commands of their buttons and keys.
// The controller installs its implementation at program start; until then (and in tests that put
// it aside) the base answers as if no image were loaded and every command does nothing.
class OutputHost : public Installable<OutputHost> {
public:
    virtual ~OutputHost() = default;

    // The image as captured or opened (as the editor shows it: every concealed area concealed),
    // and the working image (the last flattened render).
    virtual std::optional<QImage> loadedImage() const { return {}; }
    virtual std::optional<QImage> workingImage() const { return {}; }
    // When the current image was taken, if known.
    virtual std::optional<QDateTime> screenshotDate() const { return {}; }
    // One entry of the current image's metadata ("app", "mode", "autoName", …); none when absent.
    virtual std::optional<QString> metadataValue(const QString& key) const { (void)key; return {}; }
    // Sets the entry, or removes it when value is none.
    virtual void setMetadataValue(const QString& key, const std::optional<QString>& value) { (void)key; (void)value; }
    // The file the current image was opened from; empty for a capture.
    virtual QString openedFile() const { return {}; }
    // The usage properties of the current image, with the extra entries merged in.
    virtual Telemetry::Value imageUsageProperties(const Telemetry::Value& extra = Telemetry::Value::object()) const
    {
        return extra;
    }

    // The windows the controller owns.
    virtual QWidget* editorWindow() const { return nullptr; }
    virtual QWidget* preferencesWindow() const { return nullptr; }
    virtual QWidget* previewWindow() const { return nullptr; }

    // The commands.
    virtual void show() {}
    virtual void hide() {}
    virtual void copyImage(bool selection, bool dontHide) { (void)selection; (void)dontHide; }
    virtual void saveImage(bool quiet, bool dontHide) { (void)quiet; (void)dontHide; }
    virtual void saveImageAs(const std::optional<QString>& folder, const QString& name) { (void)folder; (void)name; }
    // Whether uploading is there at all; uploadImage does nothing without it.
    virtual bool canUpload() const { return false; }
    virtual void uploadImage() {}
    // Pins the rendered image where the controller places it.
    virtual void pinImage() {}
    // Makes the picture the current image (soft: the edits stay); false when it was not taken.
    virtual bool loadImage(const QImage& image, bool soft) { (void)image; (void)soft; return false; }
    virtual void selectCropTool() {}
    // The result of a text recognition the preview started: the text found (empty for none), or
    // why it failed.
    virtual void textRecognized(const QString& text) { (void)text; }
    virtual void textRecognitionFailed(const QString& reason) { (void)reason; }
    // A pin went away; the controller forgets it.
    virtual void pinClosed(qint64 key) { (void)key; }
};
