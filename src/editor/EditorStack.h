#pragma once

#include "canvas/Painter.h"

// The editor's part of the canvas layer stack: the backdrop, the annotations (with the screenshot
// in their canvas layer and the curtain beneath them) and their handles, the crop tool, the zoom
// marquee and the pixel ruler, laid out around the screenshot on every repaint.
class EditorStack final : public Painter::Stack {
public:
    static EditorStack& shared();

    void attach(Painter& painter) override;
    void updatePadding() override;
    QPointF imageOffset() const override;
    void layout(bool animate) override;
};
