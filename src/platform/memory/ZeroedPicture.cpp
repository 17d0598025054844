#include "platform/memory/ZeroedPicture.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>

namespace platform {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

struct Mapping {
    void* start = nullptr;
    size_t length = 0;
};

void unmap(void* info)
{
    auto* m = static_cast<Mapping*>(info);
    munmap(m->start, m->length);
    delete m;
}

} // namespace

QImage zeroedPicture(QSize size, QImage::Format format)
{
    if (size.width() < 1 || size.height() < 1 || format == QImage::Format_Invalid)
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (depth % 8 != 0)
        return {};
    // Rows of whole 32-bit words, as the picture's own would be.
    const qint64 line = (qint64(size.width()) * depth / 8 + 3) & ~qint64(3);
    const qint64 bytes = line * size.height();
    if (line > std::numeric_limits<int>::max() || bytes < kZeroedPictureFrom) {
        QImage image(size, format);
        if (!image.isNull())
            image.fill(0);
        return image;
    }
    // Room to begin on a huge page's edge, so that every whole huge page of the picture can be one.
    const size_t length = size_t(bytes) + kHugePage;
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return {};
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    auto* bits = reinterpret_cast<uchar*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(bits, size_t(bytes) & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    auto* mapping = new Mapping{start, length};
    QImage image(bits, size.width(), size.height(), qsizetype(line), format, unmap, mapping);
    if (image.isNull()) {
        unmap(mapping);
        return {};
    }
    return image;
}

} // namespace platform
