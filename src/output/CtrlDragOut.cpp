/*
 * Turns a left press on the handle into either a file drag or a reported click. The press position
 * links the handlers: a press sets it, a long enough move clears it and starts the drag, and a
 * release that still finds it reports the click. Moves outside a press feed the host's tooltip.
 */
#include "output/CtrlDragOut.h"

#include "foundation/Telemetry.h"
#include "output/FileDraggOut.h"

#include <QApplication>
#include <QMouseEvent>

#include <cmath>

CtrlDragOut::CtrlDragOut(QWidget* parent)
    : CtrlButton(parent)
{
    setCursor(Qt::OpenHandCursor);
    setFocusPolicy(Qt::NoFocus);
}

void CtrlDragOut::mousePressEvent(QMouseEvent* event)
{
    // A handle, not a button: no click of its own.
    if (event->button() != Qt::LeftButton)
        return;
    pressedAt_ = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void CtrlDragOut::mouseMoveEvent(QMouseEvent* event)
{
    if (pressedAt_ && (event->buttons() & Qt::LeftButton)) {
        if ((event->position() - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        // Cleared before the drag starts, so that a release after it is not counted as a click.
        pressedAt_.reset();
        Telemetry::shared().setPreset(QStringLiteral("dragout"), {{"method", "toolbar"}});
        FileDraggOut::initiate(this, {holdImage, holdName});
        setCursor(Qt::OpenHandCursor);
        return;
    }
    // Runs until a non-empty text is cached; a tooltip set after that is not picked up here.
    if (tooltipCached.isEmpty()) {
        // The desktop's own tooltip never shows; the host shows the text.
        tooltipCached = toolTip();
        setToolTip(QString());
    }
    if (tooltipCallback)
        tooltipCallback(tooltipCached, static_cast<int>(std::lround(mapTo(window(), event->position()).x())));
}

void CtrlDragOut::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setCursor(Qt::OpenHandCursor);
    if (!pressedAt_)
        return;
    pressedAt_.reset();
    Telemetry::shared().track(QStringLiteral("draggerClick"), {{"method", "toolbar"}});
}

void CtrlDragOut::leaveEvent(QEvent* event)
{
    if (tooltipCallbackHide)
        tooltipCallbackHide();
    CtrlButton::leaveEvent(event);
}
