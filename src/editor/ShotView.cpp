/*
 * Turns Qt input into the editor's own event structs and passes them to Handlers at once. Presses,
 * drags and releases share clickCount_: a press sets it, and the drag and release after it carry
 * the same count. Wheel events with subtype 0 first go through wheelNotches_, which keeps part of
 * a notch from one event to the next. Drops go to EditorHost instead, and a palette change picks
 * the checkerboard and the window background again.
 */
#include "editor/ShotView.h"

#include "foundation/Clock.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "editor/Handlers.h"
#include "foundation/Telemetry.h"
#include "platform/keys/KeyCodes.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPalette>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace keys = platform::keys;

namespace {

// Only the first URL counts, so a drop of several files yields one path. Missing data, an empty
// list or a web link gives nullopt.
std::optional<QString> firstPath(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty())
        return std::nullopt;
    const QUrl url = mime->urls().first();
    if (!url.isLocalFile())
        return std::nullopt;
    return url.toLocalFile();
}

} // namespace

ShotView::ShotView(QWidget* parent)
    : LayerView(parent)
{
    setGeometryFlipped(true);
    setMouseTracking(true);
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus); // a click on the canvas takes the keys back from a control
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    // Set last: changeEvent ignores palette changes until this is true, so none that arrives
    // during construction reaches appearanceChanged.
    followingAppearance_ = true;
}

int ShotView::buttonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return 0;
    case Qt::RightButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::BackButton: return 3;
    case Qt::ForwardButton: return 4;
    default: break;
    }
    // Qt's buttons are single bits, so the shifts needed to reach 1 give the bit's index: 0x20
    // gives 5, carrying on from ForwardButton's 4. NoButton also ends as 0.
    int n = 0;
    for (quint32 b = button; b > 1; b >>= 1)
        ++n;
    return n;
}

QPointF ShotView::exactPosition(const QSinglePointEvent& event) const
{
    const QPointF rounded = event.position();
    const QWidget* top = window();
    if (!top || top == this)
        return event.scenePosition();
    // The view's origin is in whole points, so the subtraction keeps the fraction: with the view
    // at (0, 40), a window position of (100.5, 90.5) becomes (100.5, 50.5). Rounding alone shifts
    // a coordinate by at most 0.5, which is the limit tested below.
    const QPointF exact = event.scenePosition() - QPointF(mapTo(top, QPoint(0, 0)));
    // An event made for the view alone (not by the window system) may carry no position in the
    // window: its own position is the best there is then.
    if (std::abs(exact.x() - rounded.x()) > 0.5 || std::abs(exact.y() - rounded.y()) > 0.5)
        return rounded;
    return exact;
}

MouseEvt ShotView::mouseEvt(const QMouseEvent& event, int clickCount) const
{
    MouseEvt e;
    e.location = exactPosition(event);
    e.modifierFlags = keys::fromQt(event.modifiers()).flags();
    e.clickCount = clickCount;
    e.timestamp = Clock::nowSeconds();
    return e;
}

bool ShotView::acceptsFile(const QString& path)
{
    // The suffix is what follows the last dot, so "shot.v2.PNG" passes as png. The file itself is
    // not opened.
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "gif";
}

bool ShotView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* g = static_cast<QNativeGestureEvent*>(event);
        MagnifyEvt m;
        m.location = g->position();
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            m.magnification = g->value();
            m.phase = GesturePhase::Changed;
        } else if (g->gestureType() == Qt::BeginNativeGesture) {
            m.phase = GesturePhase::Began;
        } else if (g->gestureType() == Qt::EndNativeGesture) {
            m.phase = GesturePhase::Ended;
        } else {
            // Other gestures, such as rotation or a swipe, are left to the base class.
            return LayerView::event(event);
        }
        Handlers::shared().magnify(m);
        return true;
    }
    return LayerView::event(event);
}

void ShotView::mousePressEvent(QMouseEvent* event)
{
    clickCount_ = 1;
    Handlers::shared().mouseDown(mouseEvt(*event, clickCount_), buttonNumber(event->button()));
}

void ShotView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends this in place of the second press, so the router sees a count of 1, then 2; a
    // further quick press starts again at 1.
    clickCount_ = 2;
    Handlers::shared().mouseDown(mouseEvt(*event, clickCount_), buttonNumber(event->button()));
}

void ShotView::mouseMoveEvent(QMouseEvent* event)
{
    const Qt::MouseButtons held = event->buttons();
    if (held == Qt::NoButton) {
        Handlers::shared().mouseMoved(mouseEvt(*event, 1));
        return;
    }
    // A drag belongs to the lowest button held, as a press of it started the gesture.
    for (quint32 bit = 1; bit; bit <<= 1) {
        if (held & bit) {
            Handlers::shared().mouseDragged(mouseEvt(*event, clickCount_), buttonNumber(Qt::MouseButton(bit)));
            return;
        }
    }
}

void ShotView::mouseReleaseEvent(QMouseEvent* event)
{
    const int button = buttonNumber(event->button());
    Handlers::shared().mouseUp(mouseEvt(*event, clickCount_), button);
    // Cleared only after mouseUp has run, so the flag keeps its value during that call.
    if (button == 0)
        forceTouchFired = false;
}

int ShotView::WheelNotches::add(int& remainder, int angle)
{
    // The remainder carries the sign of the turn it came from; without this reset, a small turn
    // back would first have to use up the old part.
    if ((remainder > 0 && angle < 0) || (remainder < 0 && angle > 0))
        remainder = 0; // a turn the other way starts afresh
    remainder += angle;
    // Division truncates toward zero, so both directions behave alike: parts of 50, 50 and 50 give
    // 0, 0 and 1 with 30 left over, and -150 gives -1 with -30 left.
    const int notches = remainder / kNotch;
    remainder -= notches * kNotch;
    return notches;
}

QPoint ShotView::WheelNotches::add(QPoint angle)
{
    const int x = add(x_, angle.x());
    const int y = add(y_, angle.y());
    return {x, y};
}

void ShotView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    ScrollEvt s = ScrollEvt::fromWheelEvent(*event);
    s.location = exactPosition(*event);
    // A nonzero subtype skips the notch counting and keeps its deltas as they came.
    if (s.subtype != 0) {
        Handlers::shared().scrollWheel(s);
        return;
    }
    // High-resolution wheels send one notch in several parts: the canvas steps once per notch.
    const QPoint notches = wheelNotches_.add(event->angleDelta());
    // Both axes share the steps: notches of (2, -1) send (1, -1), then (1, 0). A part notch gives
    // zero steps and sends nothing.
    const int steps = std::max(std::abs(notches.x()), std::abs(notches.y()));
    for (int i = 0; i < steps; ++i) {
        s.deltaX = i < std::abs(notches.x()) ? (notches.x() > 0 ? 1 : -1) : 0;
        s.deltaY = i < std::abs(notches.y()) ? (notches.y() > 0 ? 1 : -1) : 0;
        Handlers::shared().scrollWheel(s);
    }
}

void ShotView::leaveEvent(QEvent* event)
{
    LayerView::leaveEvent(event);
    EditorHost::current().setCursor("default");
}

void ShotView::changeEvent(QEvent* event)
{
    LayerView::changeEvent(event);
    if (followingAppearance_
        && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange))
        appearanceChanged();
}

void ShotView::appearanceChanged()
{
    // Lightness runs from 0 to 255, so the lower half counts as dark.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    Painter::shared().drawCheckers(dark);
    QWidget* win = window();
    if (!win || win == this)
        return;
    if (!dark) {
        QPalette p = win->palette();
        p.setColor(QPalette::Window, QColor::fromRgbF(0.97f, 0.97f, 0.97f, 1));
        win->setPalette(p);
    } else {
        // A default palette drops the colour set by the light branch, and the window inherits the
        // application's colours again.
        win->setPalette(QPalette());
    }
}

void ShotView::dragEnterEvent(QDragEnterEvent* event)
{
    const auto path = firstPath(event->mimeData());
    if (path && acceptsFile(*path)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ShotView::dropEvent(QDropEvent* event)
{
    const auto path = firstPath(event->mimeData());
    if (!path) {
        event->ignore();
        return;
    }
    Telemetry::shared().setPreset("openImage", {{"method", "DragNDrop"}});
    const QPointF at = Framer::shared().widgetToViewPoints(event->position());
    // The host's answer decides whether the drop is accepted, so an image it turns down is
    // reported to the drag source as ignored.
    if (EditorHost::current().droppedImageAt(*path, at.x(), at.y())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
