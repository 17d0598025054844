// The editor window: showing, hiding, activation, size and place, and the read-outs.
#include "app/AppLogic.h"
#include "updates/Announcer.h"
#include "updates/Updater.h"

#include "app/AppDelegate.h"
#include "app/AppLogicRoads.h"
#include "app/StatusMenu.h"
#include "backdrop/Backdrop.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/Capturer.h"
#include "capture/PixelMagic.h"
#include "editor/CropTool.h"
#include "editor/Handlers.h"
#include "editor/MainWindowController.h"
#include "editor/ViewController.h"
#include "foundation/Clock.h"
#include "foundation/controls/Appearance.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/controls/CtrlToolbar.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "library/IndexMachine.h"
#include "library/ScreenLib.h"
#include "objects/ObjectHandlers.h"
#include "objects/ProtoObject.h"
#include "output/PreviewWindowController.h"
#include "platform/workspace/ActivationPolicy.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QStandardPaths>

#include <cmath>

namespace {

// The screen with the capture, else the main screen.
QScreen* editorScreen()
{
    // Two steps can come up empty: no capture screen may be recorded, or the recorded display may
    // have no matching Qt screen. Both fall through to the main screen.
    if (auto display = Capturer::lastScreen()) {
        if (QScreen* s = Capturer::qtScreen(*display))
            return s;
    }
    return QGuiApplication::primaryScreen();
}

bool cropToolOn()
{
    return CropTool::shared().on;
}

} // namespace

// Null when there is no window or when winMain is of another class, so callers test the result.
MainWindowController* AppLogic::windowController() const
{
    return qobject_cast<MainWindowController*>(winMain.data());
}

// Brings up the editor in stages: the window is shown at once, while focus and placement follow
// from timers. hide reverses the activation policy set here.
void AppLogic::show()
{
    if (!winMain) {
        // Adopts an existing top-level window by class name when none is recorded. The loop
        // doesn't stop at a match, so the last one found is kept.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->inherits("MainWindowController"))
                winMain = w;
        }
    }
    Notifier::shared().hideNotification();
    QWidget* win = winMain;
    // Switched before the window is shown, since hide may have left the program as an accessory.
    platform::ActivationPolicy::shared().setPolicy(platform::ActivationPolicy::Policy::Regular);
    if (win) {
        win->show();
        platform::ActivationPolicy::activateWindow(win);
    }
    // Waits for the event loop, so the window exists on screen before it is activated and placed.
    // The callback fetches the window again because it may have gone in the meantime.
    Clock::schedule(0.005, qApp, [] {
        AppLogic& logic = AppLogic::shared();
        logic.activate();
        logic.placeEditorWindow();
        QWidget* w = logic.winMain;
        // Activation can be turned down, so the window is made fully opaque and asked for again,
        // and once more 20 ms later.
        if (w && !w->isActiveWindow()) {
            w->setWindowOpacity(1.0);
            platform::ActivationPolicy::activateWindow(w);
        }
        Clock::schedule(0.02, qApp, [] {
            if (QWidget* again = AppLogic::shared().winMain)
                platform::ActivationPolicy::activateWindow(again);
        });
        if (MainWindowController* c = logic.windowController()) {
            if (ViewController* vc = c->viewController()) {
                vc->hideHelpers();
                if (vc->ctrlHelperTooltip)
                    vc->ctrlHelperTooltip->hide();
            }
        }
        const auto windows = QApplication::topLevelWidgets();
        // The emptiness test guards first(), which must not be called on an empty list.
        const bool dark = !windows.isEmpty() && Appearance::isDark(windows.first());
        Telemetry::shared().track(QStringLiteral("show"), {{"darkMode", dark}});
    });
    Updater::shared().scheduleCheck();
    if (MainWindowController* c = windowController())
        if (QWidget* view = c->viewController())
            Announcer::shared().show(view);
}

// Tries to bring the program forward in steps 10 ms apart: first through the policy object, then
// by activating the window. Each step checks the state again and stops once the program is active.
void AppLogic::activate()
{
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        return;
    platform::ActivationPolicy::shared().activate(true);
    Clock::schedule(0.01, qApp, [] {
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            return;
        Telemetry::shared().oops(QStringLiteral("activate()"), QStringLiteral("App activation: LS reopen ping"));
        if (QWidget* w = AppLogic::shared().winMain)
            platform::ActivationPolicy::activateWindow(w);
        Clock::schedule(0.01, qApp, [] {
            if (QGuiApplication::applicationState() == Qt::ApplicationActive)
                return;
            // No further way to take the focus exists here: the window manager decides.
            Telemetry::shared().oops(QStringLiteral("activate()"),
                                     QStringLiteral("App activation: nothing helped : ("));
        });
    });
}

// Hides the editor and what hangs on it: the preview, tooltip, backdrop panel and colour panels.
// It does nothing without a window.
void AppLogic::hide()
{
    QWidget* win = winMain;
    if (!win)
        return;
    // A full-screen window is only taken back to normal here. The flag records that hiding is
    // still due, and none of the steps below has run yet.
    if (win->isFullScreen()) {
        hideWhenExitFS = true;
        win->showNormal();
        return;
    }
    if (wcPreview)
        wcPreview->close();
    lastActiveTime = Clock::nowMs() / 1000.0;
    lastActiveScreen = win->screen();
    win->hide();
    if (MainWindowController* c = windowController()) {
        if (ViewController* vc = c->viewController()) {
            if (vc->ctrlHelperTooltip)
                vc->ctrlHelperTooltip->hide();
            if (vc->backdropView)
                vc->backdropView->hideNow();
            vc->closeColorPanels();
        }
    }
    // A hidden editor needs no picture of itself once the program is idle.
    releaseMemoryWhenIdle();
    Telemetry::shared().track(QStringLiteral("hide"));
    // With the preferences still open the program keeps its present policy; otherwise it becomes
    // an accessory until show makes it regular again.
    if (winPreferences && winPreferences->isVisible())
        return;
    platform::ActivationPolicy::shared().setPolicy(platform::ActivationPolicy::Policy::Accessory);
}

// Shows an image in the preview window, reusing the one in wcPreview if it is of the right class
// and creating it otherwise.
void AppLogic::showPreview(const QImage& image, double x, double y, double width, double height)
{
    auto* preview = qobject_cast<PreviewWindowController*>(wcPreview.data());
    if (!preview) {
        preview = new PreviewWindowController();
        wcPreview = preview;
    }
    // The window is hidden directly, not through hide(), which would close the preview and could
    // change the activation policy. A full-screen editor is left in place.
    if (winMain && !winMain->isFullScreen())
        winMain->hide();
    if (MainWindowController* c = windowController()) {
        if (ViewController* vc = c->viewController(); vc && vc->ctrlHelperTooltip)
            vc->ctrlHelperTooltip->hide();
    }
    preview->show(image, QRectF(x, y, width, height));
}

// Chooses the editor's content size in points from the image size in pixels. On a 1920 x 1080
// screen with preferLarge, a 3000 x 2000 image at dpr 2 starts from 1536 x 864 and narrows to 1500
// x 864. A 400 x 300 image at dpr 1 ends at the minimum of 836 x 418.
QSizeF AppLogic::editorContentSize(QSizeF image, double dpr, std::optional<QSizeF> screen, bool preferLarge)
{
    const double share = preferLarge ? 0.8 : 0.5;
    double w = screen ? std::max(836.0, share * screen->width()) : 836.0;
    // The height is at least half the width, here and again below. The width has to be settled
    // before the height, since the second test uses the narrowed value.
    double h = std::max(w / 2, screen ? share * screen->height() : 0.0);
    const double d = dpr > 0 ? dpr : 1.0;
    if (image.width() / d < w)
        w = std::max(836.0, image.width() / d);
    if (image.height() / d < h)
        h = std::max(w / 2, image.height() / d);
    return QSizeF(w, h);
}

// For an area of 1920 x 1040 at the origin and a frame of 1000 x 640, x is 460. The centred y of
// 200 loses 5 % of the 400 free points and becomes 180.
QPointF AppLogic::editorWindowOrigin(const QRectF& v, QSizeF frame)
{
    // A little above the middle: the top edge moves up by 5 % of the free height.
    const double x = v.center().x() - frame.width() / 2;
    const double y = v.center().y() - frame.height() / 2 - (v.height() - frame.height()) * 0.05;
    return QPointF(x, y);
}

// Fits the window to the loaded image and gives Framer the matching canvas area. It needs both an
// image and a window, and otherwise changes nothing.
void AppLogic::sizeEditorWindow()
{
    if (!imgSource || !winMain)
        return;
    QScreen* main = QGuiApplication::primaryScreen();
    const std::optional<QSizeF> screen = main ? std::optional<QSizeF>(main->geometry().size()) : std::nullopt;
    const double d = Framer::shared().dpr() > 0 ? Framer::shared().dpr() : 1.0;
    const QSizeF content = editorContentSize(QSizeF(imgSource->size()), d, screen,
                                             Settings::shared().getBool(QStringLiteral("preferLargeWindow"), true));
    const double w = content.width();
    const double h = std::floor(content.height());
    // The first placement moves the window to the capture's screen before it is resized. The
    // second one, below, centres it by its new size.
    placeEditorWindow();
    auto* controller = qobject_cast<MainWindowController*>(winMain.data());
    // The computed size covers the canvas alone, so the toolbar and menu bar heights are added to
    // the window.
    const int bar = MainWindowController::kToolbarHeight + (controller ? controller->menuBarHeight() : 0);
    winMain->resize(int(std::lround(w)), int(h) + bar);
    // Applies the layout now instead of on a later event, so the child widgets have their new
    // sizes before the window is placed again.
    if (QLayout* layout = winMain->layout())
        layout->activate();
    placeEditorWindow();
    // Framer works in image pixels, not points: content of 1500 x 864 at a ratio of 2 becomes an
    // area of 3000 x 1728.
    Framer::shared().area = Rect{0, 0, w * d, h * d};
}

void AppLogic::placeEditorWindow()
{
    QWidget* win = winMain;
    QScreen* screen = editorScreen();
    if (!win || !screen)
        return;
    // frameGeometry includes the title bar and borders, and availableGeometry leaves out space
    // reserved by the desktop, so the whole frame is centred in the usable area.
    const QRect frame = win->frameGeometry();
    const QPointF origin = editorWindowOrigin(QRectF(screen->availableGeometry()), QSizeF(frame.size()));
    win->move(origin.toPoint());
}

// Schedules a toolbar update. The argument decides just whether to go on and how long to wait; the
// mode really shown is worked out later from the objects and tools as they are then.
void AppLogic::setSelectionMode(const QString& mode)
{
    // A mode that came from the armed tool gives way to the annotation drawn with it.
    if (mode == currentSelectionMode && !selectionModeFromTool)
        return;
    const double delay = mode == QLatin1String("selection") ? 0.13 : 0.01;
    Clock::schedule(delay, qApp, [] {
        AppLogic& logic = AppLogic::shared();
        ObjectHandlers& objects = ObjectHandlers::shared();
        QString now = QStringLiteral("default");
        bool fromTool = false;
        // The order sets the priority: an active object beats an armed tool, and the crop tool
        // below beats both.
        if (objects.active) {
            const int i = *objects.active;
            // The index may be out of range by the time this runs, so it is checked, and an
            // invalid one gives an empty mode.
            now = i >= 0 && size_t(i) < objects.objects.size() ? objects.objects[size_t(i)]->kindName() : QString();
        } else if (objects.createOnClick.startsWith(QLatin1String("Obj"))) {
            // An armed tool shows its settings before anything is drawn with it.
            now = objects.createOnClick;
            fromTool = true;
        }
        if (cropToolOn()) {
            now = QStringLiteral("selection");
            fromTool = false;
        }
        // Unchanged plain modes need no update. Object kinds go through even when equal, because
        // another object of the same kind can have different settings to show.
        if (now == logic.currentSelectionMode && !now.contains(QLatin1String("Obj")))
            return;
        logic.currentSelectionMode = now;
        // Remembered so that the next setSelectionMode call for the same kind isn't dropped while
        // the mode still comes from the armed tool.
        logic.selectionModeFromTool = fromTool;
        if (MainWindowController* c = logic.windowController())
            c->updateToolbar(now);
    });
}

// Disarms any drawing tool and marks the crop item in the toolbar.
void AppLogic::selectCropTool()
{
    // Read before the clear. The scheduled mode update looks at createOnClick, so it must already
    // be empty when that runs.
    const bool armed = !ObjectHandlers::shared().createOnClick.isEmpty();
    ObjectHandlers::shared().createOnClick.clear();
    if (armed)
        setSelectionMode(QStringLiteral("default"));
    if (MainWindowController* c = windowController())
        c->toolbarInstruments->select(QStringLiteral("crop"));
}

// Refreshes the settings of the active object without going through the delayed mode change.
// Nothing happens when no object is active or the view is missing.
void AppLogic::refreshToolSettings()
{
    ObjectHandlers& objects = ObjectHandlers::shared();
    MainWindowController* c = windowController();
    if (!objects.active || !c || !c->viewController())
        return;
    const int i = *objects.active;
    const QString kind = i >= 0 && size_t(i) < objects.objects.size() ? objects.objects[size_t(i)]->kindName() : QString();
    c->viewController()->updateToolSettings(kind);
}

// Reads a colour at a point and renews its display and copy texts. With darkest set, it samples a
// 20 x 20 square centred on the point: (100, 50) covers x 90 to 110 and y 40 to 60.
void AppLogic::identifyColor(bool darkest, double x, double y)
{
    Stopwatch::start(QStringLiteral("Identify Color"));
    const PixelMagic::ColorSample sample =
        darkest ? PixelMagic::avgColorFast(QRectF(x - 10, y - 10, 20, 20), QStringLiteral("darkest"))
                : PixelMagic::colorAt(x, y);
    colorValue = sample.color;
    const auto texts = PixelMagic::colorText(sample.rgb.r, sample.rgb.g, sample.rgb.b);
    colorDisplayString = texts.first;
    colorCopyString = texts.second;
    refreshStatusBar();
    Stopwatch::check(QStringLiteral("Identify Color"), 10.0);
}

// Renews the texts after colorValue was changed from elsewhere. identifyColor doesn't need this,
// as it takes its texts from the sample.
void AppLogic::colorValueChanged()
{
    // The colour may be held in another model such as HSV, so it is converted before its channels
    // are read.
    const QColor c = colorValue.toRgb();
    // Rounds instead of cutting, so 0.5 gives 128. The clamp comes before the cast, since a
    // channel above 1 would otherwise wrap round to a small number.
    auto channel = [](double v) { return uint8_t(std::clamp<long>(std::lround(v * 255.0), 0, 255)); };
    const auto texts = PixelMagic::colorText(channel(c.redF()), channel(c.greenF()), channel(c.blueF()));
    colorDisplayString = texts.first;
    colorCopyString = texts.second;
    refreshStatusBar();
}

// Negative sizes, as in a selection not yet normalised, are shown as positive, and fractions are
// cut off: 1001 x 600 with divisor 2 reads 500 and 300. A zero, negative or non-finite divisor
// counts as 1.
QString AppLogic::sizeText(double width, double height, double divisor, const QString& unit)
{
    const double d = divisor > 0 && std::isfinite(divisor) ? divisor : 1.0;
    auto whole = [d](double v) { return qint64(std::trunc(std::abs(v) / d)); };
    return QString::number(whole(width)) + QChar(0x00D7) + QString::number(whole(height)) + QChar(0x200A) + unit;
}

// Cuts the fraction off, so 0.999 reads 99%. NaN and infinity read 0%, because converting them to
// an integer has no defined result.
QString AppLogic::zoomText(double zoom)
{
    const double percent = std::isfinite(zoom) ? zoom * 100.0 : 0.0;
    return QString::number(qint64(std::trunc(percent))) + '%';
}

// Writes zoom, size and colour into the window's labels. It has to be called after a change to any
// of them, as nothing here watches the values.
void AppLogic::refreshStatusBar()
{
    const bool real = Settings::shared().getBool(QStringLiteral("realPixels"), false);
    const Framer& f = Framer::shared();
    // Sizes are held in pixels. They are divided by the screen ratio to show points, unless the
    // user has asked for real pixels.
    const double divisor = real ? 1.0 : f.dpr();
    const QString unit = real ? QStringLiteral("px") : QStringLiteral("pt");
    const CropTool& crop = CropTool::shared();
    const QString description = crop.on ? QStringLiteral("Selection size") : QStringLiteral("Image size");
    // While the crop tool is on, the selection is measured; otherwise the image together with its
    // backdrop.
    const Rect r = crop.on ? crop.selection : Backdrop::shared().backdropRect();
    const QString size = sizeText(r.width, r.height, divisor, unit);
    const QString zoom = zoomText(f.zoom());
    MainWindowController* c = windowController();
    if (!c)
        return;
    c->labelZoom->setText(zoom);
    c->labelSize->setText(size);
    c->labelSizeDescription->setText(description);
    c->labelColor->setText(colorDisplayString);
    // A style sheet set again is parsed and the widget polished again, however alike it is.
    const QString boxStyle = QStringLiteral("QFrame#boxColor { background: %1; border: 1px solid rgba(0, 0, 0, 36); }")
                                 .arg(colorValue.name(QColor::HexArgb));
    if (c->boxColor->styleSheet() != boxStyle)
        c->boxColor->setStyleSheet(boxStyle);
    if (ViewController* vc = c->viewController(); vc && vc->labelZoom)
        vc->labelZoom->setText(zoom);
}

// Acts on the stored choice for the quit command. With none stored, it asks and then calls itself
// again with the answer saved.
void AppLogic::quitOrClose(const QString& method)
{
    const QString action = Settings::shared().getString(QStringLiteral("cmdQAction"), QStringLiteral("?"));
    if (action == QLatin1String("quit")) {
        Telemetry::shared().setPreset(QStringLiteral("quit"), {{"method", method.toStdString()}});
        AppDelegate::terminate();
    } else if (action == QLatin1String("close")) {
        Telemetry::shared().setPreset(QStringLiteral("hide"), {{"method", method.toStdString()}});
        hide();
    } else {
        // Queued so that the question opens after the event now being handled has finished, not
        // from inside it.
        QMetaObject::invokeMethod(
            qApp,
            [method] {
                Notifier::shared().choose(
                    QStringLiteral("Quit"), QStringLiteral("Close"), QStringLiteral("Red pill or blue pill?"),
                    QStringLiteral("If you quit the app, shortcuts will stop working. If you close the window, "
                                   "taskbar icon will go away, but the app will stay in the tray. We will remember "
                                   "your choice."),
                    [method](int answer) {
                        if (answer == 1)
                            Settings::shared().setCmdQAction(QStringLiteral("quit"));
                        else if (answer == 2)
                            Settings::shared().setCmdQAction(QStringLiteral("close"));
                        else
                            return;
                        // The setting is now "quit" or "close", so this call takes one of the
                        // first two branches instead of asking again.
                        AppLogic::shared().quitOrClose(method);
                    });
            },
            Qt::QueuedConnection);
    }
}

// Lets the user pick one image and opens it, reporting a file that couldn't be opened. Cancelling
// opens nothing.
void AppLogic::openImageDialog()
{
    platform::ActivationPolicy& policy = platform::ActivationPolicy::shared();
    // An accessory program is made regular and activated first, so that the dialog can come to the
    // front.
    if (policy.policy() == platform::ActivationPolicy::Policy::Accessory) {
        policy.setPolicy(platform::ActivationPolicy::Policy::Regular);
        policy.activate(true);
    }
    QFileDialog panel(nullptr, QStringLiteral("Open Image"));
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setSizeGripEnabled(true);
    panel.setFilter(panel.filter() & ~QDir::Hidden);
    // One filter of every kind of picture the program reads.
    QStringList patterns;
    // The patterns come from the image plugins Qt has at hand: a format "png" adds "*.png".
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    panel.setNameFilter(QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' '))));
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return;
    Telemetry::shared().setPreset(QStringLiteral("openImage"), {{"method", "OpenFileDialog"}});
    const QString chosen = panel.selectedFiles().first();
    if (!openImage(chosen))
        reportUnopenedFile(chosen);
}

void AppLogic::showThenOpenImageDialog()
{
    show();
    // The wait lets the timers started by show, at about 5 and 25 ms, run first. They would
    // otherwise draw the focus back to the editor while the dialog is open.
    Clock::schedule(0.1, qApp, [] { AppLogic::shared().openImageDialog(); });
}

// Lets the user choose the default folder and moves the library to it. whenReady runs only after
// success; a busy library or a cancelled dialog returns without calling it, so callers must not
// wait for it.
void AppLogic::selectDefaultFolder(std::function<void(const QString&)> whenReady)
{
    if (std::shared_ptr<ScreenLib> lib = ScreenLib::shared()) {
        IndexMachine* machine = lib->indexMachine();
        // Changing the folder is refused while the library is being indexed or scanned, before any
        // dialog opens or any setting changes.
        if (machine && (machine->indexInProgress || machine->scanInProgress)) {
            Notifier::shared().showNotification(
                QStringLiteral("Can't change folder while indexing"),
                QStringLiteral("Open Glimra library and stop indexing process before changing the default folder."),
                std::nullopt, std::nullopt, true, 5.0);
            QApplication::beep();
            return;
        }
    }
    platform::ActivationPolicy& policy = platform::ActivationPolicy::shared();
    if (policy.policy() == platform::ActivationPolicy::Policy::Prohibited) {
        policy.setPolicy(platform::ActivationPolicy::Policy::Regular);
        policy.activate(true);
    }
    QFileDialog panel(nullptr, QStringLiteral("Choose default folder"));
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Select Folder"));
    panel.setSizeGripEnabled(true);
    // The panel opens on the folder in use, else where pictures go, not the program's working folder.
    for (const QString& start : {Settings::shared().defaultFolderURL().value_or(QString()),
                                 QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), QDir::homePath()}) {
        // The first candidate that still exists as a folder wins, so a default folder that was
        // deleted or unplugged is passed over.
        if (!start.isEmpty() && QFileInfo(start).isDir()) {
            panel.setDirectory(start);
            break;
        }
    }
    if (panel.exec() != QDialog::Accepted)
        return;
    const QStringList chosen = panel.selectedFiles();
    if (chosen.isEmpty()) {
        Telemetry::shared().oops(QStringLiteral("selectDefaultFolder(whenReady:)"),
                                 QStringLiteral("File Open modal Result is nil"));
        return;
    }
    const QString folder = chosen.first();
    Settings& settings = Settings::shared();
    settings.setDefaultFolder(folder);
    settings.setDefaultFolderURL(folder);
    // An open library is switched to the new folder. Without one, a library is opened there and
    // its controller attached.
    if (std::shared_ptr<ScreenLib> lib = ScreenLib::shared()) {
        lib->changeFolder(folder);
    } else {
        ScreenLib::open(folder);
        attachLibraryController();
    }
    // Stored before the callback, which can then already rely on the new folder.
    folderWithAccessURL = folder;
    if (whenReady)
        whenReady(folder);
}

// Sets the tray item and the window button to the same state. Both are hidden again when an update
// can't be installed from within the program, and either may be absent.
void AppLogic::showUpdateAvailable()
{
    const bool installable = Updater::shared().canAutoupdate();
    if (QAction* item = StatusMenu::shared().itemNewVersion)
        item->setVisible(installable);
    if (MainWindowController* c = MainWindowController::find())
        c->btnUpdate->setVisible(installable);
}
