// The automatic scrolling capture: choosing the region, scrolling, grabbing and the endings.
#include "capture/ScrollCapturer.h"

#include "capture/CaptureFolder.h"
#include "capture/CaptureLog.h"
#include "capture/Capturer.h"
#include "capture/CapturerState.h"
#include "capture/InputWatch.h"
#include "capture/RegionSelector.h"
#include "foundation/Clock.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/capturetool/CaptureTool.h"
#include "platform/screen/Screen.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace ScrollCapturer {

namespace {

// One capture: what its timers share.
struct Run {
    // Global points; pixel sizes below come from multiplying by dpr.
    QRectF region;
    // −1 adds new rows at the bottom of the image, 1 at the top.
    int direction = -1;
    int step = 100;       // points per scroll, as the speed asks
    int rectOffset = 0;   // points
    double dpr = 1.0;
    qint64 maxHeight = 20000;
    double interval = 0.12;
    QPointF centre;
    // The first entry is a grab of the whole region, the later ones are stripes from its entering
    // edge, one for each entry of advances.
    std::vector<QImage> shots;
    std::vector<int> advances; // how far each stripe reaches beyond the piece before it, pixels
    // The last whole grab that was joined. The next grab is measured against it, so it changes
    // only together with shots and advances.
    QImage lastCapture;
    int segments = 0;
    // Checksums of the middle of the region at the last tick and at the one before. Empty after a
    // grab that failed.
    std::optional<quint32> checksum;
    std::optional<quint32> previousChecksum;
    // Set by the input watch and only read by the tick, which then ends the capture with what it
    // has.
    bool stop = false;
    // X11 scrolls in whole clicks of the application's own size: measured, not assumed.
    int clicks = 1;
    int lastClicks = 0;
    // The largest distance one click has moved the content so far, in pixels; 0 until a step was
    // measured.
    double clickPx = 0;
    int looks = 0; // further grabs of this tick, taken when its step was in doubt
    std::unique_ptr<QObject> timers; // owns the pending timers: dropping it cancels them
    std::unique_ptr<InputWatch> watch;

    int stepPx() const { return std::max(1, int(std::lround(step * dpr))); }
    // Before a click is measured the wanted step stands in: 100 points at dpr 2 give 200. With 3
    // clicks of 53 pixels it is 159.
    int expectedAdvance() const { return clickPx > 0 ? int(std::lround(clicks * clickPx)) : stepPx(); }
    int imageHeight() const
    {
        // Stripes overlap, so their own heights would count rows twice. A first grab of 800 rows
        // with advances of 180 and 180 makes 1160.
        return (shots.empty() ? 0 : shots.front().height()) + std::accumulate(advances.begin(), advances.end(), 0);
    }
};

// What the user is told about the end of a capture: shown once the result is handed over, so
// that the window showing the result does not take it away.
struct Notice {
    QString title;
    QString text;
};

// What must outlive a Run: the ending destroys the run first and still needs the completion, the
// notice and the saved pointer position afterwards.
struct Module {
    Completion completion;
    std::optional<Notice> endNotice;
    std::optional<QPointF> savedCursor;
    int permissionAttempts = 0;
    std::function<void()> showEditor;
    // Null when no capture is going on; timer callbacks look it up anew instead of holding on to a
    // Run.
    std::unique_ptr<Run> run;
};

Module& module()
{
    static Module m;
    return m;
}

Completion defaultCompletion()
{
    return [](QImage) { CaptureLog::printLine(QStringLiteral("Scroll capture finished with nobody waiting for it")); };
}

void schedule(Run& run, double delay, std::function<void()> fn)
{
    Clock::schedule(delay, run.timers.get(), std::move(fn));
}

void preset(const QString& stopped, int segments)
{
    Telemetry::shared().setPreset(QStringLiteral("grab:scrolling"),
                                  {{"stopped", stopped.toStdString()}, {"segments", segments}});
}

void failed()
{
    Notifier::shared().showNotification(QStringLiteral("Something went wrong"), QStringLiteral("Try again"),
                                        std::nullopt, std::nullopt, true, 5.0);
}

double regionScale(const QRectF& region)
{
    // A region across several screens takes the largest scale, so scales 1 and 2 give 2. A region
    // that touches no screen falls back to 1.
    double dpr = 0;
    for (const auto& d : platform::screen().displays())
        if (d.bounds.intersects(region))
            dpr = std::max(dpr, d.scale);
    return dpr > 0 ? dpr : 1.0;
}

// A part of a full grab of the region, given in points from the region's top-left corner.
QImage cropPoints(const QImage& full, const QRectF& part, double dpr)
{
    // Rounding can push the part a pixel past the grab, so it is clipped to the picture; a part
    // wholly outside gives a null image.
    const QRect px = QRect(int(std::lround(part.x() * dpr)), int(std::lround(part.y() * dpr)),
                           int(std::lround(part.width() * dpr)), int(std::lround(part.height() * dpr)))
                         .intersected(full.rect());
    return px.isEmpty() ? QImage() : full.copy(px);
}

// The new content of one tick: the rows at the entering edge that the scroll brought in, with
// the band there that stayed in place and a few rows more, so that the stripes overlap. Only
// what the join needs is kept: a capture thousands of rows tall holds little more than itself.
QImage stripeOf(const Run& run, const QImage& previous, const QImage& full, int advance)
{
    // The band that stayed in place can at most fill the rows the scroll did not bring in. With an
    // advance of 180, a band of 60 and dpr 2 the stripe is 180 + 60 + 16 = 256 rows.
    const int still = std::min(unchangedEdgeRows(previous, full, run.direction), full.height() - advance);
    const int need = std::clamp(advance + still + int(std::ceil(8 * run.dpr)), 1, full.height());
    return run.direction == -1 ? full.copy(0, full.height() - need, full.width(), need)
                               : full.copy(0, 0, full.width(), need);
}

void startWithRegion(int direction, const QRectF& region, Completion completion, Cancelled cancelled);

// How often one tick grabs again before it gives up on telling its step.
constexpr int kMaxLooks = 3;

// The content moved in a way no shift explains (or fits several shifts alike): rather than join
// rows that may be wrong, the capture ends with what was joined so far and says why.
void stopUnmeasured(Run& run)
{
    Telemetry::shared().oops(QStringLiteral("scrollTick()"), QStringLiteral("Can't tell how far the page scrolled"));
    preset(QStringLiteral("unmeasured"), run.segments);
    // Has to be set before finishScrollCapture, which takes the notice out of the module and shows
    // it.
    module().endNotice = Notice{QStringLiteral("Scrolling capture stopped early"),
                                QStringLiteral("Glimra couldn't tell how far the page scrolled. The image ends where "
                                               "it could still be joined.")};
    // Joined while the run still exists, since finishScrollCapture destroys it along with the
    // shots.
    const QImage image = combine(run.shots, run.region, run.direction, run.step, run.rectOffset, run.dpr, run.advances);
    if (image.isNull())
        failed();
    finishScrollCapture(image, false);
}

} // namespace

// ---- the arithmetic ----

Speed speedFor(qint64 setting)
{
    // Each row is the seconds between ticks and the points per scroll. The setting is the row
    // number, clamped, so 7 reads the last row and −1 the first.
    static const Speed table[4] = {{0.8, 100}, {0.2, 100}, {0.12, 100}, {0.1, 300}};
    return table[std::clamp<qint64>(setting, 0, 3)];
}

int stepFor(int tableStep, double regionHeight)
{
    // At most a third of the region, so that successive grabs share about two thirds of their
    // rows: a height of 240 gives 80 instead of 100. Tiny regions still get 1.
    return std::max(1, std::min(tableStep, int(std::floor(regionHeight / 3))));
}

int rectOffsetFor(int step, double regionHeight)
{
    // The space above a band one step high that sits in the middle of the region: height 600 and
    // step 100 give 250. Never negative, even if the step is taller than the region.
    return std::max(0, (int(regionHeight) - step) / 2);
}

QRectF checksumArea(const QRectF& r)
{
    // Leaves out 15% on each side, so a change confined to the edges does not count as movement. A
    // region of 1000 × 600 gives an area of 700 × 420, moved in by 150 and 90.
    const double m = (1 - 0.7) * 0.5;
    return QRectF(r.x() + std::round(r.width() * m), r.y() + std::round(r.height() * m), std::round(r.width() * 0.7),
                  std::round(r.height() * 0.7));
}

std::optional<quint32> checksumOf(const QImage& image)
{
    // No picture gives no checksum rather than some number, so that a failed grab can't be
    // mistaken for unchanged content.
    if (image.isNull())
        return std::nullopt;
    const auto bytes = static_cast<uInt>(image.sizeInBytes());
    return quint32(crc32(0L, image.constBits(), bytes));
}

std::optional<quint32> regionChecksum(const QRectF& region)
{
    // Makes a grab of its own, whereas the tick cuts the same area out of the grab it already has.
    return checksumOf(platform::screen().captureRect(checksumArea(region)));
}

bool heightLimitReached(int imageHeight, int nextAdvance, qint64 maxHeight)
{
    // Looks one step ahead, so the capture stops before the step that would reach the limit: 19850
    // rows and an advance of 200 stop at 20000. The sum is made in 64 bits so that it can't
    // overflow an int.
    return qint64(imageHeight) + nextAdvance >= maxHeight;
}

int clicksFor(int wantPx, double clickPx)
{
    // Nothing measured yet: a single click is the smallest step to learn from.
    if (clickPx <= 0)
        return 1;
    // Rounded down so as not to overshoot: 200 wanted pixels at 53 a click give 3 clicks. A click
    // larger than the wanted step still gives 1, as nothing smaller can be sent.
    return std::max(1, int(std::floor(wantPx / clickPx)));
}

QPointF parkingPoint()
{
    // Near the right edge of the main display: x is 1918 on a width of 1920. Without a main
    // display x is 0.
    const auto main = platform::mainDisplay();
    return QPointF(main ? main->bounds.width() - 2 : 0, 100);
}

// ---- module state ----

void setCompletion(Completion completion)
{
    // An empty completion is replaced, so that the ending has something to call.
    module().completion = completion ? std::move(completion) : defaultCompletion();
}

void setSavedCursor(std::optional<QPointF> point)
{
    module().savedCursor = point;
}

std::optional<QPointF> savedCursor()
{
    return module().savedCursor;
}

int permissionAttempts()
{
    return module().permissionAttempts;
}

void setShowEditor(std::function<void()> show)
{
    module().showEditor = std::move(show);
}

bool running()
{
    return bool(module().run);
}

void reset()
{
    Module& m = module();
    // Dropping the run cancels its timers and its input watch. The completion is replaced without
    // being called, and the editor callback is kept.
    m.run.reset();
    m.completion = defaultCompletion();
    m.savedCursor.reset();
    m.endNotice.reset();
    m.permissionAttempts = 0;
}

// ---- permission ----

bool permissionsGranted()
{
    Module& m = module();
    if (platform::screen().canSynthesizeInput()) {
        CaptureLog::printLine(QStringLiteral("Permissinos are alright"));
        return true;
    }
    // Counts refusals until reset(); a later success does not clear it.
    ++m.permissionAttempts;
    CaptureLog::printLine(QStringLiteral("Permissions Lacking, attempt %1").arg(m.permissionAttempts));
    // The first refusal gets a passing notification and a beep. From the second on it is reported,
    // the editor is brought up and an alert explains where to grant the permission.
    if (m.permissionAttempts == 1) {
        platform::screen().postScrollWheel(1);
        Notifier::shared().showNotification(QStringLiteral("Permissions Not Granted"),
                                            QStringLiteral("Scrolling Capture requires accessibility permissions"),
                                            std::nullopt, std::nullopt, true, 5.0);
        QApplication::beep();
        return false;
    }
    Telemetry::shared().oops(QStringLiteral("permissionsGranted()"),
                             QStringLiteral("Accessibility Permissions weren't granted, attempt #%1").arg(m.permissionAttempts));
    if (m.showEditor)
        m.showEditor();
    Notifier::shared().alert(QStringLiteral("Permissions Not Granted"),
                             QStringLiteral("Scrolling Capture requires accessibility permissions. Go to Settings → "
                                            "Security & Privacy → Acessibility, and grant permissions to Glimra."));
    return false;
}

// ---- choosing the region ----

void captureRect(std::function<void(std::optional<QRectF>)> done)
{
    const QString place = QStringLiteral("captureRect()");
    const std::optional<QString> folder = CaptureFolder::ensure();
    if (!folder)
        Telemetry::shared().oops(place, QStringLiteral("OOPS: Can't create temp folder"));
    const QString path = folder.value_or(QString()) + QLatin1Char('/') + CaptureFolder::outputName(Clock::nowMs());
    // Shared by the two handlers, which run after this function has returned.
    auto output = std::make_shared<QByteArray>();
    platform::CaptureTool::Handlers h;
    h.data = [output](const QByteArray& chunk) { output->append(chunk); };
    h.endOfOutput = [] {};
    h.exited = [output, path, place, done = std::move(done)] {
        // Read before the file is removed below, since the attribute goes with it. The picture
        // itself is not used, only its rectangle.
        const std::optional<QRectF> fileRect = Capturer::getXattrRect(path);
        // exists() follows links and is false for a link whose target is gone, so links are asked
        // about separately.
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            if (!QFile::remove(path))
                Telemetry::shared().oops(place, QStringLiteral("OOPS: Can't delete temp image file"));
        }
        // What the tool printed goes before the file's attribute. With neither, the caller gets no
        // rectangle.
        const std::optional<QRectF> said = Capturer::rectInToolOutput(QString::fromUtf8(*output));
        done(said ? said : fileRect);
    };
    platform::captureTool().launch({QStringLiteral("-i"), QStringLiteral("-s"), QStringLiteral("-x"), path},
                                   std::move(h));
}

namespace {

void chooseWithOverlay(int direction, Completion completion, Cancelled cancelled)
{
    Settings::shared().setScrollingCustomGrabber(true);
    // The handler answers through the overlay while it is still open. It stays open during the
    // capture and is closed either here, on a selection too small, or by the completion.
    RegionSelector::present(false, [direction, completion, cancelled](QRectF rect) {
        // Under 5 points in either direction counts as cancelled. This also covers the zero
        // rectangle that the overlay hands over when it is closed without a selection.
        if (rect.width() < 5 || rect.height() < 5) {
            RegionSelector::closeCurrent();
            if (cancelled)
                cancelled();
            return;
        }
        startWithRegion(
            direction, rect,
            [completion](QImage image) {
                // Closed before the image is passed on, so the overlay no longer lies over
                // whatever the completion opens.
                RegionSelector::closeCurrent();
                if (completion)
                    completion(image);
            },
            cancelled);
    });
}

void startWithRegion(int direction, const QRectF& region, Completion completion, Cancelled cancelled)
{
    Module& m = module();
    // An empty rectangle at the origin means that no region was chosen. Checked before anything is
    // touched, so a cancelled choice leaves a running capture alone.
    if (region.isEmpty() && region.topLeft().isNull()) {
        if (cancelled)
            cancelled();
        return;
    }
    m.run.reset(); // a capture still running ends here, silently
    m.endNotice.reset();
    platform::ScreenService& screen = platform::screen();
    // Taken before the pointer is parked, which would overwrite the position that the ending
    // restores.
    setSavedCursor(screen.displays().empty() ? std::nullopt : std::optional<QPointF>(screen.pointerPosition()));
    screen.warpPointer(parkingPoint());

    auto run = std::make_unique<Run>();
    run->region = region;
    // Anything but 1 becomes −1, so the rest of the code has just two cases to handle.
    run->direction = direction == 1 ? 1 : -1;
    run->dpr = regionScale(region);
    const Speed speed = speedFor(Settings::shared().getInt(QStringLiteral("scrollingSpeed"), 2));
    run->interval = speed.interval;
    run->maxHeight = Settings::shared().getInt(QStringLiteral("scrollingMax"), 20000);
    // Set before the first grab, because a failing grab already delivers its null image through
    // finishScrollCapture.
    setCompletion(std::move(completion));
    run->step = stepFor(speed.step, region.height());
    run->rectOffset = rectOffsetFor(run->step, region.height());
    run->centre = QPointF(region.x() + region.width() * 0.5, region.y() + region.height() * 0.5);
    Capturer::rememberWindowAt(run->centre);

    const QImage first = screen.captureRect(region);
    // The new run is not in the module yet, so the ending only restores the pointer and answers
    // the completion; the run itself goes away on return.
    if (first.isNull()) {
        Telemetry::shared().oops(QStringLiteral("startScrollCapture(direction:region:completion:)"),
                                 QStringLiteral("Can't grab the region"));
        failed();
        finishScrollCapture(QImage(), false);
        return;
    }
    run->shots.push_back(first);
    run->lastCapture = first;
    // Must exist before the first schedule() below, which ties the callbacks to it.
    run->timers = std::make_unique<QObject>();
    // Only raises the flag: the tick does the ending, so a press can't tear the run down in the
    // middle of a step.
    run->watch = std::make_unique<InputWatch>([](const InputWatch::Press&) {
        if (Run* r = module().run.get())
            r->stop = true;
    });
    // checksumArea works in global points, while the crop counts from the region's corner, hence
    // the shift. Using the first grab avoids a second one that might show another moment.
    run->checksum = checksumOf(cropPoints(first, checksumArea(region).translated(-region.topLeft()), run->dpr));
    // Both start out equal, which is how the first tick recognises a page that never moved.
    run->previousChecksum = run->checksum;
    m.run = std::move(run);
    Run& r = *m.run;
    // The first scroll comes well before the first tick: at an interval of 0.12 s they start after
    // 0.06 s and 0.24 s.
    schedule(r, r.interval / 2, [] { autoScroll(); });
    schedule(r, r.interval * 2, [] { scrollTick(); });
}

} // namespace

void startScrollCapture(int direction, std::optional<QRectF> region, Completion completion, Cancelled cancelled)
{
    if (region) {
        startWithRegion(direction, *region, std::move(completion), std::move(cancelled));
        return;
    }
    if (Settings::shared().getBool(QStringLiteral("scrollingCustomGrabber"), false)) {
        chooseWithOverlay(direction, std::move(completion), std::move(cancelled));
        return;
    }
    // The tool answers later, so the callbacks move into the handler. No rectangle does not count
    // as cancelled here: the overlay opens for a second try.
    captureRect([direction, completion = std::move(completion),
                 cancelled = std::move(cancelled)](std::optional<QRectF> rect) {
        if (rect) {
            startWithRegion(direction, *rect, completion, cancelled);
            return;
        }
        Capturer::notice(QStringLiteral("Failed to get coordinates"), QStringLiteral("Let's try again"));
        chooseWithOverlay(direction, completion, cancelled);
    });
}

// ---- scrolling ----

void autoScroll()
{
    Run* run = module().run.get();
    platform::ScreenService& screen = platform::screen();
    if (!run || !screen.canSynthesizeInput())
        return;
    int clicks = run->direction * run->clicks;
    // Flips the wheel only. Measuring and joining still go by run->direction, which says where the
    // new rows appear.
    if (Settings::shared().getBool(QStringLiteral("scrollingReverseAutoscroll"), false))
        clicks = -clicks;
    // The wheel turns the window under the pointer.
    screen.warpPointer(run->centre);
    screen.setPointerHidden(true);
    // Posted a little after the warp, with the run looked up again, as it may have ended in
    // between.
    schedule(*run, run->interval * 0.15, [clicks] {
        Run* r = module().run.get();
        if (!r)
            return;
        // Kept without its sign, since the tick divides the measured distance by it to get the
        // pixels per click.
        r->lastClicks = std::abs(clicks);
        platform::screen().postScrollWheel(clicks);
        // Parks the pointer again before the next grab. Between two regular ticks the scroll
        // starts at 0.25 of the interval, the wheel turns at 0.40, the pointer leaves at 0.55 and
        // the grab follows at 1.0.
        schedule(*r, r->interval * 0.15, [] {
            platform::screen().warpPointer(parkingPoint());
            platform::screen().setPointerHidden(true);
        });
    });
}

void scrollTick()
{
    Module& m = module();
    Run* run = m.run.get();
    if (!run)
        return;
    // One grab of the region serves the stripe, the checksum and the step, so that all three
    // show the same moment even while the window still animates its scroll.
    const QImage full = platform::screen().captureRect(run->region);
    // Further looks belong to the same tick and are not counted again.
    if (run->looks == 0)
        ++run->segments;
    // Stays empty if the grab failed or could not be joined, which counts as changed further down.
    std::optional<quint32> crc;
    if (!full.isNull()) {
        // 3 clicks of 53 pixels make 159 expected; 0 means there is nothing to compare with yet.
        const int expected = run->lastClicks > 0 && run->clickPx > 0 ? int(std::lround(run->lastClicks * run->clickPx)) : 0;
        const std::optional<int> moved = measureStep(run->lastCapture, full, expected, run->direction);
        // A step that can't be told, or that isn't what the wheel moved before, is looked at again
        // a moment later: the window may still be painting or animating its scroll.
        const bool doubt = !moved || (expected > 0 && std::abs(*moved - expected) > std::max(2, expected / 50));
        // The tolerance is 2 pixels or a fiftieth, so 156 to 162 pass for an expected 159. No
        // scroll is sent between looks. Once they are used up, a measured step is taken even if it
        // is unexpected, and only an unmeasured one ends the capture.
        if (doubt && run->looks < kMaxLooks && !run->stop) {
            ++run->looks;
            schedule(*run, run->interval * 0.5, [] { scrollTick(); });
            return;
        }
        run->looks = 0;
        if (!moved && !run->stop) {
            stopUnmeasured(*run);
            return;
        }
        // When the user asked to stop, a grab that can't be joined is left out.
        if (moved) {
            if (*moved > 0 && run->lastClicks > 0) {
                // Keeps the largest value, because the last step of a page is often cut short: 3
                // clicks that move just 60 pixels there don't lower an earlier 53 a click to 20.
                run->clickPx = std::max(run->clickPx, double(*moved) / run->lastClicks);
                run->clicks = clicksFor(run->stepPx(), run->clickPx);
            }
            // The stripe is cut against the previous grab, so this has to come before lastCapture
            // is replaced.
            run->shots.push_back(stripeOf(*run, run->lastCapture, full, *moved));
            run->advances.push_back(*moved);
            run->lastCapture = full;
            crc = checksumOf(cropPoints(full, checksumArea(run->region).translated(-run->region.topLeft()), run->dpr));
        }
    }
    // Also needed when the grab failed, as the reset above is skipped then.
    run->looks = 0;

    // Comes after the new advance was added and the click size updated, so both heights are
    // current.
    const bool limit = heightLimitReached(run->imageHeight(), run->expectedAdvance(), run->maxHeight);
    // A grab that failed says nothing about the content: it is not taken as a stop.
    const bool changed = !crc || !run->checksum || *crc != *run->checksum;
    if (!limit && changed && !run->stop) {
        // The scroll and the next tick are scheduled separately; the tick comes three quarters of
        // an interval after the scroll begins.
        schedule(*run, run->interval * 0.25, [] { autoScroll(); });
        // The old checksum has to move over before it is replaced. After a failed grab the stored
        // one is empty, so the next tick counts as changed as well.
        run->previousChecksum = run->checksum;
        run->checksum = crc;
        schedule(*run, run->interval, [] { scrollTick(); });
        return;
    }
    if (!changed) {
        // Unchanged since the last tick, but did it ever move? Checksums A, B, B leave A as the
        // previous one: the page moved and has reached its end. A, A on the first tick means it
        // never started.
        if (crc != run->previousChecksum) {
            preset(QStringLiteral("endReached"), run->segments);
            CaptureLog::printLine(QStringLiteral("Scroll stopped, will do comparison pass"));
            // Copied out of the run, so that these last even if the run is dropped meanwhile.
            // QImage shares its pixels, which keeps the copies cheap.
            const std::vector<QImage> shots = run->shots;
            const std::vector<int> advances = run->advances;
            const QImage last = run->lastCapture;
            findShift(shots, last, run->step, run->rectOffset, run->dpr, run->direction, run->region, advances);
            return;
        }
        CaptureLog::printLine(QStringLiteral("Scroll stopped without starting"));
        Notifier::shared().alert(
            QStringLiteral("Glimra wasn't able to scroll"),
            QStringLiteral("Try agian. If you're running a scroll-modificator app (MOS, Scroll Reverser, Smooze, etc), "
                           "try setting Reverse Scrolling Capture direction in the app preferences (Advanced tab). Try "
                           "enabling manual scroll."));
        preset(QStringLiteral("withoutStarting"), run->segments);
        // Nothing was joined, so the first grab of the region is the result.
        finishScrollCapture(run->shots.front(), false);
        return;
    }
    if (limit)
        m.endNotice = Notice{QStringLiteral("Max height reached"),
                             QStringLiteral("You can change scrolling height limit in the app preferences")};
    QString reason = run->stop ? QStringLiteral("interrupted") : QString();
    // The height limit wins as the reported reason when the user pressed at the same moment.
    if (heightLimitReached(run->imageHeight(), run->expectedAdvance(), run->maxHeight))
        reason = QStringLiteral("maxHeight");
    preset(reason, run->segments);
    CaptureLog::printLine(QStringLiteral("Max img height reach or canceled"));
    const QImage image = combine(run->shots, run->region, run->direction, run->step, run->rectOffset, run->dpr,
                                 run->advances);
    if (image.isNull())
        failed();
    finishScrollCapture(image, false);
}

// ---- the end ----

void finishScrollCapture(QImage image, bool pointerRestored)
{
    Module& m = module();
    // Drops the timers and the watch first, so no tick can fire during the ending and running() is
    // already false when the completion is called. The image was passed by value and survives
    // this.
    m.run.reset();
    platform::ScreenService& screen = platform::screen();
    // A caller that has already put the pointer back passes true, and it is not moved a second
    // time.
    if (!pointerRestored && m.savedCursor)
        screen.warpPointer(*m.savedCursor);
    screen.setPointerHidden(false);
    CaptureLog::printLine(QStringLiteral("Final image size: %1px").arg(image.height()));
    // Taken out of the module before the call: the completion may start another capture, whose own
    // completion and notice must not be overwritten or used up here.
    Completion completion = std::exchange(m.completion, defaultCompletion());
    const std::optional<Notice> notice = std::exchange(m.endNotice, std::nullopt);
    if (completion)
        completion(image);
    if (notice)
        Capturer::notice(notice->title, notice->text);
}

} // namespace ScrollCapturer
