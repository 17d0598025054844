#include "platform/layers/Strips.h"

#include "platform/layers/PaintParts.h"
#include "platform/layers/Parts.h"

#include <QImage>
#include <QPaintEngine>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <optional>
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

std::atomic<int>& stripSteps()
{
    static std::atomic<int> count = 0;
    return count;
}

std::atomic<int>& placeSteps()
{
    static std::atomic<int> count = 0;
    return count;
}

std::atomic<int>& bandSteps()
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

namespace {

// What painters standing in for p need of it: the picture it draws on, its state and its clips.
struct Shared {
    QImage* image = nullptr;
    double dpr = 1;
    QTransform toPixels;
    // On a widget: from the painter's coordinates with no transform of its own to the stand-in's
    // ones, and from the widget's device pixels to the picture's.
    bool own = true;
    QTransform base, ownToPicture;
    QRegion system;
    QTransform world;
    QPainter::RenderHints hints;
    double opacity = 1;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    QPointF brushOrigin;
    std::vector<ClipStep> steps;
    // The stand-in works on a view of its rows alone: every clip it replays is made only for
    // them, not for the whole picture. Moved by whole device pixels, what it draws lands on the
    // pixels the one painter would draw, as long as the move is exact in its coordinates (at a
    // pixel ratio that is a power of two).
    bool rowsAlone = false;

    // The device pixels of p's own, on the picture.
    QRect onPicture(const QRect& area) const
    {
        QRect r = ownToPicture.mapRect(area) & image->rect();
        if (!system.isEmpty())
            r &= system.boundingRect();
        return r;
    }

    // Draws with draw on a painter set up as p was, clipped to the picture's pixels at; with
    // pieces (device pixels of p's own), once for each piece, clipped to it.
    void paintAt(const QRect& at, const std::function<void(QPainter&)>& draw, const std::vector<QRect>& pieces = {}) const
    {
        const auto placed = [this](const QTransform& t) { return own ? t : t * base; };
        const int top = rowsAlone ? at.top() : 0;
        const qsizetype line = image->bytesPerLine();
        QImage view(image->bits() + qsizetype(top) * line, image->width(), rowsAlone ? at.height() : image->height(), line,
                    image->format());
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
            placedStep.path = ownCopy(s.path);
            placedStep.world = placed(s.world) * up;
            apply(sp, placedStep);
        }
        // Clips to pixels of the picture, the painter left as p was.
        const auto clipTo = [&](const QRect& pixels) {
            sp.setWorldTransform(toPixels);
            sp.setClipRect(pixels.translated(0, -top), Qt::IntersectClip);
            sp.setWorldTransform(placed(world) * up);
        };
        clipTo(at);
        sp.setOpacity(opacity);
        sp.setCompositionMode(mode);
        sp.setBrushOrigin(brushOrigin);
        if (pieces.empty())
            draw(sp);
        for (const QRect& piece : pieces) {
            const QRect here = ownToPicture.mapRect(piece) & at;
            if (here.isEmpty())
                continue;
            sp.save();
            clipTo(here);
            draw(sp);
            sp.restore();
        }
        sp.end();
    }
};

// None when p is not one that painters on other threads can stand in for.
std::optional<Shared> sharedOf(QPainter& p)
{
    if (!used())
        return std::nullopt;
    const Trail* trail = trailOf(p);
    if (!trail || p.hasClipping() != !trail->steps.empty())
        return std::nullopt;
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !p.device())
        return std::nullopt;
    // The picture drawn on: the painter's own, or the one a widget is drawn into (its window's, with
    // the widget's place in it and the part to repaint).
    Shared out;
    out.own = p.device()->devType() == QInternal::Image;
    QPaintDevice* const onto = out.own ? p.device() : engine->paintDevice();
    if (!onto || onto->devType() != QInternal::Image)
        return std::nullopt;
    out.image = static_cast<QImage*>(onto);
    // Painted on, the picture holds its pixels alone; one shared with a copy is left to the painter,
    // whose pixels the stand-ins would not reach.
    if (!out.image->isDetached() || out.image->isNull())
        return std::nullopt;
    out.dpr = out.image->devicePixelRatio();
    out.toPixels = QTransform::fromScale(1 / out.dpr, 1 / out.dpr);
    if (!out.own) {
        p.save();
        p.resetTransform();
        out.base = p.deviceTransform() * out.toPixels;
        out.ownToPicture = p.combinedTransform().inverted() * p.deviceTransform();
        p.restore();
        out.system = engine->systemClip();
        if (out.ownToPicture.type() > QTransform::TxTranslate)
            return std::nullopt;
    }
    out.world = p.worldTransform();
    out.hints = p.renderHints();
    out.opacity = p.opacity();
    out.mode = p.compositionMode();
    out.brushOrigin = p.brushOrigin();
    out.steps = trail->steps;
    int exponent = 0;
    out.rowsAlone = std::frexp(out.dpr, &exponent) == 0.5;
    return out;
}

} // namespace

QPainterPath ownCopy(const QPainterPath& path)
{
    QPainterPath copy = path;
    if (copy.elementCount() > 0) {
        const QPainterPath::Element first = copy.elementAt(0);
        copy.setElementPositionAt(0, first.x, first.y); // a change, so the copy takes data of its own
    }
    return copy;
}

bool inStrips(QPainter& p, const QRect& area, const std::function<void(QPainter&)>& draw, const std::vector<QRect>& pieces)
{
    const std::optional<Shared> shared = sharedOf(p);
    if (!shared)
        return false;
    // Rows the painter's clip leaves out have nothing to draw.
    QRect within = area;
    if (p.hasClipping())
        within &= p.combinedTransform().mapRect(p.clipBoundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    const QRect rows = shared->onPicture(within);
    if (rows.isEmpty())
        return false;
    // Strips of some hundred thousand pixels, and of no fewer rows than a painter's step costs
    // for its setting up of every row; a narrow area is not worth waking threads for.
    const int width = std::max(1, rows.width());
    const int minimum = std::max(std::clamp((128 * 1024) / width, 64, 256), (64 * 1024) / width);
    if (partsFor(rows.height(), minimum) < 2)
        return false;
    inParts(rows.height(), minimum, [&](int, int from, int to) {
        shared->paintAt(QRect(rows.left(), rows.top() + from, rows.width(), to - from), draw, pieces);
    });
    ++stripSteps();
    return true;
}

bool inBands(QPainter& p, const QRect& area,
             const std::function<void(QPainter&, const QPoint&, const QRect&, const QRect&)>& draw)
{
    const std::optional<Shared> shared = sharedOf(p);
    if (!shared || !shared->rowsAlone || shared->ownToPicture.type() > QTransform::TxTranslate)
        return false;
    const QRect rows = shared->onPicture(area);
    if (rows.isEmpty())
        return false;
    // Bands of a quarter of a million pixels or so: fewer, larger ones would leave threads idle
    // where the drawing is uneven; smaller ones would make the groups' blurs read more around them.
    const int minimum = std::max(48, (256 * 1024) / std::max(1, rows.width()));
    if (partsFor(rows.height(), minimum) < 2)
        return false;
    const QPoint toPicture(int(std::lround(shared->ownToPicture.dx())), int(std::lround(shared->ownToPicture.dy())));
    const QRect device = QRect(QPoint(0, 0), deviceSize(p));
    inParts(rows.height(), minimum, [&](int, int from, int to) {
        const QRect at(rows.left(), rows.top() + from, rows.width(), to - from);
        shared->paintAt(at, [&](QPainter& q) {
            // The band's painter draws on its rows alone: its pixels are the picture's, less the
            // band's first row.
            const QPoint shift = toPicture - QPoint(0, at.top());
            draw(q, -shift, device.translated(shift), at.translated(0, -at.top()));
        });
    });
    ++bandSteps();
    return true;
}

bool inPlaces(QPainter& p, const std::vector<QRect>& areas, const std::function<void(QPainter&, size_t)>& draw)
{
    if (areas.size() < 2 || partsFor(int(areas.size()), 1) < 2)
        return false;
    const std::optional<Shared> shared = sharedOf(p);
    if (!shared)
        return false;
    std::vector<QRect> at(areas.size());
    for (size_t i = 0; i < areas.size(); ++i)
        at[i] = shared->onPicture(areas[i]);
    for (size_t i = 0; i < at.size(); ++i)
        for (size_t j = i + 1; j < at.size(); ++j)
            if (at[i].intersects(at[j]))
                return false;
    inParts(int(at.size()), 1, [&](int, int from, int to) {
        for (int i = from; i < to; ++i)
            if (!at[size_t(i)].isEmpty())
                shared->paintAt(at[size_t(i)], [&](QPainter& q) { draw(q, size_t(i)); });
    });
    ++placeSteps();
    return true;
}

void setStripsUsed(bool on)
{
    used() = on;
}

int stepsInStrips()
{
    return stripSteps();
}

int stepsInBands()
{
    return bandSteps();
}

int stepsInPlaces()
{
    return placeSteps();
}

} // namespace layers::LayerPainter
