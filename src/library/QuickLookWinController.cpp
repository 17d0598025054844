/*
 * Shows one image in a frameless panel next to the window that asked for it, and puts things back
 * on closing. loadImage decodes the file, turns its pixels into points and lets panelFrame choose
 * the place; it does not show anything. showWindow then sets the window levels and brings up the
 * curtain and the panel, and closePreview undoes that. The caller member has to be set before
 * showWindow, which notes its level for closePreview to restore.
 */
#include "library/QuickLookWinController.h"

#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "library/ClickableViews.h"
#include "library/CurtainWindowController.h"
#include "library/LibHost.h"
#include "library/WindowLevel.h"
#include "platform/imageio/ImageFile.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QScreen>

#include <cmath>

namespace {

bool curtainOn()
{
    return Settings::shared().getBool(QStringLiteral("libQLCurtain"), false);
}

// The rounded panel, painted with its corners cut.
class PanelWindow : public QWidget {
public:
    // The panel neither takes focus nor activates when shown, so the keyboard stays with the
    // window that opened it.
    PanelWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    {
        setObjectName(QStringLiteral("libraryQuickLook"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
    }
};

} // namespace

QuickLookWinController::QuickLookWinController()
{
    // Created without a parent, so the destructor has to delete it; the guarded pointer reads null
    // if it is already gone.
    auto* panel = new PanelWindow();
    panel->resize(600, 400);
    window_ = panel;
    curtainController = std::make_unique<CurtainWindowController>();
    curtainController->onClick = [this] { closePreview(); };
    imageView = new ClickableImageView(panel);
    imageView->setGeometry(panel->rect());
    imageView->onClick = [this] { closePreview(); };
}

QuickLookWinController::~QuickLookWinController()
{
    delete window_.data();
}

// An image 1200 pixels wide at 5669 dots per metre, about 144 dpi, is about 600 points wide. A
// resolution of zero or below also counts as 72 dpi.
QSizeF QuickLookWinController::pointSize(const QImage& image)
{
    // A file without a resolution reads with the default of a new image: that counts as 72 dpi.
    static const QImage fresh(1, 1, QImage::Format_ARGB32);
    auto given = [](int dpm, int none) { return dpm > 0 && dpm != none ? double(dpm) : 2834.6; };
    const double dpmX = given(image.dotsPerMeterX(), fresh.dotsPerMeterX());
    const double dpmY = given(image.dotsPerMeterY(), fresh.dotsPerMeterY());
    // 72 points to the inch: 2834.6 dots per metre is one dot per point.
    return {image.width() * 2834.6 / dpmX, image.height() * 2834.6 / dpmY};
}

QRectF QuickLookWinController::panelFrame(const QRectF& V, const std::optional<QRectF>& sender, QSizeF image)
{
    double maxW = V.width() - 40;
    double maxH = V.height() - 50;
    // Without room beside the sender (40 pt across, 50 pt down) the panel is centred instead.
    const bool beside = sender && sender->left() - V.left() - 40 >= 1 && V.bottom() - sender->top() - 50 >= 1;
    if (beside) {
        maxW = sender->left() - V.left() - 40;
        maxH = V.bottom() - sender->top() - 50;
    }
    // The image needs a height above zero, which loadImage ensures. With a screen of 1920 x 1080
    // at the origin, a sender at (1500, 30) and an image of 2400 x 1600, the width is capped at
    // 1200 and the height is 800; the panel lands at (284, 60).
    const double a = image.width() / image.height();
    double w = std::min({image.width(), maxW, 1200.0});
    double h = std::round(w / a);
    // A tall image is limited by height: 1000 x 4000 with 1000 available becomes 250 x 1000.
    if (h > maxH) {
        h = maxH;
        w = std::round(maxH * a);
    }
    if (beside)
        return {sender->left() - w - 16, sender->top() + 30, w, h};
    return {V.center().x() - w / 2, V.center().y() - h / 2, w, h};
}

void QuickLookWinController::loadImage(const QString& path, QWidget* sender)
{
    const auto file = platform::imageio::openImageFile(path);
    // Applies the orientation stored in the file, so the width and height below are those of the
    // upright picture.
    if (file)
        file->reader().setAutoTransform(true);
    const QImage image = file ? file->reader().read() : QImage();
    // On a failed read the panel keeps its former picture and frame.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) {
        Telemetry::shared().oops(QStringLiteral("loadImage(from:sender:)"), QStringLiteral("Can't load image from file"));
        return;
    }
    QScreen* screen = sender && sender->screen() ? sender->screen() : QGuiApplication::primaryScreen();
    if (!screen || !window_)
        return;
    const QRectF visible = screen->availableGeometry();
    std::optional<QRectF> senderFrame;
    // Qt gives this in screen coordinates only for a top-level widget, so the sender should be a
    // window.
    if (sender)
        senderFrame = QRectF(sender->frameGeometry());
    const QRectF frame = panelFrame(visible, senderFrame, pointSize(image));
    imageView->setImage(image);
    const QSize size(int(std::lround(frame.width())), int(std::lround(frame.height())));
    imageView->setGeometry(QRect(QPoint(0, 0), size));
    window_->resize(size);
    window_->move(int(std::lround(frame.x())), int(std::lround(frame.y())));
}

void QuickLookWinController::showWindow(QWidget*)
{
    // Noted before the curtain branch below changes it.
    callerLevel = caller ? std::optional<int>(WindowLevel::of(caller)) : std::nullopt;
    const bool curtain = curtainOn();
    if (curtain) {
        if (QWidget* c = curtainController->window()) {
            c->show();
            c->raise();
        }
        WindowLevel::set(caller, WindowLevel::kPopUpMenu);
    }
    WindowLevel::set(window_, curtain ? WindowLevel::kStatus : WindowLevel::kFloating);
    if (window_) {
        window_->show();
        window_->raise();
    }
    isOn = true;
}

void QuickLookWinController::closePreview()
{
    LibHost& host = LibHost::shared();
    if (host.setPopoverTransient)
        host.setPopoverTransient(true);
    if (QWidget* shown = host.shownPopover ? host.shownPopover() : nullptr)
        shown->activateWindow();
    // Releases the picture, so the hidden panel does not hold on to it.
    if (imageView)
        imageView->setImage(QImage());
    if (QWidget* c = curtainController ? curtainController->window() : nullptr)
        c->hide();
    // Only the curtain branch of showWindow raises the caller; without this it would stay at the
    // pop-up level.
    if (callerLevel && curtainOn() && caller)
        WindowLevel::set(caller, *callerLevel);
    if (window_)
        window_->hide();
    isOn = false;
}
