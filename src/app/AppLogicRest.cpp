// The current image at rest: while the program is idle with its editor hidden, the image is kept
// packed and its raw pixels go back to the system; the first read brings them back.
#include "app/AppLogic.h"

#include "canvas/Painter.h"
#include "capture/SharedImage.h"
#include "foundation/Telemetry.h"
#include "platform/memory/Allocator.h"
#include "platform/screen/Screen.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace {

// The newest rest under way; a load, a wake or a newer rest calls the older one off. One counter
// for the program, so that a rest begun by an earlier controller never lands on a later one.
std::atomic<quint64> latestRest{0};

// Whether two images are the same pixels in memory (one image shared), not merely equal ones.
bool samePixels(const QImage& a, const QImage& b)
{
    return !a.isNull() && a.constBits() == b.constBits();
}

bool onMainThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

void AppLogic::restImage()
{
    if (resting_ || !imgSource || !imgPrecompiled || (winMain && winMain->isVisible()))
        return;
    // Moved along to the release, so that the work queue keeps no reference of its own.
    QImage source = *imgSource;
    QImage working = *imgPrecompiled;
    if (source.isNull() || working.isNull())
        return;
    const quint64 turn = ++latestRest;
    // Packed on the work queue (the pixels stay where they are meanwhile); the release is the
    // main thread's, once it is clear that nothing changed.
    QPointer<QCoreApplication> app = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([turn, source, working, app]() mutable {
        std::optional<PackedImage> packedSource = PackedImage::pack(source);
        std::optional<PackedImage> packedWorking;
        if (packedSource && !samePixels(working, source))
            packedWorking = PackedImage::pack(working);
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app.data(),
            [turn, source = std::move(source), working = std::move(working), packedSource = std::move(packedSource),
             packedWorking = std::move(packedWorking)]() mutable {
                if (AppLogic::exists())
                    AppLogic::shared().finishRest(turn, std::move(source), std::move(working),
                                                  std::move(packedSource), std::move(packedWorking));
            },
            Qt::QueuedConnection);
    });
}

void AppLogic::finishRest(quint64 turn, QImage source, QImage working, std::optional<PackedImage> packedSource,
                          std::optional<PackedImage> packedWorking)
{
    const bool workingIsSource = samePixels(working, source);
    // A picture that does not pack (or packs to no less than itself) stays as it is.
    if (turn != latestRest || resting_ || !packedSource || (!workingIsSource && !packedWorking))
        return;
    if (winMain && winMain->isVisible())
        return;
    if (!imgSource || !imgPrecompiled || !samePixels(*imgSource, source) || !samePixels(*imgPrecompiled, working))
        return;
    Painter& painter = Painter::shared();
    if (!painter.screenshot)
        return;
    const bool screenshotIsWorking = samePixels(*painter.screenshot, working);
    if (!screenshotIsWorking && !samePixels(*painter.screenshot, source))
        return;
    {
        std::lock_guard guard(lockImageData);
        if ((pixels && !samePixels(pixels->image(), source)) || (!pixelSource_.isNull() && !samePixels(pixelSource_, source)))
            return;
        pixels.reset();
        shown_ = {};
        bytesPerRow = 0;
        pixelSource_ = QImage();
    }
    if (workingShared_)
        workingShared_->store(QImage());
    imgSource.rest();
    imgPrecompiled.rest();
    painter.releaseScreenshotPixels();

    // Every hold of this controller has let go. Should the pixels still be held elsewhere (a pin,
    // a thumbnail, a reader on the work queue), nothing would be freed: everything goes back.
    if (workingIsSource)
        working = QImage();
    if (!source.isDetached() || (!workingIsSource && !working.isDetached())) {
        giveBack(source, workingIsSource ? source : working, screenshotIsWorking);
        return;
    }
    resting_ = RestingImage{std::move(*packedSource), std::move(packedWorking), screenshotIsWorking};
    source = QImage();
    // A capture's pixels may be a segment the screen keeps for the next capture once let go: an
    // idle program keeps none.
    platform::screen().releaseSpareMemory();
    platform::returnFreeHeapPages();
}

bool AppLogic::wakeImage()
{
    if (!resting_)
        return true;
    // The canvas and the holds belong to the main thread; another thread's reader finds no pixels
    // (as before the pixel copy of a new image is made) and tries again later.
    if (!onMainThread())
        return false;
    QImage source = resting_->source.unpack();
    QImage working = source;
    if (!source.isNull() && resting_->working)
        working = resting_->working->unpack();
    if (source.isNull() || working.isNull()) {
        // The packed pixels stay: the next read tries again.
        Telemetry::shared().oops(QStringLiteral("wakeImage()"), QStringLiteral("Can't unpack the resting image"));
        return false;
    }
    const bool screenshotIsWorking = resting_->screenshotIsWorking;
    forgetRest();
    giveBack(source, working, screenshotIsWorking);
    return true;
}

void AppLogic::giveBack(const QImage& source, const QImage& working, bool screenshotIsWorking)
{
    imgSource = source;
    imgPrecompiled = working;
    if (workingShared_)
        workingShared_->store(working);
    {
        std::lock_guard guard(lockImageData);
        pixelSource_ = source;
        pixels = PixelSnapshot::fromImage(source);
        bytesPerRow = pixels ? pixels->bytesPerRow() : 0;
    }
    Painter::shared().restoreScreenshotPixels(screenshotIsWorking ? working : source);
}

void AppLogic::forgetRest()
{
    ++latestRest;
    resting_.reset();
}
