// The final render: the canvas's annotation tree and backdrop tree drawn into one picture.
#include "output/Exporter.h"

#include "backdrop/Backdrop.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"
#include "output/OutputHost.h"
#include "platform/layers/LayerPainter.h"
#include "platform/layers/Parts.h"
#include "platform/layers/Transaction.h"
#include "platform/memory/ZeroedPicture.h"

#include <QColorSpace>
#include <QPainter>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

const QString kPlace = QStringLiteral("compileImage(ignoreBg:)");

// The picture is drawn from the layers' own values, not from a moment of an animation.
void settleAnimations(layers::Layer& layer)
{
    layer.removeAllAnimations();
    for (const auto& sub : layer.sublayers())
        settleAnimations(*sub);
    if (layer.mask())
        settleAnimations(*layer.mask());
}

// A transparent picture of the size, or a null one when it cannot be had. Its memory comes
// cleared from the system: the render's two full-size pictures are not filled on this thread
// first, and their pages are made where they are drawn.
QImage blank(QSize size, const QImage& like)
{
    if (size.width() < 1 || size.height() < 1)
        return {};
    // The painter's coordinates are 32-bit; larger pictures are refused rather than drawn wrong.
    if (qint64(size.width()) * size.height() > (qint64(1) << 31) / 4)
        return {};
    QImage image = platform::zeroedPicture(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    if (like.colorSpace().isValid())
        image.setColorSpace(like.colorSpace());
    return image;
}

// A painter whose coordinates run upwards from the picture's bottom-left corner.
void flipUp(QPainter& p, int height)
{
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    p.translate(0, height);
    p.scale(1, -1);
}

// Draws a layer in its own coordinates (its place in its superlayer and its transform left out).
void renderInOwnSpace(QPainter& p, const layers::Layer& layer)
{
    const QTransform toSuper = layer.toSuperlayer(false);
    if (!toSuper.isInvertible())
        return;
    p.save();
    p.setTransform(toSuper.inverted(), true);
    layers::LayerPainter::render(p, layer);
    p.restore();
}

// The part of the annotated canvas that covers the backdrop: the canvas inside its rounded
// corners, when every pixel of the picture there is opaque (none otherwise).
QRect opaqueCanvas(const QImage& annotated, const Backdrop& b, QSize image)
{
    const double inset = std::max(0.0, b.innerRadiusPx()) + 2;
    const double x = b.padBL + inset, w = image.width() + b.padCL + b.padCR - 2 * inset;
    const double h = image.height() + b.padCT + b.padCB - 2 * inset;
    const double y = annotated.height() - (b.padBB + inset) - h;
    if (!(w >= 1 && h >= 1) || !std::isfinite(x + y))
        return {};
    const QRect rect = QRect(int(std::ceil(x)), int(std::ceil(y)), int(std::floor(w)) - 1, int(std::floor(h)) - 1)
        & annotated.rect();
    // Read in parts at the same time: it is some thirty megabytes for a 4K picture.
    std::atomic<bool> opaque = true;
    layers::inParts(rect.height(), 64, [&](int, int from, int to) {
        for (int row = rect.top() + from; row < rect.top() + to && opaque.load(std::memory_order_relaxed); ++row) {
            const auto* px = reinterpret_cast<const quint32*>(annotated.constScanLine(row)) + rect.left();
            quint32 all = 0xFF000000u;
            for (int i = 0; i < rect.width(); ++i)
                all &= px[i];
            if (all < 0xFF000000u)
                opaque = false;
        }
    });
    return opaque ? rect : QRect();
}

} // namespace

QSize Exporter::outputSize(QSize image, double padBL, double padBR, double padBT, double padBB, double padCL,
                           double padCR, double padCT, double padCB)
{
    const double addW = std::trunc((padBL + padCL) + (padBR + padCR));
    const double addH = std::trunc((padBT + padCT) + (padBB + padCB));
    if (!std::isfinite(addW) || !std::isfinite(addH))
        return {};
    const double w = image.width() + addW, h = image.height() + addH;
    if (w < 1 || h < 1 || w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max())
        return {};
    return QSize(int(w), int(h));
}

std::optional<QImage> Exporter::compileImage(bool ignoreBg, layers::Layer* leftOut)
{
    layers::Transaction::Scope still;
    Stopwatch::start(QStringLiteral("Precompile Image"));
    Stopwatch::start(QStringLiteral("Precompile Main Layers"));
    auto report = qScopeGuard([] { reportCompileTime(); });

    const std::optional<QImage> working = OutputHost::current().workingImage();
    if (!working || working->isNull()) {
        Telemetry::shared().oops(kPlace, QStringLiteral("No image to compile"));
        return std::nullopt;
    }
    ObjectHandlers& objects = ObjectHandlers::shared();
    Backdrop& backdrop = Backdrop::shared();
    const bool backdropOn = backdrop.c.isOn == 1;
    // Nothing to add: the picture is the working image itself, no copy made. (With the backdrop
    // on but left out, the picture keeps the backdrop's margins, transparent, so that a selection
    // cut out of it sits where it does in a full render.)
    if (objects.objects.empty() && !backdropOn)
        return working;

    // The picture's size comes from the geometry as it stands now.
    backdrop.updateCanvasPadding();
    if (backdropOn)
        backdrop.updateBackdropPadding(backdrop.c.ratio, backdrop.c.padding * Framer::shared().dpr());
    const Backdrop& b = backdrop;
    const QSize size = outputSize(working->size(), b.padBL, b.padBR, b.padBT, b.padBB, b.padCL, b.padCR, b.padCT,
                                  b.padCB);
    QImage a = blank(size, *working);
    if (a.isNull()) {
        Telemetry::shared().oops(kPlace, QStringLiteral("Can't create context"));
        return std::nullopt;
    }

    // The tree as it is to be seen: no active or empty object, the crop tool current, the layers
    // laid out, and no hairline canvas border.
    Painter& painter = Painter::shared();
    if (!painter.lscr)
        painter.setScreenshot(*working);
    objects.deactivate();
    OutputHost::current().selectCropTool();
    objects.clearHighlights();
    objects.reorderLayers();
    for (const auto& object : objects.objects)
        object->prepareForExport();
    painter.repaint(false);
    objects.lcanvas->setBorderWidth(0);
    settleAnimations(*objects.layer);

    {
        QPainter p(&a);
        if (!p.isActive()) {
            Telemetry::shared().oops(kPlace, QStringLiteral("Can't create CGImage out of the context (objects)"));
            return std::nullopt;
        }
        flipUp(p, a.height());
        p.translate(b.padBL + b.padCL, b.padBB + b.padCB);
        const bool wasHidden = leftOut && leftOut->isHidden();
        if (leftOut)
            leftOut->setHidden(true);
        renderInOwnSpace(p, *objects.layer);
        if (leftOut)
            leftOut->setHidden(wasHidden);
    }
    Stopwatch::print(QStringLiteral("Precompile Main Layers"));
    if (!backdropOn || ignoreBg)
        return a;

    Stopwatch::start(QStringLiteral("Render Backdrop"));
    // What the annotated canvas covers of the backdrop is neither drawn nor composited.
    const QRect covered = opaqueCanvas(a, b, working->size());
    QImage out = blank(size, *working);
    if (out.isNull()) {
        Telemetry::shared().oops(kPlace, QStringLiteral("Can't create context"));
        return std::nullopt;
    }
    {
        QPainter p(&out);
        if (!p.isActive()) {
            Telemetry::shared().oops(kPlace, QStringLiteral("Can't create CGImage out of the context"));
            return std::nullopt;
        }
        layers::Layer& root = *backdrop.lbackdrop;
        settleAnimations(root);
        root.setTransform(QTransform());
        root.setAnchorPoint(QPointF(0, 0));
        root.setPosition(QPointF(0, 0));
        // The mesh is blurred for this picture alone: the editor keeps its own, so that every
        // export of the same document gives the same pixels.
        const QImage fill = root.contents();
        backdrop.blurMeshLayer();
        flipUp(p, out.height());
        layers::LayerPainter::render(p, root, covered);
        root.setContents(fill);
        // The on-screen place and scale come back.
        backdrop.layout();
        Stopwatch::print(QStringLiteral("Render Backdrop"));
    }
    // The annotated canvas over the backdrop: the backdrop goes under it where it shows.
    QPainter p(&a);
    if (!covered.isEmpty())
        p.setClipRegion(QRegion(a.rect()) - QRegion(covered));
    p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    p.drawImage(QPointF(0, 0), out);
    p.end();
    return a;
}

void Exporter::reportCompileTime()
{
    const double ms = std::round(Stopwatch::elapsed(QStringLiteral("Precompile Image")) * 100) / 100;
    if (!(ms > 40.0))
        return;
    Telemetry::Value props = OutputHost::current().imageUsageProperties({{"timername", "compileImage"}, {"timer", ms}});
    Telemetry::shared().track(QStringLiteral("timer"), props);
}

bool Exporter::sharpScale(double factor)
{
    return factor >= 1 && factor == std::floor(factor);
}

QImage Exporter::resize(const QImage& image, int width, int height)
{
    if (image.isNull() || image.width() < 1 || width < 1) {
        Telemetry::shared().oops(QStringLiteral("resize(image:width:height:)"), QStringLiteral("Can't create context"));
        return image;
    }
    if (height < 1)
        height = std::max(1, int(std::trunc(double(qint64(image.height()) * width) / image.width())));
    const double s = double(width) / image.width();
    const Qt::TransformationMode mode = sharpScale(s) ? Qt::FastTransformation : Qt::SmoothTransformation;
    QImage out = image.scaled(width, height, Qt::IgnoreAspectRatio, mode);
    if (out.isNull()) {
        Telemetry::shared().oops(QStringLiteral("resize(image:width:height:)"),
                                 QStringLiteral("Can't create CGImage out of the context"));
        return image;
    }
    if (out.format() != QImage::Format_ARGB32_Premultiplied)
        out = out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return out;
}

double Exporter::dotsPerInch(QSize pixels, double dpr)
{
    if (!(dpr > 0) || !std::isfinite(dpr))
        return 72;
    const double w = pixels.width() / dpr, h = pixels.height() / dpr;
    if (w != std::floor(w) || h != std::floor(h))
        return 72;
    return 72 * dpr;
}
