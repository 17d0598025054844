#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// Makes thumbnails of image files on the work queue: the picture scaled while it is read
// (QImageReader's scaled size), to fit a size in points at a screen scale.
class ThumbnailGenerator {
public:
    struct Request {
        QString path;
        QSizeF size;   // points
        double scale = 1.0;
        std::atomic<bool> cancelled{false};
    };
    using RequestPtr = std::shared_ptr<Request>;
    // Called on a worker thread: the thumbnail, or a null image and an error text (empty when
    // the reader gave no reason).
    using Completion = std::function<void(const QImage& thumbnail, const QString& error)>;

    virtual ~ThumbnailGenerator() = default;
    static ThumbnailGenerator& shared();

    virtual RequestPtr generateBestRepresentation(const QString& path, QSizeF size, double scale, Completion completion);
    // A cancelled request never calls its completion.
    virtual void cancel(const RequestPtr& request);

    // The pixel size a thumbnail of an image of the given size gets for a box (aspect kept).
    static QSize fittedSize(QSize image, QSize box);
    // Reads the file scaled to fit the box in pixels; a null image and the reason on failure.
    static QImage read(const QString& path, QSize box, QString* error);

    // Requests made so far (benchmarks and tests watch it).
    std::atomic<qint64> requests{0};
};
