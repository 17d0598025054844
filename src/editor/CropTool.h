#pragma once

#include "editor/CanvasEvents.h"
#include "editor/KeyEvt.h"
#include "foundation/Rect.h"
#include "platform/layers/Layer.h"

#include <QKeyEvent>
#include <QPointF>
#include <QString>

#include <optional>

// The editor's selection tool: the one selection rectangle of the canvas, in image pixels.
// One shared instance.
class CropTool {
public:
    static CropTool& shared();
    static void resetShared();

    bool on = false;
    Rect selection{0, 0, 100, 100};
    QString mmode = QStringLiteral("default");
    bool mousePressed = false;
    layers::Layer::Ptr layer;

    // The gesture a press at a view point would start ("default", "move", "l-resize", ...).
    QString mouseMode(const QPointF& at) const;
    QString cursorName(const QPointF& at) const;
    void reset();
    void setSelection(const std::optional<Rect>& rect);
    void layout(bool animated);

    void mouseDown(const QPointF& at, const MouseEvt& event, int button);
    void mouseDragged(const QPointF& at, const MouseEvt& event);
    void mouseUp(const QPointF& at, const MouseEvt& event);
    void mouseMoved(const QPointF& at);
    void keyDown(const QKeyEvent* event, const KeyEvt& key);

private:
    CropTool();
};
