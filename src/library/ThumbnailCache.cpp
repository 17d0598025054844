/*
 * Wraps a QCache of images in one mutex, because even a lookup reorders QCache's entries and so
 * needs the same exclusion as a write. The gallery's single instance takes its limit from a
 * setting and follows later changes to it.
 */
#include "library/ThumbnailCache.h"

#include "foundation/Settings.h"

#include <algorithm>

std::optional<QImage> ThumbnailCache::object(const QString& path)
{
    std::lock_guard lock(lock_);
    // The image is copied out while the lock is held: the cache owns the object behind the
    // pointer, and a later insert may delete it.
    if (const QImage* image = cache_.object(path))
        return *image;
    return std::nullopt;
}

void ThumbnailCache::setObject(const QString& path, const QImage& image)
{
    std::lock_guard lock(lock_);
    // Without a cost argument each entry costs 1, so the maximum cost is a number of pictures. The
    // cache takes ownership of the new image.
    cache_.insert(path, new QImage(image));
}

void ThumbnailCache::removeObject(const QString& path)
{
    std::lock_guard lock(lock_);
    cache_.remove(path);
}

void ThumbnailCache::removeAll()
{
    std::lock_guard lock(lock_);
    cache_.clear();
}

void ThumbnailCache::setCountLimit(qint64 limit)
{
    std::lock_guard lock(lock_);
    cache_.setMaxCost(static_cast<qsizetype>(std::max<qint64>(limit, 1)));
}

qint64 ThumbnailCache::countLimit()
{
    std::lock_guard lock(lock_);
    return cache_.maxCost();
}

qint64 ThumbnailCache::count()
{
    std::lock_guard lock(lock_);
    return cache_.count();
}

qint64 galleryThumbnailLimit(qint64 libLimit)
{
    // 10000 gives 50, 20 stays 20, and 0 gives 1.
    return std::clamp<qint64>(libLimit, 1, 50);
}

ThumbnailCache& galleryThumbnailCache()
{
    // The cache is never deleted, so the setting's callback can keep the plain pointer.
    static ThumbnailCache* cache = [] {
        auto* c = new ThumbnailCache();
        c->setCountLimit(galleryThumbnailLimit(Settings::shared().getInt(QStringLiteral("libLimit"), 10000)));
        Settings::setSideEffect(QStringLiteral("libLimit"), [c](const Settings::Value& v) {
            if (v.is_number_integer())
                c->setCountLimit(galleryThumbnailLimit(v.get<qint64>()));
        });
        return c;
    }();
    return *cache;
}
