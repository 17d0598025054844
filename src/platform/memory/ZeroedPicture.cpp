#include "platform/memory/ZeroedPicture.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace platform {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Memory let go of is kept this long for pictures to come, and no more than this much of it.
constexpr auto kKeptFor = std::chrono::milliseconds(1000);
constexpr size_t kKeptAtMost = size_t(160) << 20;

struct Mapping {
    void* start = nullptr;
    size_t length = 0;
    // Where the pictures on it begin (a huge page's edge), and how many bytes they can hold.
    uchar* bits = nullptr;
    size_t room = 0;
};

void unmapNow(Mapping* m)
{
    munmap(m->start, m->length);
    delete m;
}

// Memory of large pictures let go of lately, for the next ones of about their size.
class Kept {
public:
    static Kept& shared()
    {
        static Kept* kept = new Kept;
        return *kept;
    }

    // The smallest kept mapping that holds the bytes without wasting much of itself.
    Mapping* take(size_t bytes)
    {
        const std::lock_guard lock(mutex_);
        auto best = free_.end();
        for (auto it = free_.begin(); it != free_.end(); ++it)
            if (it->mapping->room >= bytes && it->mapping->room <= bytes + bytes / 4 + kHugePage
                && (best == free_.end() || it->mapping->room < best->mapping->room))
                best = it;
        if (best == free_.end())
            return nullptr;
        Mapping* m = best->mapping;
        held_ -= m->length;
        free_.erase(best);
        return m;
    }

    void give(Mapping* m)
    {
        std::vector<Mapping*> gone;
        {
            const std::lock_guard lock(mutex_);
            free_.push_back({m, std::chrono::steady_clock::now()});
            held_ += m->length;
            // The oldest go first when too much is kept.
            while (held_ > kKeptAtMost && !free_.empty()) {
                gone.push_back(free_.front().mapping);
                held_ -= free_.front().mapping->length;
                free_.erase(free_.begin());
            }
            scheduleRelease();
        }
        for (Mapping* g : gone)
            unmapNow(g);
    }

    qsizetype held()
    {
        const std::lock_guard lock(mutex_);
        return qsizetype(held_);
    }

private:
    struct Entry {
        Mapping* mapping;
        std::chrono::steady_clock::time_point since;
    };

    // Under the lock: what is still kept after a while is given back, on the application's thread.
    void scheduleRelease()
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (releasePending_ || free_.empty() || !app)
            return;
        releasePending_ = true;
        QMetaObject::invokeMethod(
            app, [this] { QTimer::singleShot(kKeptFor + std::chrono::milliseconds(50), [this] { release(); }); },
            Qt::QueuedConnection);
    }

    void release()
    {
        std::vector<Mapping*> gone;
        {
            const std::lock_guard lock(mutex_);
            releasePending_ = false;
            const auto now = std::chrono::steady_clock::now();
            std::erase_if(free_, [&](const Entry& e) {
                if (now - e.since < kKeptFor)
                    return false;
                gone.push_back(e.mapping);
                held_ -= e.mapping->length;
                return true;
            });
            scheduleRelease();
        }
        for (Mapping* g : gone)
            unmapNow(g);
    }

    std::mutex mutex_;
    std::vector<Entry> free_;
    size_t held_ = 0;
    bool releasePending_ = false;
};

void unmap(void* info)
{
    unmapNow(static_cast<Mapping*>(info));
}

void keep(void* info)
{
    Kept::shared().give(static_cast<Mapping*>(info));
}

// A mapping of its own for bytes (and a little more, so that the next picture of a size that
// grows a little fits on it), beginning on a huge page's edge.
Mapping* freshMapping(size_t bytes, size_t headroom)
{
    // Room to begin on a huge page's edge, so that every whole huge page of the picture can be one.
    const size_t length = bytes + headroom + kHugePage;
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        return nullptr;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    auto* bits = reinterpret_cast<uchar*>(aligned);
    const size_t room = length - size_t(bits - static_cast<uchar*>(start));
#ifdef MADV_HUGEPAGE
    madvise(bits, room & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
    return new Mapping{start, length, bits, room};
}

// A picture on the mapping, which cleanup is given when the picture goes; null, the mapping
// given back, when none can be made.
QImage pictureOn(Mapping* mapping, QSize size, qint64 line, QImage::Format format, QImageCleanupFunction cleanup)
{
    QImage image(mapping->bits, size.width(), size.height(), qsizetype(line), format, cleanup, mapping);
    if (image.isNull())
        unmapNow(mapping);
    return image;
}

// Rows of whole 32-bit words, as the picture's own would be; 0 when the size cannot be had.
qint64 lineOf(QSize size, QImage::Format format)
{
    if (size.width() < 1 || size.height() < 1 || format == QImage::Format_Invalid)
        return 0;
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (depth % 8 != 0)
        return 0;
    const qint64 line = (qint64(size.width()) * depth / 8 + 3) & ~qint64(3);
    return line > std::numeric_limits<int>::max() ? 0 : line;
}

// Zero in every row but the part left out.
void clearBut(QImage& image, const QRect& leftOut)
{
    const QRect out = leftOut & image.rect();
    if (out.isEmpty()) {
        image.fill(0);
        return;
    }
    const int bytesPerPixel = image.depth() / 8;
    const size_t line = size_t(image.bytesPerLine());
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        if (y < out.top() || y > out.bottom()) {
            std::memset(row, 0, line);
            continue;
        }
        std::memset(row, 0, size_t(out.left()) * bytesPerPixel);
        const size_t after = size_t(out.right() + 1) * bytesPerPixel;
        std::memset(row + after, 0, line - after);
    }
}

} // namespace

QImage zeroedPicture(QSize size, QImage::Format format)
{
    const qint64 line = lineOf(size, format);
    if (line == 0)
        return {};
    const qint64 bytes = line * size.height();
    if (bytes < kZeroedPictureFrom) {
        QImage image(size, format);
        if (!image.isNull())
            image.fill(0);
        return image;
    }
    Mapping* mapping = freshMapping(size_t(bytes), 0);
    if (!mapping)
        return {};
    return pictureOn(mapping, size, line, format, unmap);
}

QImage clearedPicture(QSize size, QImage::Format format, const QRect& leftOut)
{
    const qint64 line = lineOf(size, format);
    if (line == 0)
        return {};
    const size_t bytes = size_t(line) * size_t(size.height());
    if (qint64(bytes) < kKeptPictureFrom) {
        QImage image(size, format);
        if (!image.isNull())
            clearBut(image, leftOut);
        return image;
    }
    Mapping* mapping = Kept::shared().take(bytes);
    const bool reused = mapping != nullptr;
    if (!mapping)
        mapping = freshMapping(bytes, bytes / 8);
    if (!mapping)
        return {};
    QImage image = pictureOn(mapping, size, line, format, keep);
    // Fresh memory comes cleared from the system; kept memory holds the last picture's pixels.
    if (reused && !image.isNull())
        clearBut(image, leftOut);
    return image;
}

qsizetype keptPictureMemory()
{
    return Kept::shared().held();
}

} // namespace platform
