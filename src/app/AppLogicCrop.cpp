// Crop, tools and image edits: the crop to the selection and its undoing, the drawing tools, the
// flattening, the cut-out, the added capture and the backdrop switch.
#include "app/AppLogic.h"

#include "app/AppDelegate.h"
#include "app/AppLogicRoads.h"
#include "backdrop/Backdrop.h"
#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/Capturer.h"
#include "capture/PixelMagic.h"
#include "capture/SharedImage.h"
#include "editor/CropTool.h"
#include "editor/Handlers.h"
#include "editor/MainWindowController.h"
#include "foundation/controls/CtrlToolbar.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"
#include "objects/Undo.h"
#include "output/Exporter.h"

#include <QApplication>

#include <cmath>

namespace {

QString describe(const Rect& r)
{
    return QStringLiteral("(x1: %1, y1: %2, width: %3, height: %4)").arg(r.x1).arg(r.y1).arg(r.width).arg(r.height);
}



// The part of an image a rectangle (top-left origin) selects; none when it holds no pixel of it.
std::optional<QImage> cut(const QImage& image, const QRectF& r)
{
    // x, y, width and height are rounded one by one, so the size doesn't depend on the offset: x
    // 10.4 with width 20.4 becomes 10 and 20, though the right edge at 30.8 would round to 31.
    const QRect wanted(int(std::round(r.x())), int(std::round(r.y())), int(std::round(r.width())),
                       int(std::round(r.height())));
    // Clipping comes before the copy because QImage::copy fills whatever lies outside the image
    // with blank pixels instead of shortening the result.
    const QRect part = wanted.intersected(image.rect());
    if (part.isEmpty())
        return std::nullopt;
    return image.copy(part);
}

// Clears the shared action before showing the notice. toggleBackdrop leaves one there that opens
// the preferences, and it would otherwise still be set while this unrelated warning is up.
void warnNotice(const QString& header, const QString& message)
{
    Notifier& notifier = Notifier::shared();
    notifier.notificationAction = nullptr;
    notifier.showNotification(header, message, std::nullopt, std::nullopt, true, 5.0);
    QApplication::beep();
}

} // namespace

// Turns a selection, whose y counts from the bottom of the cropped image, into a rectangle with a
// top-left origin in the whole loaded image. With a source height of 600, a crop at (100, 50) and
// a selection at (10, 20) sized 200 x 100, x becomes 110 and y becomes 600 - 120 + 50 = 530. It
// reads the current crop, so it must run before the crop changes.
Rect AppLogic::selectionInLoadedImage(const Rect& s)
{
    const Framer& f = Framer::shared();
    return Rect{s.x1 + f.crop.x1, f.source.height - (s.y1 + s.height) + f.crop.y1, s.width, s.height};
}

// With the crop tool off, the argument is ignored and the whole working image is returned. With it
// on, a given image is cut directly, while no image means the part is taken from the loaded
// capture. An empty selection, or one that misses the given image, gives nullopt, so callers must
// test the result.
std::optional<QImage> AppLogic::preCrop(const std::optional<QImage>& image)
{
    const QString place = QStringLiteral("preCrop(image:)");
    CropTool& tool = CropTool::shared();
    // What is cut is what the user sees: every concealed area stays concealed.
    if (!tool.on)
        return shownWorkingImage();
    Rect& s = tool.selection;
    // The reference reaches the tool's own rectangle, so a selection with a negative width or
    // height stays normalised there after this call.
    s.makePositive();
    // Written as "not greater than zero" so that NaN is refused along with zero.
    if (!(s.width > 0) || !(s.height > 0)) {
        Telemetry::shared().oops(place, QStringLiteral("Selection is empty: ") + describe(s));
        return std::nullopt;
    }
    if (image) {
        const Backdrop& b = Backdrop::shared();
        const Framer& f = Framer::shared();
        // A given image is taken to carry padding around the capture. The selection is flipped to
        // a top-left origin first, and the paddings are then added to reach the same pixels in the
        // larger picture.
        return cut(*image, QRectF(s.x1 + b.padBL + b.padCL, f.source.height - (s.y1 + s.height) + b.padBB + b.padCB,
                                  s.width, s.height));
    }
    if (!imgSource) {
        Telemetry::shared().oops(place, QStringLiteral("No image to crop, selection: ") + describe(s));
        return std::nullopt;
    }
    const Rect loaded = selectionInLoadedImage(s);
    return shownCapturePart(QRect(int(std::round(loaded.x1)), int(std::round(loaded.y1)), int(std::round(loaded.width)),
                                  int(std::round(loaded.height))));
}

// Crops to the selection and moves the objects along with the image. With dontRepaint set, both
// the undo snapshot and the repaint are left to the caller.
void AppLogic::cropToSelection(bool dontRepaint)
{
    const QString place = QStringLiteral("cropToSelection(dontRepaint:)");
    CropTool& tool = CropTool::shared();
    Rect& s = tool.selection;
    s.makePositive();
    if (!imgSource) {
        Telemetry::shared().oops(place, QStringLiteral("No image to crop, selection: ") + describe(s));
        return;
    }
    if (!(s.width > 0) || !(s.height > 0)) {
        Telemetry::shared().oops(place, QStringLiteral("Selection is empty: ") + describe(s));
        return;
    }
    // The cut comes first: a crop that fails leaves the objects and the image as they were.
    const Rect origin = s;
    // The selection is converted before cropAbsolute runs, since that replaces the crop and source
    // sizes the conversion depends on.
    if (!cropAbsolute(selectionInLoadedImage(s)))
        return;
    // Object positions count from the lower left of the visible image, so the selection's own
    // corner is the offset. uncrop passes negated offsets to reverse this.
    for (const auto& object : ObjectHandlers::shared().objects)
        object->shift(origin.x1, origin.y1);
    tool.reset();
    const Framer& f = Framer::shared();
    Telemetry::shared().track(QStringLiteral("crop"),
                              {{"width", qint64(f.crop.width)}, {"height", qint64(f.crop.height)}});
    if (!dontRepaint) {
        EditorHost::current().undoSnapshot(QString());
        Painter::shared().repaintNow(false);
    }
}

// Cuts from the loaded image, not from the last crop, and leaves imgSource whole so that uncrop
// can return to it. A false result means nothing was changed.
bool AppLogic::cropAbsolute(const Rect& absolute)
{
    if (!imgSource)
        return false;
    const QRect wanted(int(std::round(absolute.x1)), int(std::round(absolute.y1)), int(std::round(absolute.width)),
                       int(std::round(absolute.height)));
    const QRect part = wanted.intersected(imgSource->rect());
    if (part.isEmpty()) {
        // The current image and the crop rectangle stay as they were.
        Telemetry::shared().oops(QStringLiteral("cropAbsolute(absolute:)"), QStringLiteral("Crop failed"));
        return false;
    }
    const QImage piece = imgSource->copy(part);
    Framer& f = Framer::shared();
    // The clipped rectangle is kept, not the requested one: asking for x 900 and width 200 in an
    // image 1000 wide stores a width of 100. uncrop relies on these numbers to move the objects
    // back.
    f.crop = Rect{double(part.x()), double(part.y()), double(part.width()), double(part.height())};
    imgPrecompiled = piece;
    if (workingShared_)
        workingShared_->store(piece);
    f.source = Rect{0, 0, double(piece.width()), double(piece.height())};
    if (auto& update = AppLogicRoads::shared().updateCanvasPadding)
        update();
    const double z0 = f.zoom();
    // The lower zoom limit is dropped to 1/32 so that fit can shrink a large image as far as it
    // needs. The real limit is set again below.
    f.minzoom = 0.03125;
    f.fit(f.backdropRect(), false);
    // A small crop isn't blown up beyond the former zoom or 100 %, whichever is larger. If fit
    // gives 3, a former zoom of 0.5 leads to 1 and a former zoom of 2 stays 2; if fit gives 0.4,
    // it stays 0.4.
    f.setZoom(std::min(f.zoom(), std::max(z0, 1.0)));
    f.center();
    f.minzoom = std::min(f.zoom(), 1.0);
    publishImageState();
    refreshStatusBar();
    Painter::shared().setScreenshot(piece);
    return true;
}

// Restores the whole loaded image, moves the objects back and leaves the former crop selected. It
// returns false when the crop already has the original size or no image is loaded.
bool AppLogic::uncrop()
{
    Framer& f = Framer::shared();
    if (f.crop.width == f.original.width && f.crop.height == f.original.height)
        return false;
    if (!imgSource) {
        Telemetry::shared().oops(QStringLiteral("uncrop()"), QStringLiteral("No image to uncrop"));
        return false;
    }
    // Copied before f.crop is overwritten, because the object offset and the new selection are
    // both worked out from it.
    const Rect c = f.crop;
    imgPrecompiled = imgSource;
    if (workingShared_)
        workingShared_->store(*imgSource);
    const Rect whole{0, 0, double(imgSource->width()), double(imgSource->height())};
    f.crop = whole;
    f.source = whole;
    // Distance from the bottom of the loaded image to the bottom of the crop. An image 1000 high
    // with a crop at y 530 and height 100 gives 370. This covers several crops in a row, since
    // f.crop is measured in the loaded image.
    const double b = imgSource->height() - (c.y1 + c.height);
    ObjectHandlers& objects = ObjectHandlers::shared();
    objects.deactivate();
    for (const auto& object : objects.objects)
        object->shift(-c.x1, -b);
    publishImageState();
    Painter::shared().setScreenshot(*imgSource);
    AppLogicRoads& roads = AppLogicRoads::shared();
    if (roads.updateCanvasPadding)
        roads.updateCanvasPadding();
    // Counts megapixels cut to one decimal: 15,099,999 pixels read as 15.0 and keep the backdrop,
    // 15,100,000 read as 15.1 and reset it.
    if (roads.canvasPixels && std::trunc(roads.canvasPixels() / 100000) / 10 > 15.0)
        Backdrop::shared().reset();
    // The same area as the old crop, now with y from the bottom of the whole image, as the crop
    // tool expects.
    const Rect former{c.x1, b, c.width, c.height};
    CropTool::shared().setSelection(former);
    f.fit(former, false);
    f.zoomStep(false, QPointF(f.area.x1 + f.area.width / 2, f.area.y1 + f.area.height / 2));
    f.constrain(false);
    refreshStatusBar();
    Painter::shared().repaintNow(false);
    Telemetry::shared().track(QStringLiteral("uncrop"));
    EditorHost::current().undoSnapshot(QString());
    return true;
}

// "Obj" is removed before lowercasing, since the match is case-sensitive. "ObjConceal" becomes
// "conceal" and then "blur", the name of its toolbar item; "ObjImage" simply becomes "image".
QString AppLogic::toolbarItemName(const QString& tool)
{
    QString name = tool;
    name.remove(QStringLiteral("Obj"));
    name = name.toLower();
    if (name == QLatin1String("conceal"))
        name = QStringLiteral("blur");
    return name;
}

// Arms a tool for the next click. The active object is released even if the tool is then refused
// because a mouse button is down, no image is loaded or the crop tool is on.
void AppLogic::selectTool(const QString& tool, const QString& method)
{
    ObjectHandlers& objects = ObjectHandlers::shared();
    objects.deactivate();
    if (Handlers::shared().pressedMouseButtons[0] || !imgPrecompiled)
        return;
    if (CropTool::shared().on)
        return;
    Telemetry::shared().setPreset(QStringLiteral("draw"), {{"method", method.toStdString()}});
    objects.createOnClick = tool;
    // The tool-settings strip follows the tool just armed.
    selectionModeFromTool = true;
    setSelectionMode(tool);
    Painter::shared().repaintNow(false);
    if (MainWindowController* c = windowController())
        c->toolbarInstruments->select(toolbarItemName(tool));
}

void AppLogic::rasterize()
{
    // Gathered before loadImage, so the event describes the image as it was before flattening.
    const Telemetry::Value props = imageUsageProperties();
    const std::optional<QImage> render = Exporter::compileImage(false);
    if (render && loadImage(*render, true)) {
        Telemetry::shared().track(QStringLiteral("rasterize"), props);
        return;
    }
    warnNotice(QStringLiteral("Something went wrong"), QStringLiteral("Not sure what though"));
}

// Lifts the subject out of the selected area and places it as an image object at the same spot.
// The object is added from a callback, so nothing here may assume it exists on return.
void AppLogic::cutoutSelection(const QString& method)
{
    if (!CropTool::shared().on)
        return;
    const Rect s = CropTool::shared().selection;
    // Taken before eraseSelection, otherwise the cut-out would be made from the erased area.
    const std::optional<QImage> img = preCrop(std::nullopt);
    if (!img)
        return;
    EditorHost::current().eraseSelection();
    ObjectHandlers::shared().deactivate();
    // Captures the rectangle by value, because the mask callback may run after this method has
    // returned or the selection has changed.
    auto place = [s](const QImage& subject) {
        if (auto object = ObjectHandlers::shared().addImage(subject, s)) {
            object->size = 0;
            Painter::shared().repaintNow(false);
        }
    };
    const QImage picture = *img;
    PixelMagic::foregroundMask(picture, [place, picture](std::optional<QImage> mask) {
        // Without a mask, the simpler background removal supplies the picture instead.
        place(mask ? *mask : PixelMagic::removeBackground(picture, 0.6));
    });
    Telemetry::shared().track(QStringLiteral("draw"), {{"method", method.toStdString()},
                                                       {"object", "cutout"},
                                                       {"width", s.width},
                                                       {"height", s.height}});
}

void AppLogic::addCapture()
{
    if (!imgSource) {
        warnNotice(QStringLiteral("No Screenshot"), QStringLiteral("Take a screenshot before adding a capture to it"));
        return;
    }
    // An unset setting reads as "transparent"; a text that windowMode doesn't recognise falls back
    // to wallpaper.
    const WindowMode mode =
        Capturer::windowMode(Settings::shared().getString(QStringLiteral("windowShadow"), QStringLiteral("transparent")))
            .value_or(WindowMode::wallpaper);
    // Hidden first so that the editor doesn't stand in the picture being taken.
    hide();
    Capturer::interactive(mode, false, false, false, [](QImage picture) {
        AppLogic& logic = AppLogic::shared();
        if (!picture.isNull() && logic.insertImageObject(picture))
            EditorHost::current().undoSnapshot(QString());
        // Runs for a null picture too, otherwise an abandoned capture would leave the editor
        // hidden.
        logic.show();
    });
}

// Adds a picture beside the existing content and widens the canvas to hold it. It takes no undo
// snapshot; addCapture does that after a true result.
bool AppLogic::insertImageObject(const QImage& image)
{
    if (!imgSource || image.isNull())
        return false;
    ObjectHandlers& objects = ObjectHandlers::shared();
    // Measured before the new object joins the list, so the object can't count towards its own
    // reference.
    const Rect reference = objects.imageOverlayRect();
    objects.deactivate();
    const std::shared_ptr<ProtoObject> object = objects.createObject(QStringLiteral("ObjImage"));
    // Casting a null object also gives null, so a failed creation and an object that can't hold an
    // image end in the same branch.
    auto* holder = dynamic_cast<HoldsImage*>(object.get());
    if (!holder) {
        Telemetry::shared().oops(QStringLiteral("insertImageObject(_:)"), QStringLiteral("Failed to add object"));
        return false;
    }
    objects.active = int(objects.objects.size()) - 1;
    holder->setImage(image);
    object->size = 0;

    // Beside what the image and its pictures cover, but never beyond how far the canvas may grow.
    const Framer& f = Framer::shared();
    const double r = f.dpr();
    const double w = std::abs(object->rect.width), h = std::abs(object->rect.height);
    const double referenceRight = std::max(reference.x1, reference.x1 + reference.width);
    const double referenceTop = std::max(reference.y1, reference.y1 + reference.height);
    const double imageRight = f.source.x1 + f.source.width;
    // Leaves a gap of 20 points and lines up the top edges. At r = 1, with the image ending at
    // 1000 and a picture 400 wide, the limit for x is 1000 + 1920 - 400 - 20 = 2500. A reference
    // ending at 1000 gives 1020; one ending at 2700 would give 2720 and is held at 2500.
    object->rect = Rect{std::min(referenceRight + 20 * r, imageRight + 1920 * r - w - 20 * r), referenceTop - h, w, h};

    Telemetry::shared().track(QStringLiteral("draw"), {{"object", object->kindName().toStdString()},
                                                       {"width", w},
                                                       {"height", h},
                                                       {"method", "capture"}});
    // The padding is renewed before the frame is refitted, and the repaint comes last to show
    // both.
    Backdrop::shared().updateCanvasPadding();
    refitFrameToBackdrop(false);
    Painter::shared().repaintNow(false);
    return true;
}

// Refuses when the capture's metadata says a backdrop is already part of it, else hands over to
// the installed hook. The crop tool is selected afterwards in every case, which also disarms a
// drawing tool.
void AppLogic::toggleBackdrop(const QString& method)
{
    auto applied = metadata.find(QStringLiteral("backdropApplied"));
    if (applied != metadata.end() && applied->second == QLatin1String("true")) {
        Notifier& notifier = Notifier::shared();
        notifier.notificationAction = [] {
            if (AppDelegate* delegate = AppDelegate::current())
                delegate->showPreferences(QStringLiteral("general"));
        };
        notifier.showNotification(QStringLiteral("Window already has backdrop"),
                                  QStringLiteral("Change window capture setting to \"Transparent\", and take another "
                                                 "screenshot."),
                                  std::nullopt, QStringLiteral("Settings"));
        Telemetry::shared().track(QStringLiteral("backdrop:denied"), {{"error", "Window with embedded background"}});
    } else if (auto& enable = AppLogicRoads::shared().enableBackdrop) {
        enable(method);
    } else {
        Telemetry::shared().oops(QStringLiteral("toggleBackdrop(method:)"), QStringLiteral("Backdrops are not available yet"));
    }
    selectCropTool();
}
