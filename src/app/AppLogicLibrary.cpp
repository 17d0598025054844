#include "app/AppLogic.h"
#include "app/AppLogicRoads.h"
#include "app/StatusMenu.h"

#include "foundation/Notifier.h"
#include "foundation/Telemetry.h"
#include "library/LibViewController.h"
#include "library/ThumbnailCache.h"
#include "output/Exporter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>

namespace {

QImage readPicture(const QString& url)
{
    QImageReader reader(url);
    reader.setAutoTransform(true);
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void badImageNotice(const QString& header)
{
    Notifier::shared().notificationAction = nullptr;
    Notifier::shared().showNotification(header, QStringLiteral("Something went wrong. Is the image file okay?"),
                                        std::nullopt, std::nullopt, true);
}

} // namespace

void AppLogic::pinImage(const QString& url)
{
    const QImage image = readPicture(url);
    if (image.isNull()) {
        badImageNotice(QStringLiteral("Can't pin image"));
        return;
    }
    QScreen* main = QGuiApplication::primaryScreen();
    const QPointF mid = main ? QPointF(main->geometry().center()) : QPointF(800, 500);
    if (AppLogicRoads::shared().pin)
        AppLogicRoads::shared().pin(image, mid);
    else
        Telemetry::shared().oops(QStringLiteral("pinImage(img:midX:midY:)"), QStringLiteral("Pinning is not available yet"));
}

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
