#include "platform/layers/Strips.h"

#include "platform/layers/Parts.h"

#include <QImage>
#include <QPaintEngine>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <vector>

namespace layers::LayerPainter {

namespace {

struct ClipStep {
    enum class Kind { Path, Pixels, Region, Rect } kind = Kind::Path;
    QTransform world;
    QPainterPath path;
    QRect pixels;
    QRegion region;
    QRectF rect;
    Qt::ClipOperation op = Qt::IntersectClip;
};

struct Trail {
    const QPainter* painter = nullptr;
    std::vector<ClipStep> steps;
};

// The painters of this thread whose clips are known, the innermost last.
thread_local std::vector<Trail> trails;

Trail* trailOf(const QPainter& p)
{
    for (auto it = trails.rbegin(); it != trails.rend(); ++it)
        if (it->painter == &p)
            return &*it;
    return nullptr;
}

std::atomic<bool>& used()
{
    static std::atomic<bool> on = true;
    return on;
}

std::atomic<int>& shared()
{
    static std::atomic<int> count = 0;
    return count;
}

QTransform devicePixelsWorld(const QPainter& p)
{
    const double dpr = p.device()->devicePixelRatioF();
    return QTransform::fromScale(1 / dpr, 1 / dpr);
}

void apply(QPainter& p, const ClipStep& step)
{
    p.setWorldTransform(step.world);
    switch (step.kind) {
    case ClipStep::Kind::Path: p.setClipPath(step.path, step.op); break;
    case ClipStep::Kind::Pixels: p.setClipRect(step.pixels, step.op); break;
    case ClipStep::Kind::Region: p.setClipRegion(step.region, step.op); break;
    case ClipStep::Kind::Rect: p.setClipRect(step.rect, step.op); break;
    }
}

} // namespace

KnownClips::KnownClips(QPainter& p)
{
    if (p.hasClipping())
        return;
    painter_ = &p;
    trails.push_back(Trail{&p, {}});
}

KnownClips::~KnownClips()
{
    if (!painter_)
        return;
    const auto it = std::find_if(trails.rbegin(), trails.rend(), [this](const Trail& t) { return t.painter == painter_; });
    if (it != trails.rend())
        trails.erase(std::next(it).base());
}

namespace {

// Sets the clip on the painter and notes it on its trail, when it has one.
bool setAndNote(QPainter& p, ClipStep step)
{
    const QTransform world = p.worldTransform();
    apply(p, step);
    p.setWorldTransform(world);
    Trail* t = trailOf(p);
    if (!t)
        return false;
    t->steps.push_back(std::move(step));
    return true;
}

} // namespace

NotedClip::NotedClip(QPainter& p, const QPainterPath& path, Qt::ClipOperation op)
    : painter_(&p)
    , noted_(setAndNote(p, ClipStep{.kind = ClipStep::Kind::Path, .world = p.worldTransform(), .path = path, .op = op}))
{
}

NotedClip::NotedClip(QPainter& p, const QRect& devicePixels, Qt::ClipOperation op)
    : painter_(&p)
    , noted_(setAndNote(p, ClipStep{.kind = ClipStep::Kind::Pixels, .world = devicePixelsWorld(p), .pixels = devicePixels, .op = op}))
{
}

NotedClip::NotedClip(QPainter& p, const QRegion& devicePixels, Qt::ClipOperation op)
    : painter_(&p)
    , noted_(setAndNote(p, ClipStep{.kind = ClipStep::Kind::Region, .world = devicePixelsWorld(p), .region = devicePixels, .op = op}))
{
}

NotedClip::NotedClip(QPainter& p, const QRectF& rect, Qt::ClipOperation op)
    : painter_(&p)
    , noted_(setAndNote(p, ClipStep{.kind = ClipStep::Kind::Rect, .world = p.worldTransform(), .rect = rect, .op = op}))
{
}

NotedClip::~NotedClip()
{
    if (!noted_)
        return;
    if (Trail* t = trailOf(*painter_); t && !t->steps.empty())
        t->steps.pop_back();
}

bool inStrips(QPainter& p, const QRect& area, const std::function<void(QPainter&)>& draw)
{
    if (!used())
        return false;
    const Trail* trail = trailOf(p);
    if (!trail || p.hasClipping() != !trail->steps.empty())
        return false;
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !p.device())
        return false;
    // The picture drawn on: the painter's own, or the one a widget is drawn into (its window's, with
    // the widget's place in it and the part to repaint).
    const bool own = p.device()->devType() == QInternal::Image;
    QPaintDevice* const onto = own ? p.device() : engine->paintDevice();
    if (!onto || onto->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(onto);
    // Painted on, the picture holds its pixels alone; one shared with a copy is left to the painter,
    // whose pixels the strips would not reach.
    if (!image->isDetached() || image->isNull())
        return false;
    const double dpr = image->devicePixelRatio();
    const QTransform toPixels = QTransform::fromScale(1 / dpr, 1 / dpr);
    // On a widget: from the painter's coordinates with no transform of its own to the strip
    // painter's ones, and from the widget's device pixels to the picture's.
    QTransform base, ownToPicture;
    QRegion system;
    if (!own) {
        p.save();
        p.resetTransform();
        base = p.deviceTransform() * toPixels;
        ownToPicture = p.combinedTransform().inverted() * p.deviceTransform();
        p.restore();
        system = engine->systemClip();
        if (ownToPicture.type() > QTransform::TxTranslate)
            return false;
    }
    QRect rows = ownToPicture.mapRect(area) & image->rect();
    if (!system.isEmpty())
        rows &= system.boundingRect();
    if (rows.isEmpty())
        return false;
    // Strips of some hundred thousand pixels, and of no fewer rows than a painter's step costs
    // for its setting up of every row.
    const int minimum = std::clamp((128 * 1024) / std::max(1, rows.width()), 64, 256);
    if (partsFor(rows.height(), minimum) < 2)
        return false;

    const QTransform world = p.worldTransform();
    const QPainter::RenderHints hints = p.renderHints();
    const double opacity = p.opacity();
    const QPainter::CompositionMode mode = p.compositionMode();
    const QPointF brushOrigin = p.brushOrigin();
    const std::vector<ClipStep> steps = trail->steps;
    uchar* const bits = image->bits();
    const int width = image->width();
    const qsizetype line = image->bytesPerLine();
    const QImage::Format format = image->format();
    const auto placed = [own, &base](const QTransform& t) { return own ? t : t * base; };
    int exponent = 0;
    const bool rowsAlone = std::frexp(dpr, &exponent) == 0.5;
    inParts(rows.height(), minimum, [&](int, int from, int to) {
        // The strip's painter works on its rows alone: every clip it replays is made only for
        // them, not for the whole picture. Moved by whole device pixels, what it draws lands on
        // the pixels the one painter would draw, as long as the move is exact in its coordinates
        // (at a pixel ratio that is a power of two).
        const int top = rowsAlone ? rows.top() + from : 0;
        QImage view(bits + qsizetype(top) * line, width, rowsAlone ? to - from : image->height(), line, format);
        view.setDevicePixelRatio(dpr);
        const QTransform up = QTransform::fromTranslate(0, -top / dpr);
        QPainter sp(&view);
        sp.setRenderHints(hints);
        if (!system.isEmpty()) {
            sp.setWorldTransform(toPixels);
            sp.setClipRegion(system.translated(0, -top));
        }
        for (const ClipStep& s : steps) {
            ClipStep placedStep = s;
            placedStep.world = placed(s.world) * up;
            apply(sp, placedStep);
        }
        sp.setWorldTransform(toPixels);
        sp.setClipRect(QRect(rows.left(), rows.top() + from - top, rows.width(), to - from), Qt::IntersectClip);
        sp.setWorldTransform(placed(world) * up);
        sp.setOpacity(opacity);
        sp.setCompositionMode(mode);
        sp.setBrushOrigin(brushOrigin);
        draw(sp);
        sp.end();
    });
    ++shared();
    return true;
}

void setStripsUsed(bool on)
{
    used() = on;
}

int stepsInStrips()
{
    return shared();
}

} // namespace layers::LayerPainter
