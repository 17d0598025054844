#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The automatic scrolling capture: the user picks a region, the program turns the wheel of the
// window under it, grabs a stripe of the region after each scroll and joins the stripes into one
// tall image. Rectangles are global points (origin at the top left of the main display, y down);
// images are device pixels. Everything runs on the main thread.
//
// Direction −1 scrolls down (new content enters at the bottom), 1 scrolls up (it enters at the top).
namespace ScrollCapturer {

using Completion = std::function<void(QImage image)>;
// A capture that ends before it starts (the choice of region cancelled) calls this instead.
using Cancelled = std::function<void()>;

// ---- starting ----
// True when synthetic scrolling can be posted; says why not to the user otherwise.
bool permissionsGranted();
int permissionAttempts();
// Brings up the editor window (for the second refused permission check); set by the controller.
void setShowEditor(std::function<void()> show);
// Without a region lets the user choose one first. Once the capture has begun, the completion is
// called once, with the image or a null image; a choice that is cancelled calls `cancelled`.
void startScrollCapture(int direction, std::optional<QRectF> region, Completion completion,
                        Cancelled cancelled = {});
// Lets the user pick a region with the capture tool; `done` gets it (the zero rectangle when the
// pick was cancelled, none when the tool gave no rectangle).
void captureRect(std::function<void(std::optional<QRectF>)> done);
bool running();

// ---- the driving (exposed for tests) ----
struct Speed {
    double interval; // seconds between ticks
    int step;        // points per scroll
};
// The speed row of the setting "scrollingSpeed"; values outside 0 to 3 take the nearest row.
Speed speedFor(qint64 setting);
// Points per scroll for a region: the table's step, at most a third of the region.
int stepFor(int tableStep, double regionHeight);
int rectOffsetFor(int step, double regionHeight);
// The part of the region whose checksum tells whether the content moved: its inner 70 %.
QRectF checksumArea(const QRectF& region);
// The CRC-32 of an image's bytes; none for a null image.
std::optional<quint32> checksumOf(const QImage& image);
std::optional<quint32> regionChecksum(const QRectF& region);
// True when the next scroll would take the image to the height limit.
bool heightLimitReached(int imageHeight, int nextAdvance, qint64 maxHeight);
// The wheel clicks that move the content by about `wantPx` pixels, given how far one click moved
// it (0: not known yet); at least one.
int clicksFor(int wantPx, double clickPx);
// The pointer's parking place while the capture runs: near the top-right corner of the main display.
QPointF parkingPoint();

void scrollTick();
void autoScroll();

// ---- overlap search and joining ----
// Lays the shots (the first full grab, then one stripe per scroll) out one after the other: each
// stripe reaches `advances[i]` pixels further than the piece before it; without advances, every
// scroll is taken to have moved one step (stripeHeight points at dpr).
QImage combine(const std::vector<QImage>& shots, const QRectF& region, int direction, int stripeHeight,
               int rectOffset, double dpr, const std::vector<int>& advances = {});
// The end of the page was reached: joins all but the last two stripes and finds where the last
// full grab overlaps them, then finishes. With an advance for every stripe the overlap follows
// from them and is checked against the rows; without, `travel` rows are searched (step × dpr
// when none is given).
void findShift(const std::vector<QImage>& shots, const QImage& lastCapture, int step, int rectOffset, double dpr,
               int direction, const QRectF& region, const std::vector<int>& advances = {},
               std::optional<int> travel = std::nullopt);
void finishScrollCapture(QImage image, bool pointerRestored);
// The overlap in rows of the newer image over the older one by their row profiles; none when the
// search is not conclusive or cannot be made.
std::optional<int> overlayShiftStamp(const QImage& img1, const QImage& img2, int travel, int direction);
// The sum of byte differences of a band of rows of the two images for an overlap; 99999999 when
// the comparison cannot be made. Stops counting once the sum passes threshold.
quint64 overlayCompareSegment(const QImage& img1, const QImage& img2, int overlap, int area, int direction,
                              quint64 threshold);
// The overlap search: the row profiles first, then every overlap of the band compared. "fast" or
// "fallback" in `algo`.
int searchOverlap(const QImage& older, const QImage& newer, int travel, int direction, QString* algo = nullptr);
// How many rows the content moved in `direction` between two full grabs of the region (0 when it
// did not move); none when it cannot be told. `expected` is what the wheel should have moved it
// (0: not known), which settles content that fits several shifts.
std::optional<int> measureStep(const QImage& before, const QImage& after, int expected, int direction);

// How many rows at the edge where new content comes in are the same in both grabs (a band that
// stays in place, or content that happens to repeat).
int unchangedEdgeRows(const QImage& before, const QImage& after, int direction);

// Puts the capture's completion and saved pointer position in place (the start does).
void setCompletion(Completion completion);
void setSavedCursor(std::optional<QPointF> point);
std::optional<QPointF> savedCursor();
// Everything back to its state at launch (tests).
void reset();

} // namespace ScrollCapturer
