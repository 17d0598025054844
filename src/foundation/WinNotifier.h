#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

class Notifier;

// The notification window: a frameless, always-on-top tool window that never takes the focus.
// A vertical drag of the card dismisses it past a threshold and snaps back short of it.
class WinNotifier : public QWidget {
    Q_OBJECT
public:
    WinNotifier();
    ~WinNotifier() override;

    double closeThreshold = 30;
    double minAlphaDuringDrag = 0.05;
    double snapBackDuration = 0.15;
    Notifier* manager = nullptr;
    bool isDragging = false;
    QPoint dragStartScreenPoint;
    QRect dragStartFrame;
    double totalDeltaY = 0; // screen distance dragged, y upwards
    double originalAlpha = 1.0;

    void endDrag();

    // The window's opacity (kept here as well: off screen the platform keeps none).
    double alpha() const { return alpha_; }
    void setAlpha(double a);
    // Frame and opacity tweens on the program clock; a new one of a kind replaces the running one.
    void animateFrame(const QRect& to, double duration);
    void animateAlpha(double to, double duration);
    void stopAnimations();
    void stopAlphaAnimation() { alphaTween_.running = false; }
    bool frameAnimating() const { return frameTween_.running; }

    // The shadow shape behind the card.
    QRectF shapeRect;
    double shapeRadius = 12;
    QColor shapeFill = QColor::fromRgbF(0, 0, 0, 0);
    double shadowRadius = 20;
    double shadowOpacity = 0.45;
    QPointF shadowOffset = QPointF(0, 10); // downwards
    void updateShape();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool ownsEvent(QObject* watched) const;

    void scheduleTick();
    void tick();

    struct Tween {
        bool running = false;
        double start = 0, duration = 0;
    };
    double alpha_ = 1.0;
    Tween frameTween_, alphaTween_;
    QRect frameFrom_, frameTo_;
    double alphaFrom_ = 1, alphaTo_ = 1;
    bool tickPending_ = false;
    QImage shadow_;
    QRectF shadowKey_;
    QColor shadowKeyFill_;
    double shadowKeyRadius_ = -1;
};
