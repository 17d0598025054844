/*
 * Builds one tall image while the user scrolls a chosen region by hand. A timer grabs the region
 * again and again; each grab is measured against the last accepted one, and the rows it adds are
 * painted onto the growing image. Positive shifts mean the page scrolled down, negative ones up.
 * The capture ends on Esc, after too long without a joined shift, or when the content can no
 * longer be followed; the image is then handed to the callback. State lives in one shared
 * instance, and startCapture clears what an earlier run left.
 */
#include "capture/VisionStitcher.h"

#include "capture/CaptureLog.h"
#include "capture/InputWatch.h"
#include "capture/RegionSelector.h"
#include "capture/ScrollCapturer.h"
#include "foundation/Clock.h"
#include "foundation/Notifier.h"
#include "platform/screen/Screen.h"
#include "platform/vision/Registration.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <numeric>

namespace {

std::unique_ptr<VisionStitcher>& slot()
{
    static std::unique_ptr<VisionStitcher> s;
    return s;
}

// Grabs in a row whose content moved in a way no shift explains before the capture stops.
constexpr int kMaxUnmeasured = 3;

// True when every row of the middle of a frame is the same: a blank stretch or one line over and
// over, where no shift can be measured.
bool allRowsAlike(const QImage& frame)
{
    const int dy = frame.height() / 5;
    const std::vector<std::uint64_t> rows = platform::vision::rowHashes(frame.copy(0, dy, frame.width(), frame.height() - 2 * dy));
    // Looks for the first pair of neighbouring rows that differ; finding none means they are all
    // alike.
    return !rows.empty() && std::adjacent_find(rows.begin(), rows.end(), std::not_equal_to<>()) == rows.end();
}

// The shift over the whole frames, sticky bands at the edges set aside: for a stretch of
// identical rows taller than the middle of the frame, the rows at its edges still tell.
std::optional<int> wholeFrameShift(const QImage& a, const QImage& b)
{
    // An expected step of 0 makes measureStep answer only when a single shift is certain, or 0
    // when the middles match. Both directions are tried, and if both find a shift the answer is
    // ambiguous and dropped.
    const std::optional<int> down = ScrollCapturer::measureStep(a, b, 0, -1);
    if (down && *down == 0)
        return 0;
    const std::optional<int> up = ScrollCapturer::measureStep(a, b, 0, 1);
    if (down && !up)
        return *down;
    if (up && !down)
        return -*up;
    return std::nullopt;
}

} // namespace

VisionStitcher& VisionStitcher::shared()
{
    if (!slot())
        slot().reset(new VisionStitcher());
    return *slot();
}

// Destroys the instance, so references from shared() become invalid; the next shared() call
// creates a new one.
void VisionStitcher::resetShared()
{
    slot().reset();
}

VisionStitcher::~VisionStitcher() = default;

void VisionStitcher::startInteractive(Callback done, std::function<void()> cancelled)
{
    VisionStitcher& s = shared();
    // A capture still running is dropped without delivering its image, and its callback is
    // replaced below.
    if (s.capturing)
        s.stopCapture();
    s.callback = [done = std::move(done)](QImage image) {
        RegionSelector::closeCurrent();
        VisionStitcher& me = shared();
        if (done)
            done(image, me.captureRegion);
        // The statistics are still there because stopCapture leaves shifts and nilShifts alone.
        // Shifts are signed, so the mean is negative for an upward capture.
        const double mean = me.shifts.empty()
                                ? 0.0
                                : std::accumulate(me.shifts.begin(), me.shifts.end(), 0.0) / double(me.shifts.size());
        CaptureLog::printLine(QStringLiteral("Avg shift: %1 nilShifts: %2 / %3")
                                  .arg(mean)
                                  .arg(me.nilShifts)
                                  .arg(me.shifts.size()));
    };
    RegionSelector::present(false, [cancelled = std::move(cancelled)](QRectF rect) {
        // A rectangle under 5 points in either dimension counts as a cancelled choice.
        if (rect.width() < 5 || rect.height() < 5) {
            RegionSelector::closeCurrent();
            if (cancelled)
                cancelled();
            return;
        }
        shared().captureRegion = rect;
        shared().startCapture();
    });
}

void VisionStitcher::startCapture()
{
    if (capturing)
        return;
    timer_.reset();
    lastScreenshot = QImage();
    stitchedScreenshot = QImage();
    shifts.clear();
    nilShifts = 0;
    unmeasured_ = 0;
    direction = 0;
    cancelPlease = false;
    capturing = true;
    // Starts the timeout clock, so a user who never scrolls also runs into the limit.
    lastShiftDetectedTime = Clock::nowSeconds();
    // Only a flag is set here, and the next tick acts on it: ending the capture destroys this
    // watch, which must not happen inside its own handler.
    escapeWatch_ = std::make_unique<InputWatch>([](const InputWatch::Press& press) {
        if (press.escape)
            shared().cancelPlease = true;
    });
    showMessage(QStringLiteral("Start Scrolling (Up or Down)"));
    timer_ = std::make_unique<QObject>();
    scheduleTick();
}

// Releases the images without delivering them, so a caller that wants the result must copy it
// first.
void VisionStitcher::stopCapture()
{
    timer_.reset();
    capturing = false;
    escapeWatch_.reset();
    lastScreenshot = QImage();
    stitchedScreenshot = QImage();
    lastShiftDetectedTime.reset();
}

void VisionStitcher::scheduleTick()
{
    if (!timer_)
        return;
    Clock::schedule(screenshotInterval, timer_.get(), [this] {
        // The next tick is booked before the grab is processed, because processing may end this
        // capture and its callback may start another with its own chain of ticks.
        scheduleTick();
        captureAndProcess();
    });
}

void VisionStitcher::showMessage(const QString& text)
{
    if (RegionSelector* overlay = RegionSelector::current())
        overlay->setMessage(text);
}

void VisionStitcher::deliver(const QImage& image)
{
    // Calls a copy, since the callback may start a new capture and so replace the member while it
    // runs.
    std::function<void(QImage)> cb = callback;
    if (cb)
        cb(image);
}

void VisionStitcher::captureAndProcess()
{
    if (cancelPlease) {
        const QImage result = stitchedScreenshot;
        stopCapture();
        deliver(result);
        return;
    }
    const QImage grab = platform::screen().captureRect(captureRegion);
    if (grab.isNull())
        return;
    if (lastScreenshot.isNull()) {
        stitchedScreenshot = grab;
        lastScreenshot = grab;
        return;
    }
    const double now = Clock::nowSeconds();
    // Until the direction has clearly built up, the user gets the start timeout; afterwards the
    // shorter or longer pause set by noShiftTimeout applies.
    const double limit = std::abs(direction) < 101 ? startTimeout : noShiftTimeout;
    if (lastShiftDetectedTime && now - *lastShiftDetectedTime > limit) {
        // Ending in a stretch that could not be followed is not the end of the page: say so.
        endCapture(unmeasured_ > 0 || allRowsAlike(lastScreenshot));
        return;
    }
    const int h = std::max(lastScreenshot.height(), int(captureRegion.height()));
    std::optional<int> shift = findShiftVision(lastScreenshot, grab);
    // Tested before the result, as an empty shift may also mean that findShiftVision has already
    // stopped and delivered.
    if (!capturing)
        return; // the measurement failed and ended the capture
    if (!shift)
        shift = wholeFrameShift(lastScreenshot, grab);
    // A move as long as the frame leaves nothing in common to join by.
    if (!shift || std::abs(*shift) >= grab.height()) {
        ++nilShifts;
        // Counts failures in a row, while nilShifts counts them for the whole capture. The
        // reference frame stays, so a later grab can still be matched to it.
        if (++unmeasured_ >= kMaxUnmeasured)
            endCapture(true);
        return;
    }
    unmeasured_ = 0;
    const int s = *shift;
    if (s != 0) {
        shifts.push_back(s);
        // Shifts add up until the sum passes 99 rows either way, then the direction is fixed: 60
        // followed by 50 gives 110, and later shifts no longer change it.
        if (std::abs(direction) <= 99)
            direction += s;
    }
    // Leaves a speed warning visible for 1.2 seconds before this message may replace it.
    if (std::abs(direction) >= 100 && now - lastWarning > 1.2)
        showMessage(QStringLiteral("Keep Scrolling ") + (direction > 0 ? QStringLiteral("DOWN") : QStringLiteral("UP"))
                    + QStringLiteral(", then hit Esc"));
    // With 900 rows, a move of 301 warns; the frame is still joined.
    if (std::abs(s) > h / 3) {
        showMessage(QStringLiteral("You're Going Too Fast!"));
        lastWarning = now;
    }
    // Takes the newer grab as reference but does not renew the timeout.
    if (s == 0) {
        lastScreenshot = grab;
        return;
    }
    // Scrolling back adds nothing and keeps the reference. With the direction fixed downwards,
    // going back 50 rows is ignored, and ending up 30 rows past the last joined frame gives 30 and
    // is joined.
    if ((s < 0 && direction >= 1) || (s > 0 && direction < 0))
        return;
    lastShiftDetectedTime = now;
    stitchedScreenshot = stitchFrames(stitchedScreenshot.isNull() ? lastScreenshot : stitchedScreenshot, grab, s);
    lastScreenshot = grab;
}

void VisionStitcher::endCapture(bool lostTrack)
{
    const QImage result = stitchedScreenshot;
    stopCapture();
    deliver(result);
    if (lostTrack)
        Notifier::shared().showNotification(QStringLiteral("Scrolling capture stopped"),
                                            QStringLiteral("Glimra lost track of the page: it moved too far at once, or "
                                                           "through rows that all look the same. The image ends "
                                                           "where it could still be joined."),
                                            std::nullopt, std::nullopt, true, 5.0);
}

std::optional<int> VisionStitcher::findShiftVision(const QImage& a, const QImage& b)
{
    // Cuts off the edges, where bars that stay in place would disturb the match: a 700x1000 frame
    // leaves 500x600.
    const int dx = b.width() / 7, dy = b.height() / 5;
    const QRect cropA(dx, dy, a.width() - 2 * dx, a.height() - 2 * dy);
    const QRect cropB(dx, dy, b.width() - 2 * dx, b.height() - 2 * dy);
    if (cropA.isEmpty() || cropB.isEmpty() || !a.rect().contains(cropA) || !b.rect().contains(cropB))
        return std::nullopt;
    if (cropA.size() != cropB.size()) {
        // Frames of different sizes cannot be registered: the capture ends with what it has.
        const QImage result = stitchedScreenshot;
        stopCapture();
        deliver(result);
        Notifier::shared().showNotification(QStringLiteral("Something went wrong"), QStringLiteral("Try again"),
                                            std::nullopt, std::nullopt, true, 5.0);
        QApplication::beep();
        CaptureLog::printLine(QStringLiteral("Error computing image alignment: frames of %1x%2 and %3x%4")
                                  .arg(a.width())
                                  .arg(a.height())
                                  .arg(b.width())
                                  .arg(b.height()));
        return std::nullopt;
    }
    // Keeps at least 8 rows in common: 600 cropped rows allow shifts up to 592 either way.
    const int reach = std::max(0, cropA.height() - 8);
    return platform::vision::verticalShift(a.copy(cropA), b.copy(cropB), -reach, reach);
}

// Grows the image by |s| rows and paints part of the frame at the growing edge. With H = 2000, h =
// 1000 and s = 300 the result has 2300 rows and the frame's last 700 start at row 1600: 300 are
// new and 400 overwrite old ones, which also removes a narrow band stuck to that edge.
QImage VisionStitcher::stitchFrames(const QImage& image, const QImage& frame, int s)
{
    const int W = image.width(), H = image.height(), h = frame.height();
    if (image.isNull() || frame.isNull() || h <= 0)
        return {};
    QImage out(W, H + std::abs(s), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    out.fill(Qt::transparent);
    // Every row the frame adds comes from it, however far the content moved.
    const int keep = std::min(h, std::max(int(h * 0.7), std::abs(s)));
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    // Scrolling down keeps the old image at the top; scrolling up moves it down to make room
    // above.
    p.drawImage(QPoint(0, s > 0 ? 0 : std::abs(s)), image);
    if (s < 1)
        p.drawImage(QPoint(0, 0), frame.copy(0, 0, W, keep));
    else
        p.drawImage(QPoint(0, out.height() - keep), frame.copy(0, h - keep, W, keep));
    p.end();
    return out;
}
