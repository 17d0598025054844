// The two fills of a concealed area: random blocks of average colours, and one-pixel gradient
// strips between the colours just inside the region's edges. Both read the loaded screenshot
// itself through the pixel analysis (never what a concealed area shows), never the bitmap they
// draw into.
#include "objects/kinds/ObjConceal.h"

#include "canvas/Framer.h"

#include <QLinearGradient>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Cells across the height of the tallest shape in a pixelated region, at the finest size.
constexpr double kShapeCells = 4;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

Rgb sampleAt(const CurrentImage& image, double x, double y)
{
    const RGBColor c = PixelMagic::colorAt(image, x, y).rgb;
    return Rgb{c.r, c.g, c.b};
}

long distance(const Rgb& a, const Rgb& b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

QColor opaque(const Rgb& c)
{
    return QColor::fromRgbF(float(c.r / 255.0), float(c.g / 255.0), float(c.b / 255.0), 1.0f);
}

// One strip filled by a gradient from its minimum corner to its maximum corner.
void strip(QPainter& ctx, const QRectF& area, const Rgb& from, const Rgb& to)
{
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, opaque(from));
    gradient.setColorAt(1, opaque(to));
    ctx.save();
    ctx.setClipRect(area);
    ctx.fillRect(area, gradient);
    ctx.restore();
}

} // namespace

double ObjConceal::pixelCell(const CurrentImage& captured, const QRectF& region) const
{
    const double dpr = Framer::shared().dpr() > 0 ? Framer::shared().dpr() : 1.0;
    const double m = std::min(region.width(), region.height());
    // Cells of a few points hide text of a few points; taller text is read through them. The cell
    // grows with the tallest shape in the region, so that text of any size gets so few cells
    // across its height that it cannot be read.
    const double least = std::round(PixelMagic::tallestShape(captured, region) / kShapeCells);
    return std::round(std::max(std::min(std::round(m / 6), 5 * dpr), least) * std::pow(1.35, double(size)));
}

void ObjConceal::pixelate(QPainter& ctx, const QRectF& region, const QPointF& offset)
{
    const double m = std::min(region.width(), region.height());
    const CurrentImage captured = PixelMagic::capturedImage();
    const double cell = pixelCell(captured, region);
    const bool coarse = m / 7 < cell;
    const std::vector<QRectF> blocks = PixelMagic::randomBlocks(region, cell);
    const auto containing = [&blocks](double px, double py) -> const QRectF* {
        const QRectF* found = nullptr;
        for (const QRectF& b : blocks)
            if (b.left() < px && px < b.right() && b.top() < py && py < b.bottom())
                found = &b;
        return found;
    };
    ctx.save();
    ctx.setPen(Qt::NoPen);
    for (const QRectF& block : blocks) {
        // Drawn for every block, used or not, so each render takes its own pattern.
        const int r = int(QRandomGenerator::global()->bounded(5));
        QRectF chosen = block;
        if (coarse && r < 4) {
            // QRectF's top() is its minimum y, which is the bottom edge in image space.
            const double cx = block.center().x(), cy = block.center().y();
            const QPointF probes[] = {{cx, block.bottom() + 1}, {block.right() + 1, cy},
                                      {cx, block.top() - 1}, {block.left() - 1, cy}};
            if (const QRectF* neighbour = containing(probes[r].x(), probes[r].y()))
                chosen = *neighbour;
        }
        const QColor fill = PixelMagic::avgColorFast(captured, chosen, QStringLiteral("average")).color;
        const QRectF target(block.left() - region.left() + offset.x(), block.top() - region.top() + offset.y(),
                            block.width(), block.height());
        ctx.fillRect(target, QColor(fill.red(), fill.green(), fill.blue()));
    }
    ctx.restore();
}

void ObjConceal::erase(QPainter& ctx, const QRectF& region, const QPointF& offset)
{
    const double xMin = std::min(region.left(), region.right()), xMax = std::max(region.left(), region.right());
    const double yMin = std::min(region.top(), region.bottom()), yMax = std::max(region.top(), region.bottom());
    const double w = region.width(), h = region.height();
    if (!(w > 0) || !(h > 0))
        return;
    const CurrentImage captured = PixelMagic::capturedImage();
    const auto sample = [&captured](double x, double y) { return sampleAt(captured, x, y); };
    const long ixMin = long(xMin), ixMax = long(xMax), iyMin = long(yMin), iyMax = long(yMax);
    const long ixMax1 = long(xMax - 1), iyMax1 = long(yMax - 1);

    long a = 0;
    for (long y = iyMin + 1; y <= iyMax; ++y)
        a += distance(sample(xMin, double(y)), sample(xMax - 1, double(y)));
    long b = 0;
    for (long x = ixMin; x <= ixMax1 - 1; ++x)
        b += distance(sample(double(x), yMin + 1), sample(double(x + 1), yMin + 1))
             + distance(sample(double(x), yMax), sample(double(x + 1), yMax));
    long c = 0;
    for (long x = ixMin; x <= ixMax - 1; ++x)
        c += distance(sample(double(x), yMin + 1), sample(double(x), yMax));
    long d = c;
    for (long y = iyMin + 1; y <= iyMax1; ++y)
        d += distance(sample(xMin, double(y)), sample(xMin, double(y + 1)))
             + distance(sample(xMax - 1, double(y)), sample(xMax - 1, double(y + 1)));

    const double rows = double(a) / h + double(b) / w * 0.5;
    const double columns = double(c) / w + double(d) / h * 0.5;
    if (columns < rows) {
        for (long i = ixMin; i <= ixMax - 1; ++i)
            strip(ctx, QRectF(double(i) - xMin + offset.x(), offset.y(), 1, h), sample(double(i), yMin + 1),
                  sample(double(i), yMax));
    } else {
        for (long i = iyMin; i <= iyMax - 1; ++i)
            strip(ctx, QRectF(offset.x(), double(i) - yMin + offset.y(), w, 1), sample(xMin, double(i + 1)),
                  sample(xMax - 1, double(i + 1)));
    }
}
