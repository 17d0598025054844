#pragma once

#include "platform/layers/Layer.h"

#include <QWidget>

namespace layers {

// A widget that shows a layer tree: its root layer spans the widget, in the widget's points.
// Changes below the root repaint it; running animations keep it repainting until they end.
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
    // The device pixels of the view that the tree leaves opaque, in the view's device pixels.
    QRect opaquePixels() const;
    // Paints the background the window would have painted under the view, but for the pixels
    // left out.
    void paintWindowBackground(QPainter& p, const QRect& leftOut) const;
    Layer::Ptr root_;
    bool flipped_ = false;
    bool frameScheduled_ = false;
};

} // namespace layers
