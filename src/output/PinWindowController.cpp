/*
 * Gives a pinned picture its own frameless window and sizes it by the picture's proportions when
 * zoomed, dragged at an edge or opened. show() has to come first: it sets the picture's logical
 * size, on which all percentages rest. New sizes are worked out in fractions, kept in asked_ and
 * then rounded into the window's geometry; updateZoom() derives the percentage from them and
 * passes it to the content. The size rules in initialSize(), zoomStep() and snappedSize() use only
 * their arguments. Closing runs through closePin(), which tells the host and schedules the
 * deletion.
 */
#include "output/PinWindowController.h"

#include "canvas/Framer.h"
#include "foundation/Clock.h"
#include "foundation/Telemetry.h"
#include "output/FloatingOrder.h"
#include "output/OutputHost.h"
#include "output/PinViewController.h"
#include "platform/notify/Compositing.h"
#include "platform/workspace/ActivationPolicy.h"
#include "platform/workspace/FloatingWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace keys = platform::keys;

namespace {

constexpr double kMinSide = 44;
constexpr double kEdge = 6; // how near an edge a press resizes

// The smallest uniform scale of a size that makes both sides at least the minimum.
QSizeF atLeastMinimum(QSizeF s)
{
    // An empty size has no shape to keep and would divide by zero below.
    if (s.width() <= 0 || s.height() <= 0)
        return QSizeF(kMinSide, kMinSide);
    // A size of 100x20 has the ratios 0.44 and 2.2, so it becomes 220x44; the 1.0 leaves larger
    // sizes as they are.
    const double k = std::max({1.0, kMinSide / s.width(), kMinSide / s.height()});
    return s * k;
}

} // namespace

PinWindowController::PinWindowController(QWidget* parent)
    : KeyableWindow(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("PinWindowController"));
    setWindowTitle(QStringLiteral("Glimra Pin"));
    setAttribute(Qt::WA_TranslucentBackground);
    // A clear window has a clear window colour; the content keeps the desktop's light or dark.
    setPalette(QApplication::palette());
    // Closing a pin must not count as closing the program's last window, which could end it.
    setAttribute(Qt::WA_QuitOnClose, false);
    setMouseTracking(true);
    setMinimumSize(static_cast<int>(kMinSide), static_cast<int>(kMinSide));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    controller = new PinViewController(this);
    layout->addWidget(controller);
}

PinWindowController::~PinWindowController()
{
    image.reset();
    // The content is a child widget, which Qt deletes only after this body, so it can still be
    // used here.
    if (controller)
        controller->releaseImage();
}

// Either side reaching three quarters of the screen halves the picture, and both together halve it
// only once. On a 1920x1080 screen the limits are 1440 and 810, so 1600x900 opens at 800x450.
QSizeF PinWindowController::initialSize(QSizeF p, std::optional<QSizeF> screen)
{
    double s = 1.0;
    if (p.width() >= (screen ? 0.75 * screen->width() : 960.0))
        s = 0.5;
    if (p.height() >= (screen ? 0.75 * screen->height() : 576.0))
        s = 0.5;
    return atLeastMinimum(p * s);
}

// None means the limit is reached: zooming out stops at a shown width of 100, zooming in at twice
// the screen's width.
std::optional<int> PinWindowController::zoomStep(double width, int zoom, bool in, std::optional<double> screenWidth)
{
    const double shown = width * zoom / 100;
    if (!in && shown <= 100)
        return std::nullopt;
    if (in && shown >= (screenWidth ? 2 * *screenWidth : 3840.0))
        return std::nullopt;
    // One step in and one out multiply to 1; the result snaps to 25 % steps above 90 %, 5 % below.
    const double factor = in ? 1.25993 : 0.7936948878112277;
    // From 100, a step in gives 125.993 and snaps to 125, the next gives 157.49 and snaps to 150;
    // a step out from 100 gives 79.37 and snaps to 80.
    double z = factor * zoom;
    const double step = z > 90 ? 25 : 5;
    z = step * std::round(z / step);
    return static_cast<int>(z);
}

QSizeF PinWindowController::snappedSize(QSizeF proposed, QSizeF base, std::optional<double> screenWidth)
{
    if (base.width() == 0)
        return proposed;
    double w = proposed.width();
    double h = proposed.height();
    const double r = w / base.width();
    // Near half, full and double size the frame locks on, judged by the width alone: a base 400
    // wide dragged to 390 has the ratio 0.975 and becomes 400. The bands do not overlap, so at
    // most one applies.
    for (double snap : {0.5, 1.0, 2.0}) {
        const double lo = snap == 0.5 ? 0.44 : snap == 1.0 ? 0.95 : 1.92;
        const double hi = snap == 0.5 ? 0.55 : snap == 1.0 ? 1.05 : 2.08;
        if (r > lo && r < hi) {
            w = snap * base.width();
            h = snap * base.height();
        }
    }
    const double sw = screenWidth.value_or(1920);
    w = std::max(std::min(w, 2 * sw), kMinSide);
    // The height's limit is the width's limit put through the picture's shape. For a 400x100 base,
    // a proposed 120x30 is first held at 120x44, which breaks the shape, and the correction below
    // then returns 176x44.
    h = std::max(std::min(h, base.height() / base.width() * 2 * sw), kMinSide);
    // The frame keeps the picture's shape: a side held at the minimum takes the other along.
    if (std::abs(w / h - base.width() / base.height()) > 1e-6 && (w <= kMinSide || h <= kMinSide))
        return atLeastMinimum(base * std::min(w / base.width(), h / base.height()));
    return QSizeF(w, h);
}

std::optional<double> PinWindowController::screenWidth() const
{
    const QScreen* s = screen();
    return s ? std::optional<double>(s->geometry().width()) : std::nullopt;
}

// The window has whole pixels, asked_ the fractions. While both round to the same size the exact
// one is used, so repeated steps do not gather rounding errors; once the window has another size,
// the real one counts.
QSizeF PinWindowController::frameSizeF() const
{
    if (asked_.isValid() && asked_.toSize() == size())
        return asked_;
    return QSizeF(size());
}

QSizeF PinWindowController::snapResize(QSizeF proposed)
{
    const QSizeF s = snappedSize(proposed, QSizeF(width, height), screenWidth());
    // Without a picture width there is no scale to work out or report.
    if (width == 0)
        return s;
    // The event reports device pixels: a logical width of 200 at a ratio of 2 is sent as 400.
    const double d = Framer::shared().dpr();
    const double scale = std::max(std::round(s.width() * 100 / width), std::round(s.height() * 100 / height));
    Telemetry::shared().trackCollapsing(QStringLiteral("pin:resize"),
                                        {{"width", static_cast<qint64>(s.width() * d)},
                                         {"height", static_cast<qint64>(s.height() * d)},
                                         {"scale", static_cast<qint64>(scale)}});
    return s;
}

void PinWindowController::resizeCentred(QSizeF s)
{
    // Read before asked_ is replaced, because frameSizeF() depends on it.
    const QPointF centre = QRectF(QPointF(pos()), frameSizeF()).center();
    asked_ = s;
    const QRectF r(centre.x() - s.width() / 2, centre.y() - s.height() / 2, s.width(), s.height());
    setGeometry(r.toRect());
    // Needed besides the call in resizeEvent(): a new size that rounds to the present one brings
    // no resize event.
    updateZoom();
}

void PinWindowController::show(const QImage& img, double midX, double midY)
{
    image = img;
    // A ratio that is not positive becomes 1, as the picture's size is divided by it: 1600 pixels
    // at a ratio of 2 are 800 logical units.
    dpr = Framer::shared().dpr() > 0 ? Framer::shared().dpr() : 1.0;
    width = img.width() / dpr;
    height = img.height() / dpr;
    pinTime = Clock::nowMs() / 1000.0;
    const QScreen* s = QGuiApplication::screenAt(QPoint(static_cast<int>(midX), static_cast<int>(midY)));
    if (!s)
        s = QGuiApplication::primaryScreen();
    const std::optional<QSizeF> screenSize = s ? std::optional<QSizeF>(s->geometry().size()) : std::nullopt;
    const QSizeF size = initialSize(QSizeF(width, height), screenSize);
    controller->setImage(img);
    // Set before the geometry, since the resize event that follows reads it through updateZoom().
    asked_ = size;
    setGeometry(QRectF(midX - size.width() / 2, midY - size.height() / 2, size.width(), size.height()).toRect());
    QWidget::show();
    raise();
    platform::ActivationPolicy::activateWindow(this);
    platform::FloatingWindow::keepOnAllDesktops(this);
    FloatingOrder::watch();
    updateZoom();
}

void PinWindowController::updateZoom()
{
    if (width < 0.5 || height <= 0)
        return;
    const QSizeF f = frameSizeF();
    const double z = std::max(f.width() * 100 / width, f.height() * 100 / height);
    // The tiny addition keeps a quotient such as 124.9999999999 from being cut to 124. This value
    // is cut while the shown one is rounded: 66.7 is kept as 66 and displayed as 67.
    currentZoom = static_cast<int>(z + 1e-9);
    if (controller)
        controller->showZoom(static_cast<int>(std::lround(z)));
}

void PinWindowController::zoom(bool in)
{
    const std::optional<int> p = zoomStep(width, currentZoom, in, screenWidth());
    if (!p)
        return;
    // Worked out from the picture's size rather than the present frame, so steps do not build on
    // earlier rounding. The call also refreshes currentZoom, which the event below reports.
    resizeCentred(QSizeF(width * *p / 100, height * *p / 100));
    Telemetry::shared().trackCollapsing(in ? QStringLiteral("pin:zoomIn") : QStringLiteral("pin:zoomOut"),
                                        {{"scale", currentZoom}});
}

void PinWindowController::pinKeyDown(const KeyEvt& key)
{
    const double step = key.modifiers.shift ? 10 : 1;
    // The preset has to come first, because setTransparency() tracks the event itself.
    auto transparency = [this](int percent) {
        Telemetry::shared().setPreset(QStringLiteral("pin:transparency"), {{"method", "pin:shortcut"}});
        controller->setTransparency(percent);
    };
    switch (key.code) {
    case keys::Q:
    case keys::W:
        // Without the command modifier these two keys do nothing.
        if (key.modifiers.command)
            closePin();
        break;
    case keys::Equal:
    case keys::KeypadPlus:
        zoom(true);
        break;
    case keys::Minus:
    case keys::KeypadMinus:
        zoom(false);
        break;
    case keys::Digit5:
    case keys::Keypad5:
        transparency(50);
        break;
    case keys::Digit0:
    case keys::Keypad0:
        transparency(100);
        break;
    case keys::LeftArrow:
        move(pos() + QPoint(static_cast<int>(-step), 0));
        break;
    case keys::RightArrow:
        move(pos() + QPoint(static_cast<int>(step), 0));
        break;
    case keys::DownArrow:
        move(pos() + QPoint(0, static_cast<int>(step)));
        break;
    case keys::UpArrow:
        move(pos() + QPoint(0, static_cast<int>(-step)));
        break;
    default:
        break;
    }
}

void PinWindowController::closePin()
{
    if (closing_)
        return;
    // Set before close(), whose closeEvent() would otherwise refuse and call back here.
    closing_ = true;
    close();
    const double now = Clock::nowMs() / 1000.0;
    Telemetry::shared().track(QStringLiteral("pin:close"), {{"duration", static_cast<qint64>(std::lround(now - pinTime))}});
    OutputHost::current().pinClosed(pinKey());
    // Deletion waits for the event loop, so a key handler or the content that asked for the close
    // returns into a living object.
    deleteLater();
}

void PinWindowController::keyPressEvent(QKeyEvent* event)
{
    // Every key goes to the pin's own handling; the ones it has no use for do nothing.
    pinKeyDown(KeyEvt::fromKeyEvent(*event));
}

void PinWindowController::closeEvent(QCloseEvent* event)
{
    if (closing_) {
        event->accept();
        return;
    }
    // A close from elsewhere is refused at first; closePin() then closes again with the flag set,
    // so the host is told in this case too.
    event->ignore();
    closePin();
}

void PinWindowController::resizeEvent(QResizeEvent* event)
{
    KeyableWindow::resizeEvent(event);
    // Without a compositor the window's clear corners would show black: only the picture shows.
    if (!platform::compositingActive()) {
        // A mask is a fixed region and has to be built anew for each size.
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
    updateZoom();
}

void PinWindowController::changeEvent(QEvent* event)
{
    KeyableWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && controller)
        controller->hideToolbarNow();
}

// A point within 6 units of two sides yields both edges, which makes a corner. QWidget::width()
// and height() are spelled out because the plain names are the picture's size here.
Qt::Edges PinWindowController::edgesAt(QPointF p) const
{
    Qt::Edges e;
    if (p.x() < kEdge)
        e |= Qt::LeftEdge;
    if (p.x() > QWidget::width() - kEdge)
        e |= Qt::RightEdge;
    if (p.y() < kEdge)
        e |= Qt::TopEdge;
    if (p.y() > QWidget::height() - kEdge)
        e |= Qt::BottomEdge;
    return e;
}

void PinWindowController::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    resizing_ = edgesAt(event->position());
    if (resizing_) {
        // Every move is worked out from the frame and pointer at the press, not from the move
        // before, so the edge meets the pointer again after leaving a snap band.
        pressFrame_ = QRectF(QPointF(pos()), frameSizeF());
        pressAt_ = event->globalPosition();
        return;
    }
    // Anywhere else the picture moves the window.
    if (QWindow* w = windowHandle())
        w->startSystemMove();
}

void PinWindowController::mouseMoveEvent(QMouseEvent* event)
{
    // Without a resize under way a move only chooses the cursor.
    if (!resizing_ || !(event->buttons() & Qt::LeftButton)) {
        const Qt::Edges e = edgesAt(event->position());
        const bool diagonalA = e == (Qt::LeftEdge | Qt::TopEdge) || e == (Qt::RightEdge | Qt::BottomEdge);
        const bool diagonalB = e == (Qt::RightEdge | Qt::TopEdge) || e == (Qt::LeftEdge | Qt::BottomEdge);
        if (diagonalA)
            setCursor(Qt::SizeFDiagCursor);
        else if (diagonalB)
            setCursor(Qt::SizeBDiagCursor);
        else if (e & (Qt::LeftEdge | Qt::RightEdge))
            setCursor(Qt::SizeHorCursor);
        else if (e)
            setCursor(Qt::SizeVerCursor);
        else
            unsetCursor();
        return;
    }
    // Global positions are used because dragging the left or top edge moves the window, and local
    // ones would shift with it.
    const QPointF d = event->globalPosition() - pressAt_;
    // The width leads, also at corners, where vertical movement is ignored. A top or bottom edge
    // alone converts its height: a 400x200 frame of a 400x200 picture pulled down by 50 gets the
    // width 250 * 400 / 200 = 500.
    double w = pressFrame_.width();
    if (resizing_ & Qt::LeftEdge)
        w -= d.x();
    else if (resizing_ & Qt::RightEdge)
        w += d.x();
    else if (height > 0)
        w = (pressFrame_.height() + ((resizing_ & Qt::TopEdge) ? -d.y() : d.y())) * width / height;
    // The frame keeps the picture's shape while it is dragged.
    const QSizeF s = snapResize(QSizeF(w, width > 0 ? w * height / width : pressFrame_.height()));
    // The side opposite the dragged edge stays put, so the position follows from the size after
    // snapping and limits.
    const double x = (resizing_ & Qt::LeftEdge) ? pressFrame_.right() - s.width() : pressFrame_.left();
    const double y = (resizing_ & Qt::TopEdge) ? pressFrame_.bottom() - s.height() : pressFrame_.top();
    asked_ = s;
    setGeometry(QRectF(x, y, s.width(), s.height()).toRect());
    updateZoom();
}

void PinWindowController::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        resizing_ = {};
}
