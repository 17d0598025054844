#pragma once

#include "platform/layers/Layer.h"

#include <QWidget>

#include <map>
#include <optional>
#include <set>

namespace layers {

// A widget that shows a layer tree: its root layer spans the widget, in the widget's points.
// A change below the root repaints what the root's sublayer it lies in could touch before and
// after it (the whole view while an animation runs, for a change of the root itself, or when that
// is not known); running animations keep it repainting until they end.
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
    // Asks for a repaint of what a change within the root's sublayer (or the root itself) touches:
    // what that sublayer could touch at the last paint at once, and what it can touch once this
    // turn's changes are all made.
    void treeChanged(const Layer& within);
    // The part of the view, in its points, a sublayer of the root can touch as it is now; none
    // when not known.
    std::optional<QRect> reachInView(const Layer& sublayer) const;
    // The device pixels of the view that the tree leaves opaque, in the view's device pixels.
    QRect opaquePixels() const;
    // Paints the background the window would have painted under the view, but for the pixels
    // left out.
    void paintWindowBackground(QPainter& p, const QRect& leftOut) const;
    Layer::Ptr root_;
    bool flipped_ = false;
    bool frameScheduled_ = false;
    // The changes of this turn: the root's sublayers they lie in, or the whole view.
    bool changeQueued_ = false;
    bool wholeChanged_ = false;
    std::set<const Layer*> changed_;
    // The sublayers whose part at the last paint has been asked to be repainted since.
    std::set<const Layer*> oldAsked_;
    // What each sublayer of the root could touch at the last paint (none when not known).
    std::map<const Layer*, std::optional<QRect>> painted_;
};

} // namespace layers
