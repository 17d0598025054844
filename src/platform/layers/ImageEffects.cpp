#include "platform/layers/ImageEffects.h"

#include <algorithm>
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
// pixels are read in the order they lie in memory. Beyond the ends the edge row repeats.
void boxPassColumns(const quint32* src, quint32* dst, int w, int h, int srcStride, int dstStride, int r)
{
    const int window = 2 * r + 1;
    const WindowAverage avg(window);
    std::vector<quint32> sums(size_t(w) * 4, 0);
    const auto row = [&](int y) { return src + qsizetype(std::clamp(y, 0, h - 1)) * srcStride; };
    // A column equal to the one before it blurs to the same column: the straight sides of a
    // silhouette are worked out once.
    std::vector<char> repeats(size_t(w), 1);
    repeats[0] = 0;
    for (int y = 0; y < h; ++y) {
        const quint32* in = row(y);
        for (int x = 1; x < w; ++x)
            repeats[size_t(x)] &= char(in[x] == in[x - 1]);
    }
    for (int i = 0; i < window; ++i) {
        const quint32* in = row(i - r);
        for (int x = 0; x < w; ++x) {
            const quint32 p = in[x];
            quint32* s = &sums[size_t(x) * 4];
            s[0] += p & 0xff;
            s[1] += (p >> 8) & 0xff;
            s[2] += (p >> 16) & 0xff;
            s[3] += p >> 24;
        }
    }
    for (int y = 0; y < h; ++y) {
        quint32* out = dst + qsizetype(y) * dstStride;
        const quint32* add = row(y + r + 1);
        const quint32* sub = row(y - r);
        for (int x = 0; x < w; ++x) {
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
    }
}

// One box pass along rows (horizontal) or columns of premultiplied ARGB32 pixels; beyond the
// ends the edge pixel repeats.
void boxPass(const quint32* src, quint32* dst, int w, int h, int srcStride, int dstStride, int r, bool horizontal)
{
    if (!horizontal) {
        boxPassColumns(src, dst, w, h, srcStride, dstStride, r);
        return;
    }
    const int n = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    const int window = 2 * r + 1;
    // (sum + window / 2) / window, by a multiplication that is exact for every sum of 8-bit values.
    const quint64 mul = ((quint64(1) << 32) + quint64(window) - 1) / quint64(window);
    const quint64 half = quint64(window / 2);
    std::vector<quint32> padded(static_cast<size_t>(n + 2 * r + 1));
    for (int l = 0; l < lines; ++l) {
        const qsizetype step = horizontal ? 1 : srcStride;
        const quint32* in = horizontal ? src + qsizetype(l) * srcStride : src + l;
        // A row equal to the one before it blurs to the same row.
        if (horizontal && l > 0 && std::memcmp(in, in - srcStride, size_t(w) * 4) == 0) {
            std::memcpy(dst + qsizetype(l) * dstStride, dst + qsizetype(l - 1) * dstStride, size_t(w) * 4);
            continue;
        }
        for (int i = 0; i < n; ++i)
            padded[size_t(i + r)] = in[i * step];
        std::fill(padded.begin(), padded.begin() + r, padded[size_t(r)]);
        std::fill(padded.begin() + r + n, padded.end(), padded[size_t(r + n - 1)]);
        quint32 s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int i = 0; i < window; ++i) {
            const quint32 p = padded[size_t(i)];
            s0 += p & 0xff;
            s1 += (p >> 8) & 0xff;
            s2 += (p >> 16) & 0xff;
            s3 += p >> 24;
        }
        const qsizetype outStep = horizontal ? 1 : dstStride;
        quint32* out = horizontal ? dst + qsizetype(l) * dstStride : dst + l;
        for (int i = 0; i < n; ++i) {
            const auto avg = [mul, half](quint32 sum) { return quint32(((sum + half) * mul) >> 32); };
            out[i * outStep] = avg(s0) | avg(s1) << 8 | avg(s2) << 16 | avg(s3) << 24;
            const quint32 add = padded[size_t(i + window)], sub = padded[size_t(i)];
            s0 += (add & 0xff) - (sub & 0xff);
            s1 += ((add >> 8) & 0xff) - ((sub >> 8) & 0xff);
            s2 += ((add >> 16) & 0xff) - ((sub >> 16) & 0xff);
            s3 += (add >> 24) - (sub >> 24);
        }
    }
}

} // namespace

QImage gaussianBlur(const QImage& image, double radius)
{
    QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (radius < 0.5 || src.isNull())
        return src;
    // Three box blurs approximate a Gaussian of sigma = radius / 2.
    const double sigma = radius / 2.0;
    const int r = std::max(1, static_cast<int>(std::lround((std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) - 1.0) / 2.0)));
    QImage tmp(src.size(), QImage::Format_ARGB32_Premultiplied);
    const int w = src.width(), h = src.height();
    const int stride = src.bytesPerLine() / 4;
    const int tstride = tmp.bytesPerLine() / 4;
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(reinterpret_cast<const quint32*>(src.constBits()), reinterpret_cast<quint32*>(tmp.bits()), w, h, stride,
                tstride, r, true);
        boxPass(reinterpret_cast<const quint32*>(tmp.constBits()), reinterpret_cast<quint32*>(src.bits()), w, h, tstride,
                stride, r, false);
    }
    return src;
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
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QColor c = color.toRgb();
    const int cr = c.red(), cg = c.green(), cb = c.blue(), ca = c.alpha();
    // The tinted pixel depends on the alpha alone: one table of the 256 answers.
    quint32 tinted[256];
    for (int v = 0; v < 256; ++v) {
        const int a = v * ca / 255;
        tinted[v] = (static_cast<quint32>(a) << 24) | (static_cast<quint32>(cr * a / 255) << 16)
            | (static_cast<quint32>(cg * a / 255) << 8) | static_cast<quint32>(cb * a / 255);
    }
    const int w = out.width(), h = out.height();
    for (int y = 0; y < h; ++y) {
        quint32* row = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = tinted[row[x] >> 24];
    }
    return out;
}

} // namespace layers
