// Pin and pixel-unit commands.
#include "app/AppLogic.h"
#include "editor/CropTool.h"

#include "app/ControllerHost.h"
#include "canvas/Painter.h"
#include "capture/Capturer.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "output/Exporter.h"
#include "output/PinWindowController.h"
#include "platform/workspace/ActivationPolicy.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

namespace {

// Opens the current picture, a given image or an image file in a pin window, and switches
// real-pixel units on and off. The pinImage overloads meet in the one that takes an image and a
// centre: one renders the picture and picks the place, the URL one loads a file and uses the main
// screen's centre. A missing image ends the command before a window is made. The centre is taken
// as QRectF, so a 1920 by 1080 screen at the origin gives (960, 540), without integer rounding.
QPointF mainScreenCentre()
{
    const QScreen* main = QGuiApplication::primaryScreen();
    return main ? QRectF(main->geometry()).center() : QPointF(800, 500);
}

} // namespace

void AppLogic::pinImage(std::optional<QPointF> mid)
{
    // Where the pin opens: over the editor, else over the thumbnail, else mid-screen. Global
    // points here have their origin at the top left already, as the pin wants them.
    QWidget* thumbnail = wcPreview ? wcPreview->window() : nullptr;
    QPointF at = mainScreenCentre();
    if (winMain && winMain->isVisible())
        at = QRectF(winMain->frameGeometry()).center();
    else if (thumbnail && thumbnail->isVisible())
        at = QRectF(thumbnail->frameGeometry()).center();
    // A centre given by the caller wins over both windows and the screen.
    if (mid)
        at = *mid;
    const std::optional<QImage> image = Exporter::compileImage(false);
    if (!image) {
        Telemetry::shared().oops(QStringLiteral("pinImage(midX:midY:)"), QStringLiteral("Can't precompile image to pin"));
        return;
    }
    pinImage(*image, at);
}

void AppLogic::pinImage(const QImage& img, QPointF mid)
{
    if (img.isNull()) {
        Telemetry::shared().oops(QStringLiteral("pinImage(img:midX:midY:)"), QStringLiteral("No image to pin"));
        return;
    }
    auto* pin = new PinWindowController();
    pins[pin->pinKey()] = pin;
    pin->show(img, mid.x(), mid.y());
    pin->raise();
    platform::ActivationPolicy::activateWindow(pin);
    const QSize size = imgPrecompiled ? imgPrecompiled->size() : QSize(0, 0);
    Telemetry::shared().track(QStringLiteral("pin"), {{"width", size.width()},
                                                      {"height", size.height()},
                                                      {"count", static_cast<qint64>(pins.size())}});
    // The editor goes only once the pin is up; the pin is activated again afterwards, since hiding
    // a window and activating the program can change which one is in front.
    hide();
    platform::ActivationPolicy::shared().activate(true);
    platform::ActivationPolicy::activateWindow(pin);
}

void AppLogic::pinImage(const QUrl& url)
{
    const QImage image = Capturer::loadImage(url.toLocalFile());
    if (image.isNull()) {
        Notifier::shared().showNotification(QStringLiteral("Can't pin image"),
                                            QStringLiteral("Something went wrong. Is the image file okay?"),
                                            std::nullopt, std::nullopt, true, 5.0);
        QApplication::beep();
        return;
    }
    pinImage(image, mainScreenCentre());
}

void AppLogic::setRealPixels(bool on)
{
    // Stored before the refreshes below, so that whatever reads the setting there finds the new
    // unit.
    Settings::shared().setRealPixels(on);
    if (CropTool& crop = CropTool::shared(); crop.on)
        crop.normalizeSelection();
    refreshStatusBar();
    ControllerHost::refreshRealPixelsControls();
    Painter& painter = Painter::shared();
    // Raised only for the length of this repaint and lowered after it, so that no request stays
    // pending.
    painter.repaintRequested = 1;
    painter.repaint(false);
    painter.repaintRequested = 0;
}
