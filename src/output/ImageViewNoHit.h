#pragma once

#include "output/ImageView.h"

// The grip of a borderless window: pressing it and dragging moves the window.
class ImageViewNoHit : public ImageView {
    Q_OBJECT
public:
    explicit ImageViewNoHit(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
