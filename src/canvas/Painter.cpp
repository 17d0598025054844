/*
 * Builds the checkerboard and screenshot layers and keeps their frames in line with Framer, while
 * an installed Stack attaches its own content and is laid out with each repaint that runs.
 * setScreenshot creates the layers on first use; before that, repaint does nothing. A repaint
 * either waits in repaintRequested for honourRequest or happens at once through repaintNow.
 */
#include "canvas/Painter.h"

#include "canvas/Framer.h"
#include "platform/layers/Transaction.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <cstdio>
#include <memory>

namespace {

std::unique_ptr<Painter>& slot()
{
    static std::unique_ptr<Painter> s;
    return s;
}

Painter::Stack*& installedStack()
{
    static Painter::Stack* stack = nullptr;
    return stack;
}

QRectF checkersFrame()
{
    const Framer& f = Framer::shared();
    // At dpr 2 the frame equals the area; at dpr 1 an area 600 wide gives a frame of 1200.
    const double k = f.dpr() > 0 ? 2 / f.dpr() : 2;
    return QRectF(f.area.x1 * k, f.area.y1 * k, f.area.width * k, f.area.height * k);
}

void attach(const layers::Layer::Ptr& parent, const layers::Layer::Ptr& layer)
{
    if (parent && layer)
        parent->addSublayer(layer);
}

} // namespace

Painter& Painter::shared()
{
    auto& s = slot();
    if (!s)
        s.reset(new Painter());
    return *s;
}

void Painter::resetShared()
{
    slot().reset();
}

void Painter::installStack(Stack* stack)
{
    installedStack() = stack;
}

Painter::Stack* Painter::stack()
{
    return installedStack();
}

bool Painter::isDarkAppearance()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QImage Painter::checkerPattern(bool dark)
{
    const QColor background = dark ? QColor::fromRgbF(0.165f, 0.165f, 0.165f) : QColor::fromRgbF(1, 1, 1);
    const QColor squares = dark ? QColor::fromRgbF(0.2f, 0.2f, 0.2f) : QColor::fromRgbF(0.95f, 0.95f, 0.95f);
    // Opaque, so that filling the canvas with it is a copy rather than a blend.
    QImage tile(16, 16, QImage::Format_RGB32);
    tile.fill(background);
    QPainter p(&tile);
    // Two squares on the diagonal are enough: repeated every 16 pixels, the tile gives an unbroken
    // checkerboard.
    p.fillRect(0, 0, 8, 8, squares);
    p.fillRect(8, 8, 8, 8, squares);
    return tile;
}

void Painter::setupCheckers()
{
    layers::Transaction::Scope still;
    lcheckers = layers::Layer::create();
    lcheckers->setName("checkers");
    lcheckers->setFrame(QRectF(0, 0, 100, 200));
    drawCheckers(isDarkAppearance());
    attach(parent, lcheckers);
}

void Painter::drawCheckers(bool dark)
{
    if (!lcheckers)
        return;
    lcheckers->setBackgroundBrush(QBrush(checkerPattern(dark)));
}

void Painter::setupLayers()
{
    setupCheckers();
    layers::Transaction::Scope still;
    lscr = layers::Layer::create();
    lscr->setName("screenshot");
    lscr->setMagnificationFilter(layers::SamplingFilter::Nearest);

    // The stack receives the painter once both layers exist, so it can refer to them while
    // attaching.
    if (Stack* above = stack())
        above->attach(*this);
    std::printf("Layers Initialised\n");
    std::fflush(stdout);
}

namespace {

// A capture without any transparent pixel is shown through an opaque view of the same pixels
// (no copy): drawing it then needs no blending, which keeps zoomed-in repaints cheap.
QImage displayImage(const QImage& image)
{
    if (image.format() != QImage::Format_ARGB32_Premultiplied || image.isNull())
        return image;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // The top byte is alpha. The first pixel below 255 ends the scan, so an opaque image
            // is the one that costs a full pass.
            if ((row[x] >> 24) != 0xff)
                return image;
        }
    }
    // The view keeps the pixels alive for as long as it is used.
    auto* keeper = new QImage(image);
    // A QImage over a foreign buffer does not own it, so a heap copy sharing the pixels is deleted
    // by the cleanup function when the last copy of the view goes. At full alpha, premultiplied
    // and plain colour values are equal, which is why the format can change.
    return QImage(keeper->constBits(), keeper->width(), keeper->height(), keeper->bytesPerLine(), QImage::Format_RGB32,
                  [](void* info) { delete static_cast<QImage*>(info); }, keeper);
}

} // namespace

void Painter::setScreenshot(const QImage& image)
{
    if (!lscr)
        setupLayers();
    screenshot = image;
    {
        layers::Transaction::Scope still;
        if (lcheckers)
            lcheckers->setFrame(checkersFrame());
        if (lscr)
            lscr->setContents(displayImage(*screenshot));
    }
    // The layer's frame comes from Framer's source, which must already describe the new image
    // here.
    repaint(false);
}

// Drops the pixels but keeps the layer and its frame, so restoreScreenshotPixels can put an image
// back without a repaint.
void Painter::releaseScreenshotPixels()
{
    if (!screenshot)
        return;
    screenshot.reset();
    layers::Transaction::Scope still;
    if (lscr)
        lscr->setContents(QImage());
}

void Painter::restoreScreenshotPixels(const QImage& image)
{
    screenshot = image;
    layers::Transaction::Scope still;
    if (lscr)
        lscr->setContents(displayImage(image));
}

void Painter::repaint(bool animated)
{
    if (!lscr)
        return;
    const bool animate = animated && !animationForbidden;
    layers::Transaction::Scope scope(!animate, 0.15);
    const Framer& f = Framer::shared();
    Stack* above = stack();
    // Every change that moves an object or the image repaints: the canvas follows it here.
    if (above)
        above->updatePadding();
    const QPointF offset = above ? above->imageOffset() : QPointF();

    // Below zoom 1 several image pixels share a view pixel and are blended; from 1 upwards each
    // stays a sharp block.
    lscr->setMagnificationFilter(f.zoom() < 1 ? layers::SamplingFilter::Linear : layers::SamplingFilter::Nearest);
    lscr->setAnchorPoint(QPointF(0, 0));
    lscr->setFrame(QRectF(f.source.x1 + offset.x(), f.source.y1 + offset.y(), f.source.width, f.source.height));

    if (above)
        above->layout(animate);
}

void Painter::updateCheckersFrame()
{
    if (!lcheckers)
        return;
    layers::Transaction::Scope still;
    lcheckers->setFrame(checkersFrame());
}

// Runs the pending request: 0 is none, 1 plain and 2 animated. Clearing it afterwards also drops a
// request made during the repaint.
void Painter::honourRequest()
{
    if (repaintRequested >= 1) {
        const bool animated = repaintRequested == 2;
        repaint(animated);
    }
    repaintRequested = 0;
}

void Painter::repaintNow(bool animated)
{
    // Overwrites a pending request and clears it afterwards, so a later honourRequest does not
    // paint the same change twice.
    repaintRequested = animated ? 2 : 1;
    repaint(animated);
    repaintRequested = 0;
}
