#include "platform/layers/LayerPainter.h"

#include "platform/layers/GroupMask.h"
#include "platform/layers/ImageEffects.h"
#include "platform/layers/KeptPictures.h"
#include "platform/layers/PaintParts.h"
#include "platform/layers/Reach.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/Strips.h"
#include "platform/memory/ZeroedPicture.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <typeinfo>
#include <utility>

namespace layers::LayerPainter {

namespace {

// A group's picture made ahead of its turn, and where it lies on the device.
struct Prepared {
    QRect region;
    QTransform inRegion;
    // The device pixels drawn over later, which the picture may leave out.
    QRect covered;
    QImage picture;
    // The blurred shadow of the picture, when the group casts one by its own shape.
    QImage shadow;
};

// A group's picture to be made on the thread that makes pictures ahead, or by the painter itself
// when its turn comes before that thread has taken it up.
class Ahead {
public:
    Ahead() = default;
    explicit Ahead(std::function<Prepared()> make)
        : job_(std::make_shared<Job>(std::move(make)))
        , made_(job_->task.get_future())
    {
    }
    bool valid() const { return job_ != nullptr; }
    // On the thread that makes pictures ahead: makes it unless the painter has taken it.
    std::function<void()> runner() const
    {
        return [job = job_] {
            if (!job->taken.exchange(true))
                job->task();
        };
    }
    // At its turn: the picture, made here if no other thread has begun it.
    Prepared take()
    {
        if (!job_->taken.exchange(true))
            job_->task();
        return made_.get();
    }
    // When the layer is done: the job, if begun, has ended (it reads the layer).
    void settle()
    {
        if (job_ && job_->taken.exchange(true) && made_.valid())
            made_.wait();
    }

private:
    struct Job {
        explicit Job(std::function<Prepared()> make)
            : task(std::move(make))
        {
        }
        std::atomic<bool> taken = false;
        std::packaged_task<Prepared()> task;
    };
    std::shared_ptr<Job> job_;
    std::future<Prepared> made_;
};

void renderTree(QPainter& p, const Layer& layer, Ahead* ahead = nullptr);
bool drawnInPlaces(QPainter& p, const std::vector<const Layer*>& run, const std::vector<QRect>& reaches);
bool drawnAhead(const Layer& layer);
Ahead startAhead(QPainter& p, const Layer& layer);
Ahead aheadFor(QPainter& p, const Layer& layer);
bool unwanted(const QPainter& p, const Layer& layer);

// Device pixels of the current render that something opaque drawn afterwards covers.
thread_local QRect covered;
// Where the device drawn on now lies on the render's own device (a group's picture lies at its
// region), so that blurs of every group sample one grid.
thread_local QPoint deviceOrigin;
// The device pixels the current render can change (a widget's part to repaint); none for all.
thread_local QRect wanted;
// The render's whole device in the pixels of the one drawn on now, when that holds only some of
// its rows (a band drawn on a thread of its own); none when it is the device drawn on.
thread_local QRect deviceFrame;

// The device's pixels, as groups and what is wanted reckon them.
QRect frameOf(const QPainter& p)
{
    return deviceFrame.isNull() ? QRect(QPoint(0, 0), deviceSize(p)) : deviceFrame;
}

bool& hiddenDrawn()
{
    static bool drawn = false;
    return drawn;
}

bool& bandsUsed()
{
    static bool used = true;
    return used;
}

std::atomic<int>& leftOut()
{
    static std::atomic<int> count = 0;
    return count;
}

std::atomic<qint64>& pixelsOffScreen()
{
    static std::atomic<qint64> count = 0;
    return count;
}

std::atomic<qint64>& pixelsCoveredLeftOut()
{
    static std::atomic<qint64> count = 0;
    return count;
}

// Of each sublayer in drawing order, the device pixels that a later one leaves opaque (the largest
// such rectangle); empty where none does, or where it would save too little.
std::vector<QRect> hiddenByLater(const QPainter& p, const std::vector<const Layer*>& subs)
{
    std::vector<QRect> out(subs.size());
    const QTransform toDevice = toOwnPixels(p);
    if (hiddenDrawn() || subs.size() < 2 || p.opacity() < 1 || toDevice.type() > QTransform::TxScale)
        return out;
    QRect best;
    for (size_t i = subs.size(); i-- > 0;) {
        out[i] = best;
        best = larger(best, opaqueOnDevice(*subs[i], toDevice));
    }
    for (QRect& r : out)
        if (r.width() < 64 || r.height() < 64)
            r = QRect();
    return out;
}

// The device pixels a sublayer's drawing can touch, its shadow and effects with it; none when
// its transform leaves no rectangle a rectangle.
std::optional<QRect> deviceReach(const QPainter& p, const Layer& layer)
{
    const std::optional<QRectF> reach = reachOf(layer);
    const QTransform t = layer.toSuperlayer(true) * toOwnPixels(p);
    if (!reach || t.type() > QTransform::TxScale)
        return std::nullopt;
    const double m = effectsMargin(layer);
    return t.mapRect(reach->adjusted(-m, -m, m, m)).toAlignedRect().adjusted(-2, -2, 2, 2);
}

// A layer whose tree draws only shapes, backgrounds and borders straight onto the painter: no
// picture, text, mask, filter, shadow or group of its own anywhere in it.
bool plainTree(const Layer& layer)
{
    if (typeid(layer) != typeid(Layer) && typeid(layer) != typeid(ShapeLayer))
        return false;
    if (layer.isHidden() || layer.presentedAs("opacity", layer.opacity()) <= 0)
        return true;
    if (!layer.contents().isNull() || layer.mask() || !layer.filters().empty()
        || layer.presentedAs("shadowOpacity", layer.shadowOpacity()) > 0)
        return false;
    if (!layer.sublayers().empty()
        && (layer.presentedAs("opacity", layer.opacity()) < 1 || layer.compositingMode() != QPainter::CompositionMode_SourceOver))
        return false;
    return std::all_of(layer.sublayers().begin(), layer.sublayers().end(), [](const auto& s) { return plainTree(*s); });
}

// A layer's sublayers in drawing order.
std::vector<const Layer*> sublayersInOrder(const Layer& layer)
{
    std::vector<const Layer*> subs;
    subs.reserve(layer.sublayers().size());
    for (const auto& s : layer.sublayers())
        subs.push_back(s.get());
    std::stable_sort(subs.begin(), subs.end(), [](const Layer* a, const Layer* c) {
        return a->presentedAs("zPosition", a->zPosition()) < c->presentedAs("zPosition", c->zPosition());
    });
    return subs;
}

// The layer's own drawing and its sublayers, in the layer's coordinates.
void drawSelf(QPainter& p, const Layer& layer)
{
    std::vector<const Layer*> subs = sublayersInOrder(layer);
    // What can touch no pixel this render changes is left out.
    std::erase_if(subs, [&p](const Layer* s) { return unwanted(p, *s); });
    // The sublayers whose pictures can be made ahead are made, in drawing order, while the rest is
    // drawn; each is waited for at its turn, and all before the layer is done in any case.
    std::vector<Ahead> ahead(subs.size());
    const auto waited = qScopeGuard([&] {
        for (Ahead& made : ahead)
            made.settle();
    });
    for (size_t i = 0; i < subs.size(); ++i)
        if (drawnAhead(*subs[i]))
            ahead[i] = aheadFor(p, *subs[i]);

    const QRectF b = layer.presentedAs("bounds", layer.bounds());
    const double radius = layer.presentedAs("cornerRadius", layer.cornerRadius());
    const QColor background = layer.presentedAs("backgroundColor", layer.backgroundColor());
    const QRect onDevice = toOwnPixels(p).mapRect(b).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (layer.backgroundBrush()) {
        const QBrush brush = *layer.backgroundBrush();
        if (radius > 0) {
            const auto fill = [&](QPainter& q) { q.fillPath(roundedBounds(b, radius), brush); };
            if (!inStrips(p, onDevice, fill))
                fill(p);
        } else {
            fillPatternRect(p, b, brush, covered);
        }
    } else if (background.isValid() && background.alpha() > 0) {
        const auto fill = [&](QPainter& q) {
            if (radius > 0)
                q.fillPath(roundedBounds(b, radius), background);
            else
                q.fillRect(b, background);
        };
        if (!inStrips(p, onDevice, fill))
            fill(p);
    }

    p.save();
    std::optional<NotedClip> clip;
    if (layer.masksToBounds()) {
        if (radius > 0)
            clip.emplace(p, roundedBounds(b, radius));
        else
            clipToRect(p, b, clip);
    }
    drawContents(p, layer, b, covered);
    layer.drawContent(p);

    // What a sublayer drawn later leaves opaque is not drawn under it: the checkerboard under the
    // backdrop, a layer under the capture.
    const std::vector<QRect> hidden = hiddenByLater(p, subs);
    // Once this painter could not share a run out, it cannot share the next one either.
    bool placesRefused = false;
    for (size_t i = 0; i < subs.size(); ++i) {
        const Layer* s = subs[i];
        Ahead* made = ahead[i].valid() ? &ahead[i] : nullptr;
        // Plain sublayers that follow each other and lie apart (annotations) are drawn at the
        // same time, each on a painter of its own clipped to where it reaches.
        std::vector<const Layer*> run;
        std::vector<QRect> reaches;
        for (size_t j = i; !placesRefused && j < subs.size() && hidden[j].isEmpty() && !ahead[j].valid()
             && plainTree(*subs[j]);
             ++j) {
            const std::optional<QRect> at = deviceReach(p, *subs[j]);
            if (!at || std::any_of(reaches.begin(), reaches.end(), [&](const QRect& r) { return r.intersects(*at); }))
                break;
            run.push_back(subs[j]);
            reaches.push_back(*at);
        }
        if (run.size() >= 2) {
            if (drawnInPlaces(p, run, reaches)) {
                i += run.size() - 1;
                continue;
            }
            placesRefused = true;
        }
        if (hidden[i].isEmpty() || made) {
            renderTree(p, *s, made);
            continue;
        }
        const std::optional<QRect> reach = deviceReach(p, *s);
        if (reach && hidden[i].contains(*reach)) {
            ++leftOut();
            continue;
        }
        // A lone layer without a picture (a pattern over the whole view) is drawn band by band
        // around what is hidden, each band small enough to be drawn at once. Anything else is
        // drawn whole: a clip changes how the painter samples a scaled picture under it.
        const bool lone = s->sublayers().empty() && !s->mask() && s->filters().empty() && s->contents().isNull()
            && s->presentedAs("shadowOpacity", s->shadowOpacity()) <= 0;
        const QRegion seen = reach ? QRegion(*reach & QRect(QPoint(0, 0), deviceSize(p))) - QRegion(hidden[i]) : QRegion();
        if (!lone || !reach || seen.rectCount() > 4) {
            // Drawn whole, what is hidden later is covered for the pictures and patterns in it.
            const QRect coveredOutside = covered;
            covered = larger(covered, hidden[i]);
            renderTree(p, *s, nullptr);
            covered = coveredOutside;
            continue;
        }
        // The bands lie apart: they are drawn at the same time where they can be.
        const std::vector<QRect> bands(seen.begin(), seen.end());
        if (bands.size() >= 2 && drawnInPlaces(p, std::vector<const Layer*>(bands.size(), s), bands))
            continue;
        for (const QRect& band : bands) {
            p.save();
            const NotedClip clip(p, band);
            renderTree(p, *s, nullptr);
            p.restore();
        }
    }
    p.restore();
    clip.reset();

    const double border = layer.presentedAs("borderWidth", layer.borderWidth());
    const QColor borderColor = layer.presentedAs("borderColor", layer.borderColor());
    if (border > 0 && borderColor.isValid() && borderColor.alpha() > 0) {
        const QRectF inset = b.adjusted(border / 2, border / 2, -border / 2, -border / 2);
        QPen pen(borderColor, border);
        pen.setJoinStyle(Qt::MiterJoin);
        p.strokePath(roundedBounds(inset, std::max(0.0, radius - border / 2)), pen);
    }
}

// While a group's picture is drawn, what is covered, where the device lies and what of it is
// wanted are the picture's; the painter's own come back after.
class OnPicture {
public:
    OnPicture(const QRect& hidden, QPoint origin, const QRect& wantedHere = QRect(), const QRect& frame = QRect())
        : coveredOutside_(std::exchange(covered, hidden))
        , originOutside_(std::exchange(deviceOrigin, origin))
        , wantedOutside_(std::exchange(wanted, wantedHere))
        , frameOutside_(std::exchange(deviceFrame, frame))
    {
    }
    ~OnPicture()
    {
        covered = coveredOutside_;
        deviceOrigin = originOutside_;
        wanted = wantedOutside_;
        deviceFrame = frameOutside_;
    }
    OnPicture(const OnPicture&) = delete;
    OnPicture& operator=(const OnPicture&) = delete;

private:
    QRect coveredOutside_;
    QPoint originOutside_;
    QRect wantedOutside_;
    QRect frameOutside_;
};

bool drawnInPlaces(QPainter& p, const std::vector<const Layer*>& run, const std::vector<QRect>& reaches)
{
    const QRect coveredHere = covered;
    const QPoint originHere = deviceOrigin;
    // Each place is drawn clipped to its part of what is wanted, on a device of its own pixels.
    return inPlaces(p, reaches, [&](QPainter& q, size_t i) {
        const OnPicture onPicture(coveredHere, originHere);
        renderTree(q, *run[i]);
    });
}

// A sublayer that can touch no wanted pixel is not drawn. Where most of the device is wanted, most
// sublayers are, and finding where each reaches would cost more than it saves.
bool unwanted(const QPainter& p, const Layer& layer)
{
    const QSize size = frameOf(p).size();
    if (wanted.isNull() || 2 * qint64(wanted.width()) * wanted.height() > qint64(size.width()) * size.height())
        return false;
    const std::optional<QRect> reach = deviceReach(p, layer);
    return reach && !reach->intersects(wanted);
}

bool& groupsSpanDevice()
{
    static bool whole = false;
    return whole;
}

bool& shadowsBlurredWhole()
{
    static bool whole = false;
    return whole;
}

} // namespace

QImage transparentBut(QSize size, const QRect& hidden)
{
    return platform::clearedPicture(size, QImage::Format_ARGB32_Premultiplied, hidden);
}

namespace {

// What a group's picture depends on of the painter it is drawn for.
struct Surface {
    // The render's device in the pixels of the one drawn on.
    QRect frame;
    double dpr = 1;
    // From the layer's coordinates to the device's pixels.
    QTransform device;
    QPainter::RenderHints hints;
    QRect covered;
    QPoint origin;
    QRect wanted;
};

Surface surfaceOf(const QPainter& p)
{
    return Surface{frameOf(p), p.device()->devicePixelRatioF(), toOwnPixels(p), p.renderHints(), covered, deviceOrigin, wanted};
}

// Where a grouped layer's picture lies on the device, and how its shadow is blurred.
struct GroupPlace {
    // Device pixels; none when nothing of the layer reaches the device.
    QRect region;
    // From the layer's coordinates to the picture's pixels.
    QTransform inRegion;
    // The region in the painter's coordinates once its transform is reset.
    QRectF target;
    double scale = 1;
    // The shadow's offset and radius in device pixels.
    QPointF shift;
    double shadowRadius = 0;
    // The shadow is blurred on a copy k times smaller, of this size.
    int k = 1;
    QSize small;
    bool smallShadow = false;
};

GroupPlace placeGroup(const Layer& layer, const Surface& s)
{
    GroupPlace g;
    if (s.frame.isEmpty())
        return g;
    const QTransform& device = s.device;
    const double shadowOpacity = layer.presentedAs("shadowOpacity", layer.shadowOpacity());
    g.scale = std::sqrt(std::abs(device.determinant()));
    const QPointF offset = layer.presentedAs("shadowOffset", layer.shadowOffset());
    g.shift = device.map(offset) - device.map(QPointF(0, 0));
    g.shadowRadius = layer.presentedAs("shadowRadius", layer.shadowRadius()) * g.scale;
    // Only the part of the device the layer can reach is drawn off screen: what it and its
    // sublayers draw, grown by the reach of its own shadow and filters.
    QRect region = s.frame;
    const std::optional<QRectF> reach = device.type() < QTransform::TxProject && !groupsSpanDevice()
        ? reachOf(layer)
        : std::nullopt;
    if (reach) {
        double margin = 2;
        if (shadowOpacity > 0)
            margin += 3 * g.shadowRadius + std::abs(g.shift.x()) + std::abs(g.shift.y());
        for (const Effect& e : layer.filters())
            margin += 3 * e.amount * g.scale;
        const QRectF onDevice = device.mapRect(*reach).adjusted(-margin, -margin, margin, margin);
        const QRectF all(s.frame);
        if (std::isfinite(onDevice.width()) && std::isfinite(onDevice.height()))
            region = (onDevice & all).toAlignedRect() & region;
    }
    // A wide blur is as good on a smaller copy: it holds no detail finer than its radius. The
    // copy's pixels lie on a grid of k device pixels, wherever the region lies.
    const int k = std::max(1, static_cast<int>(g.shadowRadius / 1.5));
    // Of a render that changes only some pixels, the picture holds those and what its shadow's blur
    // reads around them (its reduced copy's grid, smoothing and offset included); what its
    // sublayers' blurs read beyond it, they reach for themselves (the picture's device is the
    // render's). A filter's result depends on where the picture begins: a filtered group is made whole.
    if (!s.wanted.isNull() && layer.filters().empty()) {
        const int around = 2 + (shadowOpacity > 0 ? int(std::ceil(3 * g.shadowRadius + std::abs(g.shift.x()) + std::abs(g.shift.y()))) + 4 * k : 0);
        region &= s.wanted.adjusted(-around, -around, around, around);
    }
    if (region.isEmpty())
        return g;
    if (shadowOpacity > 0 && k > 1) {
        const auto down = [k](int v) { return v >= 0 ? v / k * k : -((-v + k - 1) / k * k); };
        const QPoint o = s.origin;
        const int x0 = down(region.left() + o.x()) - o.x(), y0 = down(region.top() + o.y()) - o.y();
        const int x1 = down(region.right() + k + o.x()) - o.x(), y1 = down(region.bottom() + k + o.y()) - o.y();
        region = QRect(x0, y0, x1 - x0, y1 - y0);
    }
    g.region = region;
    g.k = k;
    g.inRegion = device * QTransform::fromTranslate(-region.x(), -region.y());
    g.target = QRectF(region.x() / s.dpr, region.y() / s.dpr, region.width() / s.dpr, region.height() / s.dpr);
    g.small = QSize((region.width() + k - 1) / k, (region.height() + k - 1) / k);
    g.smallShadow = k > 1 && g.small.width() >= 2 && g.small.height() >= 2;
    return g;
}

// The picture of a grouped layer at its place: the layer and its sublayers drawn off screen, then
// masked and filtered. It reads nothing of the painter it is drawn for but the surface.
QImage groupPicture(const Layer& layer, const Layer* mask, const Surface& s, const GroupPlace& g)
{
    const QRect& region = g.region;
    const QTransform& inRegion = g.inRegion;
    const double shadowOpacity = layer.presentedAs("shadowOpacity", layer.shadowOpacity());
    // What is covered later need not be drawn, unless the group's own shadow or filters would
    // carry it out of the covered part.
    const QRect hidden = shadowOpacity > 0 || !layer.filters().empty()
        ? QRect()
        : s.covered.translated(-region.topLeft()) & QRect(QPoint(0, 0), region.size());
    // A group of plain layers draws the same picture while they look and lie as they did: the
    // picture made before is kept, and only the mask and what follows are done again.
    const std::optional<GroupKey> groupKey = groupsSpanDevice()
        ? std::nullopt
        : plainGroupKey(layer, region, inRegion, s.origin + region.topLeft(), hidden, int(s.hints));
    const QImage* kept = groupKey ? groupCache().find(*groupKey) : nullptr;
    QImage buffer = kept ? *kept : transparentBut(region.size(), hidden);
    pixelsOffScreen() += qint64(region.width()) * region.height();
    if (!kept)
        pixelsCoveredLeftOut() += qint64(hidden.width()) * hidden.height();
    // Draws on one of the group's pictures. What is covered is not cleared, and the patterns and
    // groups inside leave it out, but the painter is not clipped around it: a clip that starts rows
    // in the middle changes how a scaled picture (a shadow's reduced blur) is sampled after it. The
    // covered pixels may end up holding anything; they are never shown.
    const auto paintOn = [](QImage& picture, const std::function<void(QPainter&)>& draw) {
        QPainter painter(&picture);
        const KnownClips known(painter);
        draw(painter);
    };
    const QPoint originInside = s.origin + region.topLeft();
    // Drawn on the picture, the sublayers know the render's device around it: a shadow or filter
    // inside reaches past the picture's edge as far as its blur reads.
    const QRect wantedInside(QPoint(0, 0), region.size());
    const QRect frameInside = s.frame.translated(-region.topLeft());
    // The mask's picture owes nothing to the group's: it is drawn at the same time, on another
    // thread when one is free.
    const auto drawMask = [&hidden, &region, &inRegion, &s, &paintOn, mask, originInside, wantedInside, frameInside] {
        const OnPicture onPicture(hidden, originInside, wantedInside, frameInside);
        QImage maskImage = transparentBut(region.size(), hidden);
        paintOn(maskImage, [&](QPainter& mp) {
            mp.setRenderHints(s.hints);
            mp.setTransform(inRegion);
            renderTree(mp, *mask);
        });
        return maskImage;
    };
    std::future<QImage> maskDrawn;
    if (mask) {
        auto job = std::make_shared<std::packaged_task<QImage()>>(drawMask);
        maskDrawn = job->get_future();
        if (!QThreadPool::globalInstance()->tryStart([job] { (*job)(); }))
            (*job)();
    }
    // The mask's job reads this frame's locals: it is waited for however this ends.
    const auto maskWaited = qScopeGuard([&] {
        if (maskDrawn.valid())
            maskDrawn.wait();
    });
    const OnPicture onPicture(hidden, originInside, wantedInside, frameInside);
    if (!kept) {
        paintOn(buffer, [&](QPainter& bp) {
            bp.setRenderHints(s.hints);
            bp.setTransform(inRegion);
            drawSelf(bp, layer);
        });
        if (groupKey)
            groupCache().keep(*groupKey, buffer);
    }
    // A picture the cache holds is shared with it: drawing on it would copy it whole first.
    const bool shared = !buffer.isDetached();
    if (mask) {
        QImage maskImage = maskDrawn.get();
        if (!shared) {
            const QRect all = buffer.rect();
            paintOn(buffer, [&](QPainter& bp) {
                bp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                const auto masked = [&maskImage](QPainter& q) { q.drawImage(0, 0, maskImage); };
                if (!inStrips(bp, all, masked))
                    masked(bp);
            });
        } else {
            // A kept picture takes the mask's alpha as the mask drawn over it in destination-in
            // mode gives it, into the mask's picture: the kept one is not copied.
            takeMaskAlpha(buffer, maskImage, hidden);
            buffer = std::move(maskImage);
        }
    }
    for (const Effect& e : layer.filters()) {
        if (e.kind == Effect::Kind::GaussianBlur)
            buffer = gaussianBlur(buffer, e.amount * g.scale);
        else
            buffer = pixellate(buffer, std::max(1, static_cast<int>(std::lround(e.amount * g.scale))));
    }
    return buffer;
}

// The blurred shadow a group casts by the shape of its picture, at the blur's size.
QImage shadowOfPicture(const Layer& layer, const QImage& picture, const GroupPlace& g)
{
    QColor tint = layer.presentedAs("shadowColor", layer.shadowColor());
    tint.setAlphaF(static_cast<float>(tint.alphaF() * layer.presentedAs("shadowOpacity", layer.shadowOpacity())));
    if (!g.smallShadow)
        return blurredShadow(picture, tint, g.shadowRadius, QRect());
    return blurredShadow(picture.scaled(g.small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), tint, g.shadowRadius / g.k,
                         QRect());
}

// The mask a layer's picture is drawn through; none for a plain rectangle, which is a clip.
const Layer* pictureMask(const Layer& layer)
{
    const Layer* mask = layer.mask().get();
    return mask && !simpleRectMask(*mask) ? mask : nullptr;
}

bool& groupsAhead()
{
    static bool ahead = true;
    return ahead;
}

// How many pictures made ahead were drawn.
std::atomic<int>& madeAhead()
{
    static std::atomic<int> count = 0;
    return count;
}

// Pictures made ahead are made on one thread of their own, which keeps its own kept pictures
// from one drawing to the next, and ends when it has had nothing to do for a while.
QThreadPool& aheadPool()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

// A layer drawn off screen as a picture of its own, then masked, filtered, shadowed and composited.
bool grouped(const Layer& layer)
{
    const double opacity = layer.presentedAs("opacity", layer.opacity());
    return pictureMask(layer) || !layer.filters().empty() || layer.presentedAs("shadowOpacity", layer.shadowOpacity()) > 0
        || (opacity < 1 && !layer.sublayers().empty())
        || (layer.compositingMode() != QPainter::CompositionMode_SourceOver && !layer.sublayers().empty());
}

// The width of the columns of device pixels a shadow that a layer drawn in place hides is painted in.
constexpr int kShadowColumn = 128;

// A lone layer that only casts a shadow: it draws in place over its shadow, without a picture.
bool castsInPlace(const Layer& layer)
{
    return layer.presentedAs("shadowOpacity", layer.shadowOpacity()) > 0 && !pictureMask(layer) && layer.filters().empty()
        && layer.presentedAs("opacity", layer.opacity()) >= 1 && layer.sublayers().empty()
        && layer.compositingMode() == QPainter::CompositionMode_SourceOver && !groupsSpanDevice();
}

// A group's picture is one that nothing drawn under it changes: on the painter's own thread it is
// made on another one while the painter draws what lies under it.
bool drawnAhead(const Layer& layer)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!groupsAhead() || !app || QThread::currentThread() != app->thread())
        return false;
    if (layer.isHidden() || layer.presentedAs("opacity", layer.opacity()) <= 0)
        return false;
    return grouped(layer) && !castsInPlace(layer);
}

// Pictures started ahead at the beginning of a render for groups further down the tree, below
// layers drawn straight onto the painter, each for the painter as the group's turn will find it.
thread_local std::map<const Layer*, Ahead>* startedEarly = nullptr;

void startBelow(QPainter& p, const Layer& layer, std::map<const Layer*, Ahead>& started)
{
    // The sublayers as the layer's drawing will take them, with what a later one leaves opaque:
    // a group below one drawn whole is made for what is covered there, as it is at its turn.
    std::vector<const Layer*> subs = sublayersInOrder(layer);
    std::erase_if(subs, [&p](const Layer* s) { return unwanted(p, *s); });
    const std::vector<QRect> hidden = hiddenByLater(p, subs);
    for (size_t i = 0; i < subs.size(); ++i) {
        const Layer* s = subs[i];
        if (s->isHidden() || s->presentedAs("opacity", s->opacity()) <= 0)
            continue;
        if (drawnAhead(*s)) {
            started.emplace(s, startAhead(p, *s));
            continue;
        }
        if (grouped(*s))
            continue;
        const QRect coveredOutside = covered;
        if (!hidden[i].isEmpty()) {
            // A layer wholly under what is drawn later is left out, and what is in it with it.
            const std::optional<QRect> reach = deviceReach(p, *s);
            if (reach && hidden[i].contains(*reach))
                continue;
            covered = larger(covered, hidden[i]);
        }
        p.save();
        p.setTransform(s->toSuperlayer(true), true);
        startBelow(p, *s, started);
        p.restore();
        covered = coveredOutside;
    }
}

// The picture started for a sublayer at its turn: the one started early, or one started now.
Ahead aheadFor(QPainter& p, const Layer& layer)
{
    if (startedEarly) {
        if (const auto it = startedEarly->find(&layer); it != startedEarly->end()) {
            Ahead made = std::move(it->second);
            startedEarly->erase(it);
            return made;
        }
    }
    return startAhead(p, layer);
}

// Renders a tree from its root with the groups below it started ahead.
void renderFromRoot(QPainter& p, const Layer& root)
{
    std::map<const Layer*, Ahead> started;
    std::map<const Layer*, Ahead>* const outside = startedEarly;
    const auto settled = qScopeGuard([&] {
        startedEarly = outside;
        for (auto& [layer, made] : started)
            made.settle();
    });
    const QCoreApplication* app = QCoreApplication::instance();
    if (groupsAhead() && app && QThread::currentThread() == app->thread() && !startedEarly && !root.isHidden()
        && root.presentedAs("opacity", root.opacity()) > 0 && !grouped(root)) {
        p.save();
        p.setTransform(root.toSuperlayer(true), true);
        startBelow(p, root, started);
        p.restore();
        startedEarly = &started;
    }
    renderTree(p, root);
}

Ahead startAhead(QPainter& p, const Layer& layer)
{
    // The painter as the layer's turn finds it: in the layer's coordinates.
    p.save();
    p.setTransform(layer.toSuperlayer(true), true);
    const Surface s = surfaceOf(p);
    p.restore();
    Ahead made([&layer, s] {
        const GroupPlace g = placeGroup(layer, s);
        if (g.region.isEmpty())
            return Prepared{};
        Prepared made{g.region, g.inRegion, s.covered, groupPicture(layer, pictureMask(layer), s, g), QImage()};
        if (layer.presentedAs("shadowOpacity", layer.shadowOpacity()) > 0 && !layer.shadowPath())
            made.shadow = shadowOfPicture(layer, made.picture, g);
        return made;
    });
    aheadPool().start(made.runner());
    return made;
}

void renderTree(QPainter& p, const Layer& layer, Ahead* ahead)
{
    if (layer.isHidden())
        return;
    const double opacity = layer.presentedAs("opacity", layer.opacity());
    if (opacity <= 0)
        return;

    p.save();
    p.setTransform(layer.toSuperlayer(true), true);

    const Layer* mask = layer.mask().get();
    // Undone by the restores below, on every way out.
    std::optional<NotedClip> maskClip;
    if (mask && simpleRectMask(*mask)) {
        const QRectF clip = mask->toSuperlayer(true).mapRect(mask->presentedAs("bounds", mask->bounds()));
        const double r = mask->presentedAs("cornerRadius", mask->cornerRadius());
        if (r > 0)
            maskClip.emplace(p, roundedBounds(clip, r));
        else
            clipToRect(p, clip, maskClip);
        mask = nullptr;
    }
    const double shadowOpacity = layer.presentedAs("shadowOpacity", layer.shadowOpacity());
    if (!grouped(layer)) {
        p.setOpacity(p.opacity() * opacity);
        p.setCompositionMode(layer.compositingMode());
        drawSelf(p, layer);
        p.restore();
        return;
    }

    // Draw the layer off screen in device pixels, then mask, filter, shadow and composite it.
    const Surface surface = surfaceOf(p);
    const GroupPlace place = placeGroup(layer, surface);
    if (place.region.isEmpty()) {
        p.restore();
        return;
    }
    const double dpr = surface.dpr;
    const QTransform& device = surface.device;
    const double scale = place.scale;
    const QPointF shift = place.shift;
    const double shadowRadius = place.shadowRadius;
    const QRect& region = place.region;
    const int k = place.k;
    const QTransform& inRegion = place.inRegion;
    const QRectF& target = place.target;
    const QSize& small = place.small;
    const bool smallShadow = place.smallShadow;
    // A lone layer that only casts a shadow draws in place over the shadow: nothing of it needs a
    // picture of its own, and its silhouette is drawn straight at the blur's size.
    const bool inPlace = castsInPlace(layer);

    // The silhouette of a shape (the shadow path, or the layer itself when it draws in place),
    // at the size the blur works on.
    const auto drawnSilhouette = [&](const std::function<void(QPainter&)>& draw) {
        // Drawn at twice the blur's size and halved, it comes close to the average of its pixels.
        const QSize at = smallShadow ? small * 2 : region.size();
        pixelsOffScreen() += qint64(at.width()) * at.height();
        QImage img(at, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        const QRect coveredOutside = std::exchange(covered, QRect());
        const QRect wantedOutside = std::exchange(wanted, QRect());
        const QRect frameOutside = std::exchange(deviceFrame, QRect());
        const auto back = qScopeGuard([&] {
            covered = coveredOutside;
            wanted = wantedOutside;
            deviceFrame = frameOutside;
        });
        QPainter sp(&img);
        const KnownClips known(sp);
        sp.setRenderHints(p.renderHints() | QPainter::Antialiasing);
        sp.setTransform(inRegion
                        * QTransform::fromScale(double(at.width()) / region.width(), double(at.height()) / region.height()));
        draw(sp);
        sp.end();
        return smallShadow ? img.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : img;
    };
    QColor shadowTint = layer.presentedAs("shadowColor", layer.shadowColor());
    shadowTint.setAlphaF(static_cast<float>(shadowTint.alphaF() * shadowOpacity));
    // The pixels of the blurred shadow that the layer itself hides: drawn in place over its shadow,
    // an opaque background leaves nothing of the shadow under it but at its rounded corners and at
    // the pixels its edges only partly cover, and the shadow's pixels are seen only through the
    // smooth sampling of the ones around them.
    const bool opaqueInPlace = [&] {
        const QColor bg = layer.presentedAs("backgroundColor", layer.backgroundColor());
        return inPlace && !layer.backgroundBrush() && bg.isValid() && bg.alpha() == 255 && device.type() <= QTransform::TxScale;
    }();
    // Of those, the device pixels the layer covers whole, where the shadow is not painted at all.
    QRect coveredByLayer;
    const QRect hiddenShadow = [&] {
        if (!opaqueInPlace || shadowsBlurredWhole() || p.hasClipping() || p.opacity() < 1)
            return QRect();
        const double corner = layer.presentedAs("cornerRadius", layer.cornerRadius()) * scale + 1;
        const QRectF full = device.mapRect(layer.presentedAs("bounds", layer.bounds())).adjusted(corner, corner, -corner, -corner);
        const double step = smallShadow ? k : 1;
        const QPointF o = QPointF(region.topLeft()) + shift;
        const auto first = [&](double edge, double origin) { return int(std::ceil((std::ceil(edge) - origin) / step)) + 1; };
        const auto last = [&](double edge, double origin) { return int(std::floor((std::floor(edge) - origin) / step)) - 2; };
        if (!std::isfinite(full.width()) || !std::isfinite(full.height()) || full.isEmpty())
            return QRect();
        coveredByLayer = QRect(QPoint(int(std::ceil(full.left())), int(std::ceil(full.top()))),
                               QPoint(int(std::floor(full.right())) - 1, int(std::floor(full.bottom())) - 1));
        return QRect(QPoint(first(full.left(), o.x()), first(full.top(), o.y())),
                     QPoint(last(full.right(), o.x()), last(full.bottom(), o.y())));
    }();
    const auto blurred = [&](const QImage& silhouette, bool atBlurSize) {
        if (atBlurSize && smallShadow)
            return blurredShadow(silhouette, shadowTint, shadowRadius / k, hiddenShadow);
        if (smallShadow) {
            const QImage reduced = silhouette.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            return blurredShadow(reduced, shadowTint, shadowRadius / k, hiddenShadow);
        }
        return blurredShadow(silhouette, shadowTint, shadowRadius, hiddenShadow);
    };
    const auto paintShadow = [&](const QImage& shadow) {
        p.save();
        p.resetTransform();
        p.setOpacity(p.opacity() * opacity);
        p.setCompositionMode(layer.compositingMode());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF at = target.translated(shift / dpr);
        const auto draw = [&](QPainter& q) { q.drawImage(at, shadow); };
        const QRect reach = toOwnPixels(p).mapRect(at).toAlignedRect().adjusted(-1, -1, 1, 1);
        // An opaque layer drawn in place over its shadow hides most of it: the shadow is painted in
        // columns (of one grid, whatever is left out), and not under the layer.
        if (opaqueInPlace)
            drawSmoothly(p, reach, draw, coveredByLayer, kShadowColumn);
        else if (!inStrips(p, reach, draw))
            draw(p);
        p.restore();
    };
    const auto drawShadow = [&](const QImage& silhouette, bool atBlurSize) { paintShadow(blurred(silhouette, atBlurSize)); };

    if (inPlace) {
        if (layer.shadowPath()) {
            drawShadow(drawnSilhouette([&](QPainter& sp) { sp.fillPath(ownCopy(*layer.shadowPath()), Qt::black); }), true);
        } else if (std::optional<ShadowKey> key = plainShadowKey(layer, region.size(), inRegion, shadowRadius, k, shadowTint);
                   key && smallShadow) {
            key->unneeded = hiddenShadow;
            // A plain layer's shadow depends on nothing but these: when they are as they were, the
            // blurred picture is the one made before, wherever the layer lies on the k-pixel grid.
            const QImage* kept = shadowCache().find(*key);
            if (!kept) {
                const QImage shadow = blurred(drawnSilhouette([&](QPainter& sp) { drawSelf(sp, layer); }), true);
                shadowCache().keep(*key, shadow);
                paintShadow(shadow);
            } else {
                paintShadow(*kept);
            }
        } else {
            drawShadow(drawnSilhouette([&](QPainter& sp) { drawSelf(sp, layer); }), true);
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        drawSelf(p, layer);
        p.restore();
        return;
    }

    // The picture may have been made ahead, on another thread, for this very place.
    QImage buffer, shadow;
    if (ahead) {
        Prepared made = ahead->take();
        // Made for this place, leaving out no more than is drawn over now.
        if (made.region == region && made.inRegion == inRegion
            && (made.covered.isEmpty() || surface.covered.contains(made.covered))) {
            buffer = std::move(made.picture);
            shadow = std::move(made.shadow);
            ++madeAhead();
        }
    }
    if (buffer.isNull())
        buffer = groupPicture(layer, mask, surface, place);

    if (shadowOpacity > 0) {
        if (layer.shadowPath())
            drawShadow(drawnSilhouette([&](QPainter& sp) { sp.fillPath(ownCopy(*layer.shadowPath()), Qt::black); }), true);
        else
            paintShadow(shadow.isNull() ? shadowOfPicture(layer, buffer, place) : shadow);
    }
    p.resetTransform();
    p.setOpacity(p.opacity() * opacity);
    p.setCompositionMode(layer.compositingMode());
    {
        // The picture lies on whole device pixels: what is drawn over it later is left out.
        std::optional<NotedClip> uncovered;
        if (covered.intersects(region))
            uncovered.emplace(p, QRegion(region.adjusted(-1, -1, 1, 1)) - QRegion(covered));
        const auto composite = [&](QPainter& q) { q.drawImage(target, buffer); };
        if (!inStrips(p, region.adjusted(-1, -1, 1, 1), composite))
            composite(p);
    }
    p.restore();
}

} // namespace

void uprightIn(QPainter& painter, const QRectF& rect)
{
    if (!deviceYUp(painter))
        return;
    painter.translate(0, rect.top() + rect.bottom());
    painter.scale(1, -1);
}

QRectF placeContents(const QSizeF& imageSize, const QRectF& b, Gravity gravity, bool yUp)
{
    double w = imageSize.width(), h = imageSize.height();
    switch (gravity) {
    case Gravity::Resize:
        return b;
    case Gravity::ResizeAspect:
    case Gravity::ResizeAspectFill: {
        if (w <= 0 || h <= 0)
            return b;
        const double sx = b.width() / w, sy = b.height() / h;
        const double s = gravity == Gravity::ResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        w *= s;
        h *= s;
        return QRectF(b.center().x() - w / 2, b.center().y() - h / 2, w, h);
    }
    default:
        break;
    }
    // Natural size, placed at an edge or corner.
    double x = b.center().x() - w / 2, y = b.center().y() - h / 2;
    const double top = yUp ? b.bottom() - h : b.top();
    const double bottom = yUp ? b.top() : b.bottom() - h;
    switch (gravity) {
    case Gravity::Top: y = top; break;
    case Gravity::Bottom: y = bottom; break;
    case Gravity::Left: x = b.left(); break;
    case Gravity::Right: x = b.right() - w; break;
    case Gravity::TopLeft: x = b.left(); y = top; break;
    case Gravity::TopRight: x = b.right() - w; y = top; break;
    case Gravity::BottomLeft: x = b.left(); y = bottom; break;
    case Gravity::BottomRight: x = b.right() - w; y = bottom; break;
    default: break;
    }
    return QRectF(x, y, w, h);
}

void setGroupsSpanDevice(bool whole)
{
    groupsSpanDevice() = whole;
}

void setShadowsBlurredWhole(bool whole)
{
    shadowsBlurredWhole() = whole;
}

void setOverlaysByPainter(bool painter)
{
    overlaysByPainter() = painter;
}

void setPicturesKept(bool kept)
{
    picturesKept() = kept;
}

void setHiddenDrawn(bool drawn)
{
    hiddenDrawn() = drawn;
}

int layersLeftOut()
{
    return leftOut();
}

qint64 offScreenPixels()
{
    return pixelsOffScreen();
}

qint64 coveredPixelsLeftOut()
{
    return pixelsCoveredLeftOut();
}

void setBandsUsed(bool used)
{
    bandsUsed() = used;
}

void setGroupsAhead(bool ahead)
{
    groupsAhead() = ahead;
}

int groupsMadeAhead()
{
    return madeAhead();
}

void clearCaches()
{
    shadowCache().clear();
    groupCache().clear();
    // The thread that makes pictures ahead keeps its own: it ends, and they with it.
    aheadPool().waitForDone();
}

namespace {

// The device pixels a painter can change: on a widget, the part of it to repaint; none for all.
QRect changeablePixels(QPainter& p)
{
    QPaintEngine* engine = p.paintEngine();
    if (!engine || engine->systemClip().isEmpty())
        return QRect();
    // The system clip lies on the picture the engine draws into, the widget at an offset in it.
    p.save();
    p.resetTransform();
    const QTransform ownToPicture = p.combinedTransform().inverted() * p.deviceTransform();
    p.restore();
    if (ownToPicture.type() > QTransform::TxTranslate)
        return QRect();
    const QRect own = ownToPicture.inverted().mapRect(QRectF(engine->systemClip().boundingRect())).toAlignedRect();
    return own.contains(QRect(QPoint(0, 0), deviceSize(p))) ? QRect() : own;
}

} // namespace

void render(QPainter& painter, const Layer& layer)
{
    const KnownClips known(painter);
    const QRect part = changeablePixels(painter);
    // A large part of a view is drawn in bands of rows at the same time, each band drawing the whole
    // tree for its rows on a thread of its own: groups, shadows and pictures alike, with what their
    // blurs read around it. Drawing a frame this way costs about what one thread drawing it costs,
    // shared out, where steps shared out one by one wait on each other.
    const QCoreApplication* app = QCoreApplication::instance();
    const QRect area = part.isNull() ? QRect(QPoint(0, 0), deviceSize(painter)) : part;
    if (bandsUsed() && app && QThread::currentThread() == app->thread() && !painter.hasClipping()
        && qint64(area.width()) * area.height() >= qint64(1) << 20 && !layer.isHidden()
        && inBands(painter, area, [&](QPainter& q, const QPoint& origin, const QRect& frame, const QRect& band) {
               const OnPicture onBand(QRect(), origin, band, frame);
               renderTree(q, layer);
           }))
        return;
    const OnPicture onDevice(covered, deviceOrigin, part);
    renderFromRoot(painter, layer);
}

void render(QPainter& painter, const Layer& layer, const QRect& coveredPixels)
{
    const QSize size = deviceSize(painter);
    const QRect hole = coveredPixels & QRect(QPoint(0, 0), size);
    if (hole.isEmpty() || painter.device()->devicePixelRatioF() != 1) {
        const OnPicture onDevice(covered, deviceOrigin, changeablePixels(painter));
        renderFromRoot(painter, layer);
        return;
    }
    const KnownClips known(painter);
    painter.save();
    {
        const NotedClip clip(painter, QRegion(QRect(QPoint(0, 0), size)) - QRegion(hole));
        const OnPicture onDevice(hole, deviceOrigin, changeablePixels(painter));
        renderFromRoot(painter, layer);
    }
    painter.restore();
}

QImage renderImage(const Layer& root, const QSize& pixelSize, double scale, bool flipped, const QColor& background)
{
    QImage image(pixelSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    if (flipped) {
        p.translate(0, pixelSize.height());
        p.scale(1, -1);
    }
    p.scale(scale, scale);
    {
        const KnownClips known(p);
        renderFromRoot(p, root);
    }
    p.end();
    return image;
}

} // namespace layers::LayerPainter
