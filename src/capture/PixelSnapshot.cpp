#include "capture/PixelSnapshot.h"

std::shared_ptr<const PixelSnapshot> PixelSnapshot::fromImage(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    QImage copy = image.format() == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (copy.isNull())
        return nullptr;
    // QImage shares its bytes copy-on-write: a later change of the caller's image detaches
    // there, so these bytes stay as they were.
    return std::shared_ptr<const PixelSnapshot>(new PixelSnapshot(std::move(copy)));
}

CurrentImage CurrentImage::ofImage(const QImage& image)
{
    CurrentImage state;
    if (image.isNull())
        return state;
    state.pixels = PixelSnapshot::fromImage(image);
    state.source = image.size();
    state.colorSpace = image.colorSpace();
    state.working = image.size();
    state.crop = QRect(QPoint(0, 0), image.size());
    return state;
}
