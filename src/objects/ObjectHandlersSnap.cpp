// Snapping: the edges of a dragged object are pulled onto nearby edges of other objects and of
// the image, and dashed guides show the edges that lie on one.
#include "objects/ObjectHandlers.h"

#include "canvas/Framer.h"
#include "foundation/Settings.h"

#include <cmath>

namespace {

// Holds one coordinate of the dragged rectangle and the nearest candidate offered so far. best
// starts at the snapping threshold and shrinks with each accepted candidate. The comparison is
// strict: with value 100 and threshold 5, 105 is refused, 103 is taken, and a later 97 at the same
// distance does not replace it.
struct Edge {
    double value;
    double best;
    std::optional<double> target;
    void offer(double candidate)
    {
        const double d = std::abs(value - candidate);
        if (d < best) {
            best = d;
            target = candidate;
        }
    }
};

} // namespace

void ObjectHandlers::snapDrag(int index)
{
    const qint64 mode = Settings::shared().getInt(QStringLiteral("snappingMode"), 2);
    if (mode == 0 || index < 0 || index >= int(objects.size()))
        return;
    const Framer& f = Framer::shared();
    const double zoom = f.zoom();
    // The negated comparison also turns away a NaN zoom, which zoom <= 0 would let through to the
    // division.
    if (!(zoom > 0))
        return;
    // Dividing by the zoom turns the reach into image pixels: at dpr 2 and zoom 4 it is 2.5.
    const double threshold = 5 * f.dpr() / zoom;
    ProtoObject& dragged = *objects[index];
    const Rect& r = dragged.rect;
    Edge left{r.x1, threshold, {}}, right{r.x1 + r.width, threshold, {}};
    Edge bottom{r.y1, threshold, {}}, top{r.y1 + r.height, threshold, {}};
    const auto offerRect = [&](const Rect& s) {
        for (Edge* e : {&left, &right}) {
            e->offer(s.x1);
            e->offer(s.x1 + s.width);
        }
        for (Edge* e : {&bottom, &top}) {
            e->offer(s.y1);
            e->offer(s.y1 + s.height);
        }
    };
    const QString kind = dragged.kindName();
    for (int i = 0; i < int(objects.size()); ++i) {
        // Mode 2 compares with objects of the same kind; any other nonzero mode takes them all.
        if (i == index || (mode == 2 && objects[i]->kindName() != kind))
            continue;
        offerRect(objects[i]->snapRect());
    }
    // The image comes last, so at equal distance an object's edge wins.
    offerRect(f.source);

    // The object's state decides which targets are used. A guide is shown only for an edge
    // reported as lying on its target, not for every target found.
    const ProtoObject::EdgeFlags applied = dragged.setRect(left.target, bottom.target, right.target, top.target);
    const double dpr = f.dpr() > 0 ? f.dpr() : 1.0;
    const QPointF p1 = f.imageToView(QPointF(left.target.value_or(0), bottom.target.value_or(0)));
    const QPointF p2 = f.imageToView(QPointF(right.target.value_or(0), top.target.value_or(0)));
    const auto guide = [this](int i, bool on, std::optional<double> x, std::optional<double> y) {
        if (on)
            drawSnapGuide(i, x, y);
        else
            lsnap[size_t(i)]->setHidden(true);
    };
    guide(0, applied.bottom, std::nullopt, p1.y() / dpr);
    guide(1, applied.top, std::nullopt, p2.y() / dpr);
    guide(2, applied.left, p1.x() / dpr, std::nullopt);
    guide(3, applied.right, p2.x() / dpr, std::nullopt);
}

void ObjectHandlers::drawSnapGuide(int index, std::optional<double> x, std::optional<double> y)
{
    if (index < 0 || index >= int(lsnap.size()))
        return;
    const Rect& a = Framer::shared().area;
    QPainterPath path;
    // A missing coordinate spans the area, so x alone draws a vertical line and y alone a
    // horizontal one.
    path.moveTo(x.value_or(a.x1), y.value_or(a.y1));
    path.lineTo(x.value_or(a.x1 + a.width), y.value_or(a.y1 + a.height));
    lsnap[size_t(index)]->setPath(path);
    lsnap[size_t(index)]->setHidden(false);
}

void ObjectHandlers::hideSnapGuides()
{
    for (auto& s : lsnap)
        s->setHidden(true);
}
