#pragma once

#include "canvas/KeyEvt.h"
#include "foundation/controls/KeyableWindow.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRectF>

class PreviewViewController;

// The preview thumbnail window: a small borderless window that shows a new capture at the
// pointer, floats above other windows on every desktop, takes the keyboard without making the
// program a regular one, runs the thumbnail's keys and closes. One for the life of the program;
// every thumbnail reuses it.
class PreviewWindowController : public KeyableWindow {
    Q_OBJECT
public:
    explicit PreviewWindowController(QWidget* parent = nullptr);
    ~PreviewWindowController() override;

    static constexpr int kWidth = 204;

    // The sizes of a thumbnail for a picture of that pixel size: its height t (at most 190), the
    // window's height and the width of the thumbnail's frame (1 to 186 points).
    struct Geometry {
        int t = 0;
        int windowHeight = 0;
        int containerWidth = 0;
    };
    static Geometry geometry(QSize pixels, bool autoClosing);
    // The window's top-left corner: its corner at the pointer, reaching into the rectangle, kept
    // inside every screen that holds the pointer (global points, origin top left).
    static QPoint placement(const QRectF& nearRect, QPointF pointer, QSize size, const QList<QRectF>& screens);

    PreviewViewController* controller() const { return controller_; }

    // Shows the picture (device pixels) near the rectangle (global points, normally the captured
    // area).
    void show(const QImage& image, const QRectF& nearRect);
    void handleKey(const KeyEvt& key);
    void bringToFront();
    // Empties and closes the thumbnail and reports it.
    void hide();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void escape(const QString& label);
    PreviewViewController* controller_ = nullptr;
    // The picture of the latest show, until the window comes up with it: hiding the editor for
    // the thumbnail closes this window too, and a close empties the view.
    QImage pending_;
};
