/*
 * Covers the desktop with a frozen picture of it and lets the user pick an area by dragging or a
 * window by clicking. The pointer position and the selection are kept in desktop pixels, and
 * painting converts them to the widget's scaled units. start() shows the overlay and takes the
 * keyboard and mouse; from then on the event handlers change the state and ask for a repaint. Each
 * way out goes through finish(), which calls the callback at most once.
 */
#include "PickOverlay.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

PickOverlay::PickOverlay(QImage frozen, QRect desktop, std::vector<std::pair<quint32, QRect>> windows, Mode mode,
                         bool canSwitch, Done done)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)
    , frozen_(std::move(frozen))
    , desktop_(desktop)
    , windows_(std::move(windows))
    , mode_(mode)
    , canSwitch_(canSwitch)
    , done_(std::move(done))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves arrive only while a button is held, and the crosshair and window
    // highlight couldn't follow the pointer.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("glimra-screencapture"));
}

void PickOverlay::start()
{
    const qreal dpr = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->devicePixelRatio() : 1.0;
    // Sizes are rounded up so that no strip stays uncovered: 1921 pixels at a ratio of 2 become
    // 961 units.
    setGeometry(QRect(QPoint(int(desktop_.x() / dpr), int(desktop_.y() / dpr)),
                      QSize(int(std::ceil(desktop_.width() / dpr)), int(std::ceil(desktop_.height() / dpr)))));
    show();
    raise();
    activateWindow();
    current_ = toPixels(mapFromGlobal(QCursor::pos()));
    // Deferred to the event loop, so that the window is shown before its first grab.
    QTimer::singleShot(0, this, [this] { grabInput(250); });
}

// Asks for both grabs again every 20 ms until both succeed; 250 tries make about five seconds.
// After that the overlay stays up without them.
void PickOverlay::grabInput(int attemptsLeft)
{
    // Another program may hold the keyboard for a moment (a menu closing); try again shortly.
    QWindow* w = windowHandle();
    const bool keys = w && w->setKeyboardGrabEnabled(true);
    const bool mouse = w && w->setMouseGrabEnabled(true);
    if ((!keys || !mouse) && attemptsLeft > 0)
        QTimer::singleShot(20, this, [this, attemptsLeft] { grabInput(attemptsLeft - 1); });
}

QPoint PickOverlay::toPixels(const QPointF& local) const
{
    const qreal dpr = devicePixelRatioF();
    // At a ratio of 2, a local x of 10.5 is pixel 21, counted from the desktop's left edge.
    return desktop_.topLeft() + QPoint(int(std::floor(local.x() * dpr)), int(std::floor(local.y() * dpr)));
}

// The first match wins, so where windows overlap, the order of the list decides.
std::optional<std::pair<quint32, QRect>> PickOverlay::windowAt(const QPoint& px) const
{
    for (const auto& w : windows_)
        if (w.second.contains(px))
            return w;
    return std::nullopt;
}

void PickOverlay::finish(std::optional<Result> r)
{
    if (finished_)
        return;
    // Set before the callback runs, so that a second call returns at once. The grabs are released
    // first, too, so the callback runs with input free again.
    finished_ = true;
    if (QWindow* w = windowHandle()) {
        w->setKeyboardGrabEnabled(false);
        w->setMouseGrabEnabled(false);
    }
    hide();
    if (done_)
        done_(r);
}

void PickOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    const QRectF whole(QPointF(0, 0), QSizeF(frozen_.size()) / dpr);
    p.drawImage(whole, frozen_);
    auto toLocal = [&](const QRect& px) {
        return QRectF(QPointF(px.topLeft() - desktop_.topLeft()) / dpr, QSizeF(px.size()) / dpr);
    };
    QRect sel;
    if (mode_ == Mode::Area && dragging_)
        sel = QRect(start_, current_).normalized().adjusted(0, 0, -1, -1);
    else if (mode_ == Mode::Window)
        if (auto w = windowAt(current_))
            sel = w->second;
    QPainterPath dim;
    dim.addRect(whole);
    if (!sel.isEmpty())
        dim.addRect(toLocal(sel));
    // With the odd-even rule the selection, covered by both rectangles, is left out of the fill
    // and stays bright.
    dim.setFillRule(Qt::OddEvenFill);
    p.fillPath(dim, QColor(0, 0, 0, 102));
    if (!sel.isEmpty()) {
        const QRectF r = toLocal(sel);
        // A light line inside the edge and a dark one outside keep the frame visible on any
        // background.
        p.setPen(QPen(QColor(255, 255, 255, 200), 1));
        p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(QPen(QColor(0, 0, 0, 160), 1));
        p.drawRect(r.adjusted(-0.5, -0.5, 0.5, 0.5));
        const QString label = QStringLiteral("%1 × %2").arg(sel.width()).arg(sel.height());
        QFont f = font();
        f.setPixelSize(12);
        p.setFont(f);
        const QRectF tr = p.fontMetrics().boundingRect(label).adjusted(-6, -3, 6, 3);
        QPointF at(r.left(), r.bottom() + 8);
        // A label that would fall below the overlay moves above the selection.
        if (at.y() + tr.height() > height())
            at.setY(r.top() - tr.height() - 8);
        const QRectF box(at, tr.size());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 128));
        p.drawRoundedRect(box, 6, 6);
        p.setPen(QColor(242, 242, 242));
        p.drawText(box, Qt::AlignCenter, label);
    }
    if (mode_ == Mode::Area && !dragging_) {
        const QPointF c = QPointF(current_ - desktop_.topLeft()) / dpr + QPointF(0.5, 0.5);
        QPen white(Qt::white, 1, Qt::CustomDashLine);
        white.setDashPattern({2, 4});
        // Each pattern is 2 on and 4 off. The offset of 3 puts the white dashes at 3 to 5, inside
        // the gaps of the black ones at 0 to 2.
        white.setDashOffset(3);
        QPen black(Qt::black, 1, Qt::CustomDashLine);
        black.setDashPattern({2, 4});
        for (const QPen& pen : {white, black}) {
            p.setPen(pen);
            p.drawLine(QPointF(0, c.y()), QPointF(width(), c.y()));
            p.drawLine(QPointF(c.x(), 0), QPointF(c.x(), height()));
        }
    }
}

void PickOverlay::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    current_ = toPixels(e->position());
    // In window mode the press itself picks; a press where no window lies does nothing, and the
    // overlay stays.
    if (mode_ == Mode::Window) {
        const auto w = windowAt(current_);
        if (w)
            finish(Result {w->second, w->first});
        return;
    }
    dragging_ = true;
    start_ = current_;
    update();
}

void PickOverlay::mouseMoveEvent(QMouseEvent* e)
{
    current_ = toPixels(e->position());
    update();
}

void PickOverlay::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || mode_ != Mode::Area || !dragging_)
        return;
    current_ = toPixels(e->position());
    dragging_ = false;
    // Cut to the desktop, since the pointer may have left it during the drag.
    const QRect sel = QRect(start_, current_).normalized().adjusted(0, 0, -1, -1).intersected(desktop_);
    // A click without a drag selects nothing.
    if (sel.width() < 2 || sel.height() < 2) {
        update();
        return;
    }
    finish(Result {sel, std::nullopt});
}

void PickOverlay::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return;
    }
    // Not during a drag, which would otherwise go on in a mode that has no area.
    if (e->key() == Qt::Key_Space && canSwitch_ && !dragging_) {
        mode_ = mode_ == Mode::Area ? Mode::Window : Mode::Area;
        update();
    }
}
