#pragma once

#include <QCache>
#include <QImage>
#include <QString>

#include <mutex>
#include <optional>

// The gallery's thumbnails, keyed by the file's path, shared by every cell of the process and
// safe from any thread. It keeps at most countLimit() pictures, dropping the least recently used.
class ThumbnailCache {
public:
    std::optional<QImage> object(const QString& path);
    void setObject(const QString& path, const QImage& image);
    void removeObject(const QString& path);
    void removeAll();
    void setCountLimit(qint64 limit);
    qint64 countLimit();
    qint64 count();

private:
    std::mutex lock_;
    QCache<QString, QImage> cache_{50};
};

// The process-wide cache, made at first use with the limit min("libLimit", 50); the setter of
// "libLimit" keeps that limit.
ThumbnailCache& galleryThumbnailCache();
// min(limit, 50), at least 1.
qint64 galleryThumbnailLimit(qint64 libLimit);
