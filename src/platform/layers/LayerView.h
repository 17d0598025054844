#pragma once

#include "platform/layers/Layer.h"

#include <QWidget>

#include <optional>

namespace layers {

// A widget that shows a layer tree: its root layer spans the widget, in the widget's points.
// Changes below the root repaint what the tree could touch before and after them (the whole view
// while an animation runs or when that is not known), once for all the changes of a turn of the
// event loop; running animations keep it repainting until they end.
class LayerView : public QWidget {
    Q_OBJECT
public:
    explicit LayerView(QWidget* parent = nullptr);
    ~LayerView() override;

    const Layer::Ptr& rootLayer() const { return root_; }
    // With flipped geometry the root's y axis runs upwards from the bottom-left corner.
    void setGeometryFlipped(bool flipped);
    bool isGeometryFlipped() const { return flipped_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleFrame();
    // Asks, once for the changes of this turn of the event loop, for a repaint of what they touch.
    void treeChanged();
    // The part of the view, in its points, the tree can touch as it is now; none when not known.
    std::optional<QRect> treeReach() const;
    // The device pixels of the view that the tree leaves opaque, in the view's device pixels.
    QRect opaquePixels() const;
    // Paints the background the window would have painted under the view, but for the pixels
    // left out.
    void paintWindowBackground(QPainter& p, const QRect& leftOut) const;
    Layer::Ptr root_;
    bool flipped_ = false;
    bool frameScheduled_ = false;
    bool changeQueued_ = false;
    // What the tree could touch at the last paint, in the view's points; none when not known.
    std::optional<QRect> painted_;
};

} // namespace layers
