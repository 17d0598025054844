#include "output/Exporter.h"

#include "editor/Framer.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>

#include <cmath>

QByteArray Exporter::pngData(const QImage& image)
{
    if (image.isNull())
        return {};
    QImage rep = image;
    const double dpr = Framer::shared().dpr();
    double scale = 1.0;
    if (dpr > 0) {
        const double w = image.width() / dpr;
        const double h = image.height() / dpr;
        if (w == std::floor(w) && h == std::floor(h))
            scale = dpr;
    }
    const int dotsPerMeter = int(std::lround(72.0 * scale / 0.0254));
    rep.setDotsPerMeterX(dotsPerMeter);
    rep.setDotsPerMeterY(dotsPerMeter);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(rep))
        return {};
    return data;
}

void Exporter::copyToClipboard(const QImage& image, std::function<void(bool copied)> completion)
{
    QPointer<QCoreApplication> app = QCoreApplication::instance();
    QThreadPool::globalInstance()->start([image, completion = std::move(completion), app]() mutable {
        QByteArray data = pngData(image);
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app.data(),
            [data = std::move(data), completion = std::move(completion)] {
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
