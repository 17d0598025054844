#pragma once

#include "canvas/KeyEvt.h"
#include "canvas/OneShotTimer.h"
#include "foundation/Rect.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/TextLayer.h"

#include <QKeyEvent>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <utility>

// The pixel ruler: while a measuring key is held, a line through the pixel under the pointer from
// the nearest colour edge on one side to the nearest on the other, with its length.
class Ruler {
public:
    static Ruler& shared();
    static void resetShared();

    struct ViewPoint {
        double dx = 0, dy = 0;
    };
    struct SourcePoint {
        double sx = 0, sy = 0;
    };

    layers::Layer::Ptr layer;
    layers::ShapeLayer::Ptr lshape;
    layers::TextLayer::Ptr ltext;
    ViewPoint point;
    SourcePoint pointSource;
    Rect rect{10, 10, 1000, 1};
    QString text;
    double value = 0;
    bool vertical = true;
    bool guide = false;
    int persistence = 0;
    double validZoom = 0;
    bool on = false;
    OneShotTimer timerHide;
    double sensitivity = 3.54;

    void layout();
    // The line, its ticks and the label background (view points), and the label's frame.
    std::pair<QPainterPath, QRectF> buildShape();
    QPointF labelOrigin(double x, double y) const;
    void mouseMoved(double x, double y);
    void setValue(double v);
    void measure(bool vertical, int persistence, bool guide, const QString& method);
    // The run [low, high) through an image point, in image pixels.
    std::pair<double, double> scout(double sx, double sy, bool vertical, int persistence);
    void handleKey(const QKeyEvent* event, const KeyEvt& key, bool enabled);
    void imprint();
    void hide();

    static constexpr double kDefaultSensitivity = 3.54;

private:
    Ruler();
};
