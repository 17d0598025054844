/*
 * Packs an image by cutting it into bands of rows, replacing each byte by its difference from the
 * pixel to the left and deflating each band on its own; unpacking inflates each band straight into
 * the new image and sums the differences back. Since no band depends on another, forEachBand can
 * spread them over threads in any order. Workers report trouble through a shared atomic flag, read
 * once more after all have finished, so one bad band discards the whole result.
 */
#include "capture/PackedImage.h"

#include <QSemaphore>
#include <QThreadPool>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

namespace {

constexpr int kBandRows = 32;
constexpr int kBytesPerPixel = 4;

// Runs work(0) … work(count - 1), sharing them between the calling thread and the work queue's
// free threads (none need be free: the caller then does them all).
void forEachBand(int count, const std::function<void(int)>& work)
{
    // The shared counter hands each index to exactly one thread, so a slow band holds up only the
    // thread that took it.
    std::atomic<int> next{0};
    auto drain = [&] {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            work(i);
    };
    QSemaphore finished;
    int started = 0;
    QThreadPool* pool = QThreadPool::globalInstance();
    // The caller does a share too, hence one less on both sides: 68 bands and a pool of 8 threads
    // give min(67, 7) = 7 helpers.
    const int helpers = std::min(count - 1, std::max(0, pool->maxThreadCount() - 1));
    for (int h = 0; h < helpers; ++h) {
        if (!pool->tryStart([&] {
                drain();
                finished.release();
            }))
            break;
        ++started;
    }
    drain();
    // The helpers use next, work and finished by reference, so this function must not return
    // before each started one has released; with none started, acquire(0) passes at once.
    finished.acquire(started);
}

// Each byte less the same byte of the pixel to its left: screens are mostly runs of one colour,
// which this turns into runs of zeros.
void filterRow(const unsigned char* in, unsigned char* out, qsizetype bytes)
{
    const qsizetype head = std::min<qsizetype>(bytes, kBytesPerPixel);
    std::memcpy(out, in, size_t(head));
    // The difference wraps modulo 256 and loses nothing: 5 − 250 is stored as 11, and unfilterRow
    // gets 250 + 11 = 261, which is 5 again.
    for (qsizetype i = kBytesPerPixel; i < bytes; ++i)
        out[i] = static_cast<unsigned char>(in[i] - in[i - kBytesPerPixel]);
}

void unfilterRow(unsigned char* row, qsizetype bytes)
{
    // Must run from left to right: each byte needs the already restored byte one pixel before it.
    for (qsizetype i = kBytesPerPixel; i < bytes; ++i)
        row[i] = static_cast<unsigned char>(row[i] + row[i - kBytesPerPixel]);
}

bool deflateAll(const unsigned char* in, size_t size, std::vector<unsigned char>& out)
{
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK)
        return false;
    // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can
    // complete the stream; any result but Z_STREAM_END is a failure.
    out.resize(deflateBound(&z, uLong(size)));
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_FINISH);
    const size_t written = out.size() - z.avail_out;
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        return false;
    out.resize(written);
    // Asks to give back the spare room of the worst-case buffer, which would otherwise stay
    // allocated as long as the packed image lives.
    out.shrink_to_fit();
    return true;
}

bool inflateAll(const std::vector<unsigned char>& in, unsigned char* out, size_t size)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<unsigned char*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out;
    z.avail_out = uInt(size);
    const int result = inflate(&z, Z_FINISH);
    // The stream must end, fill the band exactly and use up its input, so truncated data, a wrong
    // size or trailing bytes all count as failure.
    const bool whole = result == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
    inflateEnd(&z);
    return whole;
}

} // namespace

std::optional<PackedImage> PackedImage::pack(const QImage& image)
{
    if (image.isNull() || image.depth() != 32)
        return std::nullopt;
    const int width = image.width();
    const int height = image.height();
    const qsizetype rowBytes = qsizetype(width) * kBytesPerPixel;
    // Rounds up so that the last band may be shorter: 100 rows give 131 / 32 = 4 bands, the last
    // with 4 rows.
    const int count = (height + kBandRows - 1) / kBandRows;
    // A band's bytes go through one zlib call, whose sizes are 32-bit.
    if (rowBytes * kBandRows > qsizetype(1) << 30)
        return std::nullopt;

    auto bands = std::make_shared<std::vector<Band>>(size_t(count));
    std::atomic<bool> failed{false};
    forEachBand(count, [&](int i) {
        if (failed)
            return;
        Band& band = (*bands)[size_t(i)];
        band.firstRow = i * kBandRows;
        band.rows = std::min(kBandRows, height - band.firstRow);
        // An exception must not leave this lambda: on the calling thread it would skip
        // forEachBand's wait while helpers still use its locals.
        try {
            std::vector<unsigned char> filtered(size_t(rowBytes * band.rows));
            for (int r = 0; r < band.rows; ++r)
                filterRow(image.constScanLine(band.firstRow + r), filtered.data() + r * rowBytes, rowBytes);
            if (!deflateAll(filtered.data(), filtered.size(), band.data))
                failed = true;
        } catch (const std::bad_alloc&) {
            failed = true;
        }
    });
    if (failed)
        return std::nullopt;

    PackedImage packed;
    packed.size_ = image.size();
    packed.format_ = image.format();
    packed.colorSpace_ = image.colorSpace();
    packed.devicePixelRatio_ = image.devicePixelRatio();
    packed.dotsPerMeterX_ = image.dotsPerMeterX();
    packed.dotsPerMeterY_ = image.dotsPerMeterY();
    for (const QString& key : image.textKeys())
        packed.texts_.insert(key, image.text(key));
    packed.bands_ = std::move(bands);
    // The band records count as well as their bytes, and a tie is refused, so a packed image is
    // smaller than its pixels by this measure.
    if (packed.packedBytes() >= image.sizeInBytes())
        return std::nullopt;
    return packed;
}

QImage PackedImage::unpack() const
{
    if (!bands_ || size_.isEmpty())
        return {};
    QImage image(size_, format_);
    if (image.isNull())
        return {};
    const qsizetype rowBytes = qsizetype(size_.width()) * kBytesPerPixel;
    // A new image of 32 bits a pixel has no padding after its rows: a band inflates in one piece.
    if (image.bytesPerLine() != rowBytes)
        return {};
    std::atomic<bool> failed{false};
    const std::vector<Band>& bands = *bands_;
    // Taken once: bits() counts a detach each time it is called.
    unsigned char* const pixels = image.bits();
    forEachBand(int(bands.size()), [&](int i) {
        const Band& band = bands[size_t(i)];
        // Each band writes only its own rows, so the threads share the pixel buffer without locks.
        // The row range is checked before anything is written there.
        unsigned char* first = pixels + qsizetype(band.firstRow) * rowBytes;
        if (band.firstRow < 0 || band.rows < 1 || band.firstRow + band.rows > size_.height() ||
            !inflateAll(band.data, first, size_t(rowBytes * band.rows))) {
            failed = true;
            return;
        }
        for (int r = 0; r < band.rows; ++r)
            unfilterRow(first + r * rowBytes, rowBytes);
    });
    if (failed)
        return {};
    image.setColorSpace(colorSpace_);
    image.setDevicePixelRatio(devicePixelRatio_);
    image.setDotsPerMeterX(dotsPerMeterX_);
    image.setDotsPerMeterY(dotsPerMeterY_);
    for (auto it = texts_.begin(); it != texts_.end(); ++it)
        image.setText(it.key(), it.value());
    return image;
}

qsizetype PackedImage::packedBytes() const
{
    qsizetype total = 0;
    if (bands_)
        for (const Band& band : *bands_)
            total += qsizetype(band.data.size()) + qsizetype(sizeof(Band));
    return total;
}
