/*
 * Puts a dark panel behind everything in the window that holds the view. The panel is created when
 * the view is first shown or reparented, and an event filter on the window keeps it at the
 * window's full size.
 */
#include "foundation/controls/CtrlColoredPopoverView.h"

#include <QEvent>
#include <QPainter>

PopoverBackgroundView::PopoverBackgroundView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PopoverBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgbF(0.16, 0.16, 0.17, 1.0));
}

CtrlColoredPopoverView::CtrlColoredPopoverView(QWidget* parent)
    : QWidget(parent)
{
}

bool CtrlColoredPopoverView::event(QEvent* event)
{
    // The base class handles the event before the panel is attached.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        attachBackground();
    return handled;
}

void CtrlColoredPopoverView::attachBackground()
{
    // One panel is enough: later show events find it and leave it as it is.
    if (backgroundView_)
        return;
    QWidget* frame = window();
    if (!frame)
        return;
    backgroundView_ = new PopoverBackgroundView(frame);
    backgroundView_->setGeometry(frame->rect());
    // A new child is stacked above its siblings, so without this the panel would cover the
    // content.
    backgroundView_->lower();
    backgroundView_->show();
    frame->installEventFilter(this);
}

bool CtrlColoredPopoverView::eventFilter(QObject* watched, QEvent* event)
{
    if (backgroundView_ && watched == backgroundView_->parentWidget() && event->type() == QEvent::Resize)
        backgroundView_->setGeometry(backgroundView_->parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}
