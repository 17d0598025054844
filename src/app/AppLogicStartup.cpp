#include "app/AppLogic.h"
#include "app/AppLogicRoads.h"
#include "app/StatusMenu.h"
#include "backdrop/Backdrop.h"
#include "foundation/Clock.h"
#include "library/LibViewController.h"
#include "updates/Updater.h"

#include "app/ControllerHost.h"
#include "app/Resources.h"

#include "canvas/Framer.h"
#include "capture/Capturer.h"
#include "capture/PixelMagic.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "foundation/controls/CtrlHelper.h"
#include "library/ScreenLib.h"
#include "output/Exporter.h"
#include "platform/screen/Screen.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>

const std::vector<AppLogic::CursorImage>& AppLogic::cursorTable()
{
    static const std::vector<CursorImage> table = {
        {"move", "cursor-move", 13, 13},       {"l-resize", "cursor-l-resize", 13, 13},
        {"t-resize", "cursor-t-resize", 13, 13}, {"tl-resize", "cursor-tl-resize", 13, 13},
        {"bl-resize", "cursor-bl-resize", 13, 13}, {"point", "cursor-point", 2, 2},
        {"zoom", "cursor-zoom", 13, 13},       {"pen", "cursor-pen", 15, 15},
    };
    return table;
}

void AppLogic::create()
{
    // The canvas cursors, from the program's images.
    initAppResources();
    for (const CursorImage& row : cursorTable()) {
        const QPixmap image(QStringLiteral(":/cursors/%1.svg").arg(QLatin1String(row.image)));
        if (image.isNull())
            cursors.erase(QString::fromLatin1(row.key));
        else
            cursors[QString::fromLatin1(row.key)] = QCursor(image, row.hotX, row.hotY);
    }

    // Every usage event carries the editor's zoom and device-pixel ratio as they are at that moment.
    Telemetry::setViewSource([] { return Framer::shared().zoom(); }, [] { return Framer::shared().dpr(); });
    // "beta" keeps the neutral false on purpose: the update checker's isBeta is false when it is
    // made and nothing ever sets it, and a source reading the checker could make it on whichever
    // thread queues the first event.
    // While the pointer is over one of the editor's panels, the canvas leaves the cursor alone.
    CtrlHelper::setCursorUpdatingHook([](bool updating) {
        if (AppLogic::exists())
            AppLogic::shared().cursorUpdating = updating;
    });

    Telemetry::shared().track(QStringLiteral("launch"),
                              {{"screens", static_cast<qint64>(QGuiApplication::screens().size())}});

    // The editor window: the last top-level window made by the editor's window controller.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("MainWindowController"))
            winMain = w;
    }

    // The screenshot library of the default folder, when one is set and still there.
    if (const std::optional<QString> folder = Settings::shared().defaultFolderURL()) {
        ScreenLib::open(*folder);
        // The popover may stand already (it is made with the tray): it takes the library now.
        attachLibraryController();
    }

    compareVersions(Telemetry::shared().vc());
    Exporter::cleanupTempFolder();
    // The first version check, a few minutes after start.
    Clock::schedule(Updater::shared().recheckDelay, qApp, [] { Updater::shared().checkVersion(); });

    // What the canvas, the pixel analysis, the image conversion and the notices read of the editor.
    static ControllerHost host;
    EditorHost::install(&host);
    AppLogicRoads::shared().save = [](bool quiet, bool dontHide) { AppLogic::shared().saveImage(quiet, dontHide); };
    AppLogicRoads::shared().upload = [] { AppLogic::shared().uploadImage(); };
    AppLogicRoads::shared().enableBackdrop = [](const QString& method) { Backdrop::shared().enable(method); };
    AppLogicRoads::shared().updateCanvasPadding = [] { Backdrop::shared().updateCanvasPadding(); };
    AppLogicRoads::shared().canvasPixels = [] { return double(Backdrop::shared().canvasPixels()); };
    // What library links do with the popover's controller, once the library has one.
    setLibraryLinkHandlers(
        [](const QString& search) {
            if (auto* c = qobject_cast<LibViewController*>(StatusMenu::shared().libController.data()); c && c->tbSearch) {
                c->tbSearch->setText(search);
                c->applySearch(c->tbSearch);
            }
        },
        [] {
            if (auto* c = qobject_cast<LibViewController*>(StatusMenu::shared().libController.data())) {
                c->rescan();
                c->refreshGallery();
            }
        });
    PixelMagic::setImageSource([] { return AppLogic::shared().currentImage(); });
    PixelMagic::setCapturedImageSource([] { return AppLogic::shared().capturedImage(); });
    HeldImage::setWaker([] {
        if (AppLogic::exists())
            AppLogic::shared().wakeImage();
    });
    PixelMagic::setDprSource([] { return Framer::shared().dpr(); });
    Capturer::setDprSource([] { return Framer::shared().dpr(); });
    // A capture's memory kept for the next one (from whatever thread let it go) starts the wait for
    // its release on the main queue.
    platform::screen().setSpareMemoryHandler([] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [] {
                    if (AppLogic::exists())
                        AppLogic::shared().releaseMemoryWhenIdle();
                },
                Qt::QueuedConnection);
    });
    Notifier::setEditorPlacementSource([] {
        AppLogic& logic = AppLogic::shared();
        return Notifier::EditorPlacement{logic.lastActiveTime, logic.lastActiveScreen};
    });
}

void AppLogic::compareVersions(qint64 runningCode)
{
    Settings& settings = Settings::shared();
    const qint64 stored = settings.getInt(QStringLiteral("activeAppVersion"), 0);
    if (stored == runningCode)
        return;
    if (runningCode < stored)
        Telemetry::shared().track(QStringLiteral("version-downgrade"), {{"oldVC", stored}});
    if (stored != 0 && stored < runningCode) {
        Telemetry::shared().track(QStringLiteral("version-upgrade"), {{"oldVC", stored}});
        migrateSettings(stored);
    }
    settings.setActiveAppVersion(runningCode);
}
