/*
 * Lets the output code, the editor window and the backdrop reach the controller through host
 * interfaces. The hosts hold no data: each answer is read from AppLogic, AppDelegate,
 * AppLogicRoads or StatusMenu at the moment of the call, so it reflects the current image, windows
 * and settings. Calls that may come while there is no controller test AppLogic::exists() first.
 * installWindowHosts() puts all three in place and has to run before those parts ask for anything.
 */
#include "app/WindowHosts.h"

#include "app/AppDelegate.h"
#include "app/AppLogic.h"
#include "app/AppLogicRoads.h"
#include "app/StatusMenu.h"
#include "backdrop/BackdropHost.h"
#include "editor/EditorWindowHost.h"
#include "editor/MainWindowController.h"
#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "output/OutputHost.h"

#include <QAction>

namespace {

class ControllerOutputHost : public OutputHost {
public:
    std::optional<QImage> loadedImage() const override
    {
        AppLogic& logic = AppLogic::shared();
        // Asks for the part that covers the whole source rectangle. Without a source image there
        // is no rectangle to ask for, and the answer is empty.
        return logic.imgSource ? logic.shownCapturePart(logic.imgSource->rect()) : std::nullopt;
    }
    std::optional<QImage> workingImage() const override { return AppLogic::shared().imgPrecompiled; }
    std::optional<QDateTime> screenshotDate() const override { return AppLogic::shared().screenshotDate; }

    std::optional<QString> metadataValue(const QString& key) const override
    {
        const std::map<QString, QString>& metadata = AppLogic::shared().metadata;
        const auto found = metadata.find(key);
        // A missing key gives no value, which callers can tell apart from a key stored with an
        // empty text.
        return found == metadata.end() ? std::nullopt : std::optional<QString>(found->second);
    }

    void setMetadataValue(const QString& key, const std::optional<QString>& value) override
    {
        std::map<QString, QString>& metadata = AppLogic::shared().metadata;
        // No value means removal, and removing a key that is not there does nothing. An empty text
        // is a value and is stored.
        if (value)
            metadata[key] = *value;
        else
            metadata.erase(key);
    }

    QString openedFile() const override { return AppLogic::shared().openedURL; }

    Telemetry::Value imageUsageProperties(const Telemetry::Value& extra) const override
    {
        return AppLogic::shared().imageUsageProperties(extra);
    }

    QWidget* editorWindow() const override { return AppLogic::shared().winMain; }
    QWidget* preferencesWindow() const override { return AppLogic::shared().winPreferences; }
    QWidget* previewWindow() const override { return AppLogic::shared().wcPreview; }

    void show() override { AppLogic::shared().show(); }
    void hide() override { AppLogic::shared().hide(); }
    void copyImage(bool selection, bool dontHide) override { AppLogic::shared().copyImage(selection, dontHide); }
    void saveImage(bool quiet, bool dontHide) override { AppLogic::shared().saveImage(quiet, dontHide); }

    void saveImageAs(const std::optional<QString>& folder, const QString& name) override
    {
        AppLogic::shared().saveImageAs(folder, name);
    }

    // Uploading is another part of the program, reached by its road once that part is there.
    bool canUpload() const override { return bool(AppLogicRoads::shared().upload); }

    void uploadImage() override
    {
        // Does nothing while no upload road is set, the same condition canUpload() reports.
        if (auto& upload = AppLogicRoads::shared().upload)
            upload();
    }

    void pinImage() override { AppLogic::shared().pinImage(std::nullopt); }
    bool loadImage(const QImage& image, bool soft) override { return AppLogic::shared().loadImage(image, soft); }
    void selectCropTool() override { AppLogic::shared().selectCropTool(); }
    // Nothing has to follow the result on this path, so the continuation is an empty function.
    void textRecognized(const QString& text) override { AppLogic::shared().ocrResult(text, [] {}); }
    void textRecognitionFailed(const QString& reason) override { AppLogic::shared().ocrFailed(reason); }

    // A pin may close while the program ends, after the controller is gone.
    void pinClosed(qint64 key) override
    {
        if (AppLogic::exists())
            AppLogic::shared().pins.erase(key);
    }
};

class ControllerEditorWindowHost : public EditorWindowHost {
public:
    QWidget* editorWindow() const override { return AppLogic::shared().winMain; }

    QWidget* runningEditorWindow() const override
    {
        // Unlike editorWindow(), this may be asked when there is no controller, and then gives
        // null.
        return AppLogic::exists() ? AppLogic::shared().winMain.data() : nullptr;
    }

    void windowLoaded(QWidget* window) override
    {
        AppLogic& logic = AppLogic::shared();
        // The first window to load becomes the editor window; one that loads while another is set
        // does not replace it and, by the test below, does not take over the cursor either.
        if (!logic.winMain)
            logic.winMain = window;
        // The cursor the canvas's input asks for is shown on the editor's canvas.
        if (logic.winMain == window) {
            // A window of another class, or one without a view controller, leaves the cursor
            // target as it was.
            auto* editor = qobject_cast<MainWindowController*>(window);
            if (ViewController* vc = editor ? editor->viewController() : nullptr)
                logic.setCursorTarget(vc->shotView);
        }
    }

    std::optional<QSize> workingImageSize() const override
    {
        // The size is known without the pixels (which may rest while the program is idle).
        const HeldImage& working = AppLogic::shared().imgPrecompiled;
        return working ? std::optional<QSize>(working.size()) : std::nullopt;
    }

    bool loadImage(const QImage& image, bool soft) override { return AppLogic::shared().loadImage(image, soft); }
    void hide() override { AppLogic::shared().hide(); }
    void windowShowing() override
    {
        // A window may show with no controller present; there is then no image to wake.
        if (AppLogic::exists())
            AppLogic::shared().wakeImage();
    }
    void colorValueChanged() override { AppLogic::shared().colorValueChanged(); }

    bool takeHideWhenExitFullScreen() override
    {
        // Reads the request and clears it in one step, so a single request hides the window once:
        // the first call after it is set returns true, the next one false.
        AppLogic& logic = AppLogic::shared();
        if (!logic.hideWhenExitFS)
            return false;
        logic.hideWhenExitFS = false;
        return true;
    }

    bool autohideForbidden() const override
    {
        const AppDelegate* delegate = AppDelegate::current();
        // Either reason is enough: visible preferences or the delegate's own flag. A preferences
        // window that exists but is hidden does not count, and without a delegate hiding is
        // allowed.
        return delegate &&
            ((delegate->wcPreferences && delegate->wcPreferences->isVisible()) || delegate->forbidAutohide);
    }

    bool isTerminating() const override { return AppDelegate::isTerminating(); }

    void showPreferences(const QString& tab) override
    {
        if (AppDelegate* delegate = AppDelegate::current())
            delegate->showPreferences(tab);
    }

    void autostartChanged(bool enabled) override
    {
        // Brings the check mark in line with a change made elsewhere. If no menu has the item yet,
        // nothing is lost, because addCommonTail() reads the login item's state when it builds
        // one.
        if (QAction* item = StatusMenu::shared().itemAutostart) {
            item->setCheckable(true);
            item->setChecked(enabled);
        }
    }
};

class ControllerBackdropHost : public BackdropHost {
public:
    QWidget* editorWindow() const override { return AppLogic::shared().winMain; }
};

} // namespace

void installWindowHosts()
{
    // Made once and never destroyed: a pin or window may still ask while the program ends.
    static auto* output = new ControllerOutputHost;
    static auto* editor = new ControllerEditorWindowHost;
    static auto* backdrop = new ControllerBackdropHost;
    // The hosts are handed over as plain pointers. Calling this function again installs the same
    // three objects, since the statics are made only on the first call.
    OutputHost::install(output);
    EditorWindowHost::install(editor);
    BackdropHost::install(backdrop);
}
