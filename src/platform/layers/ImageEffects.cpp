#include "platform/layers/ImageEffects.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

} // namespace layers
