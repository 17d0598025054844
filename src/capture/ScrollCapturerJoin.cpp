// The automatic scrolling capture: overlap search and joining.
#include "capture/ScrollCapturer.h"

#include "capture/CaptureLog.h"
#include "foundation/Stopwatch.h"
#include "foundation/Str.h"
#include "foundation/Telemetry.h"
#include "platform/screen/Screen.h"
#include "platform/vision/Registration.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_map>

namespace ScrollCapturer {

namespace {

const QString combinePlace = QStringLiteral("combine(shots:region:direction:stripeHeight:rectOffset:dpr:)");
const QString findShiftPlace = QStringLiteral("findShift(shots:lastCapture:step:rectOffset:dpr:direction:region:)");
const QString stampPlace = QStringLiteral("overlayShiftStamp(img1:img2:travel:direction:)");
const QString comparePlace = QStringLiteral("overlayCompareSegment(img1:img2:overlap:area:direction:threshold:)");
constexpr quint64 kNoComparison = 99999999;
// No screen makes a taller page than this; a bigger canvas is a fault, not a capture.
constexpr qint64 kMaxCanvasBytes = qint64(1) << 31;
// Two grabs are joined only where they share at least this many rows, and where enough of the
// shared rows are ones that occur once or twice in the grab.
constexpr int kMinOverlapRows = 8;
constexpr int kMinTellingRows = 3;

QImage pixels32(const QImage& img)
{
    if (img.isNull() || img.format() == QImage::Format_ARGB32_Premultiplied || img.format() == QImage::Format_ARGB32
        || img.format() == QImage::Format_RGB32)
        return img;
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage canvas(int width, int height)
{
    if (width <= 0 || height <= 0 || qint64(width) * height * 4 > kMaxCanvasBytes)
        return {};
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    if (!out.isNull())
        out.fill(Qt::transparent);
    return out;
}

// Draws at a position counted from the canvas's bottom edge, as the layout is worked out.
void drawFromBottom(QPainter& p, int canvasHeight, int y, const QImage& img)
{
    p.drawImage(QPoint(0, canvasHeight - y - img.height()), img);
}

// The middle 70 % of a row's pixels.
struct Columns {
    int x0;
    int w;
};

Columns middleColumns(int width)
{
    return {int(width * (1 - 0.7) * 0.5), int(width * 0.7)};
}

// The mean horizontal contrast of a row over the columns.
double rowValue(const QImage& img, int y, Columns c)
{
    const uchar* px = img.constScanLine(y) + size_t(c.x0) * 4;
    int prev[3] = {0, 0, 0};
    qint64 sum = 0;
    for (int x = 0; x < c.w; ++x, px += 4)
        for (int k = 0; k < 3; ++k) {
            sum += std::abs(prev[k] - int(px[k]));
            prev[k] = px[k];
        }
    return double(sum) / (c.w * 3.0);
}

// The exhaustive search of the overlap: every overlap from travel rows short of the newer
// image's height upwards, the first smallest difference winning, a perfect match ending it.
int compareOverlaps(const QImage& older, const QImage& newer, int travel, int direction)
{
    quint64 best = 999999999999ull;
    int overlap = 0;
    for (int i = 1; i <= travel && best != 0; ++i) {
        const int o = newer.height() - travel + i;
        const quint64 d = overlayCompareSegment(older, newer, o, travel, direction, best);
        if (d < best) {
            best = d;
            overlap = o;
        }
    }
    CaptureLog::printLine(QStringLiteral("MIN: %1 %2").arg(best).arg(overlap));
    return overlap;
}

// True when every row shows the same middle 70 % in both images (the edges may hold a scroll bar
// that moves on its own).
bool sameMiddles(const QImage& a, const QImage& b)
{
    const Columns c = middleColumns(a.width());
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y) + size_t(c.x0) * 4, b.constScanLine(y) + size_t(c.x0) * 4, size_t(c.w) * 4))
            return false;
    return true;
}

} // namespace

QImage combine(const std::vector<QImage>& shots, const QRectF&, int direction, int stripeHeight, int rectOffset,
               double dpr, const std::vector<int>& advances)
{
    if (shots.empty()) {
        Telemetry::shared().oops(combinePlace, QStringLiteral("OOPS: Trying to combine zero images"));
        return {};
    }
    const int d = int(dpr);
    const int stepPx = stripeHeight * d;
    const int offsetPx = rectOffset * d;
    const bool measured = !advances.empty();
    auto advance = [&](size_t i) { return i < advances.size() ? std::max(0, advances[i]) : stepPx; };

    const QImage& first = shots.front();
    qint64 height = first.height();
    for (size_t i = 1; i < shots.size(); ++i)
        height += measured ? advance(i - 1) : stepPx;
    QImage out = height <= std::numeric_limits<int>::max() ? canvas(first.width(), int(height)) : QImage();
    if (out.isNull()) {
        Telemetry::shared().oops(combinePlace, QStringLiteral("Can't create context"));
        return {};
    }
    const int H = out.height();
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (direction == -1) {
        int y = H - first.height();
        drawFromBottom(p, H, y, first);
        for (size_t i = 1; i < shots.size(); ++i) {
            y -= measured ? advance(i - 1) : stepPx;
            drawFromBottom(p, H, y, shots[i]);
        }
    } else if (measured) {
        // Each stripe's top edge lies its advance above the top of what is drawn.
        int top = first.height();
        drawFromBottom(p, H, 0, first);
        for (size_t i = 1; i < shots.size(); ++i) {
            top += advance(i - 1);
            drawFromBottom(p, H, top - shots[i].height(), shots[i]);
        }
    } else {
        drawFromBottom(p, H, 0, first);
        int y = first.height() - offsetPx;
        for (size_t i = 1; i < shots.size(); ++i) {
            drawFromBottom(p, H, y, shots[i]);
            y += shots[i].height() - offsetPx;
        }
    }
    p.end();
    return out;
}

std::optional<int> overlayShiftStamp(const QImage& older, const QImage& newer, int travel, int direction)
{
    const QImage img1 = pixels32(older);
    const QImage img2 = pixels32(newer);
    if (img1.isNull() || img2.isNull() || travel < 0)
        return std::nullopt;
    const int H1 = img1.height(), H2 = img2.height();
    const int stampH = int(H2 / 2.0) - travel;
    if (stampH < 1) {
        Telemetry::shared().oops(stampPlace, QStringLiteral("Stamp overlay: travel %1 too long for %2 rows")
                                                 .arg(travel)
                                                 .arg(H2));
        return std::nullopt;
    }
    const int margin = (H2 - stampH - travel) / 2;
    const int start1 = direction == 1 ? margin : H1 - stampH - margin;
    const int start2 = direction == 1 ? margin : (H2 - stampH - travel) - margin;
    const Columns c = middleColumns(img1.width());
    if (start1 < 0 || start1 + stampH > H1 || start2 < 0 || start2 + stampH + travel > H2 || c.w < 1
        || c.x0 + c.w > img2.width())
        return std::nullopt;

    std::vector<double> profile1(static_cast<size_t>(stampH));
    std::vector<double> profile2(static_cast<size_t>(stampH + travel));
    for (int k = 0; k < stampH; ++k)
        profile1[size_t(k)] = rowValue(img1, start1 + k, c);
    for (int k = 0; k < stampH + travel; ++k)
        profile2[size_t(k)] = rowValue(img2, start2 + k, c);

    struct Candidate {
        double score;
        int overlap;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(travel));
    for (int j = 0; j < travel; ++j) {
        double score = 0;
        for (int k = 0; k < stampH; ++k)
            score += std::fabs(profile1[size_t(k)] - profile2[size_t(k + j)]);
        candidates.push_back({score, direction == -1 ? H2 - travel + j : H2 - j});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score < b.score; });
    if (candidates.empty()) {
        Telemetry::shared().oops(stampPlace, QStringLiteral("Stamp overlay: no candidates"));
        return std::nullopt;
    }
    if (candidates.size() < 6)
        return std::nullopt;
    const double best = candidates[0].score;
    if (best * 1.2 < candidates[1].score && best * 1.4 < candidates[5].score)
        return candidates[0].overlap;
    QStringList scores;
    for (int i = 0; i < 6; ++i)
        scores << Str::numberText(candidates[size_t(i)].score);
    Telemetry::shared().oops(stampPlace, QStringLiteral("Stamp based overlay failed, ") + scores.join(QStringLiteral(", ")));
    return std::nullopt;
}

quint64 overlayCompareSegment(const QImage& older, const QImage& newer, int overlap, int area, int direction,
                              quint64 threshold)
{
    const QImage img1 = pixels32(older);
    const QImage img2 = pixels32(newer);
    if (img1.isNull() || img2.isNull())
        return kNoComparison;
    if (overlap < area) {
        Telemetry::shared().oops(comparePlace, QStringLiteral("Scrolling capture overlay failed, area > overlap"));
        return kNoComparison;
    }
    const int H1 = img1.height(), H2 = img2.height();
    const int skip = int(area * 0.2);
    int first1, first2, count;
    if (direction == -1) {
        first1 = H1 - overlap + (overlap - area);
        first2 = overlap - area;
        count = area - skip;
    } else {
        const int third = 2 * (overlap - area) / 3;
        first1 = third + skip;
        first2 = H2 - overlap + third + skip;
        count = area - skip;
    }
    if (count <= 0)
        return 0;
    // A band that leaves either image is not compared: no byte outside an image is read.
    bool inside = true;
    if (first1 < 0 || first1 + count > H1) {
        Telemetry::shared().oops(comparePlace, QStringLiteral("rangey is likely out of bound (1): %1, %2")
                                                   .arg(first1 + count)
                                                   .arg(H1));
        inside = false;
    }
    if (first2 < 0 || first2 + count > H2) {
        Telemetry::shared().oops(comparePlace, QStringLiteral("rangey is likely out of bound (2): %1, %2")
                                                   .arg(first2 + count)
                                                   .arg(H2));
        inside = false;
    }
    if (H2 - overlap < 0) {
        Telemetry::shared().oops(comparePlace, QStringLiteral("is st2 supposed to be negative? %1")
                                                   .arg(qint64(H2 - overlap) * img2.bytesPerLine()));
        inside = false;
    }
    const Columns c = middleColumns(img1.width());
    if (!inside || c.x0 + c.w > img2.width())
        return kNoComparison;
    quint64 sum = 0;
    for (int r = 0; r < count; ++r) {
        const uchar* a = img1.constScanLine(first1 + r) + size_t(c.x0) * 4;
        const uchar* b = img2.constScanLine(first2 + r) + size_t(c.x0) * 4;
        for (int k = 0; k < c.w * 4; ++k)
            sum += quint64(std::abs(int(a[k]) - int(b[k])));
        if (sum > threshold)
            return sum;
    }
    return sum;
}

int searchOverlap(const QImage& older, const QImage& newer, int travel, int direction, QString* algo)
{
    // Fewer than six candidates, or a stamp of no rows, can never be conclusive.
    const bool stampable = travel >= 6 && int(newer.height() / 2.0) - travel >= 1;
    if (auto overlap = stampable ? overlayShiftStamp(older, newer, travel, direction) : std::nullopt) {
        if (algo)
            *algo = QStringLiteral("fast");
        return *overlap;
    }
    if (algo)
        *algo = QStringLiteral("fallback");
    // The rows themselves: the end of the older image that the newer one continues, matched row by
    // row, so that runs of identical rows and bands that stay in place do not mislead.
    const QImage a = pixels32(older), b = pixels32(newer);
    const int H2 = b.height();
    if (!a.isNull() && !b.isNull() && a.width() == b.width() && a.height() >= H2 && H2 > 8) {
        const QImage end = direction == -1 ? a.copy(0, a.height() - H2, a.width(), H2) : a.copy(0, 0, a.width(), H2);
        // Content moves up in the picture while the page scrolls down, and down while it scrolls up.
        const auto shift = direction == -1 ? platform::vision::verticalShift(end, b, 1, H2 - 8)
                                           : platform::vision::verticalShift(end, b, -(H2 - 8), -1);
        if (shift)
            return H2 - std::abs(*shift);
    }
    return compareOverlaps(a, b, std::clamp(travel, 1, std::max(1, H2 / 2)), direction);
}

int unchangedEdgeRows(const QImage& before, const QImage& after, int direction)
{
    if (before.isNull() || after.isNull() || before.size() != after.size())
        return 0;
    const QImage a = pixels32(before), b = pixels32(after);
    const Columns c = middleColumns(a.width());
    int n = 0;
    for (; n < a.height(); ++n) {
        const int y = direction == -1 ? a.height() - 1 - n : n;
        if (std::memcmp(a.constScanLine(y) + size_t(c.x0) * 4, b.constScanLine(y) + size_t(c.x0) * 4, size_t(c.w) * 4))
            break;
    }
    return n;
}

namespace {

// A shift that the whole overlap of two grabs agrees with; `told` when enough of the agreeing rows
// are distinct enough to tell one position from another.
struct Fit {
    int shift;
    bool told;
};

std::vector<Fit> fittingShifts(const QImage& a, const QImage& b, int direction)
{
    const std::vector<std::uint64_t> ha = platform::vision::rowHashes(a), hb = platform::vision::rowHashes(b);
    const int H = int(hb.size());
    if (H == 0 || int(ha.size()) != H)
        return {};
    // A row that occurs at most twice in the newer grab tells one position from another; blank
    // rows and the rows between evenly spaced lines fit almost any shift and tell nothing.
    std::unordered_map<std::uint64_t, int> seen;
    for (std::uint64_t h : hb)
        ++seen[h];
    std::vector<char> telling(size_t(H), 0);
    for (int y = 0; y < H; ++y)
        telling[size_t(y)] = seen[hb[size_t(y)]] <= 2;

    std::vector<Fit> out;
    for (int s = 1; s <= H - kMinOverlapRows; ++s) {
        const int overlap = H - s;
        const int allowed = std::max(1, overlap / 100);
        int wrong = 0, told = 0;
        for (int r = 0; r < overlap && wrong <= allowed; ++r) {
            // Scrolling down, the newer row r shows the older row r + s; scrolling up, the other way.
            const int yb = direction == -1 ? r : r + s;
            const int ya = direction == -1 ? r + s : r;
            // A row that stays in place (a sticky band at either edge) or shows what was there
            // before says nothing about the shift.
            if (hb[size_t(yb)] == ha[size_t(yb)] || hb[size_t(ya)] == ha[size_t(ya)])
                continue;
            if (hb[size_t(yb)] != ha[size_t(ya)])
                ++wrong;
            else if (telling[size_t(yb)])
                ++told;
        }
        if (wrong <= allowed)
            out.push_back({s, told >= kMinTellingRows});
    }
    return out;
}

} // namespace

std::optional<int> measureStep(const QImage& before, const QImage& after, int expected, int direction)
{
    if (before.isNull() || after.isNull() || before.size() != after.size())
        return std::nullopt;
    const QImage a = pixels32(before), b = pixels32(after);
    if (sameMiddles(a, b))
        return 0;
    const std::vector<Fit> fits = fittingShifts(a, b, direction);
    std::vector<int> told;
    for (const Fit& f : fits)
        if (f.told)
            told.push_back(f.shift);
    if (told.size() == 1)
        return told.front();
    if (expected <= 0)
        return std::nullopt;
    // The one shift within `within` rows of what the wheel moved, or what it moved itself.
    auto nearest = [&](const std::vector<int>& shifts, int within) -> std::optional<int> {
        std::optional<int> best;
        int count = 0;
        for (int x : shifts)
            if (std::abs(x - expected) <= within) {
                ++count;
                if (!best || std::abs(x - expected) < std::abs(*best - expected))
                    best = x;
            }
        if (count == 1 || (best && *best == expected))
            return best;
        return std::nullopt;
    };
    // Content that repeats fits several shifts: what the wheel moved settles it.
    if (!told.empty())
        return nearest(told, std::max(2, expected / 50));
    // Rows that tell nothing (a blank stretch, one line over and over) are bridged by the wheel's
    // step, as long as nothing in the overlap disagrees with it. A shorter move there (the end of
    // the page) can't be told from its repeats.
    std::vector<int> any;
    for (const Fit& f : fits)
        any.push_back(f.shift);
    return nearest(any, 1);
}

void findShift(const std::vector<QImage>& shots, const QImage& lastCapture, int step, int rectOffset, double dpr,
               int direction, const QRectF& region, const std::vector<int>& advances, std::optional<int> travelGiven)
{
    const size_t n = shots.size();
    if (n <= 1) {
        Telemetry::shared().oops(findShiftPlace, QStringLiteral("OOPS: findShift called, not enough shots taken"));
        finishScrollCapture(n == 1 ? shots.front() : lastCapture, false);
        return;
    }
    const std::vector<QImage> kept(shots.begin(), shots.end() - 2);
    std::vector<int> keptAdvances;
    if (!advances.empty() && n > 2)
        keptAdvances.assign(advances.begin(), advances.begin() + std::min(advances.size(), n - 3));
    QImage base = combine(kept, region, direction, step, rectOffset, dpr, keptAdvances);
    if (base.isNull())
        base = shots.front();
    const QImage last = lastCapture.isNull() ? shots.back() : lastCapture;

    if (auto saved = savedCursor())
        platform::screen().warpPointer(*saved);
    Stopwatch::start(QStringLiteral("Overlay"));
    QString algo;
    int overlap = 0;
    if (advances.size() + 1 == n) {
        // Every scroll was measured: the last grab lies as far beyond the joined part as the two
        // stripes left out reached. Its rows are matched once more over the whole overlap.
        const int moved = std::accumulate(advances.begin() + std::ptrdiff_t(n >= 3 ? n - 3 : 0), advances.end(), 0);
        overlap = last.height() - moved;
        algo = QStringLiteral("measured");
        if (base.height() >= last.height() && base.width() == last.width()) {
            const QImage end = direction == -1 ? base.copy(0, base.height() - last.height(), base.width(), last.height())
                                               : base.copy(0, 0, base.width(), last.height());
            if (const auto shift = measureStep(end, last, moved, direction); shift && *shift != moved) {
                overlap = last.height() - *shift;
                algo = QStringLiteral("rows");
            }
        }
        overlap = std::clamp(overlap, 0, last.height());
    } else {
        const int travel = std::max(0, travelGiven.value_or(step * int(dpr)));
        overlap = std::clamp(searchOverlap(base, last, travel, direction, &algo), 0, last.height());
    }
    Stopwatch::print(QStringLiteral("Overlay"));
    Telemetry::shared().track(QStringLiteral("timer"), {{"timername", "overlay"},
                                                        {"timer", Stopwatch::elapsed(QStringLiteral("Overlay"))},
                                                        {"algo", algo.toStdString()}});

    const qint64 total = qint64(base.height()) + last.height() - overlap;
    QImage out = total <= std::numeric_limits<int>::max() ? canvas(base.width(), int(total)) : QImage();
    if (out.isNull()) {
        Telemetry::shared().oops(findShiftPlace, QStringLiteral("Can't create context"));
        finishScrollCapture(base, true);
        return;
    }
    // The rows the last grab adds must all come from it, and it reaches half-way into what it
    // shares with the image, so that a band that stays in place at the growing edge (a sticky
    // header while scrolling up) is not left behind a second time.
    const int added = last.height() - overlap;
    int keep = std::min((last.height() - step) / 2, last.height());
    keep = std::clamp(std::max(keep, added + (last.height() - added) / 2), 0, last.height());
    QImage part = last;
    if (keep != last.height()) {
        part = direction == -1 ? last.copy(0, last.height() - keep, last.width(), keep)
                               : last.copy(0, 0, last.width(), keep);
        if (part.isNull())
            part = last;
    }
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const int H = out.height();
    if (direction == -1) {
        drawFromBottom(p, H, H - base.height(), base);
        drawFromBottom(p, H, 0, part);
    } else {
        drawFromBottom(p, H, 0, base);
        drawFromBottom(p, H, H - part.height(), part);
    }
    p.end();
    finishScrollCapture(out, true);
}

} // namespace ScrollCapturer
