/*
 * Encodes a picture as PNG on a pool thread, then queues the clipboard change and the completion
 * to the application's thread, since the clipboard belongs to the GUI thread.
 */
#include "output/Exporter.h"

#include "canvas/Framer.h"
#include "platform/imageio/ImageIO.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>

QByteArray Exporter::pngData(const QImage& image)
{
    if (image.isNull())
        return {};
    return platform::imageio::encodePng(image, dotsPerInch(image.size(), Framer::shared().dpr()));
}

void Exporter::copyToClipboard(const QImage& image, std::function<void(bool copied)> completion)
{
    // Turns null once the application object is gone; the result is then dropped and the
    // completion never runs.
    QPointer<QCoreApplication> app = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([image, completion = std::move(completion), app]() mutable {
        QByteArray data = pngData(image);
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app.data(),
            [data = std::move(data), completion = std::move(completion)] {
                // An empty encoding leaves the clipboard alone, yet the completion still runs,
                // with false.
                const bool copied = !data.isEmpty();
                if (copied) {
                    auto* mime = new QMimeData();
                    mime->setData(QStringLiteral("image/png"), data);
                    QGuiApplication::clipboard()->setMimeData(mime);
                }
                if (completion)
                    completion(copied);
            },
            Qt::QueuedConnection);
    });
}
