/*
 * Decodes image files into thumbnails on the global thread pool. A request turns its size in
 * points into a pixel box, reads the file scaled to fit it and hands the image or an error text to
 * the completion. The request object is shared by caller and worker, and its atomic flag is how a
 * cancel reaches work that is queued or running.
 */
#include "library/ThumbnailGenerator.h"

#include "platform/imageio/ImageFile.h"

#include <QImageReader>
#include <QRunnable>
#include <QThreadPool>

#include <cmath>

ThumbnailGenerator& ThumbnailGenerator::shared()
{
    static ThumbnailGenerator generator;
    return generator;
}

QSize ThumbnailGenerator::fittedSize(QSize image, QSize box)
{
    if (image.isEmpty() || box.isEmpty())
        return {};
    const double s = std::min(double(box.width()) / image.width(), double(box.height()) / image.height());
    // A 4000x3000 image in a 200x200 box has s = min(0.05, 0.067) = 0.05 and becomes 200x150. A
    // 5000x10 strip in 100x100 would round to a height of 0, so each side is kept at 1 or more.
    return {std::max(1, int(std::lround(image.width() * s))), std::max(1, int(std::lround(image.height() * s)))};
}

QImage ThumbnailGenerator::read(const QString& path, QSize box, QString* error)
{
    platform::files::Refusal why = platform::files::Refusal::None;
    const auto file = platform::imageio::openImageFile(path, true, &why);
    if (!file) {
        if (error)
            *error = QStringLiteral("The file is ") + platform::files::describe(why);
        return {};
    }
    QImageReader& reader = file->reader();
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // The reader reports the size as stored, before the automatic turn. For a quarter turn the
    // sides are swapped, so that the fit is worked out on the picture as it will be shown.
    if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    if (!size.isValid()) {
        if (error)
            *error = reader.errorString();
        return {};
    }
    // The whole picture is never decoded at full size when the format can scale while reading.
    const QSize target = fittedSize(size, box);
    // Scaling happens before the turn, so a turned picture needs the target in stored orientation:
    // 150x200 on show is requested as 200x150.
    if (target.isValid())
        reader.setScaledSize(reader.transformation().testFlag(QImageIOHandler::TransformationRotate90) ? target.transposed()
                                                                                                       : target);
    QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = reader.errorString();
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

ThumbnailGenerator::RequestPtr ThumbnailGenerator::generateBestRepresentation(const QString& path, QSizeF size,
                                                                                double scale, Completion completion)
{
    auto request = std::make_shared<Request>();
    request->path = path;
    request->size = size;
    request->scale = scale;
    ++requests;
    // Thumbnails go before longer work of the queue (indexing), so the gallery fills first.
    QThreadPool::globalInstance()->start(
        [request, completion = std::move(completion)] {
            // The flag is tested before the decoding to save the work, and again after it to drop
            // a result that is no longer wanted.
            if (request->cancelled)
                return;
            // A size of 100x75 points at scale 2 makes a box of 200x150 pixels.
            const QSize box(int(std::lround(request->size.width() * request->scale)),
                            int(std::lround(request->size.height() * request->scale)));
            QString error;
            const QImage image = read(request->path, box, &error);
            if (request->cancelled)
                return;
            completion(image, image.isNull() ? error : QString());
        },
        1);
    return request;
}

void ThumbnailGenerator::cancel(const RequestPtr& request)
{
    if (request)
        request->cancelled = true;
}
