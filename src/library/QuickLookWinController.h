#pragma once

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class ClickableImageView;
class CurtainWindowController;

// The quick-look panel: one library image shown large beside the library popover, optionally
// over a dimming curtain; a click on the picture or the curtain closes it.
class QuickLookWinController {
public:
    QuickLookWinController();
    ~QuickLookWinController();

    bool isOn = false;
    ClickableImageView* imageView = nullptr;
    std::unique_ptr<CurtainWindowController> curtainController;
    QPointer<QWidget> caller;
    std::optional<int> callerLevel;

    QWidget* window() const { return window_; }

    void loadImage(const QString& path, QWidget* sender);
    void showWindow(QWidget* sender = nullptr);
    void closePreview();

    // The panel's frame (top-left based, points) for an image of the size in points on a
    // visible screen area, beside a sender when there is one.
    static QRectF panelFrame(const QRectF& visible, const std::optional<QRectF>& sender, QSizeF image);
    // The size of an image file in points: its pixels at its resolution (72 dpi when it gives none).
    static QSizeF pointSize(const QImage& image);

private:
    QPointer<QWidget> window_;
};
