#include "platform/layers/ImageEffects.h"

#include "platform/layers/Parts.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace layers {

namespace {

// (sum + window / 2) / window, by a multiplication that is exact for every sum of 8-bit values.
struct WindowAverage {
    quint64 mul, half;
    explicit WindowAverage(int window)
        : mul(((quint64(1) << 32) + quint64(window) - 1) / quint64(window))
        , half(quint64(window / 2))
    {
    }
    quint32 operator()(quint32 sum) const { return quint32(((sum + half) * mul) >> 32); }
};

// One box pass along the columns, a row at a time: every column keeps its running sums, so the
// pixels are read in the order they lie in memory. Beyond the ends the edge row repeats. The
// pixels in skip are left as they are.
void boxPassColumns(const quint32* src, quint32* dst, int w, int h, int srcStride, int dstStride, int r, const QRect& skip)
{
    const int window = 2 * r + 1;
    const WindowAverage avg(window);
    std::vector<quint32> sums(size_t(w) * 4, 0);
    const auto row = [&](int y) { return src + qsizetype(std::clamp(y, 0, h - 1)) * srcStride; };
    // A column equal to the one before it blurs to the same column: the straight sides of a
    // silhouette are worked out once.
    // Rows that only skipped pixels read are not compared in the skipped columns.
    const int deepTop = skip.isEmpty() ? h : skip.top() + r, deepBottom = skip.isEmpty() ? -1 : skip.bottom() - r;
    std::vector<char> repeats(size_t(w), 1);
    repeats[0] = 0;
    for (int y = 0; y < h; ++y) {
        const quint32* in = row(y);
        if (y >= deepTop && y <= deepBottom) {
            for (int x = 1; x < skip.left(); ++x)
                repeats[size_t(x)] &= char(in[x] == in[x - 1]);
            for (int x = std::max(1, skip.right() + 1); x < w; ++x)
                repeats[size_t(x)] &= char(in[x] == in[x - 1]);
            continue;
        }
        for (int x = 1; x < w; ++x)
            repeats[size_t(x)] &= char(in[x] == in[x - 1]);
    }
    // The first column right of the skipped ones cannot take its pixels from the column before.
    if (!skip.isEmpty() && skip.right() + 1 < w)
        repeats[size_t(skip.right() + 1)] = 0;
    const auto start = [&](int x0, int x1, int y) {
        for (int x = x0; x < x1; ++x)
            std::fill_n(&sums[size_t(x) * 4], 4, 0u);
        for (int i = y - r; i <= y + r; ++i) {
            const quint32* in = row(i);
            for (int x = x0; x < x1; ++x) {
                const quint32 p = in[x];
                quint32* s = &sums[size_t(x) * 4];
                s[0] += p & 0xff;
                s[1] += (p >> 8) & 0xff;
                s[2] += (p >> 16) & 0xff;
                s[3] += p >> 24;
            }
        }
    };
    const auto columns = [&](int x0, int x1, int y) {
        quint32* out = dst + qsizetype(y) * dstStride;
        const quint32* add = row(y + r + 1);
        const quint32* sub = row(y - r);
        for (int x = x0; x < x1; ++x) {
            if (repeats[size_t(x)]) {
                out[x] = out[x - 1];
                continue;
            }
            quint32* s = &sums[size_t(x) * 4];
            out[x] = avg(s[0]) | avg(s[1]) << 8 | avg(s[2]) << 16 | avg(s[3]) << 24;
            const quint32 a = add[x], b = sub[x];
            s[0] += (a & 0xff) - (b & 0xff);
            s[1] += ((a >> 8) & 0xff) - ((b >> 8) & 0xff);
            s[2] += ((a >> 16) & 0xff) - ((b >> 16) & 0xff);
            s[3] += (a >> 24) - (b >> 24);
        }
    };
    start(0, w, 0);
    for (int y = 0; y < h; ++y) {
        if (skip.isEmpty() || y < skip.top() || y > skip.bottom()) {
            // Columns whose sums stood still over the skipped rows start again.
            if (!skip.isEmpty() && y == skip.bottom() + 1)
                start(skip.left(), skip.right() + 1, y);
            columns(0, w, y);
            continue;
        }
        columns(0, skip.left(), y);
        columns(skip.right() + 1, w, y);
    }
}

// One box pass along rows of premultiplied ARGB32 pixels; beyond the ends the edge pixel repeats.
// The pixels in skip are left as they are.
void boxPassRows(const quint32* src, quint32* dst, int w, int h, int srcStride, int dstStride, int r, const QRect& skip)
{
    const int window = 2 * r + 1;
    const WindowAverage avg(window);
    std::vector<quint32> padded(static_cast<size_t>(w + 2 * r + 1));
    // Outputs from..to - 1 of a padded row.
    const auto run = [&](quint32* out, int from, int to) {
        quint32 s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int i = from; i < from + window; ++i) {
            const quint32 p = padded[size_t(i)];
            s0 += p & 0xff;
            s1 += (p >> 8) & 0xff;
            s2 += (p >> 16) & 0xff;
            s3 += p >> 24;
        }
        for (int i = from; i < to; ++i) {
            out[i] = avg(s0) | avg(s1) << 8 | avg(s2) << 16 | avg(s3) << 24;
            const quint32 add = padded[size_t(i + window)], sub = padded[size_t(i)];
            s0 += (add & 0xff) - (sub & 0xff);
            s1 += ((add >> 8) & 0xff) - ((sub >> 8) & 0xff);
            s2 += ((add >> 16) & 0xff) - ((sub >> 16) & 0xff);
            s3 += (add >> 24) - (sub >> 24);
        }
    };
    const auto skipped = [&](int l) { return !skip.isEmpty() && l >= skip.top() && l <= skip.bottom(); };
    for (int l = 0; l < h; ++l) {
        const quint32* in = src + qsizetype(l) * srcStride;
        quint32* out = dst + qsizetype(l) * dstStride;
        const bool part = skipped(l);
        // A row equal to the one before it blurs to the same row (unless that one was left short);
        // a row left short compares and takes only the pixels it reads and gives.
        if (l > 0 && (part || !skipped(l - 1))) {
            const auto same = [&](int from, int to) {
                from = std::max(from, 0);
                to = std::min(to, w);
                return from >= to || std::memcmp(in + from, in - srcStride + from, size_t(to - from) * 4) == 0;
            };
            const auto take = [&](int from, int to) {
                from = std::max(from, 0);
                to = std::min(to, w);
                if (from < to)
                    std::memcpy(out + from, out - dstStride + from, size_t(to - from) * 4);
            };
            if (!part && same(0, w)) {
                take(0, w);
                continue;
            }
            if (part && same(0, skip.left() + r + 1) && same(skip.right() - r, w)) {
                take(0, skip.left());
                take(skip.right() + 1, w);
                continue;
            }
        }
        // Only the pixels the outputs wanted read are copied.
        const auto copy = [&](int from, int to) {
            from = std::max(from, 0);
            to = std::min(to, w);
            if (from < to)
                std::memcpy(&padded[size_t(from + r)], in + from, size_t(to - from) * 4);
        };
        if (part) {
            copy(0, skip.left() + r + 1);
            copy(skip.right() - r, w);
        } else {
            copy(0, w);
        }
        std::fill(padded.begin(), padded.begin() + r, in[0]);
        std::fill(padded.begin() + r + w, padded.end(), in[w - 1]);
        if (part) {
            run(out, 0, skip.left());
            if (skip.right() + 1 < w)
                run(out, skip.right() + 1, w);
        } else {
            run(out, 0, w);
        }
    }
}

} // namespace

namespace {

// The radius of the three box blurs that approximate a Gaussian of sigma = radius / 2.
int boxRadius(double radius)
{
    const double sigma = radius / 2.0;
    return std::max(1, static_cast<int>(std::lround((std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) - 1.0) / 2.0)));
}

// What each of the six passes (rows, columns, three times) may leave out: the pixels that no
// wanted pixel of the later passes reads, that is the unneeded ones less r on the sides that the
// passes still to come read across.
std::array<QRect, 6> skippedByPass(const QRect& unneeded, int r)
{
    std::array<QRect, 6> skips;
    QRect zone = unneeded;
    for (int pass = 5; pass >= 0; --pass) {
        skips[size_t(pass)] = zone;
        zone = pass % 2 ? zone.adjusted(0, r, 0, -r) : zone.adjusted(r, 0, -r, 0);
    }
    return skips;
}

QImage blurred(const QImage& in, int r, const std::array<QRect, 6>& skips)
{
    const int w = in.width(), h = in.height();
    QImage out(in.size(), QImage::Format_ARGB32_Premultiplied);
    QImage tmp(in.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull() || tmp.isNull())
        return in;
    const int stride = out.bytesPerLine() / 4;
    const int tstride = tmp.bytesPerLine() / 4;
    for (int pass = 0; pass < 3; ++pass) {
        const QImage& from = pass == 0 ? in : out;
        boxPassRows(reinterpret_cast<const quint32*>(from.constBits()), reinterpret_cast<quint32*>(tmp.bits()), w, h,
                    from.bytesPerLine() / 4, tstride, r, skips[size_t(2 * pass)]);
        boxPassColumns(reinterpret_cast<const quint32*>(tmp.constBits()), reinterpret_cast<quint32*>(out.bits()), w, h,
                       tstride, stride, r, skips[size_t(2 * pass + 1)]);
    }
    return out;
}

// The image's alpha as the colour, but for the pixels in skip.
QImage tinted(const QImage& image, const QColor& color, const QRect& skip)
{
    const QImage in = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(in.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    const QColor c = color.toRgb();
    const int cr = c.red(), cg = c.green(), cb = c.blue(), ca = c.alpha();
    // The tinted pixel depends on the alpha alone: one table of the 256 answers.
    quint32 table[256];
    for (int v = 0; v < 256; ++v) {
        const int a = v * ca / 255;
        table[v] = (static_cast<quint32>(a) << 24) | (static_cast<quint32>(cr * a / 255) << 16)
            | (static_cast<quint32>(cg * a / 255) << 8) | static_cast<quint32>(cb * a / 255);
    }
    const int w = in.width(), h = in.height();
    const auto run = [&](const quint32* from, quint32* to, int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            to[x] = table[from[x] >> 24];
    };
    for (int y = 0; y < h; ++y) {
        const auto* from = reinterpret_cast<const quint32*>(in.constScanLine(y));
        auto* to = reinterpret_cast<quint32*>(out.scanLine(y));
        if (skip.isEmpty() || y < skip.top() || y > skip.bottom()) {
            run(from, to, 0, w);
            continue;
        }
        run(from, to, 0, std::max(0, skip.left()));
        run(from, to, std::min(w, skip.right() + 1), w);
    }
    return out;
}

// One channel of the overlay of an opaque pattern on an opaque picture, at a constant alpha, rounded
// as the painter rounds it.
inline quint32 overlayChannel(quint32 d, quint32 s)
{
    const quint32 v = 2 * d < 255 ? 2 * s * d : 255 * 255 - 2 * (255 - d) * (255 - s);
    return (v + (v >> 8) + 0x80) >> 8;
}

inline quint32 overlayPixel(quint32 d, quint32 s, quint32 alpha)
{
    const quint32 o = 0xff000000u | overlayChannel((d >> 16) & 0xff, (s >> 16) & 0xff) << 16
        | overlayChannel((d >> 8) & 0xff, (s >> 8) & 0xff) << 8 | overlayChannel(d & 0xff, s & 0xff);
    const quint32 rest = 255 - alpha;
    quint32 t = (o & 0xff00ff) * alpha + (d & 0xff00ff) * rest;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    quint32 x = ((o >> 8) & 0xff00ff) * alpha + ((d >> 8) & 0xff00ff) * rest;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define GLIMRA_OVERLAY_ROWS 1
// A row of pixels overlaid with a row of the pattern, as overlayPixel does, a channel to a 16-bit lane
// (every step of the sum stays below 2^16); false, with the row as it was, when a pixel of either is
// not opaque.
__attribute__((target("avx2"))) bool overlayRow(quint32* row, const quint32* pattern, int n, quint32 alpha,
                                                std::vector<quint32>& scratch)
{
    typedef quint8 Bytes __attribute__((vector_size(16)));
    typedef quint16 Lanes __attribute__((vector_size(32)));
    const Lanes a = Lanes{} + quint16(alpha), rest = Lanes{} + quint16(255 - alpha);
    scratch.resize(size_t(n));
    quint32* out = scratch.data();
    Bytes all = Bytes{} + quint8(255);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        Bytes db, sb;
        std::memcpy(&db, row + x, sizeof db);
        std::memcpy(&sb, pattern + x, sizeof sb);
        all &= db & sb;
        const Lanes d = __builtin_convertvector(db, Lanes), s = __builtin_convertvector(sb, Lanes);
        const Lanes v = d < 128 ? Lanes(2 * s * d) : Lanes(65025 - 2 * (255 - d) * (255 - s));
        const Lanes o = (v + (v >> 8) + 0x80) >> 8;
        Lanes t = o * a + d * rest;
        t = (t + (t >> 8) + 0x80) >> 8;
        const Bytes result = __builtin_convertvector(t, Bytes);
        std::memcpy(out + x, &result, sizeof result);
    }
    quint32 opaque = 0xff000000u;
    for (int i = 3; i < 16; i += 4)
        opaque &= quint32(all[i]) << 24;
    for (; x < n; ++x) {
        opaque &= row[x] & pattern[x];
        out[x] = overlayPixel(row[x], pattern[x], alpha);
    }
    if (opaque != 0xff000000u)
        return false;
    std::memcpy(row, out, size_t(n) * sizeof(quint32));
    return true;
}
#endif

// The constant alpha at which the overlay above gives what the painter's overlay mode gives at this
// opacity, for every pair of channels; none when no alpha does. Tried once for each opacity on a
// picture of all the pairs.
std::optional<quint32> overlayAlpha(double opacity)
{
    thread_local std::vector<std::pair<double, std::optional<quint32>>> known;
    for (const auto& [o, alpha] : known)
        if (o == opacity)
            return alpha;
    QImage under(256, 256, QImage::Format_ARGB32_Premultiplied), over(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 256; ++y) {
        auto* u = reinterpret_cast<quint32*>(under.scanLine(y));
        auto* o = reinterpret_cast<quint32*>(over.scanLine(y));
        for (int x = 0; x < 256; ++x) {
            u[x] = 0xff000000u | quint32(x) << 16 | quint32(255 - x) << 8 | quint32(x ^ y);
            o[x] = 0xff000000u | quint32(y) << 16 | quint32(y) << 8 | quint32(255 - y);
        }
    }
    QImage painted = under.copy();
    QPainter p(&painted);
    p.setOpacity(opacity);
    p.setCompositionMode(QPainter::CompositionMode_Overlay);
    p.fillRect(painted.rect(), QBrush(over));
    p.end();
    const auto fits = [&](quint32 alpha) {
        for (int y = 0; y < 256; ++y) {
            const auto* u = reinterpret_cast<const quint32*>(under.constScanLine(y));
            const auto* o = reinterpret_cast<const quint32*>(over.constScanLine(y));
            const auto* r = reinterpret_cast<const quint32*>(painted.constScanLine(y));
            for (int x = 0; x < 256; ++x)
                if (overlayPixel(u[x], o[x], alpha) != r[x])
                    return false;
        }
        return true;
    };
    std::optional<quint32> found;
    const int near = int(std::lround(opacity * 255));
    for (int a = std::max(0, near - 2); a <= std::min(255, near + 2) && !found; ++a)
        if (fits(quint32(a)))
            found = quint32(a);
    known.emplace_back(opacity, found);
    return found;
}

} // namespace

QImage gaussianBlur(const QImage& image, double radius, const QRect& unneeded)
{
    const QImage in = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (radius < 0.5 || in.isNull())
        return in;
    const int r = boxRadius(radius);
    return blurred(in, r, skippedByPass(unneeded & in.rect(), r));
}

QImage blurredShadow(const QImage& silhouette, const QColor& color, double radius, const QRect& unneeded)
{
    if (radius < 0.5 || silhouette.isNull())
        return tinted(silhouette, color, QRect());
    const int r = boxRadius(radius);
    const std::array<QRect, 6> skips = skippedByPass(unneeded & silhouette.rect(), r);
    // The first pass reads the rows it leaves short only up to r beyond the pixels it gives.
    const QRect unread = skips[0].adjusted(r + 1, 0, -(r + 1), 0);
    return blurred(tinted(silhouette, color, unread), r, skips);
}

QImage pixellate(const QImage& image, int block)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (block <= 1 || out.isNull())
        return out;
    const int w = out.width(), h = out.height();
    for (int by = 0; by < h; by += block) {
        for (int bx = 0; bx < w; bx += block) {
            quint64 sum[4] = {0, 0, 0, 0};
            int count = 0;
            const int ey = std::min(h, by + block), ex = std::min(w, bx + block);
            for (int y = by; y < ey; ++y) {
                const quint32* row = reinterpret_cast<const quint32*>(out.constScanLine(y));
                for (int x = bx; x < ex; ++x) {
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (row[x] >> (8 * c)) & 0xff;
                    ++count;
                }
            }
            quint32 avg = 0;
            for (int c = 0; c < 4; ++c)
                avg |= static_cast<quint32>((sum[c] + count / 2) / count) << (8 * c);
            for (int y = by; y < ey; ++y) {
                quint32* row = reinterpret_cast<quint32*>(out.scanLine(y));
                std::fill(row + bx, row + ex, avg);
            }
        }
    }
    return out;
}

QImage tintedAlpha(const QImage& image, const QColor& color)
{
    return tinted(image, color, QRect());
}

// Overlays a pattern on the painter's own picture directly where the painter would draw it whole
// (inside its clip and the rectangle, on opaque pixels): the painter's overlay mode works each pixel
// out slowly. Returns the device pixels done.
QRegion overlayOnPicture(QPainter& p, const QRectF& onDevice, const QBrush& tiled)
{
#ifdef GLIMRA_OVERLAY_ROWS
    // Without wide lanes the painter's own threads are as quick.
    if (!__builtin_cpu_supports("avx2"))
        return {};
#else
    return {};
#endif
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image)
        return {};
    auto* target = static_cast<QImage*>(engine->paintDevice());
    const QImage tile = tiled.textureImage();
    const double opacity = p.opacity();
    // A window's opaque picture holds its pixels as the premultiplied format does, every alpha full.
    const bool targetPremultiplied =
        target->format() == QImage::Format_ARGB32_Premultiplied || target->format() == QImage::Format_RGB32;
    if (!targetPremultiplied || !target->isDetached() || tile.isNull()
        || tile.format() != QImage::Format_ARGB32_Premultiplied || !tile.hasAlphaChannel() || opacity <= 0
        || opacity > 1)
        return {};
    const std::optional<quint32> constantAlpha = overlayAlpha(opacity);
    if (!constantAlpha)
        return {};
    const quint32 alpha = *constantAlpha;
    // The painter's coordinates are device pixels of its own widget or picture; the engine's picture
    // may hold them at an offset (a child widget in its window).
    const QTransform toTarget = p.deviceTransform() * p.combinedTransform().inverted();
    if (toTarget.type() > QTransform::TxTranslate || toTarget.dx() != std::round(toTarget.dx())
        || toTarget.dy() != std::round(toTarget.dy()))
        return {};
    const QPoint offset(int(toTarget.dx()), int(toTarget.dy()));
    // Pixels the rectangle covers whole, within the picture.
    QRegion area(QRect(QPoint(int(std::ceil(onDevice.left())), int(std::ceil(onDevice.top()))),
                       QPoint(int(std::floor(onDevice.right())) - 1, int(std::floor(onDevice.bottom())) - 1))
                 & target->rect().translated(-offset));
    if (p.hasClipping()) {
        // Pixels two away from the clip's edge are inside it whole.
        const QRegion clip(p.clipPath().toFillPolygon().toPolygon());
        area &= clip.translated(2, 2) & clip.translated(-2, -2) & clip.translated(2, -2) & clip.translated(-2, 2);
    }
    if (const QRegion system = engine->systemClip(); !system.isEmpty())
        area &= system.translated(-offset);
    if (area.isEmpty())
        return {};
    // The pattern as the painter lays it, across the area's width and down a tile's height at most
    // (its rows repeat), laid only in the columns the area holds: around what covers the middle of a
    // picture, that is its sides.
    const QRect bounds = area.boundingRect();
    const int th = tile.height();
    const int laidWidth = bounds.width(), laidHeight = std::min(th, bounds.height());
    // Every band of every frame lays its pattern: the rows are laid on memory this thread keeps
    // rather than on a picture made and freed each time (the threads overlaying rows below read it
    // through the pointer).
    thread_local std::vector<quint32> kept;
    kept.resize(size_t(laidWidth) * size_t(laidHeight));
    quint32* const laid = kept.data();
    const auto laidRow = [laid, laidWidth](int y) { return laid + size_t(y) * size_t(laidWidth); };
    {
        // The painter lays one tile's width of it; the pattern repeats across every tile's width.
        const int tw = tile.width();
        QImage once(std::min(tw, laidWidth), laidHeight, QImage::Format_ARGB32_Premultiplied);
        if (once.isNull())
            return {};
        {
            QPainter lp(&once);
            lp.setCompositionMode(QPainter::CompositionMode_Source);
            QBrush shifted = tiled;
            shifted.setTransform(tiled.transform() * QTransform::fromTranslate(-bounds.x(), -bounds.y()));
            lp.fillRect(once.rect(), shifted);
        }
        std::vector<std::pair<int, int>> columns;
        for (const QRect& r : area)
            columns.emplace_back(r.left() - bounds.x(), r.right() - bounds.x());
        std::sort(columns.begin(), columns.end());
        for (size_t i = 0; i < columns.size();) {
            const int from = columns[i].first;
            int to = columns[i].second;
            for (++i; i < columns.size() && columns[i].first <= to + 1; ++i)
                to = std::max(to, columns[i].second);
            for (int y = 0; y < laidHeight; ++y) {
                const quint32* source = reinterpret_cast<const quint32*>(once.constScanLine(y));
                quint32* row = laidRow(y);
                for (int x = from; x <= to;) {
                    const int at = x % tw, n = std::min(to - x + 1, tw - at);
                    std::memcpy(row + x, source + at, size_t(n) * sizeof(quint32));
                    x += n;
                }
            }
        }
    }
    // Every row of every rectangle of the area, shared out over threads; the rows the lanes leave
    // are the painter's.
    std::vector<QRect> rows;
    for (const QRect& r : area)
        for (int y = r.top(); y <= r.bottom(); ++y)
            rows.emplace_back(r.left(), y, r.width(), 1);
    uchar* const bits = target->bits();
    const qsizetype line = target->bytesPerLine();
    const int count = int(rows.size());
    const int minimum = std::max(8, (128 * 1024) / std::max(1, bounds.width()));
    std::vector<std::vector<QRect>> leftIn(size_t(partsFor(count, minimum)));
    inParts(count, minimum, [&](int part, int from, int to) {
        std::vector<quint32> scratch;
        for (int i = from; i < to; ++i) {
            const QRect& r = rows[size_t(i)];
            const int y = r.top();
            quint32* row = reinterpret_cast<quint32*>(bits + qsizetype(y + offset.y()) * line) + offset.x() + r.left();
            const quint32* pattern = laidRow((y - bounds.y()) % th) + (r.left() - bounds.x());
#ifdef GLIMRA_OVERLAY_ROWS
            if (!overlayRow(row, pattern, r.width(), alpha, scratch))
                leftIn[size_t(part)].push_back(r);
#else
            (void)row;
            (void)pattern;
#endif
        }
    });
    QRegion left;
    for (const std::vector<QRect>& part : leftIn)
        for (const QRect& r : part)
            left += r;
    return area - left;
}

} // namespace layers
