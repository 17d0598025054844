// Image intake and copy: the one road by which an image becomes the current image.
#include "app/AppLogic.h"

#include "app/StatusMenu.h"
#include "backdrop/Backdrop.h"
#include "backdrop/pane/BackdropViewController.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/Capturer.h"
#include "capture/SharedImage.h"
#include "editor/CropTool.h"
#include "editor/Handlers.h"
#include "editor/MainWindowController.h"
#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "foundation/Animator.h"
#include "foundation/Clock.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"
#include "objects/Undo.h"
#include "output/Exporter.h"
#include "platform/screen/Screen.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

double mainScreenScale()
{
    // The main display decides. Without one, the first top-level widget's ratio serves, and with
    // no widget either the scale is 1.
    if (auto main = platform::mainDisplay())
        return main->scale;
    const auto windows = QApplication::topLevelWidgets();
    return windows.isEmpty() ? 1.0 : windows.first()->devicePixelRatioF();
}

// The card's words for a file that is no regular file (a FIFO, a socket, a device): such a file is
// never opened, since reading it could wait forever.
QString notARegularFile(const QString& name)
{
    return QChar(0x201C) + name + QChar(0x201D) + QStringLiteral(" is not a regular file, so Glimra does not read it.");
}

// The picture on the clipboard: image data of any kind Qt reads, or a local image file (a
// regular one only: another program may name a FIFO there). The name of a file it named but
// that is no regular file goes to *refused.
QImage clipboardImage(QString* refused)
{
    // Tries three sources in order and returns the first that decodes: Qt's own image, the raw
    // bytes of each "image/" format, then the local files named by URLs. A null result means none
    // of them worked.
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return {};
    if (mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (!image.isNull())
            return image;
    }
    for (const QString& format : mime->formats()) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        QImage image;
        if (image.loadFromData(mime->data(format)))
            return image;
    }
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile()) {
                platform::files::Refusal why = platform::files::Refusal::None;
                const QImage image = Capturer::loadImageNative(QFile::encodeName(url.toLocalFile()), &why);
                if (!image.isNull())
                    return image;
                // The first refused name is kept, and the loop goes on, because a later URL may
                // still give a picture. The caller uses the name only when none did.
                if (why == platform::files::Refusal::NotRegular && refused->isEmpty())
                    *refused = QFileInfo(url.toLocalFile()).fileName();
            }
        }
    }
    return {};
}

// The crop tool's selection cut out of a render whose image lies at the paddings' offset; none
// when the selection holds no whole pixel of it.
std::optional<QImage> selectedPart(const QImage& render)
{
    const Rect sel = CropTool::shared().selection;
    const Backdrop& b = Backdrop::shared();
    // A selection dragged leftwards or downwards has a negative size, so the smaller corner is
    // taken here and the absolute size below.
    const double x = std::min(sel.x1, sel.x1 + sel.width) + b.padBL + b.padCL;
    const double y = std::min(sel.y1, sel.y1 + sel.height) + b.padBB + b.padCB;
    // Image space runs upwards; the render's rows run downwards.
    const QRect wanted(int(std::round(x)), int(std::round(render.height() - y - std::abs(sel.height))),
                       int(std::round(std::abs(sel.width))), int(std::round(std::abs(sel.height))));
    // Whatever sticks out of the render is cut off, as QImage::copy would otherwise fill the
    // outside with blank pixels.
    const QRect part = wanted.intersected(render.rect());
    if (part.isEmpty())
        return std::nullopt;
    return render.copy(part);
}

} // namespace

// Returns a copy of the last published state, joined under the lock with the pixels of the moment.
// The two are kept apart because copyPixels delivers the pixels later than publishImageState
// delivers the sizes, so callers must be ready for null pixels.
CurrentImage AppLogic::capturedImage()
{
    // A reader on the main thread finds the pixels of a resting image back; one on another
    // thread finds none, as before the pixel copy of a new image is made.
    if (QThread::currentThread() == qApp->thread())
        wakeImage();
    std::lock_guard guard(lockImageData);
    CurrentImage state = published_;
    state.pixels = pixels;
    return state;
}

// Gathers sizes, colour space and crop into a plain value that other threads can read through
// capturedImage without touching the live image or Framer. The state is built before the lock is
// taken, so readers wait only for the assignment. Call it again after a change to any of these, or
// readers keep the old values.
void AppLogic::publishImageState()
{
    const Framer& f = Framer::shared();
    CurrentImage state;
    if (imgSource) {
        state.source = imgSource->size();
        state.colorSpace = imgSource->colorSpace();
    }
    if (imgPrecompiled)
        state.working = imgPrecompiled->size();
    state.crop = QRect(int(f.crop.x1), int(f.crop.y1), int(f.crop.width), int(f.crop.height));
    std::lock_guard guard(lockImageData);
    published_ = state;
}

// Turns the stored setting into a tool name: "arrow" and "objArrow" both become "ObjArrow". The
// capital is set first so that the prefix test recognises either spelling. An empty result tells
// loadImage to stay with the crop tool it has already selected.
QString AppLogic::startTool(const QString& setting)
{
    if (setting.isEmpty() || setting == QLatin1String("crop"))
        return {};
    QString tool = setting;
    tool[0] = tool[0].toUpper();
    if (!tool.startsWith(QLatin1String("Obj")))
        tool.prepend(QStringLiteral("Obj"));
    return tool;
}

double AppLogic::openingZoom(double fitZoom, QSizeF image, QSizeF area, bool preferLarge)
{
    double zoom = std::min(fitZoom, 1.0);
    auto fits = [&](double z) { return image.width() * z <= area.width() && image.height() * z <= area.height(); };
    if (preferLarge) {
        if (zoom < 1.0 && fits(0.8))
            zoom = 0.8;
        if (zoom < 1.0 && fits(1.0))
            zoom = 1.0;
    }
    return zoom;
}

// Replaces the current image and resets everything that hangs on it. An empty image or a missing
// window is refused before any state changes. A soft load keeps the opened file, capture date and
// metadata, and does not size the window. Callers set the Framer's dpr beforehand, and write their
// metadata after success because a full load clears it.
bool AppLogic::loadImage(const QImage& source, bool soft)
{
    const QString place = QStringLiteral("loadImage(imgSource:soft:)");
    if (source.width() < 1 || source.height() < 1) {
        Telemetry::shared().oops(place, QStringLiteral("Invalid screenshot was taken"));
        return false;
    }
    if (!winMain) {
        Telemetry::shared().oops(place, QStringLiteral(".winMain is nil"));
        return false;
    }
    MainWindowController* controller = windowController();
    ViewController* vc = controller ? controller->viewController() : nullptr;
    if (vc && vc->backdropView)
        vc->backdropView->hideNow();
    if (vc)
        vc->closeColorPanels();

    // Every image the editor holds is premultiplied ARGB32, the layout its readers take.
    QImage image = source.format() == QImage::Format_ARGB32_Premultiplied
                       ? source
                       : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    forgetRest();
    imgSource = image;
    imgPrecompiled = image;
    // The shared holder is created and handed to Capturer once; later loads only store a new image
    // in it.
    if (!workingShared_) {
        workingShared_ = std::make_shared<SharedImage>();
        Capturer::setWorkingImage(workingShared_);
    }
    workingShared_->store(image);
    {
        // The old pixels go and the new source arrives under one lock, so no reader sees the
        // previous image's pixels beside the new source.
        std::lock_guard guard(lockImageData);
        pixels.reset();
        shown_ = {};
        bytesPerRow = 0;
        pixelSource_ = image;
    }
    // The pixel copy waits a moment and then runs on a pool thread, which keeps it out of the way
    // of showing the image. AppLogic may be gone by the time either step runs, hence the two
    // checks.
    Clock::schedule(0.1, qApp, [] {
        if (!AppLogic::exists())
            return;
        QThreadPool::globalInstance()->start([] {
            if (AppLogic::exists())
                AppLogic::shared().copyPixels();
        });
    });

    ObjectHandlers& objects = ObjectHandlers::shared();
    objects.clearObjects();
    objects.counterCount = 0;
    Undo::shared().reset();
    Framer& f = Framer::shared();
    f.setZoom(0.5);
    Backdrop::shared().reset();
    if (vc)
        vc->imgLoaded();
    if (controller) {
        // Painting stays off until the zoom, crop and tool are settled, so the steps in between
        // are not shown. An early return added below would have to switch it on again.
        controller->setUpdatesEnabled(false);
        controller->toolbarMain->setVisible(true);
        if (controller->tmrHide)
            controller->tmrHide->stop();
    }
    Animator::setLastShowTime(Clock::nowSeconds());

    const Rect whole{0, 0, double(image.width()), double(image.height())};
    // All three rectangles start as the whole image. They must be set before the fit, and before
    // publishImageState, which reads the crop.
    f.crop = whole;
    f.source = whole;
    f.original = whole;

    if (!soft) {
        sizeEditorWindow();
        // The limit left by the previous image is replaced by 1/32 before fitting; once the
        // opening zoom is known, it becomes the new minimum.
        f.minzoom = 0.03125;
        f.fit(f.backdropRect(), false);
        const QSizeF area(f.area.width, f.area.height);
        const bool preferLarge = Settings::shared().getBool(QStringLiteral("preferLargeWindow"), true);
        f.setZoom(openingZoom(f.zoom(), QSizeF(image.size()), area, preferLarge));
        f.minzoom = f.zoom();
    } else {
        f.fit(f.backdropRect(), false);
        // A soft load also stops at full size, but leaves minzoom as it was.
        f.setZoom(std::min(f.zoom(), 1.0));
    }
    CropTool::shared().reset();
    f.center();
    // The crop tool is selected first in every case, and a default tool then takes over from it.
    // That is why startTool can answer with nothing for "crop".
    selectCropTool();
    const QString tool = startTool(Settings::shared().getString(QStringLiteral("defaultTool"), QString()));
    if (!tool.isEmpty())
        selectTool(tool, QStringLiteral("auto"));
    refreshStatusBar();
    publishImageState();
    Painter::shared().setScreenshot(image);
    if (controller)
        controller->setUpdatesEnabled(true);
    // Each image starts its history with one entry: the document as it was loaded.
    Undo::shared().snapshot(QString());

    // A soft load ends here, so the file, date and metadata of the document stay with it.
    if (soft)
        return true;
    openedURL.clear();
    // A new image has no capture date until its road gives it one (names then take now).
    screenshotDate.reset();
    // Clearing happens at the very end, so "mode", openedURL and the capture date are set by the
    // callers only after this method has returned true.
    metadata.clear();
    metadata["timestamp"] = QString::number(qint64(Clock::nowMs() / 1000.0));
    return true;
}

// Runs on a pool thread, started by loadImage. It takes the source under the lock, which is cheap
// because QImage shares its data, copies the pixels without the lock, then locks again to store
// them. If pixels are already there, or there is no source, it does nothing.
void AppLogic::copyPixels()
{
    QImage image;
    {
        std::lock_guard guard(lockImageData);
        if (pixels || pixelSource_.isNull())
            return;
        image = pixelSource_;
    }
    // The copy is made outside the lock; it is kept only when no newer image came meanwhile.
    auto copy = PixelSnapshot::fromImage(image);
    std::lock_guard guard(lockImageData);
    // The cache key tells whether pixelSource_ is still the image that was copied. If a newer load
    // replaced it, this copy is dropped, and that load has scheduled a run of its own.
    if (pixels || pixelSource_.cacheKey() != image.cacheKey())
        return;
    if (!copy) {
        Telemetry::shared().oops(QStringLiteral("loadImage(imgSource:soft:)"), QStringLiteral("Can't get pixelData"));
        return;
    }
    pixels = copy;
    bytesPerRow = copy->bytesPerRow();
    // The colour read-out showed the previous image (or nothing) until now.
    QMetaObject::invokeMethod(qApp, [] {
        if (AppLogic::exists())
            AppLogic::shared().refreshColorUnderPointer();
    }, Qt::QueuedConnection);
}

// Takes the pointer from screen to canvas, then to view and image coordinates, and has the colour
// there identified again. It is needed because new pixels can arrive while the pointer rests, with
// no mouse event to trigger an update.
void AppLogic::refreshColorUnderPointer()
{
    if (!imgSource)
        return;
    // Where the pointer is over the canvas; off the canvas, where it last was on it.
    const Handlers& router = Handlers::shared();
    QPointF view(router.mouseDX, router.mouseDY);
    MainWindowController* controller = windowController();
    ViewController* vc = controller ? controller->viewController() : nullptr;
    if (QWidget* canvas = vc ? vc->shotView : nullptr; canvas && canvas->isVisible()) {
        const QPoint local = canvas->mapFromGlobal(QCursor::pos());
        if (canvas->rect().contains(local))
            view = Handlers::viewPoint(QPointF(local));
    }
    const QPointF at = Framer::shared().viewToImage(view);
    // No event is at hand to carry the modifiers, so the Shift key is asked for directly.
    identifyColor(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier), at.x(), at.y());
}

void AppLogic::loadFromClipboard(const QString& method)
{
    QString refused;
    const QImage read = clipboardImage(&refused);
    const QImage image = read.isNull() ? QImage() : Capturer::imgNS2CG(read);
    if (image.isNull()) {
        Notifier& notifier = Notifier::shared();
        // An action left from an earlier notification must not stay attached to this one.
        notifier.notificationAction = nullptr;
        const QString type = Settings::shared().getString(QStringLiteral("notificationType"), QStringLiteral("custom"));
        const QString header = QStringLiteral("Can't load image from the clipboard");
        const QString message = refused.isEmpty()
            ? QStringLiteral("Make sure your clipboard contains an image and try again")
            : notARegularFile(refused);
        // Any setting other than "custom" or "system" shows no message, though the failure is
        // still reported to telemetry.
        if (type == QLatin1String("custom"))
            notifier.showNotification(header, message);
        else if (type == QLatin1String("system"))
            notifier.notify(header, message);
        Telemetry::shared().oops(QStringLiteral("loadFromClipboard(method:)"),
                                 QStringLiteral("Failed to load image from the clipboard"));
        return;
    }
    // The scale is set before loading because loadImage computes its fit and zoom with the Framer.
    Framer::shared().setDpr(mainScreenScale());
    if (loadImage(image, false))
        metadata["mode"] = QStringLiteral("clipboard");
    Telemetry::shared().track(QStringLiteral("loadClipboard"), {{"method", method.toStdString()}});
    show();
}

bool AppLogic::openImage(const QString& file)
{
    return openNativeImage(QFile::encodeName(file));
}

// Works with the name as raw bytes, since a file name that is not valid in the current encoding
// would not survive a trip through QString. The decoded form is used only for openedURL. On
// failure nothing is shown here; the caller gets false and can use reportUnopenedNativeFile.
bool AppLogic::openNativeImage(const QByteArray& nativeFile)
{
    const QString file = QFile::decodeName(nativeFile);
    const QImage image = Capturer::loadImageNative(nativeFile);
    if (image.isNull()) {
        Telemetry::shared().oops(QStringLiteral("openImage(file:)"), QStringLiteral("Failed to open image file"));
        return false;
    }
    Framer::shared().setDpr(mainScreenScale());
    if (!loadImage(image, false))
        return false;
    Telemetry::shared().track(QStringLiteral("openImage"), {{"width", image.width()}, {"height", image.height()}});
    metadata["mode"] = QStringLiteral("file");
    openedURL = file;
    // The picture was made when its file was last written.
    struct stat st {};
    // If the file can't be examined any more, the date stays empty as loadImage left it.
    // Nanoseconds are cut to whole milliseconds: 123456789 becomes 123.
    if (::stat(nativeFile.constData(), &st) == 0)
        screenshotDate = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec).addMSecs(st.st_mtim.tv_nsec / 1000000);
    return true;
}

void AppLogic::reportUnopenedFile(const QString& path)
{
    reportUnopenedNativeFile(QFile::encodeName(path));
}

namespace {

// Why a file that did not open as a picture did not, in the words of the card.
QString unopenedMessage(const QByteArray& path)
{
    // Examines the file afresh and goes from the most basic obstacle to the least: not reachable,
    // a folder, not regular, not readable, and last not a picture. The folder test has to precede
    // the regular-file test, which would catch folders too.
    const QString full = QFile::decodeName(path);
    const QString base = QFileInfo(full).fileName();
    // A path that ends in a slash has no file name, so the full path is shown instead.
    const QString shown = base.isEmpty() ? full : base;
    const QString name = QChar(0x201C) + shown + QChar(0x201D);
    struct stat st {};
    // EACCES here means that a folder on the way may not be searched. Every other error, a
    // dangling link among them, is reported as not found.
    if (::stat(path.constData(), &st) != 0)
        return errno == EACCES ? QStringLiteral("Glimra may not read ") + name + '.' : name + QStringLiteral(" was not found.");
    if (S_ISDIR(st.st_mode))
        return name + QStringLiteral(" is a folder, not a picture.");
    if (!S_ISREG(st.st_mode))
        return notARegularFile(shown);
    if (::access(path.constData(), R_OK) != 0)
        return QStringLiteral("Glimra may not read ") + name + '.';
    return name + QStringLiteral(" is not a picture Glimra can open.");
}

} // namespace

// Shows the card whatever "notificationType" says, unlike loadFromClipboard.
void AppLogic::reportUnopenedNativeFile(const QByteArray& path)
{
    const QString message = unopenedMessage(path);
    Notifier& notifier = Notifier::shared();
    notifier.notificationAction = {};
    notifier.showNotification(QStringLiteral("Can't open the file"), message, std::nullopt, std::nullopt, true, 5.0);
    QApplication::beep();
}

// The drop point decides what happens: over the canvas the picture becomes an object, over the
// backdrop around it the file goes to the backdrop's controller, and elsewhere, or with no image
// loaded, it is opened as a new image. The canvas is tested first, so it wins where the two areas
// overlap.
bool AppLogic::droppedImageAt(const QString& file, double x, double y)
{
    const Framer& f = Framer::shared();
    const double dpr = f.dpr();
    // The drop point names its pixel as the pointer does: no column is taken off.
    const QPointF p = f.viewToImage(QPointF(x * dpr, y * dpr));
    auto inside = [&p](const Rect& r) {
        // Rectangles may have negative sizes, so the bounds are sorted. A point exactly on an edge
        // counts as outside.
        const double minX = std::min(r.x1, r.x1 + r.width), maxX = std::max(r.x1, r.x1 + r.width);
        const double minY = std::min(r.y1, r.y1 + r.height), maxY = std::max(r.y1, r.y1 + r.height);
        return p.x() > minX && p.x() < maxX && p.y() > minY && p.y() < maxY;
    };
    if (imgSource && inside(Backdrop::shared().canvasRect())) {
        const QImage picture = Capturer::loadImage(file);
        if (picture.isNull()) {
            Telemetry::shared().oops(QStringLiteral("droppedImageAt(file:x:y:)"), QStringLiteral("Failed to open image file"));
            return false;
        }
        if (!insertImageObject(picture))
            return false;
        // Undo takes the dropped picture away again, and only it.
        Undo::shared().snapshot(QString());
        return true;
    }
    if (imgSource && inside(Backdrop::shared().backdropRect())) {
        MainWindowController* c = windowController();
        ViewController* vc = c ? c->viewController() : nullptr;
        // Without a backdrop controller the drop fails with false; it does not fall through to
        // opening the file.
        return vc && vc->backdropViewController && vc->backdropViewController->loadNewFile(file, QStringLiteral("drop"));
    }
    return openImage(file);
}

// Renders the image and puts it on the clipboard. Copying a selection, or asking not to hide,
// keeps the window open; otherwise it hides before the render, so the user does not wait for it.
// Encoding reports back through a callback, so returning from here does not mean the clipboard has
// changed.
void AppLogic::copyImage(bool selection, bool dontHide)
{
    if (!imgPrecompiled) {
        std::printf("NOTE: No image to copy\n");
        std::fflush(stdout);
        if (!dontHide)
            hide();
        return;
    }
    const bool stays = selection || dontHide;
    if (!stays) {
        hide();
        showFirstHideHint();
    }
    // The clipboard keeps what it holds until the new picture is ready.
    ObjectHandlers::shared().deactivate();
    selectCropTool();
    std::optional<QImage> render = Exporter::compileImage(selection);
    if (!render) {
        Telemetry::shared().oops(QStringLiteral("copyImage(selection:dontHide:)"), QStringLiteral("No image to copy"));
        return;
    }
    if (selection) {
        // A selection without a whole pixel inside the render leaves the full render to be copied.
        if (std::optional<QImage> part = selectedPart(*render))
            render = part;
        // The reset must follow selectedPart, which still reads the selection.
        CropTool::shared().reset();
        Painter& painter = Painter::shared();
        painter.repaint(false);
        painter.repaintRequested = 0;
    }
    // The properties are gathered now and captured by value, so they describe this image even if
    // another is loaded before the callback runs.
    Telemetry::Value props = imageUsageProperties();
    Exporter::copyToClipboard(*render, [stays, props](bool copied) mutable {
        if (!copied) {
            Telemetry::shared().oops(QStringLiteral("copyImage(selection:dontHide:)"),
                                     QStringLiteral("Can't encode the image"));
            Notifier::shared().showNotification(QStringLiteral("Can't copy image"),
                                                QStringLiteral("The clipboard keeps what it had"), std::nullopt,
                                                std::nullopt, true, 5.0);
            return;
        }
        // When the window stays, the copy has already been tracked at the end of copyImage, so a
        // success needs nothing more.
        if (stays)
            return;
        // Read only once the copy has finished, so the time includes the encoding.
        props["timer"] = Stopwatch::elapsed(QStringLiteral("copyImage"));
        Telemetry::shared().track(QStringLiteral("copyImage"), props);
        StatusMenu::shared().flashDone();
    });
    // This event carries no timer, as it does not wait for the encoding; the hiding path sends its
    // event from the callback.
    if (stays)
        Telemetry::shared().track(QStringLiteral("copyImage"), props);
}
