// Saving the rendered picture: into a folder under the template's name, through the Save panel,
// and as a two-frame GIF.
#include "output/Exporter.h"
#include "output/ExporterInternal.h"

#include "backdrop/Backdrop.h"
#include "canvas/Framer.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "foundation/Util.h"
#include "output/OutputHost.h"
#include "platform/imageio/ImageIO.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <future>
#include <system_error>

using exporter_detail::setLastSaveError;

namespace {

const QString kFolderPlace = QStringLiteral("saveImgToFolder(image:name:url:overwrite:)");
const QString kGifPlace = QStringLiteral("saveGIFToFolder(img1:img2:delay:url:)");
// Highest number tried. The first attempt has no number, so the suffixes run from -2 to -100000
// before a save gives up.
constexpr int kMaxNumberedNames = 100000;

// Holds the Save panel while it exists. The QPointer turns null by itself once the dialog is
// deleted, so a later reader finds no dangling address.
QPointer<QFileDialog>& savePanel()
{
    static QPointer<QFileDialog> panel;
    return panel;
}

// Creates the folder with the folders above it; the system's words for what went wrong otherwise.
std::optional<QString> makeFolder(const QString& folder)
{
    std::error_code ec;
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    std::filesystem::create_directories(path, ec);
    // The result is checked as well as the error code, so success is reported only when a
    // directory really stands at the path.
    if (!ec && std::filesystem::is_directory(path, ec))
        return std::nullopt;
    // Here the code is still clear although no directory was found. Without a real error put in,
    // the message would describe a success.
    if (!ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    return QString::fromLocal8Bit(ec.message().c_str());
}

// Runs fn on the main thread and waits for it when called from another.
template <typename Fn> auto onMainThread(Fn fn) -> decltype(fn())
{
    QCoreApplication* app = QCoreApplication::instance();
    // On the main thread fn has to run directly: a blocking queued call to one's own thread would
    // wait for itself forever. Without an application object there is no thread to hand it to
    // either.
    if (!app || QThread::currentThread() == app->thread())
        return fn();
    // The result is made before the call, so fn must return a value of a type with a default
    // constructor; a void fn does not compile. The captures by reference hold because this frame
    // stays blocked until fn has run.
    decltype(fn()) result{};
    QMetaObject::invokeMethod(app, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

} // namespace

// Takes a snapshot of the display scale, the save settings and the backdrop's measures. The later
// steps read this copy, so encoding can go on in another thread while the shared objects change.
Exporter::SaveContext Exporter::SaveContext::current()
{
    SaveContext c;
    c.dpr = Framer::shared().dpr();
    Settings& settings = Settings::shared();
    c.format = settings.getString(QStringLiteral("saveFormat"), QStringLiteral("Auto"));
    c.downscale = settings.getBool(QStringLiteral("downscaleOnSave"), false);
    const Backdrop& b = Backdrop::shared();
    c.outerRadius = b.outerRadiusPx();
    c.innerRadius = b.innerRadiusPx();
    c.padBackdropX = b.padBL + b.padBR;
    c.padBackdropY = b.padBT + b.padBB;
    if (b.c.isOn == 1) {
        const QColor canvas = Backdrop::shared().bestCanvasColor();
        const Rect picture = b.backdropRect(), inner = b.canvasRect();
        // Only a fully opaque canvas colour is taken as a matte, and the size test keeps the
        // divisions below from dividing by zero.
        if (canvas.isValid() && canvas.alpha() == 255 && picture.width > 0 && picture.height > 0) {
            c.canvasMatte = canvas;
            // Kept as fractions of the picture, not pixels, so it still fits after the image is
            // halved. A left margin of 50 and a canvas width of 900 in a picture 1000 wide give
            // 0.05 and 0.9; on an image of 2000 pixels the fill starts at 100 and is 1800 wide.
            c.canvasPart = QRectF(b.padBL / picture.width, b.padBT / picture.height, inner.width / picture.width,
                                  inner.height / picture.height);
        }
    }
    return c;
}

// Looks at the pixels themselves: an image with an alpha channel whose pixels are all opaque
// counts as having no transparency, and a null image does too.
bool Exporter::hasTransparency(const QImage& image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return false;
    // Both accepted formats keep alpha in the top byte of a 32-bit word, so plain and
    // premultiplied pixels can go to the same check without a conversion.
    const QImage argb = image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_ARGB32
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The row length is passed in pixels, hence the division by four bytes; it can differ from the
    // width.
    return !pngbands::allOpaque(reinterpret_cast<const uint32_t*>(argb.constBits()), argb.width(), argb.height(),
                                size_t(argb.bytesPerLine() / 4));
}

// Fills with a single colour: the fresh context names no canvas colour, so the other overload
// skips its second fill.
QImage Exporter::flattened(const QImage& image, const QColor& matte)
{
    SaveContext context;
    context.matte = matte;
    return flattened(image, context);
}

// Paints from back to front: the matte over everything, the canvas colour over its part, then the
// picture. Clear pixels thus take the colour of the area they lie in. An image without
// transparency comes back as it is, in its own format.
QImage Exporter::flattened(const QImage& image, const SaveContext& context)
{
    if (!hasTransparency(image))
        return image;
    // Drops the alpha of a matte, as a translucent one would leave the result see-through.
    const auto opaque = [](const QColor& c) { return QColor(c.red(), c.green(), c.blue()); };
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(opaque(context.matte));
    QPainter p(&out);
    if (context.canvasMatte && !context.canvasPart.isEmpty()) {
        const QRectF& u = context.canvasPart;
        p.fillRect(QRectF(u.x() * image.width(), u.y() * image.height(), u.width() * image.width(),
                          u.height() * image.height()),
                   opaque(*context.canvasMatte));
    }
    p.drawImage(QRect(QPoint(0, 0), image.size()), image);
    p.end();
    // Set only after painting. On an image with a ratio of 2 the painter would scale its
    // coordinates, and the rectangles above are in pixels.
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

bool Exporter::jpegAllowed(QSize image, const SaveContext& context)
{
    // Rounded outer corners need transparency, and so do rounded canvas corners that lie at the
    // picture's edge rather than on a backdrop margin.
    if (context.outerRadius > 0)
        return false;
    if (image.width() > platform::imageio::kJpegMaxSide || image.height() > platform::imageio::kJpegMaxSide)
        return false;
    // The product is zero as soon as one direction has no margin: 80 across and 0 down gives 0, so
    // the rounded canvas corners touch the picture's edge and JPEG is refused.
    if (context.innerRadius > 0 && context.padBackdropX * context.padBackdropY == 0)
        return false;
    return true;
}

// Decides whether the JPEG saves enough to replace the PNG. A failed JPEG, with no bytes, loses
// even to a failed PNG; a failed PNG loses to any JPEG that has bytes.
bool Exporter::jpegWins(qint64 pngBytes, qint64 jpegBytes)
{
    if (jpegBytes <= 0)
        return false;
    if (pngBytes <= 0)
        return true;
    const double p = pngBytes / 1048576.0, j = jpegBytes / 1048576.0;
    // Above 0.5 MB the JPEG must be under a quarter of the PNG, above 2 MB under half. For a 3 MB
    // PNG a 1 MB JPEG wins by the second rule; for a 1 MB PNG a 0.4 MB JPEG does not, as 1.6 is
    // not below 1.
    return (p > 0.5 && 4 * j < p) || (p > 2.0 && 2 * j < p);
}

// Finds the line by halving, which works because a JPEG that beats one PNG size beats every larger
// one too. For a JPEG of 1048576 bytes the answer is 2097153, the first size above 2 MB. Nothing
// is returned when the JPEG is empty or cannot win even at the upper bound.
std::optional<qint64> Exporter::smallestPngLosingTo(qint64 jpegBytes)
{
    qint64 high = qint64(1) << 40;
    if (!jpegWins(high, jpegBytes))
        return std::nullopt;
    // Zero is only a bound and is never passed to jpegWins, which would take it for a failed PNG
    // and answer true; the smallest middle value tested is 1.
    qint64 low = 0; // the JPEG does not win against it
    while (high - low > 1) {
        const qint64 mid = low + (high - low) / 2;
        (jpegWins(mid, jpegBytes) ? high : low) = mid;
    }
    return high;
}

// Encodes the image, then writes it under the first name it can get. Returns the path, or nothing
// with the reason left in the last save error. The context decides the format, and a picture that
// may not be a JPEG becomes a PNG whatever the setting says.
std::optional<QString> Exporter::saveImgToFolder(const QImage& image, const QString& name, const QString& folder,
                                                 bool overwrite, const SaveContext& context)
{
    setLastSaveError(QString());
    if (const auto why = makeFolder(folder)) {
        Telemetry::shared().oops(kFolderPlace, QStringLiteral("Can't create the default directory"));
        setLastSaveError(*why);
        return std::nullopt;
    }
    const double dpi = dotsPerInch(image.size(), context.dpr);
    const bool allowed = jpegAllowed(image.size(), context);
    auto jpeg = [dpi](const QImage& picture) {
        return platform::imageio::encodeJpeg(picture, 0.92, dpi, QStringLiteral("Screenshot"));
    };
    QByteArray data;
    QString ext;
    if (context.format == QLatin1String("JPEG") && allowed) {
        data = jpeg(flattened(image, context));
        ext = QStringLiteral(".jpeg");
    }
    // The automatic choice compares both encodings, made at once: the PNG on a thread of its own
    // (its bands sharing the work queue), the JPEG here, while the picture is checked for clear
    // pixels beside it. Once the JPEG's size is known, the PNG stops when it is sure to lose (its
    // bytes so far already pass the line), or when the estimate from a sample of its bands passes
    // the line by a margin; then the JPEG is written at once and the PNG's last bands end on their
    // own. A PNG that is kept is always made whole. It never trades clear pixels for a JPEG's
    // filled ones: with one, there is no JPEG and the PNG is kept.
    const bool automatic = context.format == QLatin1String("Auto") && allowed;
    // Shared, because the PNG's thread may still use it after this function has returned.
    auto watch = automatic ? std::make_shared<pngbands::Watch>() : nullptr;
    const auto makePng = [dpi](const QImage& picture, const std::shared_ptr<pngbands::Watch>& w) {
        Stopwatch::start(QStringLiteral("PNG Data"));
        QByteArray png = platform::imageio::encodePng(picture, dpi, w);
        Stopwatch::print(QStringLiteral("PNG Data"));
        return png;
    };
    std::optional<QByteArray> j;
    if (automatic) {
        // The promise is shared because a promise cannot be copied, while the pool's task must be,
        // and because a stopped PNG may deliver its result after this function has ended.
        auto pngDone = std::make_shared<std::promise<QByteArray>>();
        std::future<QByteArray> pngMade = pngDone->get_future();
        // The image is captured as a copy, which shares its pixels and keeps them alive for a task
        // that outlasts the caller's image.
        const auto pngRun = [pngDone, makePng, picture = image, watch] { pngDone->set_value(makePng(picture, watch)); };
        // With no thread free, the PNG follows the JPEG here.
        const bool pngApart = QThreadPool::globalInstance()->tryStart(pngRun);
        const auto check = [&image] { return hasTransparency(image); };
        std::future<bool> clear;
        try {
            clear = std::async(std::launch::async, check);
        } catch (const std::system_error&) {
            // A deferred check runs inside clear.get() below, on this thread.
            clear = std::async(std::launch::deferred, check); // no thread to spare: after the JPEG
        }
        Stopwatch::start(QStringLiteral("Jpeg Data"));
        // Made without a matte before it is known whether the picture has clear pixels. If it has,
        // this JPEG is dropped.
        QByteArray made = jpeg(platform::imageio::rgb32View(image));
        Stopwatch::print(QStringLiteral("Jpeg Data"));
        if (!clear.get()) {
            // A JPEG of 1048576 bytes has its line at 2097153, so the PNG is sure to lose once it
            // passes 2097152 bytes. Without a line no limit is set and the PNG runs to its end.
            if (const std::optional<qint64> line = smallestPngLosingTo(made.size()))
                watch->stopBeyond(uint64_t(*line - 1), uint64_t(double(*line) * kPngEstimateMargin));
            j = std::move(made);
        }
        // Run after the limits are set, so a PNG made on this thread can stop early as well.
        if (!pngApart)
            pngRun();
        // Stopped, the PNG is not waited for: it has lost.
        if (!j || watch->stopped() == pngbands::Watch::Stop::none || !pngApart)
            data = pngMade.get();
        ext = QStringLiteral(".png");
    } else if (data.isEmpty()) {
        // Reached for the PNG setting, for a picture that may not be a JPEG, and when the
        // requested JPEG could not be encoded; the extension is set anew for that last case.
        data = makePng(image, nullptr);
        ext = QStringLiteral(".png");
    }
    // The watch is asked again below, since it may have stopped the PNG while this thread was
    // waiting for it.
    if (j) {
        // The estimate decides when it lies far beyond the line (even when the PNG's threads have
        // finished it meanwhile), the PNG's bytes when they passed it, else both real sizes.
        const pngbands::Watch::Stop stop = watch->stopped();
        QString png = QStringLiteral("PNG %1 bytes").arg(data.size());
        if (stop == pngbands::Watch::Stop::estimated)
            png = QStringLiteral("PNG about %1 bytes (estimate)").arg(watch->estimate().value_or(0));
        else if (stop == pngbands::Watch::Stop::sure && data.isEmpty())
            png = QStringLiteral("PNG more than %1 bytes (stopped)").arg(watch->deflated());
        // A stop settles the matter without comparing sizes, because the PNG's bytes may then be
        // missing. With no stop, an empty PNG means a failed encoding, and a JPEG with bytes wins.
        const bool won = stop != pngbands::Watch::Stop::none || jpegWins(data.size(), j->size());
        std::printf("%s: %s, JPEG %lld bytes\n", won ? "Jpeg won" : "Png won", qPrintable(png), qint64(j->size()));
        std::fflush(stdout);
        if (won) {
            data = *j;
            ext = QStringLiteral(".jpeg");
        }
    }
    if (data.isEmpty()) {
        Telemetry::shared().oops(kFolderPlace, QStringLiteral("Can't encode the image"));
        setLastSaveError(QStringLiteral("The image could not be encoded"));
        return std::nullopt;
    }

    Stopwatch::start(QStringLiteral("Data Write"));
    const QDir dir(folder);
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        // For the name Shot the attempts are Shot.png, Shot-2.png, Shot-3.png and so on.
        const QString suffix = n == 1 ? QString() : QStringLiteral("-%1").arg(n);
        const QString path = dir.filePath(fitName(name, suffix + ext) + suffix + ext);
        QString error;
        int errnum = 0;
        if (writeFileAtomically(data, path, overwrite, true, &error, &errnum)) {
            Stopwatch::print(QStringLiteral("Data Write"));
            if (!QFileInfo::exists(path)) {
                Telemetry::shared().oops(kFolderPlace,
                                         QStringLiteral("Image was saved, no exception fired, yet the file doesn't exist"));
                setLastSaveError(QStringLiteral("The file is not there after writing it"));
                return std::nullopt;
            }
            return path;
        }
        // Only a taken name is worth another number. Other errors, such as a full disk, would meet
        // the next name too, so they end the save.
        if (!overwrite && errnum == EEXIST)
            continue;
        Telemetry::shared().oops(kFolderPlace, QStringLiteral("PNG save error ") + error);
        setLastSaveError(error);
        return std::nullopt;
    }
    Telemetry::shared().oops(kFolderPlace, QStringLiteral("PNG save error no free file name"));
    setLastSaveError(QStringLiteral("Every numbered name is taken"));
    return std::nullopt;
}

// Gathers what a folder save needs from shared state: the render, the context and the name.
// saveToFolder runs it on the main thread; writeFolderSave then needs only the result.
std::optional<Exporter::FolderSave> Exporter::prepareFolderSave()
{
    setLastSaveError(QString());
    std::optional<QImage> render = compileImage(false);
    if (!render) {
        Telemetry::shared().oops(QStringLiteral("saveToFolder(url:)"), QStringLiteral("No image to save"));
        setLastSaveError(QStringLiteral("The picture could not be made"));
        return std::nullopt;
    }
    FolderSave save;
    save.image = *render;
    save.context = SaveContext::current();
    const std::optional<QString> autoName = OutputHost::current().metadataValue(QStringLiteral("autoName"));
    // A stored name means this picture was named before. Only then is the overwrite setting
    // consulted, so a freshly made name does not replace a file on account of it.
    if (autoName && !autoName->isEmpty()) {
        save.name = *autoName;
        save.overwrite = Settings::shared().getBool(QStringLiteral("autosaveOverwrite"), false);
        save.hadAutoName = true;
    } else {
        save.name = fileName();
    }
    return save;
}

std::optional<QString> Exporter::writeFolderSave(const FolderSave& save, const QString& folder)
{
    QImage image = save.image;
    SaveContext context = save.context;
    if (context.downscale && context.dpr >= 2.0) {
        // At a scale of 2, an image 2000 wide becomes 1000 wide with a scale of 1. Width and scale
        // must change together, as the resolution written to the file is worked out from both.
        image = resize(image, image.width() / 2, 0);
        // The halved picture holds one pixel per point, and says so.
        context.dpr = 1;
    }
    return saveImgToFolder(image, save.name, folder, save.overwrite, context);
}

// Can be called from a worker thread: rendering and metadata go through the main thread, encoding
// and writing stay on the caller's. The main thread must not be waiting for that worker, or both
// would block.
std::optional<QString> Exporter::saveToFolder(const QString& folder)
{
    const std::optional<FolderSave> save = onMainThread([] { return prepareFolderSave(); });
    if (!save)
        return std::nullopt;
    const std::optional<QString> result = writeFolderSave(*save, folder);
    if (!save->hadAutoName) {
        onMainThread([&result] {
            // The stored name keeps its number: Shot-2.png is remembered as Shot-2, so a later
            // overwriting save in the same format goes to that file. A failed save clears the
            // name.
            OutputHost::current().setMetadataValue(
                QStringLiteral("autoName"),
                result ? std::optional<QString>(QFileInfo(*result).completeBaseName()) : std::nullopt);
            return true;
        });
    }
    return result;
}

std::optional<QString> Exporter::saveGIFToFolder(const QImage& img1, const QImage& img2, double delay,
                                                 const QString& folder)
{
    setLastSaveError(QString());
    if (const auto why = makeFolder(folder)) {
        Telemetry::shared().oops(kGifPlace, QStringLiteral("Can't create the default directory"));
        setLastSaveError(*why);
        return std::nullopt;
    }
    // Each side is taken separately, so frames of 800 by 600 and 600 by 900 both become 800 by
    // 900.
    const int w = std::max(img1.width(), img2.width()), h = std::max(img1.height(), img2.height());
    auto fit = [w, h](const QImage& frame) {
        if (frame.width() == w && frame.height() == h)
            return frame;
        const QImage stretched = Util::resample(frame, false, w, h);
        // If resampling fails, the frame goes on in its own size instead of ending the save.
        return stretched.isNull() ? frame : stretched;
    };
    const QByteArray data = platform::imageio::encodeGif({fit(img1), fit(img2)}, delay);
    if (data.isEmpty()) {
        Telemetry::shared().oops(kGifPlace, QStringLiteral("Error creating gif file"));
        setLastSaveError(QStringLiteral("The animation could not be encoded"));
        return std::nullopt;
    }
    const QDir dir(folder);
    for (int n = 1; n <= kMaxNumberedNames; ++n) {
        // The name is made again for every attempt, as the time code may have moved on.
        const QString suffix = (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".gif");
        const QString path = dir.filePath(fitName(fileName(), suffix) + suffix);
        QString error;
        int errnum = 0;
        if (writeFileAtomically(data, path, false, false, &error, &errnum))
            return path;
        // Overwriting is off for this write, so a taken name leads straight to the next number.
        if (errnum == EEXIST)
            continue;
        Telemetry::shared().oops(kGifPlace, QStringLiteral("Error creating gif file: ") + error);
        setLastSaveError(error);
        return std::nullopt;
    }
    Telemetry::shared().oops(kGifPlace, QStringLiteral("Error creating gif file: no free file name"));
    return std::nullopt;
}

// Shows the panel and blocks until it is closed. Returns the chosen path, or nothing when the user
// cancels; nothing is written here.
std::optional<QString> Exporter::askSaveURL(const std::optional<QString>& directory, const QString& fileName)
{
    auto* panel = new QFileDialog(nullptr, QStringLiteral("Save As"));
    savePanel() = panel;
    // The panel must outlive its closing, as the chosen files are read from it after exec returns;
    // deleteLater below disposes of it.
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setOption(QFileDialog::DontUseNativeDialog, true);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Save"));
    const QString png = QStringLiteral("png (*.png)"), jpeg = QStringLiteral("jpeg (*.jpeg *.jpg)");
    panel->setNameFilters({png, jpeg});
    const QString ext = QFileInfo(fileName).suffix().toLower();
    const bool isJpeg = ext == QLatin1String("jpeg") || ext == QLatin1String("jpg");
    panel->selectNameFilter(isJpeg ? jpeg : png);
    // Added to a typed name that has no extension. The connection below keeps it in step with the
    // filter, because saveToFileAs picks the format from the extension alone. A suggested name
    // with neither JPEG extension starts as PNG.
    panel->setDefaultSuffix(isJpeg ? QStringLiteral("jpeg") : QStringLiteral("png"));
    QObject::connect(panel, &QFileDialog::filterSelected, panel, [panel, jpeg](const QString& filter) {
        panel->setDefaultSuffix(filter == jpeg ? QStringLiteral("jpeg") : QStringLiteral("png"));
    });
    // Without a folder the panel starts where screenshots go: the default folder, else Pictures.
    QString start = directory.value_or(QString());
    if (start.isEmpty())
        start = Settings::shared().defaultFolderURL().value_or(
            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    if (!start.isEmpty() && QFileInfo(start).isDir())
        panel->setDirectory(start);
    // Selected after the folder is set, so that a bare file name is taken within it.
    panel->selectFile(fileName);
    const bool ok = panel->exec() == QDialog::Accepted;
    const QStringList chosen = panel->selectedFiles();
    panel->deleteLater();
    if (!ok || chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return chosen.first();
}

// Saves under the exact path given, with no numbered names and no comparison of formats; the
// saveFormat setting plays no part.
std::optional<QString> Exporter::saveToFileAs(const QString& path)
{
    const QString place = QStringLiteral("saveToFileAs(url:)");
    setLastSaveError(QString());
    std::optional<QImage> render = compileImage(false);
    if (!render) {
        Telemetry::shared().oops(place, QStringLiteral("No image to save"));
        setLastSaveError(QStringLiteral("The picture could not be made"));
        return std::nullopt;
    }
    SaveContext context = SaveContext::current();
    QImage image = *render;
    // Pictures opened from files keep their size.
    if (context.downscale && OutputHost::current().openedFile().isEmpty() && context.dpr >= 2.0) {
        image = resize(image, image.width() / 2, 0);
        context.dpr = 1;
    }
    const double dpi = dotsPerInch(image.size(), context.dpr);
    // Case does not matter, so .PNG counts as well. Any other extension, or none, gives a JPEG,
    // whose clear pixels are filled with the context's mattes.
    const bool png = QFileInfo(path).suffix().toLower() == QLatin1String("png");
    const QByteArray data = png ? platform::imageio::encodePng(image, dpi)
                                : platform::imageio::encodeJpeg(flattened(image, context), 0.85, dpi);
    if (data.isEmpty()) {
        Telemetry::shared().oops(place, QStringLiteral("Save error: the image could not be encoded"));
        setLastSaveError(png ? QStringLiteral("The image could not be encoded")
                             : QStringLiteral("The image is too large for JPEG; save it as PNG"));
        return std::nullopt;
    }
    // The panel has asked before an existing file is replaced.
    QString error;
    if (!writeFileAtomically(data, path, true, true, &error)) {
        Telemetry::shared().oops(place, QStringLiteral("Save error ") + error);
        setLastSaveError(error);
        return std::nullopt;
    }
    return path;
}
