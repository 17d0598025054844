#pragma once

#include "foundation/controls/CtrlButton.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

// The drag handle of the editor's and the pins' tool bars: dragging it drags the image out as a
// file (the held picture and name when set, else the rendered image); a click without a drag
// only reports itself. Its tooltip goes to the host's own tooltip through the callbacks.
class CtrlDragOut : public CtrlButton {
    Q_OBJECT
public:
    explicit CtrlDragOut(QWidget* parent = nullptr);

    std::optional<QImage> holdImage;
    std::optional<QString> holdName;
    QString tooltipCached;
    std::function<void(const QString& text, int x)> tooltipCallback;
    std::function<void()> tooltipCallbackHide;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<QPointF> pressedAt_;
};
