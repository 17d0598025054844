/*
 * Binds the canvas's host interface to the running program, so that canvas code can work without
 * knowing AppLogic or the editor window. The class has no fields, and its overrides find their
 * target when called, so an instance cannot hold on to a window that is gone. Where the editor
 * window is needed but absent, they do nothing or answer false or nullptr.
 */
#pragma once

#include "canvas/EditorHost.h"

// What the canvas asks of the controller and of the editor's content controller, answered by
// AppLogic and the editor window. Installed when the controller is made.
class ControllerHost : public EditorHost {
public:
    bool hasImageSource() const override;
    // nullopt stands for "no working image"; test the result before use.
    std::optional<QSize> workingImageSize() const override;
    QString colorDisplayString() const override;
    QString colorCopyString() const override;
    QColor colorValue() const override;
    // Returned by value, so changes to the map do not reach the controller.
    std::map<QString, QString> metadata() const override;
    std::optional<QImage> loadedCapture() const override;
    std::optional<QImage> workingImage() const override;
    std::optional<QImage> renderedWorkingImage(layers::Layer* leftOut) override;

    void setCursor(const QString& cursor, bool dontRepeat) override;
    void refreshStatusBar() override;
    void identifyColor(bool darkest, double x, double y) override;
    void copyImage(bool selection, bool dontHide) override;
    // dontHide comes first here but second in the slot that does the saving; mind the order when
    // changing either.
    void saveImage(bool dontHide, bool quiet) override;
    void uploadImage() override;
    void hide() override;
    void quitOrClose(const QString& method) override;
    void copyText(const QString& text, const QString& title, const QString& subtitle, const QColor& color) override;
    void setRealPixels(bool on) override;
    void pinImage(std::optional<QPointF> mid) override;
    void initiateDragOut(QWidget* view, const MouseEvt& event) override;
    void selectTool(const QString& type, const QString& method) override;
    void selectCropTool() override;
    void addCapture() override;
    void toggleBackdrop(const QString& method) override;
    void cropAbsolute(const Rect& absolute) override;
    void imprintSelection(const QString& type, const KeyEvt& key) override;
    void eraseSelection() override;
    void imprintSelectionSize() override;
    void cropToSelection(bool dontRepaint) override;
    bool uncrop() override;
    void cutoutSelection(const QString& method) override;
    void setSelectionMode(const QString& mode) override;
    void refreshToolSettings() override;
    void muteToolSettings() override;
    void unmuteToolSettings() override;
    void refreshBackdropPanel() override;
    void ensureWindowSize() override;
    void ocrSelection() override;
    void saveGIF(const QImage& first, const QImage& second, double delay) override;
    bool droppedImageAt(const QString& file, double x, double y) override;

    // From here to shotView the answers come from the editor window, so false may also mean that
    // there is none.
    bool isAnyPopoverShown() const override;
    bool hideHelpers() override;
    QWidget* shotView() const override;

    // The menus' and the editor's controls that show the "realPixels" setting follow it.
    static void refreshRealPixelsControls();
};
