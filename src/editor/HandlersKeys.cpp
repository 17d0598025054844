// The editor's keyboard vocabulary: the key-down pass and the key-up of the input router.
#include "editor/Handlers.h"

#include "backdrop/Backdrop.h"
#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "canvas/PressedKeys.h"
#include "capture/PixelMagic.h"
#include "editor/CropTool.h"
#include "editor/FrameHandlers.h"
#include "editor/KeyEquivalents.h"
#include "editor/Ruler.h"
#include "foundation/KeyLabel.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/kinds/ObjConceal.h"
#include "objects/ObjectHandlers.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace keys = platform::keys;

namespace {

// The switch of local event dumping that the diagnostic key flips.
bool localDumping = false;

// The type is tested before the conversion, so a number or a null gives empty text instead of a
// failed get().
std::string jsonText(const Telemetry::Value& v)
{
    return v.is_string() ? v.get<std::string>() : std::string();
}

// Leaves with telemetry which route led to an action. The callers in keyDown() set it just before
// the host call that it describes.
void preset(const QString& type, const QString& method)
{
    Telemetry::shared().setPreset(type, {{"method", method.toStdString()}});
}

} // namespace

// The pass is a row of separate tests rather than one switch, so a key can act in more than one of
// them. What is not returned early falls through to the shared tail: the ruler, the crop tool, the
// annotations, the zoom keys and finish(). A return on the way skips that tail, so a new branch
// must either fall through or call finish() itself if it changed what is drawn.
void Handlers::keyDown(const QKeyEvent* event, const KeyEvt& key)
{
    const int c = key.code;
    const keys::Modifiers& m = key.modifiers;
    EditorHost& host = EditorHost::current();
    ObjectHandlers& objects = ObjectHandlers::shared();
    CropTool& crop = CropTool::shared();
    Telemetry& telemetry = Telemetry::shared();
    Settings& settings = Settings::shared();
    Painter& painter = Painter::shared();

    // The press is recorded ahead of the early returns, so the set of held keys is right even when
    // the typing below takes the key.
    PressedKeys::shared().press(c);
    // While an annotation's text is edited the key goes there alone. Without this return a typed
    // "r" would go on to the shortcuts below.
    if (objects.active && objects.isEditing()) {
        objects.keyDown(event, key);
        return;
    }
    std::printf("%d\n", c);
    std::fflush(stdout);

    const QString label = keyLabel(c, m.shift, m.command);
    const QString M = "hotkey:" + label;
    const bool loaded = host.workingImageSize().has_value();
    bool tab = false;

    if (c == keys::Tab) {
        if (host.isAnyPopoverShown())
            return;
        tab = true;
    } else if (c == keys::Escape) {
        // An annotation armed for the next click, or one in the state "creating", takes Escape for
        // itself, and the mode and the window stay as they are.
        const bool creating = std::any_of(objects.objects.begin(), objects.objects.end(),
                                          [](const auto& o) { return o->state == "creating"; });
        if (!objects.createOnClick.isEmpty() || creating) {
            objects.keyDown(event, key);
            return;
        }
        // An Escape that closed a helper is used up, so it takes another press to reach the steps
        // below.
        if (host.hideHelpers())
            return;
        // Only the mode is reset here. A crop selection or an active annotation still gets this
        // Escape in its own keyDown() at the end of the pass.
        if (mmode == "croptool" || mmode == "objectHandlers")
            mmode = QStringLiteral("default");
        // With nothing selected, Escape ends the work on the image. By default copyOnEsc is on and
        // saveOnEsc is off, so the image is copied; with both on it is copied and then saved, and
        // with both off the window is just hidden.
        if (!crop.on && !objects.active) {
            preset("hide", M);
            const bool copy = settings.getBool("copyOnEsc", true);
            const bool save = settings.getBool("saveOnEsc", false);
            if (copy) {
                preset("copyImage", M);
                host.copyImage(false, false);
            }
            if (save)
                host.saveImage(true, false);
            if (!copy && !save)
                host.hide();
        }
    } else if (keyequivalents::matches("copy", key) && !crop.on && !objects.active) {
        // With a selection or an active annotation this branch is not taken, and the key goes on
        // to that tool's own keyDown() below.
        preset("hide", M);
        preset("copyImage", M);
        host.copyImage(false, false);
    }

    if (c == keys::Q && m.command)
        host.quitOrClose(M);
    else if (c == keys::F2)
        host.uploadImage();

    // Either the Qt key or the virtual code may identify Z. The event is tested first because it
    // is null for modifier changes.
    const bool isZ = (event && event->key() == Qt::Key_Z) || c == keys::Z;
    if (isZ && m.command && !objects.isEditing()) {
        PressedKeys::shared().pressed.erase(keys::Z);
        PressedKeys::shared().pressed.erase(keys::Y);
        updateCursor();
        if (m.shift)
            host.redo();
        painter.honourRequest();
    }

    if (loaded && (c == keys::I || (tab && !objects.active))) {
        const QString format = settings.getString("colorFormat", "HEX");
        if (!m.shift) {
            telemetry.track("copyColor", {{"method", M.toStdString()},
                                          {"color", host.colorDisplayString().toStdString()},
                                          {"format", format.toStdString()}});
            preset("hide", M);
            host.copyText(host.colorCopyString(), host.colorCopyString(), "Copied to the clipboard", host.colorValue());
        } else {
            // With Shift the darkest colour around the pointer is copied: a square of 20 by 20
            // about the pixel's centre, so a centre at (100, 50) gives the range from (90, 40) to
            // (110, 60).
            const QPointF i = Framer::shared().pixelCentreAt(QPointF(mouseDX, mouseDY));
            const PixelMagic::ColorSample dark =
                PixelMagic::avgColorFast(QRectF(i.x() - 10, i.y() - 10, 20, 20), "darkest");
            const auto [display, copy] = PixelMagic::colorText(dark.rgb.r, dark.rgb.g, dark.rgb.b);
            telemetry.track("copyColorDark", {{"method", M.toStdString()},
                                              {"color", display.toStdString()},
                                              {"format", format.toStdString()}});
            preset("hide", M);
            host.copyText(copy, "Darkest color: " + copy, "Copied to the clipboard", dark.color);
        }
    }

    if (c == keys::P) {
        // The pin entry requires Command, so P without it flips the realPixels setting instead.
        if (!keyequivalents::matches("pin", key)) {
            preset("setting-realPixels", M);
            host.setRealPixels(!settings.getBool("realPixels", false));
        } else {
            preset("pin", M);
            host.pinImage(std::nullopt);
        }
    } else if (keyequivalents::matches("addCapture", key)) {
        host.addCapture();
    }

    if (loaded && !crop.on && !objects.active)
        Backdrop::shared().handleKey(c, m, key.chr);

    // A key the selected annotation acts on itself (B and F on a shape) is its own, not a tool's.
    const bool objectsKey = objects.active && *objects.active >= 0 && *objects.active < int(objects.objects.size()) &&
                            objects.objects[size_t(*objects.active)]->takesKey(key);

    // A tool is not switched while the first mouse button is held, which would change it in the
    // middle of a drag. Command and Shift combinations are left to the other blocks.
    if (!pressedMouseButtons[0] && loaded && !crop.on && !m.command && !m.shift && !objectsKey) {
        static const std::map<int, const char*> tools = {
            {keys::A, "ObjArrow"},     {keys::T, "ObjText"},      {keys::R, "ObjRectangle"}, {keys::O, "ObjOval"},
            {keys::L, "ObjLine"},      {keys::B, "ObjConceal"},   {keys::C, "ObjCounter"},   {keys::S, "ObjSpotlight"},
            {keys::D, "ObjFreehand"},  {keys::H, "ObjHighlighter"}};
        if (auto tool = tools.find(c); tool != tools.end()) {
            host.selectTool(tool->second, "hotkey:bypass:" + label);
        } else if (c == keys::V) {
            telemetry.track("DefaultTool", {{"method", label.toStdString()}});
            objects.deactivate();
            host.selectCropTool();
            mmode = QStringLiteral("default");
        } else if ((key.chr && *key.chr == "k") || c == keys::K) {
            // The character is accepted as well as the code, so the key that types "k" works
            // wherever the layout has it. The annotation is let go first, as for V.
            objects.deactivate();
            host.selectCropTool();
            mmode = QStringLiteral("default");
            host.toggleBackdrop(M);
        }
    }

    // With a selection the letters turn it into an annotation instead of choosing a tool: R picks
    // the rectangle tool in the block above, but here it imprints a rectangle.
    if (crop.on && !pressedMouseButtons[0] && loaded && !objectsKey) {
        static const std::map<int, const char*> imprints = {
            {keys::S, "ObjSpotlight"}, {keys::R, "ObjRectangle"}, {keys::O, "ObjOval"}, {keys::M, "ObjMagnifier"}};
        if (auto kind = imprints.find(c); kind != imprints.end() && !m.command && !m.option && !m.shift) {
            host.imprintSelection(kind->second, key);
        } else if (c == keys::B) {
            // The selection is handed over before crop.reset() clears it. A null result ends the
            // pass with the selection left in place.
            const std::shared_ptr<ProtoObject> concealed = objects.addObject("ObjConceal", crop.selection);
            if (!concealed)
                return;
            if (auto* area = dynamic_cast<ObjConceal*>(concealed.get()))
                area->reconceal();
            crop.reset();
            telemetry.track("draw", {{"object", "ObjConceal"}, {"method", ("imprint:" + label).toStdString()}});
            painter.repaintRequested = 1;
            // Finishing here keeps the same key from travelling on to the ruler, the crop tool and
            // the new annotation.
            finish();
            return;
        } else if (c == keys::Backspace || c == keys::ForwardDelete) {
            host.eraseSelection();
            telemetry.track("erase", {{"object", "ObjConceal"}, {"method", ("imprint:" + label).toStdString()}});
            painter.repaintRequested = 1;
            finish();
            return;
        }
    }

    Ruler::shared().handleKey(event, key, !crop.on && !objects.active);

    if (c == keys::X && m.control && m.option && m.command) {
        // Each field is looked up only after contains(), so a missing one appears as empty text in
        // the alert.
        const Telemetry::Value common = telemetry.commonData();
        const QString os = common.contains("os") ? QString::fromStdString(jsonText(common["os"])) : QString();
        const QString appv = common.contains("appv") ? QString::fromStdString(jsonText(common["appv"])) : QString();
        const QString build = common.contains("build") ? QString::fromStdString(jsonText(common["build"])) : QString();
        Notifier::shared().alert("Glimra", telemetry.uid() + "\n" + os + "\n" + appv + " (" + build + ")");
    } else if (c == keys::T && m.control && m.option && m.command) {
        // The local flag flips only when telemetry accepts the switch, and the notice then shows
        // the new state.
        if (telemetry.switchDumping()) {
            localDumping = !localDumping;
            Notifier::shared().notify("Dumping Mode: " + QString(localDumping ? "true" : "false"), "Switched dumping");
        }
    } else if (c == keys::K && m.command && m.shift) {
        telemetry.dumpQueue();
        for (const auto& [k, v] : host.metadata())
            std::printf("%s: %s\n", qPrintable(k), qPrintable(v));
        std::fflush(stdout);
    } else if (c == keys::L && m.control && m.command && m.shift) {
        std::printf("Reset all settings\n");
        std::fflush(stdout);
        settings.resetAll();
    }

    if (loaded && !crop.on && keyequivalents::matches("ocr", key)) {
        const QSize size = *host.workingImageSize();
        // A ratio below 1 would divide by zero; it counts as 1.
        const int whole = std::max(1, static_cast<int>(Framer::shared().dpr()));
        // The limit applies to each side after integer division: at a ratio of 1.5 the divisor is
        // 1 and a width of 1500 is refused, while at 2 a width of 2001 counts as 1000 and passes.
        if (size.width() / whole <= 1000 && size.height() / whole <= 1000) {
            preset("ocr", M);
            preset("hide", M);
            host.ocrSelection();
        } else {
            Notifier::shared().alert("Select area first", "Select rectangle with text that you want to recognize and copy");
        }
    }

    if (crop.on)
        crop.keyDown(event, key);
    // Command+V goes to the annotations even when none is active, so a paste does not need a
    // selected one.
    if (objects.active || (c == keys::V && m.command))
        objects.keyDown(event, key);
    FrameHandlers::shared().handleZoomKey(key);
    finish();
}

void Handlers::keyUp(const QKeyEvent* event, const KeyEvt& key)
{
    // The key leaves the held set before the set is queried below; otherwise its own release would
    // count as still held.
    PressedKeys::shared().pressed.erase(event ? keys::fromKeyEvent(*event) : key.code);
    if (key.code == keys::RightCommand)
        FrameHandlers::shared().scheduleAdjustPosition();
    // The ruler stays on while one of its keys is down: with Left and Up held, releasing Left
    // keeps it, and releasing Up then switches it off and restores the default sensitivity.
    if (!PressedKeys::shared().isAnyPressed({keys::LeftArrow, keys::RightArrow, keys::DownArrow, keys::UpArrow, keys::S,
                                             keys::D, keys::Digit1, keys::Digit2})) {
        Ruler& ruler = Ruler::shared();
        ruler.on = false;
        ruler.sensitivity = Ruler::kDefaultSensitivity;
        Painter::shared().repaintRequested = 1;
    }
    ObjectHandlers& objects = ObjectHandlers::shared();
    if (objects.active)
        objects.keyUp(event, key);
    updateCursor();
    Painter::shared().honourRequest();
}
