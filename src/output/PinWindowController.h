#pragma once

#include "canvas/KeyEvt.h"
#include "foundation/controls/KeyableWindow.h"

#include <QImage>
#include <QPointF>
#include <QSizeF>

#include <optional>

class PinViewController;

// A pin: a small borderless window that keeps a picture floating above other windows on every
// desktop. It opens at half size for large pictures, zooms in steps (keys, scroll, menu) and
// snaps to 50, 100 and 200 % while its edges are dragged, moves with the arrow keys and closes.
// Its content, PinViewController, draws the picture and owns the tool bar and the context menu.
class PinWindowController : public KeyableWindow {
    Q_OBJECT
public:
    explicit PinWindowController(QWidget* parent = nullptr);
    ~PinWindowController() override;

    std::optional<QImage> image;
    double dpr = 1.0;
    double width = 0;  // the 100 % size in points
    double height = 0;
    PinViewController* controller = nullptr;
    double pinTime = 0;
    int currentZoom = 100;

    // The key under which the controller keeps the pin.
    qint64 pinKey() const { return reinterpret_cast<qint64>(this); }

    void closePin();
    void updateZoom();
    void zoom(bool in);
    // Shows the picture centred on the point (global points, origin top left).
    void show(const QImage& image, double midX, double midY);
    void pinKeyDown(const KeyEvt& key);
    // The size a resize by the user ends at, from the proposed one; reports it.
    QSizeF snapResize(QSizeF proposed);
    // Sets the frame to the size (points), centred on the current frame's centre.
    void resizeCentred(QSizeF size);
    bool hasShadow() const { return shadow_; }
    void setHasShadow(bool on) { shadow_ = on; }

    // The opening size for a picture of that size in points on a screen of that size (none: no
    // screen): half for large pictures, never under 44 points on a side, aspect kept.
    static QSizeF initialSize(QSizeF points, std::optional<QSizeF> screen);
    // The whole percent one zoom step goes to, or none when the step is refused.
    static std::optional<int> zoomStep(double width, int currentZoom, bool in, std::optional<double> screenWidth);
    // The snapping and limits of a resize, without reporting.
    static QSizeF snappedSize(QSizeF proposed, QSizeF base, std::optional<double> screenWidth);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<double> screenWidth() const;
    // The frame's size in points, exact as last asked when the window took it.
    QSizeF frameSizeF() const;
    Qt::Edges edgesAt(QPointF p) const;

    bool closing_ = false;
    bool shadow_ = true;
    QSizeF asked_;
    // An edge drag: the edges held, the frame at the press and the press point (global).
    Qt::Edges resizing_;
    QRectF pressFrame_;
    QPointF pressAt_;
};
