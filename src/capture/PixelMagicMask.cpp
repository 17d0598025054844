/*
 * Cuts the subjects out of an image, and separately divides a rectangle into blocks of random
 * size. The cut-out runs on a pool thread: the vision engine supplies a mask, the mask scales the
 * image's pixels, and the picture, or none on failure, goes back through the main event loop. The
 * block division is synchronous and works from a stack of cells still to be cut.
 */
#include "capture/PixelMagic.h"
#include "capture/PixelMagicInternal.h"
#include "capture/CaptureLog.h"
#include "foundation/Stopwatch.h"

#include "platform/vision/VisionEngine.h"

#include <QCoreApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QThreadPool>

namespace {

// Queues the callback on the application object's thread, so it runs from that thread's event loop
// and not inside this call. The application object must exist by then.
void answerOnMain(std::function<void(std::optional<QImage>)> onReady, std::optional<QImage> image)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [onReady = std::move(onReady), image = std::move(image)]() mutable { onReady(std::move(image)); },
        Qt::QueuedConnection);
}

// The work item: the subjects' mask applied to the image as its alpha.
void applyForegroundMask(const QImage& cgImage, std::function<void(std::optional<QImage>)> onReady)
{
    const auto result = platform::vision::engine().foregroundMask(cgImage);
    if (!result.error.isEmpty()) {
        CaptureLog::printLine(QStringLiteral("Error performing VNGenerateForegroundInstanceMaskRequest: ") + result.error);
        answerOnMain(std::move(onReady), std::nullopt);
        return;
    }
    if (!result.mask || result.mask->isNull()) {
        CaptureLog::printLine(QStringLiteral("No mask result"));
        answerOnMain(std::move(onReady), std::nullopt);
        return;
    }
    // The blend below reads one mask byte per image pixel, so the mask needs 8-bit depth and the
    // image's exact size.
    const QImage mask = result.mask->convertToFormat(QImage::Format_Grayscale8)
                            .scaled(cgImage.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out = cgImage.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (out.isNull() || mask.size() != out.size()) {
        CaptureLog::printLine(QStringLiteral("Failed to create output CGImage."));
        answerOnMain(std::move(onReady), std::nullopt);
        return;
    }
    // Blend with a clear background by the mask: every premultiplied channel scales by it.
    for (int y = 0; y < out.height(); ++y) {
        uchar* row = out.scanLine(y);
        const uchar* m = mask.constScanLine(y);
        // Adding 127 rounds to nearest: 200 under a mask value of 128 gives 25727 / 255 = 100.
        // Mask 255 leaves a channel unchanged and mask 0 clears it. Alpha scales with the colours,
        // so the pixel stays validly premultiplied.
        for (int x = 0; x < out.width(); ++x)
            for (int c = 0; c < 4; ++c)
                row[4 * x + c] = uchar((row[4 * x + c] * m[x] + 127) / 255);
    }
    answerOnMain(std::move(onReady), std::move(out));
}

} // namespace

namespace PixelMagic {

// Returns at once. The job holds its own QImage handle, so the caller may drop its image; onReady
// is called once, with none on failure.
void foregroundMask(const QImage& cgImage, std::function<void(std::optional<QImage>)> onReady)
{
    QThreadPool::globalInstance()->start(
        [cgImage, onReady = std::move(onReady)]() mutable { applyForegroundMask(cgImage, std::move(onReady)); });
}

std::vector<QRectF> randomBlocks(const QRectF& rect, double size)
{
    std::vector<QRectF> out;
    const double s = size <= 2 || !std::isfinite(size) ? 2 : size;
    const double m = 3 * s;
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
        return out;
    // Blocks cover the rectangle's extent whichever way it points.
    const qint64 nx = qint64(std::ceil(std::abs(w) / m * 0.5)), ny = qint64(std::ceil(std::abs(h) / m * 0.5));
    // A rectangle without width or height gives no blocks, and neither does one that would need
    // more than ten million cells.
    if (nx == 0 || ny == 0 || nx * ny > 10'000'000)
        return out;
    const double dx = std::abs(w) / double(nx), dy = std::abs(h) / double(ny);
    const double x0 = std::min(x, x + w), y0 = std::min(y, y + h);
    auto rnd = [](double v) { return std::round(v); };
    std::vector<QRectF> stack;
    stack.reserve(size_t(nx * ny));
    for (qint64 i = 0; i < nx; ++i) {
        for (qint64 j = 0; j < ny; ++j) {
            // Both edges of a cell are rounded from the same grid formula, so neighbours share an
            // edge without gap or overlap.
            const double left = rnd(x0 + dx * double(i)), bottom = rnd(y0 + dy * double(j));
            stack.emplace_back(left, bottom, rnd(x0 + dx * double(i + 1)) - left, rnd(y0 + dy * double(j + 1)) - bottom);
        }
    }
    auto* gen = QRandomGenerator::global();
    while (!stack.empty()) {
        const QRectF c = stack.back();
        stack.pop_back();
        // A side of at most 2s is taken whole, which ends the cutting. A longer one is cut between
        // s and 3s: with s = 10 and width 50, the cut is 10 to 30 and leaves 20 to 40 for a later
        // turn.
        const double bw = c.width() <= 2 * s ? c.width() : std::min(rnd((c.width() - 2 * s) * gen->generateDouble()) + s, m);
        const double bh = c.height() <= 2 * s ? c.height() : std::min(rnd((c.height() - 2 * s) * gen->generateDouble()) + s, m);
        out.emplace_back(c.x(), c.y(), bw, bh);
        // The strip beside the block, the strip past its height and the corner between them cover
        // the rest of the cell exactly.
        if (bw != c.width())
            stack.emplace_back(c.x() + bw, c.y(), c.width() - bw, bh);
        if (bh != c.height()) {
            stack.emplace_back(c.x(), c.y() + bh, bw, c.height() - bh);
            if (bw != c.width())
                stack.emplace_back(c.x() + bw, c.y() + bh, c.width() - bw, c.height() - bh);
        }
    }
    return out;
}

} // namespace PixelMagic
