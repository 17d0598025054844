// Capture commands and the after-capture step.
#include "app/AppLogic.h"

#include "app/AppLogicRoads.h"
#include "app/StatusMenu.h"
#include "canvas/Framer.h"
#include "capture/Capturer.h"
#include "capture/RegionSelector.h"
#include "editor/MainWindowController.h"
#include "foundation/Clock.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "foundation/WinNotifier.h"
#include "output/PinWindowController.h"
#include "platform/memory/Allocator.h"
#include "platform/screen/Screen.h"
#include "platform/workspace/FloatingWindow.h"

#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

AppLogicRoads& roads()
{
    return AppLogicRoads::shared();
}

std::string text(const QString& s)
{
    return s.toStdString();
}

// The device-pixel ratio of the capture's screen, else of the main screen, else of the first window.
double captureScale()
{
    if (auto screen = Capturer::lastScreen())
        return screen->scale;
    if (auto main = platform::mainDisplay())
        return main->scale;
    const auto windows = QApplication::topLevelWidgets();
    return windows.isEmpty() ? 1.0 : windows.first()->devicePixelRatioF();
}

bool isCaptureMode(const QString& mode)
{
    static const QStringList modes = {"interactive", "interactive-window", "interactive-repeat", "fullscreen",
                                      "delayed",     "window",             "scrolling"};
    return modes.contains(mode);
}

// This program's own windows stay out of its pictures: every window it shows (the editor with
// its introduction and colour panels, the thumbnail, the preferences, the library popover, notices,
// tooltips) is hidden for the grab. A question waiting for its answer stays: hiding it would end
// it as if cancelled. Pins stay in a screenshot: they are pictures the user put on the screen. A
// scrolling capture leaves them out too: what covers the page is in every grab, and takes the
// wheel that should scroll the page.
class OwnWindowsAway {
public:
    enum class Scope { Screenshot, Everything };

    static std::shared_ptr<OwnWindowsAway> hideAll(Scope scope = Scope::Screenshot)
    {
        auto away = std::make_shared<OwnWindowsAway>();
        std::vector<quint32> ids;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->isModal())
                continue;
            // The tray icon is a window the panel holds: hidden, the panel lets go of it for good.
            if (w->inherits("QSystemTrayIconSys"))
                continue;
            if (scope == Scope::Screenshot && qobject_cast<PinWindowController*>(w))
                continue;
            if (w->windowHandle() && w->internalWinId())
                ids.push_back(quint32(w->internalWinId()));
            away->hidden_.emplace_back(w);
            w->hide();
        }
        if (!ids.empty())
            waitUntilOffScreen(ids);
        return away;
    }

    // Takes over what another capture hid and has not given back (a capture that a new one
    // replaced never ends on its own).
    void adopt(OwnWindowsAway& other)
    {
        if (other.restored_)
            return;
        other.restored_ = true;
        for (QPointer<QWidget>& w : other.hidden_)
            hidden_.push_back(std::move(w));
        other.hidden_.clear();
    }

    // What was put away comes back after the grab, but with captured set the editor and the
    // thumbnail are the after-capture step's to show, and the editor's colour panels close with
    // the new image. Menus, tooltips and passing effects are not shown again, nor a notice that
    // ran out meanwhile. A pin comes back where it was, above the others on every desktop.
    void restore(bool captured)
    {
        if (restored_)
            return;
        restored_ = true;
        AppLogic& logic = AppLogic::shared();
        for (const QPointer<QWidget>& w : hidden_) {
            if (!w || w->isVisible())
                continue;
            const Qt::WindowType type = w->windowType();
            if (type == Qt::Popup || type == Qt::ToolTip)
                continue;
            if (captured && (w == logic.winMain || w == logic.wcPreview || qobject_cast<QColorDialog*>(w.data())))
                continue;
            if (qobject_cast<WinNotifier*>(w.data()) && Notifier::shared().state() != QLatin1String("shown"))
                continue;
            // The editor comes back as it always comes up, in front and with the focus.
            if (w == logic.winMain) {
                logic.show();
                continue;
            }
            w->show();
            if (qobject_cast<PinWindowController*>(w.data()))
                platform::FloatingWindow::keepOnAllDesktops(w);
        }
        hidden_.clear();
    }

private:
    // The window manager takes the frames away a moment after the windows are hidden.
    static void waitUntilOffScreen(const std::vector<quint32>& ids)
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        for (int i = 0; i < 50; ++i) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            bool shown = false;
            for (const auto& win : platform::screen().windowList())
                shown = shown || (win.number && std::find(ids.begin(), ids.end(), *win.number) != ids.end());
            if (!shown)
                break;
            QThread::msleep(10);
        }
        // One more beat for the frame and what the compositor still shows of it.
        QThread::msleep(30);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }

    std::vector<QPointer<QWidget>> hidden_;
    bool restored_ = false;
};

// The windows the running scrolling capture keeps out of the way, if one runs.
std::weak_ptr<OwnWindowsAway>& scrollingAway()
{
    static std::weak_ptr<OwnWindowsAway> away;
    return away;
}

std::shared_ptr<OwnWindowsAway> awayForScrolling()
{
    std::shared_ptr<OwnWindowsAway> away = OwnWindowsAway::hideAll(OwnWindowsAway::Scope::Everything);
    if (std::shared_ptr<OwnWindowsAway> before = scrollingAway().lock())
        away->adopt(*before);
    scrollingAway() = away;
    return away;
}

} // namespace

AppLogicRoads& AppLogicRoads::shared()
{
    static AppLogicRoads r;
    return r;
}

void AppLogic::setSaveHandler(std::function<void(bool, bool)> handler)
{
    roads().save = std::move(handler);
}

void AppLogic::setScrollingCapture(std::function<bool()> permissionsGranted, ScrollingStart start)
{
    roads().scrollingPermission = std::move(permissionsGranted);
    roads().scrolling = std::move(start);
}

void AppLogic::setManualScrollingCapture(ManualScrollingStart start)
{
    roads().scrollingManual = std::move(start);
}

void AppLogic::releaseMemoryWhenIdle()
{
    // Only the newest wait releases: an earlier one finds that the program was busy since.
    static quint64 latest = 0;
    const quint64 turn = ++latest;
    Clock::schedule(kIdleReleaseSeconds, qApp, [turn] {
        if (turn != latest || !AppLogic::exists())
            return;
        platform::screen().releaseSpareMemory();
        if (MainWindowController* c = AppLogic::shared().windowController())
            c->releaseNativeWindow();
        platform::returnFreeHeapPages();
        AppLogic::shared().restImage();
    });
}

void AppLogic::grabScreenshot(const QString& mode, const QString& method, std::optional<AfterGrab> then)
{
    if (!Capturer::hasScreenRecordingPermission()) {
        show();
        const QString title = QStringLiteral("Glimra needs permission to record the screen");
        Notifier::shared().alert(title, QStringLiteral("Go to Settings → Privacy & Security → Screen "
                                                       "Recording, and check the checkbox next to the Glimra app."));
        Telemetry::shared().track(QStringLiteral("alert"), {{"message", text(title)}});
        return;
    }
    Capturer::setLastScreen(std::nullopt);
    Capturer::setBackdropApplied(false);
    const WindowMode treatment =
        Capturer::windowMode(Settings::shared().getString(QStringLiteral("windowShadow"), QStringLiteral("transparent")))
            .value_or(WindowMode::transparent);

    const std::shared_ptr<OwnWindowsAway> away = OwnWindowsAway::hideAll();
    auto onImage = [mode, method, then, away](QImage image) {
        away->restore(!image.isNull());
        if (image.isNull())
            return;
        AppLogic::shared().afterGrab(mode, method, image, then);
    };
    if (mode == QLatin1String("window")) {
        Capturer::window(treatment, onImage);
    } else if (mode == QLatin1String("fullscreen") || mode == QLatin1String("delayed")) {
        // The capture records its source window on the main queue after the picture; the picture
        // follows that record, so that it is not filed under the previous capture's window.
        QMetaObject::invokeMethod(
            qApp, [onImage, image = Capturer::fullscreen()] { onImage(image); }, Qt::QueuedConnection);
    } else if (mode == QLatin1String("interactive") &&
               Settings::shared().getBool(QStringLiteral("areaCustomGrabber"), false)) {
        // Every way out of the selector answers, a cancel with no picture.
        RegionSelector::present(true, [onImage](QRectF rect) {
            Capturer::onAreaSelected(rect, false, [onImage](QImage image, QRectF) { onImage(image); });
        });
    } else if (mode == QLatin1String("interactive")) {
        Capturer::interactive(treatment, false, false, false, onImage);
    } else if (mode == QLatin1String("interactive-repeat")) {
        Capturer::interactive(treatment, false, true, false, onImage);
    } else if (mode == QLatin1String("interactive-window")) {
        Capturer::interactive(treatment, true, false, false, onImage);
    } else {
        away->restore(false);
        Telemetry::shared().oops(QStringLiteral("grabScreenshot(mode:method:then:)"),
                                 "Unrecognized capture mode: " + mode);
    }
}

void AppLogic::afterGrab(const QString& mode, const std::optional<QString>& method, const QImage& image,
                         std::optional<AfterGrab> then)
{
    Settings& settings = Settings::shared();
    const bool show = settings.getBool(QStringLiteral("afterGrabShow"), true);
    const QString captureMode = settings.getString(QStringLiteral("areaCaptureMode"), QStringLiteral("none"));
    const bool interactive = mode == QLatin1String("interactive");

    if (!then && interactive && show && captureMode == QLatin1String("none")) {
        // Asked once; the capture waits for the answer and is dropped when the dialog ends otherwise.
        QThread::msleep(30);
        QMetaObject::invokeMethod(
            qApp,
            [mode, method, image, then] {
                Notifier::shared().choose(QStringLiteral("Open Editor"), QStringLiteral("Show Preview"),
                                          QStringLiteral("Show small Preview or open the Editor?"),
                                          QStringLiteral("We will remember your choice. You can always change it in "
                                                         "preferences Later."),
                                          [mode, method, image, then](int answer) {
                                              AppLogic::shared().storeCaptureModeChoice(answer, mode, method, image,
                                                                                        then);
                                          });
            },
            Qt::QueuedConnection);
        return;
    }

    if (interactive && show && captureMode == QLatin1String("preview") && winMain && !winMain->isFullScreen())
        winMain->hide();

    Framer::shared().setDpr(captureScale());
    if (!loadImage(image, false))
        return;

    screenshotDate = QDateTime::fromMSecsSinceEpoch(Clock::nowMsRounded());
    metadata["mode"] = mode;
    if ((interactive || mode == QLatin1String("interactive-window") || mode == QLatin1String("window")) &&
        Capturer::backdropApplied())
        metadata["backdropApplied"] = QStringLiteral("true");
    if (isCaptureMode(mode)) {
        metadata["app"] = Capturer::lastWindowApp();
        metadata["window"] = Capturer::lastWindowTitle();
    }

    Telemetry& telemetry = Telemetry::shared();
    const QString type = "grab:" + mode;
    if (mode == QLatin1String("fullscreen") || interactive)
        telemetry.setPreset(type, {{"cursor", text(settings.getString(QStringLiteral("captureCursor"), "auto"))}});
    if (interactive)
        telemetry.setPreset(type, {{"customGrabber", settings.getBool(QStringLiteral("areaCustomGrabber"), false)}});
    Telemetry::Value props = {{"width", image.width()}, {"height", image.height()}};
    if (method)
        props["method"] = text(*method);
    telemetry.track(type, props);

    if (then) {
        runAfterGrab(*then, method.value_or(QString()));
        return;
    }
    AfterGrab fromSettings;
    fromSettings.copy = settings.getBool(QStringLiteral("afterGrabCopy"), false);
    fromSettings.save = settings.getBool(QStringLiteral("afterGrabSave"), false);
    fromSettings.thumbnail = interactive && show && captureMode == QLatin1String("preview");
    fromSettings.edit = show && !fromSettings.thumbnail;
    runAfterGrab(fromSettings, QStringLiteral("auto"));
}

void AppLogic::storeCaptureModeChoice(int answer, const QString& mode, const std::optional<QString>& method,
                                      const QImage& image, std::optional<AfterGrab> then)
{
    if (answer == 2)
        Settings::shared().setAreaCaptureMode(QStringLiteral("preview"));
    else if (answer == 1)
        Settings::shared().setAreaCaptureMode(QStringLiteral("editor"));
    else
        return;
    afterGrab(mode, method, image, then);
}

QRectF AppLogic::thumbnailFallbackRect(QSize pixelSize, double scale, QPointF pointer)
{
    // The rectangle is in points, as the remembered area is.
    const double s = scale > 0 ? scale : 1.0;
    const double w = pixelSize.width() / s;
    const double h = pixelSize.height() / s;
    return QRectF(pointer.x() - w, pointer.y() - h, w, h);
}

void AppLogic::runAfterGrab(const AfterGrab& then, const QString& method)
{
    if (!imgSource)
        return;
    Telemetry& telemetry = Telemetry::shared();
    if (then.copy) {
        telemetry.setPreset(QStringLiteral("copyImage"), {{"method", text(method)}});
        copyImage(false, true);
    }
    if (then.save) {
        telemetry.setPreset(QStringLiteral("saveImage"), {{"method", text(method)}});
        Clock::schedule(0.1, qApp, [] {
            if (AppLogic::exists())
                AppLogic::shared().saveImage(true, true);
        });
    }
    if (then.pin) {
        QScreen* main = QGuiApplication::primaryScreen();
        pinImage(*imgSource, main ? QRectF(main->geometry()).center() : QPointF(800, 500));
    }
    if (then.thumbnail) {
        QRectF near;
        if (auto area = Capturer::lastArea())
            near = *area;
        else
            near = thumbnailFallbackRect(imgSource->size(), Framer::shared().dpr(), QCursor::pos());
        showPreview(*imgSource, near.x(), near.y(), near.width(), near.height());
    } else if (!then.edit) {
        StatusMenu::shared().flashDone();
    } else {
        show();
    }
}

void AppLogic::grabScrolling(int direction, const QString& method, std::optional<AfterGrab> then)
{
    AppLogicRoads& r = roads();
    if (!r.scrollingPermission || !r.scrolling) {
        Telemetry::shared().oops(QStringLiteral("grabScrolling(direction:method:then:)"),
                                 QStringLiteral("Scrolling capture is not available yet"));
        return;
    }
    if (!r.scrollingPermission())
        return;
    Capturer::setLastScreen(std::nullopt);
    Telemetry::shared().setPreset(QStringLiteral("grab:scrolling"), {{"method", text(method)}});
    if (!Settings::shared().getBool(QStringLiteral("everScrollingCapture"), false)) {
        // The capture starts once the hint is read, still with what the caller asked to follow.
        Notifier::shared().alert(
            QStringLiteral("Scrolling Capture"),
            QStringLiteral("Select the area and let Glimra scroll automatically for you. Don't touch your mouse or "
                           "press any keys until it stops. If you want to interrupt scrolling, press Escape."),
            [direction, method, then] {
                Settings::shared().setEverScrollingCapture(true);
                Clock::schedule(0.5, qApp, [direction, method, then] {
                    AppLogic::shared().grabScrolling(direction, method, then);
                });
            });
        return;
    }
    // The program's windows stay out of what is scrolled and captured until the capture ends,
    // whichever way it ends.
    const std::shared_ptr<OwnWindowsAway> away = awayForScrolling();
    r.scrolling(
        direction,
        [then, away](QImage image) {
            away->restore(!image.isNull());
            if (image.isNull()) {
                Telemetry::shared().oops(QStringLiteral("grabScrolling(direction:method:then:)"),
                                         QStringLiteral("Failed to get screenshot image"));
                return;
            }
            AppLogic::shared().afterGrab(QStringLiteral("scrolling"), std::nullopt, image, then);
        },
        [away] { away->restore(false); });
}

void AppLogic::grabScrollingManual(const QString& method, std::optional<AfterGrab> then)
{
    if (!roads().scrollingManual) {
        Telemetry::shared().oops(QStringLiteral("grabScrollingManual(method:then:)"),
                                 QStringLiteral("Manual scrolling capture is not available yet"));
        return;
    }
    const std::shared_ptr<OwnWindowsAway> away = awayForScrolling();
    roads().scrollingManual(
        [method, then, away](QImage image, QRectF region) {
            away->restore(!image.isNull());
            if (image.isNull()) {
                Telemetry::shared().oops(QStringLiteral("grabScrollingManual(method:then:)"),
                                         QStringLiteral("Failed to get screenshot image"));
                return;
            }
            Telemetry::shared().setPreset(QStringLiteral("grab:scrolling"), {{"subtype", "manual"}});
            Capturer::rememberWindowAt(region.center());
            AppLogic::shared().afterGrab(QStringLiteral("scrolling"), method, image, then);
        },
        [away] { away->restore(false); });
}
