// The backdrop's layers laid out for the view-port and the export, and the canvas colour.
#include "backdrop/Backdrop.h"

#include "backdrop/BgHelper.h"
#include "canvas/Framer.h"
#include "capture/PixelMagic.h"
#include "foundation/Stopwatch.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

double dprNow()
{
    const double d = Framer::shared().dpr();
    return d > 0 && std::isfinite(d) ? d : 1.0;
}

} // namespace

void Backdrop::layout()
{
    lbackdrop->setHidden(c.isOn != 1);
    if (c.isOn != 1)
        return;
    lbackdrop->setHidden(c.padding == 0 && c.ratio == 0 && c.minWidth == 0);
    const Framer& f = Framer::shared();
    const double d = dprNow(), z = f.zoom();
    updateBackdropPadding(c.ratio, c.padding * d);
    lbackdrop->setTransform(QTransform::fromScale(z / d, z / d) * QTransform::fromTranslate(f.bx() / d, f.by() / d));
    const Rect s = f.source;
    const QRectF bounds(0, 0, s.width + padBL + padCL + padBR + padCR, s.height + padBT + padCT + padBB + padCB);
    lbackdrop->setAnchorPoint(QPointF(0, 0));
    lbackdrop->setBounds(bounds);
    lbackdrop->setPosition(QPointF(-(padBL + padCL) * z / d, -(padBB + padCB) * z / d));
    lbackdrop->setMasksToBounds(true);
    lbackdrop->setCornerRadius(std::min({outerRadiusPx(), bounds.width() / 2, bounds.height() / 2}));
    lbackdrop->setBackgroundColor(QColor::fromRgbF(0.8f, 0.8f, 0.8f, 1));
    layoutShadows();
    lnoise->setFrame(bounds);
    lnoise->setOpacity(std::isfinite(c.noise) ? std::clamp(c.noise, 0.0, 1.0) : 0.0);
    lgradient->setFrame(bounds);
}

void Backdrop::layoutShadows()
{
    double I = std::isfinite(c.shadowIntensity) ? std::clamp(c.shadowIntensity, 0.0, 1.0) : 0.0;
    const double M = canvasMegapixels();
    if (bestCanvasColor().alpha() == 0 || M > 20)
        I = 0;
    const Rect s = Framer::shared().source;
    const double L = std::max(0.0, std::min({2 * s.height, 0.8 * padBB, 80.0}));
    const double D = I * 2 * L;
    const double R0 = 5 * I + 2;
    const double F = -2.4 * (I - 0.5) * (I - 0.5) + 0.6;
    const double B = 4 / (I + 0.001);
    const QRectF bounds = lbackdrop->bounds();
    lshadowGroup->setFrame(bounds);
    if (const auto& mask = lshadowGroup->mask())
        mask->setFrame(bounds);
    const double cw = s.width + padCL + padCR, ch = s.height + padCT + padCB;
    const double inner = innerRadiusPx();
    const int n = int(lshadows.size());
    for (int k = 1; k <= n; ++k) {
        const auto& layer = lshadows[size_t(k - 1)];
        if (M >= 10 || I <= 0) {
            layer->setHidden(true);
            continue;
        }
        layer->setHidden(false);
        const double g = (std::pow(B, double(k) / n) - 1) / (B - 1);
        const double e = roundHalfAway(D * F * g * g);
        const double w = std::max(0.0, cw - 2 - 2 * e), h = std::max(0.0, ch - 2);
        layer->setFrame(QRectF(padBL + 1 + e, padBB + 1, w, h));
        layer->setCornerRadius(std::min({inner, w / 2, h / 2}));
        layer->setShadowOffset(QPointF(0, -0.7 * D * g));
        layer->setShadowRadius(R0 + roundHalfAway(0.5 * D * g));
        layer->setShadowOpacity(shadowTargetOpacity * 1.5 * (I * std::sqrt(1 - g) + 0.5));
    }
    if (M >= 10 && I > 0 && n > 0) {
        const auto& first = lshadows.front();
        first->setHidden(false);
        first->setShadowOffset(QPointF(0, 3 - I * D / 3));
        first->setShadowRadius(R0 + roundHalfAway((0.5 * I + 0.5) * D * 0.5));
        first->setShadowOpacity(0.8 * I + 0.2);
        first->setCornerRadius(inner);
        first->setFrame(QRectF(padBL + 1, padBB + 1, std::max(0.0, cw - 2), std::max(0.0, ch - 2)));
    }
}

void Backdrop::blurMeshLayer()
{
    Stopwatch::start(QStringLiteral("blurMeshLayer"));
    const QImage contents = lbackdrop->contents();
    if (c.mode == QLatin1String("mesh") && !contents.isNull()) {
        const QRectF frame = lbackdrop->frame();
        double s = std::max(frame.width(), frame.height());
        if (s > 3000)
            s *= 0.125;
        else if (s > 2000)
            s *= 0.25;
        else if (s > 1000)
            s *= 0.5;
        // The same mesh at the same size blurs to the same picture: the last one is kept for
        // the next export.
        if (blurredMesh.isNull() || contents.cacheKey() != blurredMeshFrom || s != blurredMeshSide) {
            const QImage resized = BgHelper::resize(contents, s, s);
            const QImage blurred = resized.isNull() ? QImage() : BgHelper::blur(resized, s / 40);
            blurredMesh = blurred;
            blurredMeshFrom = contents.cacheKey();
            blurredMeshSide = s;
        }
        if (!blurredMesh.isNull())
            lbackdrop->setContents(blurredMesh);
    }
    Stopwatch::print(QStringLiteral("blurMeshLayer"));
}

QColor Backdrop::bestCanvasColor()
{
    const Rect crop = Framer::shared().crop;
    const QString key = BackdropText::shortestDouble(crop.x1) + QLatin1Char(' ') + BackdropText::shortestDouble(crop.y1)
        + QLatin1Char(' ') + BackdropText::shortestDouble(crop.width) + QLatin1Char(' ')
        + BackdropText::shortestDouble(crop.height);
    // The colour found for this crop is known without the capture: asking for its pixels may
    // make a copy of the whole picture (every step of the padding slider asks).
    {
        std::lock_guard lock(cacheLock);
        if (key == cachedCrop)
            return cachedCanvasColor;
    }
    // The provider takes the controller's image lock while it hands out the pixel copy.
    const CurrentImage image = PixelMagic::currentImage();
    std::lock_guard lock(cacheLock);
    if (key == cachedCrop)
        return cachedCanvasColor;
    if (!image.working || !image.pixels)
        return QColor::fromRgbF(1, 1, 1, 1);
    Stopwatch::start(QStringLiteral("bestCanvasColor"));
    const PixelSnapshot& px = *image.pixels;
    const auto whole = [](double v) { return std::isfinite(v) ? qint64(std::clamp(std::trunc(v), -1e15, 1e15)) : qint64(0); };
    const qint64 x = whole(crop.x1), y = whole(crop.y1), w = whole(crop.width), h = whole(crop.height);
    QColor result = QColor::fromRgbF(0, 0, 0, 1);
    // A region that is empty or reaches outside the copy reads no pixels.
    const bool inside = w > 0 && h > 0 && x >= 0 && y >= 0 && x + w <= px.width() && y + h <= px.height();
    if (inside) {
        const qsizetype s = px.pixelsPerRow();
        const auto at = [&](qint64 col, qint64 row) { return px.pixelAtOffset(4 * (col + row * s)).value_or(PixelSnapshot::Pixel{}); };
        if (at(x, y + h - 1).a < 250) {
            result = QColor(Qt::transparent);
        } else {
            std::unordered_map<uint32_t, qint64> counts;
            const auto count = [&](qint64 col, qint64 row) {
                const PixelSnapshot::Pixel p = at(col, row);
                ++counts[uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b];
            };
            for (qint64 i = 0; i < w; ++i) {
                count(x + i, y + h - 1);
                count(x + i, y);
            }
            for (qint64 j = 0; j < h; ++j) {
                count(x, y + h - 1 - j);
                count(x + w - 1, y + h - 1 - j);
            }
            std::vector<std::pair<uint32_t, qint64>> sorted(counts.begin(), counts.end());
            std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
                return a.second != b.second ? a.second > b.second : a.first < b.first;
            });
            struct Cluster {
                int r, g, b;
                qint64 count;
            };
            std::vector<Cluster> clusters;
            for (const auto& [rgb, n] : sorted) {
                const int r = int(rgb >> 16 & 255), g = int(rgb >> 8 & 255), b = int(rgb & 255);
                Cluster* best = nullptr;
                int bestD = 0;
                for (Cluster& cl : clusters) {
                    const int dist = (3 * std::abs(r - cl.r) + 5 * std::abs(g - cl.g) + 2 * std::abs(b - cl.b)) / 10;
                    if (!best || dist < bestD) {
                        best = &cl;
                        bestD = dist;
                    }
                }
                if (!best || bestD > 39)
                    clusters.push_back({r, g, b, n});
                else
                    best->count += n;
            }
            const Cluster* top = nullptr;
            for (const Cluster& cl : clusters)
                if (!top || cl.count > top->count)
                    top = &cl;
            if (top)
                result = QColor(top->r, top->g, top->b);
        }
    }
    cachedCrop = key;
    cachedCanvasColor = result;
    Stopwatch::print(QStringLiteral("bestCanvasColor"));
    return result;
}
