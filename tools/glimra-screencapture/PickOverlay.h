#pragma once

#include "platform/screen/Screen.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

// The tool's full-screen picker over a frozen picture of the screen: drag out an area, or (after
// Space, or from the start with -w) click a window. Esc cancels.
class PickOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Mode { Area, Window };
    struct Result {
        QRect pixels;                  // in the frozen picture (root-window pixels)
        std::optional<quint32> window; // the picked window
    };
    using Done = std::function<void(std::optional<Result>)>;

    // `frozen` covers `desktop` (the root window, device pixels); `windows` are the windows to
    // pick from, front to back, with their frames in root pixels.
    PickOverlay(QImage frozen, QRect desktop, std::vector<std::pair<quint32, QRect>> windows, Mode mode,
                bool canSwitch, Done done);

    void start();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QPoint toPixels(const QPointF& local) const;
    std::optional<std::pair<quint32, QRect>> windowAt(const QPoint& px) const;
    void finish(std::optional<Result> r);
    void grabInput(int attemptsLeft);

    QImage frozen_;
    QRect desktop_;
    std::vector<std::pair<quint32, QRect>> windows_;
    Mode mode_;
    bool canSwitch_;
    Done done_;
    bool dragging_ = false;
    QPoint start_, current_;
    bool finished_ = false;
};
