/*
 * Lets the user drag out an area on one screen and hands it, in global coordinates, to a handler.
 * The overlay moves to whichever display holds the pointer until a press fixes the screen;
 * dragging then reshapes the cutout, and release delivers it. state_ goes from selectingScreen
 * through dragging to scrolling, where the window stays up as a frame that lets the mouse through
 * until closeCurrent(). One overlay at a time sits in a shared slot. Cutouts count y up from the
 * window's bottom edge, so code that meets Qt, the global screen or an image turns y over.
 */
#include "capture/RegionSelector.h"

#include "capture/Capturer.h"
#include "foundation/Clock.h"
#include "foundation/Settings.h"
#include "platform/layers/Transaction.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

#include <cmath>
#include <cstdio>

namespace {

// The QPointer empties itself when the overlay is destroyed, so current() cannot return a dangling
// pointer.
QPointer<RegionSelector>& currentSlot()
{
    static QPointer<RegionSelector> slot;
    return slot;
}

// A Double as its default decimal text: "0.0", "1512.0", "0.5".
QString doubleText(double v)
{
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e16)
        return QString::number(v, 'f', 1);
    // 17 significant digits tell any two different doubles apart, so stamps of different bounds
    // cannot coincide.
    return QString::number(v, 'g', 17);
}

// The key by which refresh() notices a change of display. Displays with equal bounds, such as
// mirrored ones, count as the same screen.
QString stampOf(const QRectF& r)
{
    return doubleText(r.x()) + ' ' + doubleText(r.y()) + ' ' + doubleText(r.width()) + ' ' + doubleText(r.height());
}

QColor srgb(double r, double g, double b, double a)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

} // namespace

CrosshairView::CrosshairView(QWidget* parent) : layers::LayerView(parent)
{
    // Puts the layers' origin at the bottom left, so cutouts and guides serve as layer frames
    // without conversion.
    setGeometryFlipped(true);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setAttribute(Qt::WA_TransparentForMouseEvents); // the window takes the mouse itself
}

// ---- arithmetic ----

double RegionSelector::guideOffset(std::optional<double> screenScale)
{
    // An unknown scale is treated like 2. The comparison is exact, so 1.5 gives 0 just as 1 does.
    return (!screenScale || *screenScale == 2.0) ? -1.0 : 0.0;
}

// At offset 0 x moves to the next whole point, at -1 it is only rounded down; eventToWindow()
// takes the same amount off beforehand.
QPointF RegionSelector::snap(const QPointF& p, double a)
{
    return QPointF(std::floor(p.x() + 1 + a), std::floor(p.y()));
}

// Works for a drag in any direction. From (100, 500) to (300, 200) it gives x 100, y 200, 200
// wide, 300 high; the reverse drag gives x 100, y 201, 199 wide, 300 high. On a screen 1512 wide,
// x 1511 is taken as 1512, since the pointer cannot go further right.
QRectF RegionSelector::cutoutFor(const QPointF& s, const QPointF& snapped, std::optional<QSizeF> screenSize)
{
    double x = snapped.x();
    const double y = snapped.y();
    // Lets a drag to the right include the screen's last column.
    const double lastColumn = screenSize ? screenSize->width() - 1 : -1;
    if (s.x() < x && x == lastColumn)
        x += 1;
    QRectF r(std::min(x, s.x()), std::min(y, s.y()) + (s.y() < y ? 1 : 0), std::fabs(x - s.x()) - (x < s.x() ? 1 : 0),
             std::fabs(y - s.y()));
    if (screenSize) {
        const QRectF screenRect(QPointF(0, 0), *screenSize);
        // The intersection as the layout code takes it: a rectangle off the screen becomes empty.
        const double x1 = std::max(r.left(), 0.0), y1 = std::max(r.top(), 0.0);
        const double x2 = std::min(r.left() + r.width(), screenRect.width());
        const double y2 = std::min(r.top() + r.height(), screenRect.height());
        r = (x2 < x1 || y2 < y1) ? QRectF() : QRectF(x1, y1, x2 - x1, y2 - y1);
    }
    return r;
}

QRectF RegionSelector::handedRect(const QRectF& cutout, const QRectF& screenBounds)
{
    // Window coordinates run up from the screen's bottom edge; global ones down from the top of
    // the main display.
    const double x = cutout.x() + screenBounds.x();
    // On a screen at (1512, 0) that is 1080 high, a cutout at (100, 200) of 300 x 400 becomes
    // (1612, 480) with the same size.
    const double y = screenBounds.y() + screenBounds.height() - (cutout.y() + cutout.height());
    auto round = [](double v) { return std::round(v); };
    return QRectF(round(x), round(y), round(cutout.width()), round(cutout.height()));
}

QRectF RegionSelector::labelFrame(const QRectF& cutout, QSizeF size)
{
    // y runs up, so top() is the cutout's lower edge and the label goes below it. Under 6 there is
    // no room for the box, which setMessage() draws 6 beyond the text, and the label moves above:
    // with a label 15 high, a cutout at y 20 and 300 high gives -5, then 330.
    double y = cutout.top() - size.height() - 10;
    if (y < 6)
        y = cutout.top() + cutout.height() + 10;
    const double midX = cutout.x() + cutout.width() / 2;
    return QRectF(std::round(midX - size.width() * 0.5), std::round(y), std::round(size.width()),
                  std::round(size.height()));
}

// ---- life ----

RegionSelector* RegionSelector::current()
{
    return currentSlot().data();
}

// Does not call the selection handler; present() does that for an overlay it replaces. Emptying
// the slot first makes current() null during the teardown, and deleteLater() allows a call from
// within the overlay's own event handler, as happens when the selection handler closes it.
void RegionSelector::closeCurrent()
{
    RegionSelector* open = currentSlot().data();
    currentSlot() = nullptr;
    if (!open)
        return;
    open->following_ = false;
    open->releaseKeyboard();
    open->releaseMouse();
    open->hide();
    open->deleteLater();
}

RegionSelector* RegionSelector::present(bool freeze, SelectionHandler onSelection)
{
    if (RegionSelector* old = current()) {
        // Whoever opened it hears that no area came, so that its command ends.
        if (!old->delivered_ && old->onSelection_) {
            old->delivered_ = true;
            SelectionHandler handler = old->onSelection_;
            handler(QRectF());
        }
        // The handler may have closed the old overlay or opened another, so the old pointer is
        // only compared here.
        if (current() == old)
            closeCurrent();
    }
    auto* overlay = new RegionSelector();
    currentSlot() = overlay;
    // Must be set before refresh(), which decides by it whether to take a picture. The cleared
    // stamp makes that refresh place and show the window.
    overlay->screenFreeze_ = freeze;
    overlay->currentScreenStamp_.clear();
    overlay->refresh();
    overlay->onSelection_ = std::move(onSelection);
    return overlay;
}

RegionSelector::RegionSelector()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
                           | Qt::NoDropShadowWindowHint)
{
    ltext = layers::TextLayer::create();
    ltextbox = layers::Layer::create();
    lshape = layers::ShapeLayer::create();
    lWhiteBorder = layers::Layer::create();
    lBlackBorder = layers::Layer::create();
    lguideH1 = layers::ShapeLayer::create();
    lguideH2 = layers::ShapeLayer::create();
    lguideV1 = layers::ShapeLayer::create();
    lguideV2 = layers::ShapeLayer::create();
    for (const auto& l : std::initializer_list<layers::Layer::Ptr> {ltext, ltextbox, lshape, lWhiteBorder, lBlackBorder,
                                                                    lguideH1, lguideH2, lguideV1, lguideV2})
        l->setAnchorPoint(QPointF(0, 0));

    setAttribute(Qt::WA_TranslucentBackground, platform::screen().hasCompositor());
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setWindowTitle(QStringLiteral("Glimra area selection"));
    view_ = new CrosshairView(this);
    view_->setGeometry(0, 0, 0, 0);
    followPointer(true);
}

RegionSelector::~RegionSelector()
{
    following_ = false;
    // Deletion is deferred, so a newer overlay may already be in the slot and must stay there.
    if (currentSlot() == this)
        currentSlot() = nullptr;
}

// The pointer outside our window (moving on to another screen) is seen by polling it.
void RegionSelector::followPointer(bool start)
{
    if (start)
        following_ = true;
    if (!following_)
        return;
    Clock::schedule(0.03, this, [this] {
        // The chain reschedules itself and ends at the first press, which clears following_ and
        // changes the state.
        if (!following_ || state_ != State::selectingScreen)
            return;
        pointerMoved(platform::screen().pointerPosition());
        followPointer(false);
    });
}

void RegionSelector::pointerMoved(const QPointF& globalPoint)
{
    if (!mouseLocation_ || *mouseLocation_ != globalPoint) {
        mouseLocation_ = globalPoint;
        refresh();
    }
}

// With "auto" the display's bounds are captured directly. For other settings Capturer takes the
// picture, with the cursor only if the value is "include".
QImage RegionSelector::captureScreen(const platform::Display& d)
{
    const QString cursor = Settings::shared().getString(QStringLiteral("captureCursor"), QStringLiteral("auto"));
    if (cursor != QLatin1String("auto"))
        return Capturer::fullscreen14(cursor == QLatin1String("include"), d);
    if (d.id == 0)
        return {};
    return platform::screen().captureRect(d.bounds);
}

void RegionSelector::refresh()
{
    if (state_ != State::selectingScreen)
        return;
    const QPointF pointer = platform::screen().pointerPosition();
    const std::optional<platform::Display> d = platform::displayAt(pointer);
    // Between displays the overlay stays where it last was.
    if (!d)
        return;
    const QString stamp = stampOf(d->bounds);
    if (stamp == currentScreenStamp_) {
        redraw();
        return;
    }
    currentScreenStamp_ = stamp;
    screen_ = d;
    // Without a compositor the screen cannot show through the overlay: a still picture of it
    // stands behind the overlay instead (it is not the frozen picture that crop() reads).
    backdropOnly_ = !screenFreeze_ && !platform::screen().hasCompositor();
    if (screenFreeze_ || backdropOnly_) {
        // The picture is taken before the window moves to this display and shows, otherwise the
        // overlay could appear in it.
        QImage pic = captureScreen(*d);
        if (screenFreeze_)
            frozenImg_ = pic;
        view_->rootLayer()->setContents(pic);
    }
    setGeometry(Capturer::widgetGeometry(*d));
    view_->setGeometry(0, 0, width(), height());
    if (screenFreeze_ && !isActiveWindow())
        activate();
    show();
    raise();
    if (state_ != State::scrolling) {
        grabKeyboard();
        grabMouse(Qt::CrossCursor);
    }
    redraw();
}

// Tries up to three times: at once, then through the platform, then with a keyboard grab. The
// overlay may be closed between tries, and bringForward holds a plain this, so self has to be
// checked before it is called.
void RegionSelector::activate()
{
    auto bringForward = [this] {
        activateWindow();
        raise();
    };
    bringForward();
    QPointer<RegionSelector> self(this);
    Clock::schedule(0.05, this, [self, bringForward] {
        if (!self || self->isActiveWindow())
            return;
        platform::screen().activateWindow(quint32(self->winId()));
        bringForward();
        Clock::schedule(0.05, self, [self, bringForward] {
            if (!self || self->isActiveWindow())
                return;
            self->grabKeyboard();
            bringForward();
            if (!self->isActiveWindow() && QWidget::keyboardGrabber() != self) {
                std::printf("Failed to activate app for RegionSelector, no matter what \n");
                std::fflush(stdout);
            }
        });
    });
}

void RegionSelector::redraw()
{
    if (!view_)
        return;
    layers::Layer& root = *view_->rootLayer();
    // Runs once; the order of adding sets the stacking, with the label last. The fill is almost
    // invisible until pressAt() gives it the darker tone.
    if (!viewSet_) {
        viewSet_ = true;
        lshape->setFillColor(srgb(0.5, 0.5, 0.5, 0.001));
        lshape->setFillRule(Qt::OddEvenFill);
        for (const auto& l : std::initializer_list<layers::Layer::Ptr> {lshape, lWhiteBorder, lBlackBorder, lguideH1,
                                                                        lguideH2, lguideV1, lguideV2, ltextbox, ltext})
            root.addSublayer(l);
    }
    layers::Transaction::Scope still(true);
    // With backdropOnly_ neither branch applies, and the picture set by refresh() stays.
    if (!screenFreeze_ && !backdropOnly_)
        root.setContents(QImage());
    else if (screenFreeze_)
        root.setContents(frozenImg_);

    const QRectF bounds(0, 0, width(), height());
    lshape->setFrame(bounds);
    QPainterPath mask;
    mask.addRect(bounds);
    // Under the odd-even rule the second rectangle is a hole in the dimming. It is one point
    // larger than the cutout on each side, to leave the black border undimmed; without a cutout
    // the whole screen is covered.
    if (!currentCutout_.isEmpty())
        mask.addRect(currentCutout_.adjusted(-1, -1, 1, 1));
    mask.setFillRule(Qt::OddEvenFill);
    lWhiteBorder->setBorderColor(srgb(1, 1, 1, 0.4));
    lWhiteBorder->setBorderWidth(1);
    lWhiteBorder->setFrame(currentCutout_);
    lBlackBorder->setBorderColor(srgb(0, 0, 0, 0.6));
    lBlackBorder->setBorderWidth(1);
    lBlackBorder->setFrame(currentCutout_.adjusted(-1, -1, 1, 1));
    lshape->setPath(mask);

    const bool guides = state_ == State::selectingScreen;
    for (const auto& g : {lguideH1, lguideH2, lguideV1, lguideV2})
        g->setHidden(!guides);
    if (guides) {
        const QPointF p = mouseLocation_.value_or(platform::screen().pointerPosition());
        const double minX = screen_ ? screen_->bounds.x() : 0;
        const double maxY = screen_ ? screen_->bounds.y() + screen_->bounds.height() : 0;
        const double a = guideOffset(screen_ ? std::optional<double>(screen_->scale) : std::nullopt);
        // The pointer in window coordinates: from the screen's left and bottom edges.
        const double Y = std::floor(maxY - p.y());
        // For a screen at (1512, 0), 1080 high and at scale 1, a pointer at (1612, 300) gives X
        // 100 and Y 780; at scale 2, X is 99.
        const double X = std::floor(p.x() - minX) + a;
        const double w = screen_ ? screen_->bounds.width() : 1280;
        const double h = screen_ ? screen_->bounds.height() : 1280;
        QPainterPath horizontal, vertical;
        horizontal.moveTo(0, 0.5);
        horizontal.lineTo(w, 0.5);
        vertical.moveTo(0.5, 0);
        vertical.lineTo(0.5, h);
        for (const auto& g : {lguideH1, lguideH2}) {
            g->setFrame(QRectF(0, Y, w, 1));
            g->setPath(horizontal);
        }
        for (const auto& g : {lguideV1, lguideV2}) {
            g->setFrame(QRectF(X, 0, 1, h));
            g->setPath(vertical);
        }
        // The pattern repeats every 6 points. Black at phase 0 covers 0 to 2 and white at phase 3
        // covers 3 to 5, so the two lines share one track without overlapping and show on light
        // and dark pictures alike.
        for (const auto& g : {lguideH1, lguideH2, lguideV1, lguideV2}) {
            g->setLineWidth(1);
            g->setLineDashPattern({2, 4});
            g->setFillColor(QColor());
        }
        lguideH1->setStrokeColor(Qt::white);
        lguideV1->setStrokeColor(Qt::white);
        lguideH1->setLineDashPhase(3);
        lguideV1->setLineDashPhase(3);
        lguideH2->setStrokeColor(Qt::black);
        lguideV2->setStrokeColor(Qt::black);
        lguideH2->setLineDashPhase(0);
        lguideV2->setLineDashPhase(0);
    }
    updateMaskForPassThrough();
}

// Without a text the label keeps its old one and is only laid out again around the current cutout.
// The font has to be set before measuring, as the size comes from effectiveFont(). The label shows
// in the scrolling state only.
void RegionSelector::setMessage(std::optional<QString> text)
{
    layers::Transaction::Scope still(true);
    const QString s = text.value_or(ltext->string());
    ltext->setHidden(state_ != State::scrolling);
    ltextbox->setHidden(state_ != State::scrolling);
    ltext->setForegroundColor(QColor::fromRgbF(0.95f, 0.95f, 0.95f, 1.0f));
    QFont f = QApplication::font();
    f.setWeight(QFont::Medium);
    ltext->setFont(f);
    ltext->setFontSize(12);
    ltext->setString(s);
    const QFontMetricsF fm(ltext->effectiveFont());
    const QSizeF size(std::ceil(fm.horizontalAdvance(s)), std::ceil(fm.height()));
    const QRectF frame = labelFrame(currentCutout_, size);
    ltext->setFrame(frame);
    ltextbox->setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.5f));
    ltextbox->setCornerRadius(8);
    ltextbox->setFrame(frame.adjusted(-8, -6, 8, 6));
    updateMaskForPassThrough();
}

// Once the mouse passes through and the screen shows only where we draw, the window keeps just the
// frames and the label.
void RegionSelector::updateMaskForPassThrough()
{
    if (state_ != State::scrolling || platform::screen().hasCompositor() || screenFreeze_) {
        if (!mask().isEmpty())
            clearMask();
        return;
    }
    const double h = height();
    auto toWidget = [h](const QRectF& r) {
        // Turns y over for Qt: in a window 1080 high, y 200 with height 400 starts at 480 from the
        // top.
        return QRect(int(std::floor(r.x())), int(std::floor(h - r.y() - r.height())), int(std::ceil(r.width())),
                     int(std::ceil(r.height())));
    };
    const QRect outer = toWidget(currentCutout_.adjusted(-1, -1, 1, 1));
    // A ring 2 wide holds both one-point borders, the black one outside the cutout and the white
    // one on its edge.
    QRegion shape = QRegion(outer).subtracted(QRegion(outer.adjusted(2, 2, -2, -2)));
    if (!ltextbox->isHidden())
        shape = shape.united(toWidget(ltextbox->frame()));
    // Qt takes an empty region as no mask, which would bring the whole window back, so a single
    // pixel is kept instead.
    setMask(shape.isEmpty() ? QRegion(0, 0, 1, 1) : shape);
}

// ---- the mouse and the keys ----

QPointF RegionSelector::eventToWindow(const QPointF& local) const
{
    // Our pointer positions name the pixel under the hot spot; the selection arithmetic adds one
    // point (less a point at scale 2) to a press, so the position it takes is one point before.
    const double a = guideOffset(screen_ ? std::optional<double>(screen_->scale) : std::nullopt);
    // In a window 1080 high, a press at (100, 30) becomes (99, 1050) at offset 0 and (100, 1050)
    // at offset -1; snap() turns both into (100, 1050).
    return QPointF(local.x() - 1 - a, height() - local.y());
}

void RegionSelector::pressAt(const QPointF& p)
{
    if (state_ == State::scrolling)
        return;
    // Leaving selectingScreen ties the drag to the present screen, because refresh() does nothing
    // in other states; redraw() also hides the guides by it.
    state_ = State::dragging;
    following_ = false;
    const double a = guideOffset(screen_ ? std::optional<double>(screen_->scale) : std::nullopt);
    dragStart_ = snap(p, a);
    currentCutout_ = QRectF();
    lshape->setFillColor(srgb(0, 0, 0, 0.4));
    redraw();
}

void RegionSelector::dragTo(const QPointF& p)
{
    if (state_ != State::dragging)
        return;
    const double a = guideOffset(screen_ ? std::optional<double>(screen_->scale) : std::nullopt);
    const QPointF snapped = snap(p, a);
    // Computed afresh from the fixed start point on each move, so the drag may cross over its
    // start in either direction.
    currentCutout_ = cutoutFor(dragStart_, snapped, screen_ ? std::optional<QSizeF>(screen_->bounds.size())
                                                           : std::nullopt);
    redraw();
}

void RegionSelector::releaseAt()
{
    if (state_ != State::dragging)
        return;
    // The state comes first because redraw() and the window mask depend on it. Both grabs are
    // released before the handler runs, so that mouse and keyboard can reach other windows, and
    // delivery comes last since the handler may close the overlay.
    state_ = State::scrolling;
    releaseKeyboard();
    releaseMouse();
    if (QWindow* w = windowHandle())
        w->setFlag(Qt::WindowTransparentForInput, true);
    redraw();
    const QRectF screenBounds = screen_ ? screen_->bounds : QRectF(0, 0, 0, 0);
    deliver(handedRect(currentCutout_, screenBounds));
}

void RegionSelector::escapePressed()
{
    if (state_ == State::scrolling)
        return;
    // An empty rectangle means cancelled. The overlay stays open until someone calls
    // closeCurrent().
    deliver(QRectF());
}

void RegionSelector::deliver(const QRectF& rect)
{
    // Set before the call, so that a handler which opens a new overlay through present() is not
    // called a second time for this one.
    delivered_ = true;
    if (onSelection_) {
        SelectionHandler handler = onSelection_; // the handler may close us
        handler(rect);
    }
}

void RegionSelector::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        pressAt(eventToWindow(e->position()));
}

void RegionSelector::mouseMoveEvent(QMouseEvent* e)
{
    if (state_ == State::dragging)
        dragTo(eventToWindow(e->position()));
    else if (state_ == State::selectingScreen)
        pointerMoved(platform::screen().pointerPosition());
}

void RegionSelector::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || state_ != State::dragging)
        return;
    // Takes in the release position itself, which may differ from that of the last move event.
    dragTo(eventToWindow(e->position()));
    releaseAt();
}

void RegionSelector::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape)
        escapePressed();
    else
        QWidget::keyPressEvent(e);
}

// ---- the picture ----

QImage RegionSelector::crop()
{
    // Cuts the selection out of the frozen picture, giving a null image if there is no frozen
    // picture or the cutout lies off it. The cutout is in points from the bottom, the picture in
    // pixels from the top: at scale 2 and a picture 1964 high, y 200 with height 400 becomes 400
    // and 800, so the part starts at row 764.
    RegionSelector* open = current();
    if (!open || !open->screenFreeze_ || open->frozenImg_.isNull())
        return {};
    const double scale = open->screen_ ? open->screen_->scale : 1.0;
    QRectF r(open->currentCutout_.x() * scale, open->currentCutout_.y() * scale, open->currentCutout_.width() * scale,
             open->currentCutout_.height() * scale);
    r = r.normalized();
    const QImage& img = open->frozenImg_;
    const QRect want(int(std::round(r.x())), int(std::round(img.height() - (r.y() + r.height()))),
                     int(std::round(r.width())), int(std::round(r.height())));
    const QRect part = want.intersected(img.rect());
    if (part.isEmpty())
        return {};
    // copy() gives the result its own pixels, so it outlives the overlay.
    return img.copy(part);
}
