#pragma once

#include "canvas/CanvasEvents.h"
#include "platform/layers/LayerView.h"

#include <QPoint>

class QMouseEvent;
class QSinglePointEvent;
class QWheelEvent;
class QNativeGestureEvent;

// The canvas view: it shows the canvas layer stack (its root runs upwards from the bottom-left
// corner, in points) and hands every pointer event to the input router. It also takes image
// files dropped on it and follows the light and dark appearance.
class ShotView : public layers::LayerView {
    Q_OBJECT
public:
    explicit ShotView(QWidget* parent = nullptr);

    bool forceTouchFired = false;

    // The router's button number of a Qt button: 0 left, 1 right, 2 middle, 3 and up the others.
    static int buttonNumber(Qt::MouseButton button);
    MouseEvt mouseEvt(const QMouseEvent& event, int clickCount) const;
    // Where a pointer event happened over the view, in points to the device pixel: Qt rounds an
    // event's own position to whole points, which on a display of ratio 2 names every odd device
    // pixel by its neighbour; the position in the window keeps the device pixel.
    QPointF exactPosition(const QSinglePointEvent& event) const;
    // Whether a dropped path names an image the editor opens (png, jpg, jpeg, gif; any case).
    static bool acceptsFile(const QString& path);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Whole notches of a classic wheel (120 eighths of a degree each), keeping the parts of one.
    class WheelNotches {
    public:
        static constexpr int kNotch = 120;
        QPoint add(QPoint angle);

    private:
        static int add(int& remainder, int angle);
        int x_ = 0;
        int y_ = 0;
    };

    void appearanceChanged();
    WheelNotches wheelNotches_;
    int clickCount_ = 1;
    bool followingAppearance_ = false;
};
