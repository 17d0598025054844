#include "platform/layers/ImageEffects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace layers {

namespace {

// One box pass along rows (horizontal) of premultiplied ARGB32 pixels.
void boxPass(const quint32* src, quint32* dst, int w, int h, int srcStride, int dstStride, int r, bool horizontal)
{
    const int n = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    const int window = 2 * r + 1;
    std::vector<quint32> line(static_cast<size_t>(n));
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> quint32 {
            i = std::clamp(i, 0, n - 1);
            return horizontal ? src[l * srcStride + i] : src[i * srcStride + l];
        };
        quint64 sum[4] = {0, 0, 0, 0};
        for (int i = -r; i <= r; ++i) {
            const quint32 p = at(i);
            for (int c = 0; c < 4; ++c)
                sum[c] += (p >> (8 * c)) & 0xff;
        }
        for (int i = 0; i < n; ++i) {
            quint32 out = 0;
            for (int c = 0; c < 4; ++c)
                out |= static_cast<quint32>((sum[c] + window / 2) / window) << (8 * c);
            line[static_cast<size_t>(i)] = out;
            const quint32 add = at(i + r + 1);
            const quint32 sub = at(i - r);
            for (int c = 0; c < 4; ++c)
                sum[c] += ((add >> (8 * c)) & 0xff) - static_cast<qint64>((sub >> (8 * c)) & 0xff);
        }
        for (int i = 0; i < n; ++i) {
            if (horizontal)
                dst[l * dstStride + i] = line[static_cast<size_t>(i)];
            else
                dst[i * dstStride + l] = line[static_cast<size_t>(i)];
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
    for (int y = 0; y < out.height(); ++y) {
        quint32* row = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int a = static_cast<int>((row[x] >> 24) * ca / 255);
            row[x] = (static_cast<quint32>(a) << 24) | (static_cast<quint32>(cr * a / 255) << 16)
                | (static_cast<quint32>(cg * a / 255) << 8) | static_cast<quint32>(cb * a / 255);
        }
    }
    return out;
}

} // namespace layers
