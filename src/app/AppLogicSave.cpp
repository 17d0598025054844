// Save commands: the folder save with its retry and library hand-off, Save As, the GIF and Print.
#include "app/AppLogic.h"

#include "app/StatusMenu.h"
#include "backdrop/Backdrop.h"
#include "canvas/Framer.h"
#include "foundation/Clock.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "library/IndexMachine.h"
#include "library/ScreenLib.h"
#include "objects/ObjectHandlers.h"
#include "output/Exporter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/FileManager.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <cmath>
#include <cstdio>

namespace {

// Saves the current picture to a folder or to a file the user picks, writes a two-frame GIF, and
// prints. A folder save runs from saveImage through saveToFolder to writeImage, which prepares the
// render on the main thread, writes it on a pool thread and returns through the event queue to
// backgroundSaveProcess for the notice or the retry. Folder saves and GIFs share saveAttempts,
// which allows one more try with another folder before giving up. Save As writes within the call
// and leaves that counter alone. Folder saves and Save As can also put the file into the
// screenshot library, off the main thread.
const QString kRevealTitle = QStringLiteral("Click to open in Files");

void note(const char* line)
{
    std::printf("%s\n", line);
    // Flushed at once, so that the line also appears promptly when stdout is a pipe or a file.
    std::fflush(stdout);
}

QString folderOf(const QString& path)
{
    // Cleaned so that folders can be compared as strings: /a/b/../c/x.png gives /a/c.
    return QDir::cleanPath(QFileInfo(path).absolutePath());
}

// What a click on a save notice does: shows the file in the file manager.
std::function<void()> revealAction(const QString& path, bool hideEditor)
{
    // Path and flag are captured by value, because the click can come long after the save has
    // returned.
    return [path, hideEditor] {
        Telemetry::shared().track(QStringLiteral("notificationClick"), {{"action", "openFinder"}});
        platform::FileManager::reveal(path);
        if (hideEditor && AppLogic::exists())
            AppLogic::shared().hide();
    };
}

void failureNotice(const QString& header, const QString& message)
{
    Notifier::shared().showNotification(header, message, std::nullopt, std::nullopt, true, 5.0);
    QApplication::beep();
}

} // namespace

// Builds the properties in three layers, each overwriting equal keys of the one before: the
// basics, the backdrop's own, then extra. An extra that is not an object adds nothing.
Telemetry::Value AppLogic::imageUsageProperties(const Telemetry::Value& extra) const
{
    const Backdrop& b = Backdrop::shared();
    const Rect r = b.backdropRect();
    // The area without its sign, as a rect may have negative sides. It is sent in millions,
    // rounded to one decimal: 2560 by 1440 is 3686400, which over 100000 rounds to 37 and goes out
    // as 3.7.
    const double pixels = std::abs(r.width * r.height);
    Telemetry::Value props = {
        {"objectsCount", qint64(ObjectHandlers::shared().objects.size())},
        {"objects", ObjectHandlers::shared().objectLetters().toStdString()},
        {"width", imgPrecompiled ? imgPrecompiled->width() : 0},
        {"height", imgPrecompiled ? imgPrecompiled->height() : 0},
        {"canvasmp", std::round(pixels / 100000.0) / 10.0},
        {"backdrop", b.c.isOn == 1 ? "on" : "off"},
        {"overwriteAllowed", Settings::shared().getBool(QStringLiteral("autosaveOverwrite"), false)},
    };
    const Telemetry::Value backdropProps = Backdrop::shared().telemetryProps();
    for (const auto& [key, value] : backdropProps.items())
        props[key] = value;
    if (extra.is_object())
        for (const auto& [key, value] : extra.items())
            props[key] = value;
    return props;
}

// Picks the road for a save: an opened file goes to the Save As panel; otherwise the folder is the
// default one, then folderWithAccessURL, then one the user is asked for.
void AppLogic::saveImage(bool quiet, bool dontHide)
{
    if (!imgPrecompiled) {
        note("NOTE: No image to save");
        return;
    }
    // An image opened from a file is never written over without the panel.
    if (!openedURL.isEmpty()) {
        Telemetry::shared().track(QStringLiteral("saveImage"), imageUsageProperties());
        const QFileInfo opened(openedURL);
        saveImageAs(opened.absolutePath(), opened.fileName());
        return;
    }
    std::optional<QString> folder = Settings::shared().defaultFolderURL();
    if (!folder)
        folder = folderWithAccessURL;
    if (!folder) {
        // The save goes on from the callback once a folder is chosen; the flags are copied, so
        // they stay valid even if this call has returned by then.
        selectDefaultFolder([quiet, dontHide](const QString& chosen) {
            AppLogic::shared().saveToFolder(chosen, quiet, dontHide);
        });
        return;
    }
    saveToFolder(*folder, quiet, dontHide);
}

void AppLogic::saveToFolder(const QString& folder, bool quiet, bool dontHide)
{
    // Asked again here, because the folder callbacks come straight to this method and the image
    // may have gone while the user was choosing.
    if (!imgPrecompiled)
        return;
    Telemetry::shared().track(QStringLiteral("saveImage"),
                              imageUsageProperties({{"filenameMacros", Exporter::templateMacros().toStdString()}}));
    if (!dontHide)
        hide();
    // These entries must be in place before writeImage copies the metadata; later ones would not
    // reach the library index for this save.
    metadata[QStringLiteral("width")] = QString::number(imgPrecompiled->width());
    metadata[QStringLiteral("height")] = QString::number(imgPrecompiled->height());
    metadata[QStringLiteral("dpr")] = QString::number(Framer::shared().dpr(), 'f', 1);
    metadata[QStringLiteral("labels")] = ObjectHandlers::shared().textLabels();
    metadata[QStringLiteral("objects")] = ObjectHandlers::shared().objectLetters();
    writeImage(folder, folder, quiet);
}

void AppLogic::writeImage(const QString& folder, const std::optional<QString>& scopedURL, bool quiet)
{
    const Backdrop& b = Backdrop::shared();
    const Rect r = b.backdropRect();
    // Progress is shown only for large canvases with the backdrop on: 2000 by 1500 is exactly 3.0
    // and shows none, 2400 by 1500 is 3.6 and does.
    if (std::abs(r.width * r.height) / 1000000.0 > 3.0 && b.c.isOn == 1)
        StatusMenu::shared().animateProgress();
    // Everything the work queue needs is taken here, on the main thread: the render, its name, the
    // settings and the metadata. A capture loaded or edited meanwhile changes none of it.
    std::shared_ptr<const Exporter::FolderSave> save;
    // When nothing could be prepared, save stays null; the job still runs and reports the failure
    // on the same path as a failed write.
    if (auto prepared = Exporter::prepareFolderSave())
        save = std::make_shared<const Exporter::FolderSave>(std::move(*prepared));
    const std::map<QString, QString> taken = metadata;
    // Tells after the write whether the image loaded then is still this one.
    const qint64 capture = imgSource ? imgSource->cacheKey() : 0;
    QPointer<QCoreApplication> app = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([save, folder, scopedURL, quiet, taken, capture, app] {
        const std::optional<QString> written =
            save ? Exporter::writeFolderSave(*save, folder) : std::optional<QString>();
        if (!app)
            return;
        // The queued call brings the result back to the main thread, where the live metadata and
        // the notices are handled.
        QMetaObject::invokeMethod(
            app.data(),
            [save, written, scopedURL, quiet, taken, capture] {
                if (!AppLogic::exists())
                    return;
                AppLogic& logic = AppLogic::shared();
                std::map<QString, QString> indexed = taken;
                if (save && !save->hadAutoName) {
                    // The first save of a capture names the later ones.
                    const QString name = written ? QFileInfo(*written).completeBaseName() : QString();
                    // The index copy gets the name even if another capture has been loaded
                    // meanwhile. Only the last extension is dropped: shot.1.png gives shot.1.
                    if (written)
                        indexed[QStringLiteral("autoName")] = name;
                    // The live metadata is touched only while the same image is loaded, so a late
                    // save cannot name another capture. A failed write erases the name instead.
                    const bool same = logic.imgSource && logic.imgSource->cacheKey() == capture;
                    if (same && written)
                        logic.metadata[QStringLiteral("autoName")] = name;
                    else if (same)
                        logic.metadata.erase(QStringLiteral("autoName"));
                }
                // Indexing goes back to the pool, so that the notice does not wait for it.
                QThreadPool::globalInstance()->start([written, indexed] { indexSavedFile(written, indexed); });
                logic.backgroundSaveProcess(written, scopedURL, quiet);
            },
            Qt::QueuedConnection);
    });
}

// Ends a folder save on the main thread. The quiet flag silences only the success notice; a
// failure always brings the editor back and tells the user.
void AppLogic::backgroundSaveProcess(const std::optional<QString>& url, const std::optional<QString>& scopedURL,
                                     bool quiet)
{
    (void)scopedURL; // folders need no access grant of their own here
    StatusMenu::shared().flashDone();
    if (url) {
        saveAttempts = 0;
        if (quiet)
            return;
        Notifier& notifier = Notifier::shared();
        notifier.notificationAction = revealAction(*url, true);
        notifier.notify(kRevealTitle, *url, std::nullopt, QStringLiteral("Files"));
        return;
    }
    Telemetry::shared().oops(QStringLiteral("backgroundSaveProcess(url:scopedURL:quiet:)"),
                             QStringLiteral("Can't save file, attempt ") + QString::number(saveAttempts));
    show();
    saveAttempts += 1;
    const QString reason = Exporter::lastSaveError();
    // The counter has just been raised: a first failure makes it 1 and offers another folder, a
    // second makes it 2, falls through and starts over from 0.
    if (saveAttempts < 2) {
        // The stored folder stays the default unless the user picks another one.
        Notifier::shared().notificationAction = nullptr;
        failureNotice(QStringLiteral("Can't save file"),
                      reason.isEmpty() ? QStringLiteral("Choose another folder to save it in") : reason);
        Clock::schedule(0.1, qApp, [] {
            if (!AppLogic::exists())
                return;
            // The retry runs with both flags false, so its success is announced and the editor
            // shown above is hidden again.
            AppLogic::shared().selectDefaultFolder([](const QString& chosen) {
                AppLogic::shared().saveToFolder(chosen, false, false);
            });
        });
        return;
    }
    // The notifier holds a single action; it is cleared so that a click on this notice does not
    // reveal the file of an earlier save.
    Notifier::shared().notificationAction = nullptr;
    failureNotice(QStringLiteral("Can't save file"), reason);
    saveAttempts = 0;
}

// Runs on a pool thread with copies of the path and metadata. A failed save, or a library that is
// switched off, leaves nothing to do.
void AppLogic::indexSavedFile(const std::optional<QString>& url, const std::map<QString, QString>& metadata)
{
    if (!url || !Settings::shared().getBool(QStringLiteral("libEnabled"), false))
        return;
    Stopwatch::start(QStringLiteral("lib:indexShot"));
    // This shared pointer keeps the library alive during the indexing, even if another one is
    // opened meanwhile.
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    if (lib && lib->indexMachine())
        lib->indexMachine()->indexFile(*url, metadata);
    Telemetry::shared().track(QStringLiteral("lib:indexShot"),
                              {{"timer", Stopwatch::elapsedText(QStringLiteral("lib:indexShot")).toStdString()}});
    libraryFileSaved(*url);
}

void AppLogic::saveImageAs(const std::optional<QString>& folder, const QString& name)
{
    if (!imgPrecompiled) {
        note("NOTE: No image to save");
        return;
    }
    const std::optional<QString> target = Exporter::askSaveURL(folder, name);
    // Without a target the command ends before anything is tracked or hidden.
    if (!target)
        return;
    Telemetry::shared().track(QStringLiteral("saveImageAs"),
                              imageUsageProperties({{"format", QFileInfo(*target).suffix().toStdString()}}));
    hide();
    const std::optional<QString> written = Exporter::saveToFileAs(*target);
    if (!written) {
        Telemetry::shared().oops(QStringLiteral("saveImageAs(folder:name:)"), QStringLiteral("Can't save file"));
        show();
        Notifier::shared().notificationAction = nullptr;
        failureNotice(QStringLiteral("Failed to save file"), Exporter::lastSaveError());
        return;
    }
    Notifier& notifier = Notifier::shared();
    notifier.notificationAction = revealAction(*written, true);
    notifier.notify(kRevealTitle, *written, std::nullopt, QStringLiteral("Files"));

    // A file saved into the library's folder joins the library (analysed off the main thread).
    const std::optional<QString> library = Settings::shared().defaultFolderURL();
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    // Both paths are cleaned, so a trailing slash on the default folder does no harm. Only files
    // directly in it count: with /shots as the folder, /shots/a/x.png is left out.
    if (!library || !lib || folderOf(*written) != QDir::cleanPath(*library))
        return;
    const std::map<QString, QString> meta = metadata;
    const QString path = *written;
    QThreadPool::globalInstance()->start([lib, path, meta] {
        IndexMachine* machine = lib->indexMachine();
        if (!machine)
            return;
        // Records are looked up by file name without the path; a file the library already knows is
        // analysed anew instead of being added.
        if (lib->record(QFileInfo(path).fileName()))
            machine->reindexFile(path);
        else
            machine->indexFile(path, meta);
        libraryFileSaved(path);
    });
}

// Without a folder it asks for one and calls itself with the choice. The GIF is written within
// this call, so the result is known before any notice.
void AppLogic::saveGIF(const QImage& img1, const QImage& img2, double delay, const std::optional<QString>& urlFolder)
{
    if (!urlFolder) {
        selectDefaultFolder([img1, img2, delay](const QString& chosen) {
            AppLogic::shared().saveGIF(img1, img2, delay, chosen);
        });
        return;
    }
    const std::optional<QString> written = Exporter::saveGIFToFolder(img1, img2, delay, *urlFolder);
    if (!written) {
        Telemetry::shared().oops(QStringLiteral("saveGIF(img1:img2:delay:urlFolder:)"),
                                 QStringLiteral("Can't save GIF file"));
        const QString reason = Exporter::lastSaveError();
        Notifier::shared().notificationAction = nullptr;
        failureNotice(QStringLiteral("Can't save file"), reason.isEmpty() ? QStringLiteral("Something's wronger") : reason);
        show();
        saveAttempts += 1;
        if (saveAttempts < 2) {
            // Another folder is offered; the stored one stays unless the user picks a new one.
            Clock::schedule(0.1, qApp, [img1, img2, delay] {
                // Passing no folder sends the retry through the folder panel instead of back to
                // the folder that failed.
                if (AppLogic::exists())
                    AppLogic::shared().saveGIF(img1, img2, delay, std::nullopt);
            });
        } else {
            // After a second failure in a row the count starts over, so a later save gets its one
            // retry again.
            saveAttempts = 0;
        }
        return;
    }
    saveAttempts = 0;
    Telemetry::shared().track(QStringLiteral("saveGIF"), {{"objectsCount", qint64(ObjectHandlers::shared().objects.size())},
                                                          {"objects", ObjectHandlers::shared().objectLetters().toStdString()}});
    platform::UserDefaults& storage = Settings::shared().storage();
    // The key's presence decides, not its value: the first GIF shows the explanation and leaves
    // the editor open, later ones hide it.
    if (storage.contains(QStringLiteral("everCreatedGIF"))) {
        hide();
    } else {
        Notifier::shared().alert(
            QStringLiteral("\"Before/After\" Gif generation"),
            QStringLiteral("This feature creates an animation of two alternating frames: the image overlay, and the "
                           "screenshot under the overlay. \n\nFor better result, align overlay and the background "
                           "using the transparency mode."));
    }
    // Stored only after the check above; set earlier, it would keep the explanation from ever
    // appearing.
    storage.set(QStringLiteral("everCreatedGIF"), true);
    Notifier& notifier = Notifier::shared();
    notifier.notificationAction = revealAction(*written, false);
    notifier.notify(kRevealTitle, *written, std::nullopt, QStringLiteral("Open Files"));
}

void AppLogic::printImage()
{
    std::optional<QImage> render = Exporter::compileImage(false);
    if (!render) {
        // With no image loaded, printing ends silently; the notice is for a loaded image whose
        // render failed.
        if (imgPrecompiled)
            failureNotice(QStringLiteral("Can't print image"), QStringLiteral("The picture could not be made"));
        return;
    }
    Telemetry::shared().track(QStringLiteral("print"), imageUsageProperties());
    Exporter::print(*render);
}
