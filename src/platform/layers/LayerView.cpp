#include "platform/layers/LayerView.h"

#include "platform/hooks/Hooks.h"
#include "platform/layers/LayerPainter.h"
#include "platform/layers/Reach.h"
#include "platform/layers/Transaction.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace layers {

LayerView::LayerView(QWidget* parent)
    : QWidget(parent)
    , root_(Layer::create())
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    root_->setAnchorPoint(QPointF(0, 0));
    root_->setChangeHandler([this](const Layer& within) { treeChanged(within); });
}

LayerView::~LayerView()
{
    root_->setChangeHandler(nullptr);
}

void LayerView::setGeometryFlipped(bool flipped)
{
    flipped_ = flipped;
    update();
}

void LayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Transaction::Scope still(true);
    root_->setFrame(QRectF(0, 0, width(), height()));
}

namespace {

bool animating(const Layer& layer)
{
    return layer.hasAnimations()
        || std::any_of(layer.sublayers().begin(), layer.sublayers().end(), [](const auto& s) { return animating(*s); });
}

} // namespace

std::optional<QRect> LayerView::reachInView(const Layer& sublayer) const
{
    const std::optional<QRectF> reach = LayerPainter::reachOf(sublayer);
    QTransform toView = sublayer.toSuperlayer(true) * root_->toSuperlayer(true);
    if (flipped_)
        toView *= QTransform(1, 0, 0, -1, 0, height());
    if (!reach || toView.type() > QTransform::TxScale)
        return std::nullopt;
    const double m = LayerPainter::effectsMargin(sublayer);
    // Whole points around it, and a point more for smoothing at the edges.
    return toView.mapRect(reach->adjusted(-m, -m, m, m)).toAlignedRect().adjusted(-1, -1, 1, 1) & rect();
}

void LayerView::treeChanged(const Layer& within)
{
    // What the sublayer touched at the last paint is repainted at once, the first time after that
    // paint. The changes of one turn come one by one (a layout moves many layers), so what they
    // touch now is added once they are all made: before the paint of this very turn, which waits
    // behind the other posted work.
    if (&within == root_.get()) {
        if (!wholeChanged_)
            update();
        wholeChanged_ = true;
    } else if (!wholeChanged_) {
        changed_.insert(&within);
        if (oldAsked_.insert(&within).second) {
            const auto was = painted_.find(&within);
            if (was == painted_.end() || !was->second) {
                update();
                wholeChanged_ = true;
            } else {
                update(*was->second);
            }
        }
    }
    if (changeQueued_)
        return;
    changeQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            changeQueued_ = false;
            const bool whole = std::exchange(wholeChanged_, false) || animating(*root_);
            const std::set<const Layer*> changed = std::exchange(changed_, {});
            if (whole) {
                update();
                return;
            }
            // Only sublayers still in the tree are looked at: one taken out made the whole view change.
            for (const auto& sub : root_->sublayers()) {
                if (!changed.count(sub.get()))
                    continue;
                if (const std::optional<QRect> now = reachInView(*sub))
                    update(*now);
                else
                    update();
            }
        },
        Qt::QueuedConnection);
}

QRect LayerView::opaquePixels() const
{
    const double dpr = devicePixelRatioF();
    QTransform toDevice = QTransform::fromScale(dpr, dpr);
    if (flipped_)
        toDevice = QTransform(1, 0, 0, -1, 0, height()) * toDevice;
    return LayerPainter::opaqueOnDevice(*root_, toDevice);
}

void LayerView::paintWindowBackground(QPainter& p, const QRect& leftOut) const
{
    // The nearest widget that fills its background (the window at the latest) paints under the view.
    const QWidget* filler = parentWidget();
    while (filler && !filler->isWindow() && !filler->autoFillBackground())
        filler = filler->parentWidget();
    const QWidget* from = filler ? filler : this;
    const double dpr = devicePixelRatioF();
    const QRegion around = QRegion(QRect(QPoint(0, 0), (QSizeF(size()) * dpr).toSize())) - QRegion(leftOut);
    if (around.isEmpty())
        return;
    p.save();
    p.setBrushOrigin(from == this ? QPoint() : -mapTo(from, QPoint()));
    p.setTransform(QTransform::fromScale(1 / dpr, 1 / dpr));
    // A window with a see-through background is cleared rather than filled.
    const bool clear = from->isWindow() && from->testAttribute(Qt::WA_TranslucentBackground);
    if (clear)
        p.setCompositionMode(QPainter::CompositionMode_Source);
    const QBrush brush = clear ? QBrush(Qt::transparent) : from->palette().brush(from->backgroundRole());
    for (const QRect& r : around)
        p.fillRect(r, brush);
    p.restore();
}

void LayerView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Where the tree leaves the view opaque (the checkerboard over the whole view, say), the
    // window's background is not painted under it first: the view is marked opaque and paints the
    // background itself around those pixels. What the tree covers is known only when the paint
    // comes, so the mark is set for the next paint, and a paint under the mark always paints the
    // background around what is opaque now.
    const QRect opaque = opaquePixels();
    if (testAttribute(Qt::WA_OpaquePaintEvent))
        paintWindowBackground(p, opaque);
    const double dpr = devicePixelRatioF();
    const bool mostlyOpaque = 2 * qint64(opaque.width()) * opaque.height() >= qint64(width() * dpr) * qint64(height() * dpr);
    if (mostlyOpaque != testAttribute(Qt::WA_OpaquePaintEvent))
        setAttribute(Qt::WA_OpaquePaintEvent, mostlyOpaque);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    if (flipped_) {
        p.translate(0, height());
        p.scale(1, -1);
    }
    LayerPainter::render(p, *root_);
    p.end();
    // What each sublayer touches now; a change from here on repaints it.
    painted_.clear();
    oldAsked_.clear();
    for (const auto& sub : root_->sublayers())
        painted_[sub.get()] = reachInView(*sub);
    if (root_->advanceAnimations(platform::hooks::monotonicSeconds()))
        scheduleFrame();
}

void LayerView::scheduleFrame()
{
    if (frameScheduled_)
        return;
    frameScheduled_ = true;
    platform::hooks::schedule(1.0 / 60.0, this, [this] {
        frameScheduled_ = false;
        update();
    });
}

} // namespace layers
