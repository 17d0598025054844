/*
 * Answers the canvas's questions and passes on its requests, keeping no state of its own. Images,
 * colours and editing commands go to the shared AppLogic, while helpers, panels and the shot view
 * are reached through the editor window's ViewController. That controller is looked up anew on
 * each call and may be absent: requests then do nothing, and questions get false or nullptr.
 * Saving and dragging out take other ways, a function slot in AppLogicRoads and FileDraggOut.
 */
#include "app/ControllerHost.h"

#include "app/AppDelegate.h"
#include "app/AppLogic.h"
#include "app/AppLogicRoads.h"
#include "app/StatusMenu.h"
#include "backdrop/Backdrop.h"
#include "canvas/Painter.h"
#include "editor/CropTool.h"
#include "editor/MainWindowController.h"
#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "output/Exporter.h"
#include "output/FileDraggOut.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>

namespace {

// Null while there is no window controller, or while that one has no ViewController. Callers test
// the result before use and do not keep it.
ViewController* content()
{
    MainWindowController* c = AppLogic::shared().windowController();
    return c ? c->viewController() : nullptr;
}

} // namespace

bool ControllerHost::hasImageSource() const
{
    return AppLogic::shared().imgSource.has_value();
}

// With nothing held the answer is nullopt, not an empty QSize, so callers can tell a missing image
// from a size.
std::optional<QSize> ControllerHost::workingImageSize() const
{
    const HeldImage& working = AppLogic::shared().imgPrecompiled;
    return working ? std::optional<QSize>(working.size()) : std::nullopt;
}

// Copies of a QImage share pixels until one is written to, so a caller may change the returned
// image without touching the held one.
std::optional<QImage> ControllerHost::loadedCapture() const
{
    return AppLogic::shared().imgSource;
}

std::optional<QImage> ControllerHost::workingImage() const
{
    return AppLogic::shared().imgPrecompiled;
}

std::optional<QImage> ControllerHost::renderedWorkingImage(layers::Layer* leftOut)
{
    return AppLogic::shared().renderedWorkingImage(leftOut);
}

// The canvas gives the two frames and the delay; the target folder is read from the settings at
// call time.
void ControllerHost::saveGIF(const QImage& first, const QImage& second, double delay)
{
    AppLogic::shared().saveGIF(first, second, delay, Settings::shared().defaultFolderURL());
}

QString ControllerHost::colorDisplayString() const
{
    return AppLogic::shared().colorDisplayString;
}

QString ControllerHost::colorCopyString() const
{
    return AppLogic::shared().colorCopyString;
}

QColor ControllerHost::colorValue() const
{
    return AppLogic::shared().colorValue;
}

std::map<QString, QString> ControllerHost::metadata() const
{
    return AppLogic::shared().metadata;
}

void ControllerHost::setCursor(const QString& cursor, bool dontRepeat)
{
    AppLogic::shared().setCursor(cursor, dontRepeat);
}

void ControllerHost::refreshStatusBar()
{
    AppLogic::shared().refreshStatusBar();
}

void ControllerHost::identifyColor(bool darkest, double x, double y)
{
    AppLogic::shared().identifyColor(darkest, x, y);
}

void ControllerHost::copyImage(bool selection, bool dontHide)
{
    AppLogic::shared().copyImage(selection, dontHide);
}

// The two flags change places on the way: the host takes dontHide first, the slot takes quiet
// first. Both are bool, so the compiler would not notice a swap: saveImage(true, false) must
// become save(false, true). An empty slot saves nothing and leaves only a telemetry entry.
void ControllerHost::saveImage(bool dontHide, bool quiet)
{
    // The same road as the after-capture save; until saving is part of the program it is not taken.
    if (auto& save = AppLogicRoads::shared().save)
        save(quiet, dontHide);
    else
        Telemetry::shared().oops(QStringLiteral("saveImage(quiet:dontHide:)"), QStringLiteral("Saving is not available yet"));
}

// Returns no result: a missing image or setting and a failed upload are told to the user by
// AppLogic, not to the canvas.
void ControllerHost::uploadImage()
{
    AppLogic::shared().uploadImage();
}

void ControllerHost::hide()
{
    AppLogic::shared().hide();
}

void ControllerHost::quitOrClose(const QString& method)
{
    AppLogic::shared().quitOrClose(method);
}

void ControllerHost::copyText(const QString& text, const QString& title, const QString& subtitle, const QColor& color)
{
    AppLogic::shared().copyText(text, title, subtitle, color);
}

void ControllerHost::setRealPixels(bool on)
{
    AppLogic::shared().setRealPixels(on);
}

// Shows the setting without writing it. The two controls are opposites: with realPixels true the
// menu item is checked and the switch is off. An unset value counts as false, which puts the
// switch on. Either control may be missing.
void ControllerHost::refreshRealPixelsControls()
{
    const bool real = Settings::shared().getBool(QStringLiteral("realPixels"), false);
    // An action has to be checkable before its check mark can show.
    if (QAction* item = StatusMenu::shared().item4) {
        item->setCheckable(true);
        item->setChecked(real);
    }
    if (ViewController* vc = content(); vc && vc->swPixelsPoints)
        vc->swPixelsPoints->setChecked(!real); // on shows points
}

void ControllerHost::pinImage(std::optional<QPointF> mid)
{
    AppLogic::shared().pinImage(mid);
}

// The event goes unused; the drag starts from the view alone.
void ControllerHost::initiateDragOut(QWidget* view, const MouseEvt&)
{
    FileDraggOut::initiate(view);
}

void ControllerHost::selectTool(const QString& type, const QString& method)
{
    AppLogic::shared().selectTool(type, method);
}

void ControllerHost::selectCropTool()
{
    AppLogic::shared().selectCropTool();
}

void ControllerHost::addCapture()
{
    AppLogic::shared().addCapture();
}

void ControllerHost::toggleBackdrop(const QString& method)
{
    AppLogic::shared().toggleBackdrop(method);
}

void ControllerHost::imprintSelection(const QString& type, const KeyEvt& key)
{
    AppLogic::shared().imprintSelection(type, key);
}

void ControllerHost::eraseSelection()
{
    AppLogic::shared().eraseSelection();
}

void ControllerHost::imprintSelectionSize()
{
    AppLogic::shared().imprintSelectionSize();
}

void ControllerHost::cropAbsolute(const Rect& absolute)
{
    AppLogic::shared().cropAbsolute(absolute);
}

void ControllerHost::cropToSelection(bool dontRepaint)
{
    AppLogic::shared().cropToSelection(dontRepaint);
}

bool ControllerHost::uncrop()
{
    return AppLogic::shared().uncrop();
}

void ControllerHost::cutoutSelection(const QString& method)
{
    AppLogic::shared().cutoutSelection(method);
}

void ControllerHost::refreshToolSettings()
{
    AppLogic::shared().refreshToolSettings();
}

// svEditor is tested as well, since the ViewController can be there without it.
void ControllerHost::muteToolSettings()
{
    if (ViewController* vc = content(); vc && vc->svEditor)
        vc->svEditor->scheduleMute();
}

void ControllerHost::unmuteToolSettings()
{
    if (ViewController* vc = content(); vc && vc->svEditor)
        vc->svEditor->unmute();
}

void ControllerHost::refreshBackdropPanel()
{
    if (ViewController* vc = content())
        vc->refreshBackdropPanel();
}

void ControllerHost::ensureWindowSize()
{
    if (ViewController* vc = content())
        vc->ensureWindowSize();
}

void ControllerHost::setSelectionMode(const QString& mode)
{
    AppLogic::shared().setSelectionMode(mode);
}

void ControllerHost::ocrSelection()
{
    AppLogic::shared().ocrSelection();
}

bool ControllerHost::droppedImageAt(const QString& file, double x, double y)
{
    return AppLogic::shared().droppedImageAt(file, x, y);
}

bool ControllerHost::isAnyPopoverShown() const
{
    ViewController* vc = content();
    return vc && vc->isAnyPopoverShown();
}

bool ControllerHost::hideHelpers()
{
    ViewController* vc = content();
    return vc && vc->hideHelpers();
}

// Callers must be ready for nullptr, which is what they get while no editor exists.
QWidget* ControllerHost::shotView() const
{
    ViewController* vc = content();
    return vc ? vc->shotView : nullptr;
}
