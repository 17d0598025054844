#include "editor/ShotView.h"

#include "editor/EditorHost.h"
#include "editor/Handlers.h"
#include "editor/Painter.h"
#include "foundation/Telemetry.h"
#include "platform/keys/KeyCodes.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPalette>
#include <QPointingDevice>
#include <QUrl>
#include <QWheelEvent>

namespace keys = platform::keys;

namespace {

std::optional<QString> firstPath(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().isEmpty())
        return std::nullopt;
    const QUrl url = mime->urls().first();
    if (!url.isLocalFile())
        return std::nullopt;
    return url.toLocalFile();
}

GesturePhase phaseOf(Qt::ScrollPhase phase)
{
    switch (phase) {
    case Qt::ScrollBegin: return GesturePhase::MayBegin;
    case Qt::ScrollUpdate: return GesturePhase::Changed;
    case Qt::ScrollEnd: return GesturePhase::Ended;
    default: return GesturePhase::None;
    }
}

} // namespace

ShotView::ShotView(QWidget* parent)
    : LayerView(parent)
{
    setGeometryFlipped(true);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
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
    int n = 0;
    for (quint32 b = button; b > 1; b >>= 1)
        ++n;
    return n;
}

MouseEvt ShotView::mouseEvt(const QMouseEvent& event, int clickCount)
{
    MouseEvt e;
    e.location = event.position();
    e.modifierFlags = keys::fromQt(event.modifiers()).flags();
    e.clickCount = clickCount;
    return e;
}

ScrollEvt ShotView::scrollEvt(const QWheelEvent& event)
{
    ScrollEvt s;
    s.location = event.position();
    s.modifierFlags = keys::fromQt(event.modifiers()).flags();
    const QPointingDevice* device = event.pointingDevice();
    const bool touchpad = device && device->type() == QInputDevice::DeviceType::TouchPad;
    s.deviceId = device ? device->systemId() : 0;
    if (touchpad || !event.pixelDelta().isNull()) {
        s.subtype = 1;
        const QPointF d = !event.pixelDelta().isNull() ? QPointF(event.pixelDelta()) : QPointF(event.angleDelta()) / 8.0;
        s.deltaX = d.x();
        s.deltaY = d.y();
    } else {
        s.deltaX = event.angleDelta().x() / 120.0;
        s.deltaY = event.angleDelta().y() / 120.0;
    }
    if (event.phase() == Qt::ScrollMomentum)
        s.momentumPhase = GesturePhase::Changed;
    else
        s.phase = phaseOf(event.phase());
    return s;
}

bool ShotView::acceptsFile(const QString& path)
{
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
    if (button == 0)
        forceTouchFired = false;
}

void ShotView::wheelEvent(QWheelEvent* event)
{
    Handlers::shared().scrollWheel(scrollEvt(*event));
    event->accept();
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
    const QPointF at = event->position();
    const QPoint inWindow = mapTo(window(), at.toPoint());
    if (EditorHost::current().droppedImageAt(*path, inWindow.x(), inWindow.y())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}
