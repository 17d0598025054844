/*
 * Copies library images to the clipboard and keeps the gallery in step with saved files.
 * copyImageFile decodes the file first and hands only a non-null picture to Exporter; a failed
 * read and a failed copy end in the same notice and beep. libraryFileSaved drops the cached
 * thumbnail before it queues the gallery refresh.
 */
#include "app/AppLogic.h"
#include "app/StatusMenu.h"

#include "foundation/Notifier.h"
#include "foundation/Telemetry.h"
#include "library/LibViewController.h"
#include "library/ThumbnailCache.h"
#include "output/Exporter.h"
#include "platform/imageio/ImageFile.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImageReader>

namespace {

// Gives a null image both when the file can't be opened and when decoding fails, since converting
// a null QImage yields a null one.
QImage readPicture(const QString& url)
{
    const auto file = platform::imageio::openImageFile(url);
    if (!file)
        return {};
    // Must precede read(), which then applies the orientation stored in the file.
    file->reader().setAutoTransform(true);
    return file->reader().read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void badImageNotice(const QString& header)
{
    Notifier::shared().notificationAction = nullptr;
    Notifier::shared().showNotification(header, QStringLiteral("Something went wrong. Is the image file okay?"),
                                        std::nullopt, std::nullopt, true, 5.0);
}

} // namespace

void AppLogic::copyImageFile(const QString& url, std::function<void(bool copied)> completion)
{
    const QImage image = readPicture(url);
    if (image.isNull()) {
        badImageNotice(QStringLiteral("Can't copy image"));
        QApplication::beep();
        if (completion)
            completion(false);
        return;
    }
    Exporter::copyToClipboard(image, [completion](bool copied) {
        if (!copied) {
            badImageNotice(QStringLiteral("Can't copy image"));
            QApplication::beep();
        }
        if (completion)
            completion(copied);
    });
}

void AppLogic::libraryFileSaved(const QString& url)
{
    galleryThumbnailCache().removeObject(url);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued, so the refresh runs later from the event loop, and the controller is looked up at
    // that moment.
    QMetaObject::invokeMethod(
        app, [] {
            if (LibViewController* controller = LibViewController::registered())
                controller->refreshGallery();
        },
        Qt::QueuedConnection);
}

void AppLogic::attachLibraryController()
{
    if (auto* controller = qobject_cast<LibViewController*>(StatusMenu::shared().libController.data()))
        controller->attachLibrary();
}
