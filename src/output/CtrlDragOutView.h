#pragma once

#include "output/ImageView.h"

// The drag handle laid over the preview thumbnail: dragging it drags the rendered image out as a
// file. It shows an open hand (a closed one while pressed), except over the corner square at its
// top left, where the thumbnail's close button sits.
class CtrlDragOutView : public ImageView {
    Q_OBJECT
public:
    explicit CtrlDragOutView(QWidget* parent = nullptr);

    // The cursor at a point of a view of that size: the arrow inside the 15 × 15 square at the
    // top left (none for views 100 points wide or less), else a hand.
    static Qt::CursorShape cursorAt(QSizeF bounds, QPointF point, bool pressed);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void updateCursor(QPointF point);
    bool pressed_ = false;
    QPointF pressedAt_;
};
