/*
 * Starts a file drag once a left press has moved far enough. The handlers share the pressed flag,
 * which also picks the closed or open hand.
 */
#include "output/CtrlDragOutView.h"

#include "foundation/Telemetry.h"
#include "output/FileDraggOut.h"

#include <QApplication>
#include <QMouseEvent>

CtrlDragOutView::CtrlDragOutView(QWidget* parent)
    : ImageView(parent)
{
    // Without tracking, moves arrive only while a button is held, and the cursor would not change
    // on hover.
    setMouseTracking(true);
    setCursor(Qt::OpenHandCursor);
}

Qt::CursorShape CtrlDragOutView::cursorAt(QSizeF bounds, QPointF point, bool pressed)
{
    // A width of 100 gives side 0, an empty rectangle that contains no point; 101 gives 15.
    const double side = bounds.width() > 100 ? 15 : 0;
    if (QRectF(0, 0, side, 15).contains(point))
        return Qt::ArrowCursor;
    return pressed ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
}

void CtrlDragOutView::updateCursor(QPointF point)
{
    setCursor(cursorAt(size(), point, pressed_));
}

void CtrlDragOutView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    pressedAt_ = event->position();
    updateCursor(event->position());
}

void CtrlDragOutView::mouseMoveEvent(QMouseEvent* event)
{
    if (pressed_ && (event->buttons() & Qt::LeftButton) &&
        (event->position() - pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared first, so that later moves cannot start a second drag.
        pressed_ = false;
        Telemetry::shared().setPreset(QStringLiteral("dragout"), {{"method", "preview"}});
        FileDraggOut::initiate(this);
        return;
    }
    updateCursor(event->position());
}

void CtrlDragOutView::mouseReleaseEvent(QMouseEvent* event)
{
    pressed_ = false;
    updateCursor(event->position());
}
