#include "platform/layers/LayerView.h"

#include "platform/hooks/Hooks.h"
#include "platform/layers/LayerPainter.h"
#include "platform/layers/Transaction.h"

#include <QPainter>
#include <QPointer>

namespace layers {

LayerView::LayerView(QWidget* parent)
    : QWidget(parent)
    , root_(Layer::create())
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    root_->setAnchorPoint(QPointF(0, 0));
    root_->setChangeHandler([this] { update(); });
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

void LayerView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    if (flipped_) {
        p.translate(0, height());
        p.scale(1, -1);
    }
    LayerPainter::render(p, *root_);
    p.end();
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
