#pragma once

#include "platform/layers/LayerView.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"
#include "platform/screen/Screen.h"

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

// The overlay's content: the layers, in window coordinates (points, origin at the bottom left),
// with the crosshair cursor over all of it.
class CrosshairView : public layers::LayerView {
    Q_OBJECT
public:
    explicit CrosshairView(QWidget* parent = nullptr);
};

// The own area selection: a borderless window over the one screen under the pointer, with guides
// that follow the pointer; the user drags out a rectangle, which goes to the selection handler in
// global points (origin at the top left of the main display). After the release the overlay lets
// the mouse through to the windows below and stays, dimmed around the selection, until its user
// closes it.
class RegionSelector : public QWidget {
    Q_OBJECT
public:
    enum class State { selectingScreen, dragging, scrolling };
    using SelectionHandler = std::function<void(QRectF)>;

    // Closes an open overlay (its handler gets the zero rectangle if it had no answer yet) and
    // opens a new one on the screen under the pointer.
    static RegionSelector* present(bool freeze, SelectionHandler onSelection);
    static RegionSelector* current();
    // Closes the open overlay, if any.
    static void closeCurrent();
    // The frozen picture cropped to the selection; null without an overlay, freeze or picture.
    static QImage crop();

    ~RegionSelector() override;

    void setMessage(std::optional<QString> text);
    void refresh();
    void activate();
    void redraw();

    State state() const { return state_; }
    QRectF currentCutout() const { return currentCutout_; }
    QPointF dragStart() const { return dragStart_; }
    const QImage& frozenImg() const { return frozenImg_; }
    std::optional<platform::Display> overlayScreen() const { return screen_; }
    QString currentScreenStamp() const { return currentScreenStamp_; }

    // The steps of the mouse, in window coordinates as the selection arithmetic takes them; the
    // widget's own mouse events end up here.
    void pressAt(const QPointF& windowPoint);
    void dragTo(const QPointF& windowPoint);
    void releaseAt();
    void escapePressed();
    void pointerMoved(const QPointF& globalPoint);

    // The selection arithmetic. `a` is −1 on a screen of scale 2 (or without a screen), else 0.
    static double guideOffset(std::optional<double> screenScale);
    static QPointF snap(const QPointF& windowPoint, double a);
    static QRectF cutoutFor(const QPointF& start, const QPointF& snapped, std::optional<QSizeF> screenSize);
    // The rectangle handed to the handler: the cutout on a screen with these global bounds.
    static QRectF handedRect(const QRectF& cutout, const QRectF& screenBounds);
    // Where the message label goes, for a label of this size under (or over) the cutout.
    static QRectF labelFrame(const QRectF& cutout, QSizeF labelSize);

    // The layers (read by tests).
    layers::TextLayer::Ptr ltext;
    layers::Layer::Ptr ltextbox;
    layers::ShapeLayer::Ptr lshape;
    layers::Layer::Ptr lWhiteBorder;
    layers::Layer::Ptr lBlackBorder;
    layers::ShapeLayer::Ptr lguideH1, lguideH2, lguideV1, lguideV2;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    RegionSelector();
    QPointF eventToWindow(const QPointF& localTopLeft) const;
    QImage captureScreen(const platform::Display& d);
    void deliver(const QRectF& rect);
    void followPointer(bool start);
    void updateMaskForPassThrough();

    std::optional<QPointF> mouseLocation_; // global points
    QPointF dragStart_;
    QRectF currentCutout_;
    SelectionHandler onSelection_;
    bool screenFreeze_ = false;
    bool delivered_ = false;
    QImage frozenImg_;
    State state_ = State::selectingScreen;
    QString currentScreenStamp_;
    bool viewSet_ = false;
    bool backdropOnly_ = false; // a still picture behind the overlay where the screen cannot blend
    std::optional<platform::Display> screen_;
    CrosshairView* view_ = nullptr;
    bool following_ = false;
};
