#include "platform/imageio/PngBands.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace pngbands {

namespace {

// The straight colour of a premultiplied channel, rounded to nearest, so that premultiplying it
// again by the same alpha gives back the channel.
inline uint8_t unpremultiply(uint32_t c, uint32_t a)
{
    return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
}

// The pixel with straight colours.
inline uint32_t straight(uint32_t v)
{
    const uint32_t a = v >> 24;
    if (a == 255 || a == 0)
        return a == 0 ? 0 : v;
    return (a << 24) | (uint32_t(unpremultiply((v >> 16) & 0xFF, a)) << 16)
        | (uint32_t(unpremultiply((v >> 8) & 0xFF, a)) << 8) | unpremultiply(v & 0xFF, a);
}

// One row as the PNG's bytes: R, G, B (and A), colours straight.
void rowBytes(const uint32_t* __restrict in, int width, bool alpha, bool straightAlready, unsigned char* __restrict out)
{
    if (!alpha) {
        for (int x = 0; x < width; ++x, out += 3) {
            const uint32_t v = in[x];
            out[0] = uint8_t(v >> 16);
            out[1] = uint8_t(v >> 8);
            out[2] = uint8_t(v);
        }
        return;
    }
    for (int x = 0; x < width; ++x, out += 4) {
        const uint32_t v = straightAlready ? in[x] : straight(in[x]);
        out[0] = uint8_t(v >> 16);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v);
        out[3] = uint8_t(v >> 24);
    }
}

// One row filtered against the row above ("Up"), after its filter-type byte. `above` is null
// for the first row of the picture.
void upRow(const uint32_t* __restrict in, const uint32_t* __restrict above, int width, bool alpha, bool straightAlready,
           unsigned char* __restrict out)
{
    *out++ = 2;
    if (!alpha) {
        if (!above) {
            rowBytes(in, width, false, straightAlready, out);
            return;
        }
        for (int x = 0; x < width; ++x, out += 3) {
            const uint32_t v = in[x], u = above[x];
            out[0] = uint8_t((v >> 16) - (u >> 16));
            out[1] = uint8_t((v >> 8) - (u >> 8));
            out[2] = uint8_t(v - u);
        }
        return;
    }
    for (int x = 0; x < width; ++x, out += 4) {
        const uint32_t v = straightAlready ? in[x] : straight(in[x]);
        const uint32_t u = above ? (straightAlready ? above[x] : straight(above[x])) : 0;
        out[0] = uint8_t((v >> 16) - (u >> 16));
        out[1] = uint8_t((v >> 8) - (u >> 8));
        out[2] = uint8_t(v - u);
        out[3] = uint8_t((v >> 24) - (u >> 24));
    }
}

inline unsigned magnitude(uint8_t v)
{
    return v < 128 ? v : 256u - v;
}

inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The sum of a filtered row's bytes taken as signed values: the smaller, the better it deflates.
unsigned long cost(const unsigned char* __restrict v, size_t n)
{
    unsigned long sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += magnitude(v[i]);
    return sum;
}

// The row `cur` (bytes) filtered with the filter whose output sums smallest as signed bytes,
// after its filter-type byte; `prev` is the row above (zeros for the first row). `trial` holds
// room for four filtered rows. Each filter is a plain loop of its own over rows that overlap
// nothing else, which the compiler turns into vector code.
void adaptiveRow(const unsigned char* __restrict cur, const unsigned char* __restrict prev, size_t n, int bpp,
                 unsigned char* __restrict out, unsigned char* __restrict trial)
{
    const size_t k = size_t(bpp);
    unsigned char* __restrict sub = trial;
    unsigned char* __restrict up = trial + n;
    unsigned char* __restrict avg = trial + 2 * n;
    unsigned char* __restrict pth = trial + 3 * n;
    for (size_t i = 0; i < k; ++i) {
        sub[i] = cur[i];
        avg[i] = uint8_t(cur[i] - (prev[i] >> 1));
        pth[i] = uint8_t(cur[i] - prev[i]);
    }
    for (size_t i = k; i < n; ++i)
        sub[i] = uint8_t(cur[i] - cur[i - k]);
    for (size_t i = 0; i < n; ++i)
        up[i] = uint8_t(cur[i] - prev[i]);
    for (size_t i = k; i < n; ++i)
        avg[i] = uint8_t(cur[i] - ((unsigned(cur[i - k]) + prev[i]) >> 1));
    for (size_t i = k; i < n; ++i)
        pth[i] = uint8_t(cur[i] - paeth(cur[i - k], prev[i], prev[i - k]));
    const unsigned char* rows[5] = {cur, sub, up, avg, pth};
    int best = 0;
    unsigned long least = cost(cur, n);
    for (int type = 1; type <= 4; ++type) {
        const unsigned long c = cost(rows[type], n);
        if (c < least) {
            least = c;
            best = type;
        }
    }
    out[0] = uint8_t(best);
    std::memcpy(out + 1, rows[best], n);
}

void put32(std::vector<unsigned char>& out, uint32_t v)
{
    const unsigned char b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    out.insert(out.end(), b, b + 4);
}

void putChunk(std::vector<unsigned char>& out, const char* type, const unsigned char* data, size_t size)
{
    put32(out, uint32_t(size));
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    if (size)
        out.insert(out.end(), data, data + size);
    put32(out, uint32_t(crc32(0, out.data() + at, uInt(size + 4))));
}

// Memory handed to zlib from a block of the band's own, so that the threads neither set up heaps
// of their own nor give memory back while the others still run.
struct Arena {
    unsigned char* next = nullptr;
    size_t left = 0;
};

voidpf arenaAlloc(voidpf opaque, uInt items, uInt size)
{
    auto* a = static_cast<Arena*>(opaque);
    const size_t bytes = (size_t(items) * size + 63) & ~size_t(63);
    if (bytes > a->left)
        return Z_NULL;
    void* p = a->next;
    a->next += bytes;
    a->left -= bytes;
    return p;
}

void arenaFree(voidpf, voidpf) {}

// What zlib asks for with a 32 KiB window and memory level 8 (at any level), with room to spare.
constexpr size_t kZlibBytes = 384 << 10;

// A band of rows, filtered and deflated on its own: a raw deflate stream that ends on a byte
// boundary (a sync flush), or with the final block for the last band, so that the bands joined
// in order form one deflate stream.
struct Band {
    int firstRow = 0;
    int rows = 0;
    unsigned char* memory = nullptr; // kZlibBytes, the scratch rows, the lines, the deflated bytes
    size_t memoryBytes = 0;
    unsigned char* deflated = nullptr;
    size_t deflatedBytes = 0;
    uLong adler = 1; // of the band's filtered bytes
    size_t filteredBytes = 0;
    uLong crc = 0;   // of the deflated bytes
    bool ok = false;
};

struct Picture {
    const uint32_t* pixels = nullptr;
    int width = 0;
    size_t strideWords = 0;
    bool alpha = false;
    Options options;
    size_t rawBytes() const { return size_t(width) * (alpha ? 4 : 3); }
    size_t lineBytes() const { return rawBytes() + 1; }
    const uint32_t* row(int y) const { return pixels + size_t(y) * strideWords; }
};

// The rows a band filters at a time, so that zlib is called less often.
int rowsPerStep(size_t lineBytes)
{
    return int(std::clamp<size_t>((size_t(64) << 10) / lineBytes, 1, 64));
}

// Scratch room of an adaptive band: the row above, the row itself and four filtered rows.
size_t scratchBytes(const Picture& pic)
{
    return pic.options.adaptiveFilters ? 6 * ((pic.rawBytes() + 63) & ~size_t(63)) : 0;
}

void encodeBand(Band& band, const Picture& pic, bool last)
{
    const size_t raw = pic.rawBytes(), lineBytes = pic.lineBytes();
    const int step = rowsPerStep(lineBytes);
    const size_t rawRoom = (raw + 63) & ~size_t(63);
    unsigned char* prev = band.memory + kZlibBytes;
    unsigned char* cur = prev + rawRoom;
    unsigned char* trial = cur + rawRoom;
    unsigned char* const lines = band.memory + kZlibBytes + scratchBytes(pic);
    const bool adaptive = pic.options.adaptiveFilters;
    const bool straightAlready = pic.options.straightAlpha;
    if (adaptive) {
        if (band.firstRow > 0)
            rowBytes(pic.row(band.firstRow - 1), pic.width, pic.alpha, straightAlready, prev);
        else
            std::memset(prev, 0, raw);
    }
    Arena arena{band.memory, kZlibBytes};
    z_stream z{};
    z.zalloc = arenaAlloc;
    z.zfree = arenaFree;
    z.opaque = &arena;
    if (deflateInit2(&z, pic.options.level, Z_DEFLATED, -15, 8, pic.options.rleOnly ? Z_RLE : Z_DEFAULT_STRATEGY) != Z_OK)
        return;
    band.filteredBytes = lineBytes * size_t(band.rows);
    band.deflated = lines + lineBytes * size_t(step);
    const size_t capacity = size_t(band.memory + band.memoryBytes - band.deflated);
    z.next_out = band.deflated;
    z.avail_out = uInt(capacity);
    bool ok = true;
    for (int r = 0; r < band.rows && ok; r += step) {
        const int n = std::min(step, band.rows - r);
        for (int k = 0; k < n; ++k) {
            const int y = band.firstRow + r + k;
            unsigned char* line = lines + lineBytes * size_t(k);
            if (adaptive) {
                rowBytes(pic.row(y), pic.width, pic.alpha, straightAlready, cur);
                adaptiveRow(cur, prev, raw, pic.alpha ? 4 : 3, line, trial);
                std::swap(prev, cur);
            } else {
                upRow(pic.row(y), y > 0 ? pic.row(y - 1) : nullptr, pic.width, pic.alpha, straightAlready, line);
            }
        }
        const size_t bytes = lineBytes * size_t(n);
        band.adler = adler32(band.adler, lines, uInt(bytes));
        z.next_in = lines;
        z.avail_in = uInt(bytes);
        const bool end = r + n >= band.rows;
        const int rc = deflate(&z, end ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH);
        ok = ((end && last) ? rc == Z_STREAM_END : rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_in == 0;
    }
    band.deflatedBytes = capacity - z.avail_out;
    deflateEnd(&z);
    band.crc = crc32(0, band.deflated, uInt(band.deflatedBytes));
    band.ok = ok;
}

// The bands and their memory, shared with helpers that may start after the work is done.
struct Job {
    Picture pic;
    std::vector<Band> bands;
    std::unique_ptr<unsigned char[]> memory;
    std::atomic<int> next{0};
    std::mutex lock;
    std::condition_variable finished;
    int done = 0;

    void work()
    {
        const int count = int(bands.size());
        for (int i; (i = next.fetch_add(1)) < count;) {
            encodeBand(bands[size_t(i)], pic, i == count - 1);
            std::lock_guard hold(lock);
            if (++done == count)
                finished.notify_all();
        }
    }
};

// The second byte of the zlib header, after 0x78: the level class and the header's check bits.
unsigned char zlibFlags(int level)
{
    return level <= 1 ? 0x01 : level <= 5 ? 0x5E : level == 6 || level < 0 ? 0x9C : 0xDA;
}

} // namespace

bool allOpaque(const uint32_t* pixels, int width, int height, size_t strideWords)
{
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + size_t(y) * strideWords;
        uint32_t all = 0xFF000000u;
        for (int x = 0; x < width; ++x)
            all &= row[x];
        if ((all & 0xFF000000u) != 0xFF000000u)
            return false;
    }
    return true;
}

std::vector<unsigned char> compress(const unsigned char* data, size_t size)
{
    uLongf bound = compressBound(uLong(size));
    std::vector<unsigned char> out(bound);
    if (::compress2(out.data(), &bound, data, uLong(size), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(bound);
    return out;
}

std::vector<unsigned char> encode(const uint32_t* pixels, int width, int height, size_t strideWords,
                                  const Options& options, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return std::vector<unsigned char>();
    };
    if (!pixels || width <= 0 || height <= 0 || strideWords < size_t(width))
        return fail("no picture to encode");
    // One deflate stream of a band may hold at most 4 GiB of input for zlib's counters.
    const size_t widest = size_t(width) * 4 + 1;
    if (widest > (size_t(1) << 28))
        return fail("the picture is too wide");
    for (const Chunk& c : options.chunks)
        if (c.type.size() != 4 || c.data.size() > (size_t(1) << 30))
            return fail("a chunk cannot be written");

    auto job = std::make_shared<Job>();
    Picture& pic = job->pic;
    pic.pixels = pixels;
    pic.width = width;
    pic.strideWords = strideWords;
    pic.alpha = !allOpaque(pixels, width, height, strideWords);
    pic.options = options;
    pic.options.chunks.clear();

    // Bands of at least 128 thousand pixels, one for each processor.
    const size_t pixelCount = size_t(width) * size_t(height);
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    const size_t lineBytes = pic.lineBytes();
    const int maxRowsPerBand = int(std::max<size_t>(1, (size_t(1) << 30) / lineBytes));
    int bandCount = int(std::clamp<size_t>(pixelCount / 131072, 1, size_t(cpus)));
    bandCount = std::max(bandCount, (height + maxRowsPerBand - 1) / maxRowsPerBand);
    bandCount = std::min(bandCount, height);
    job->bands.resize(size_t(bandCount));
    for (int i = 0; i < bandCount; ++i) {
        Band& b = job->bands[size_t(i)];
        b.firstRow = int(int64_t(height) * i / bandCount);
        b.rows = int(int64_t(height) * (i + 1) / bandCount) - b.firstRow;
    }
    // All the bands' memory at once, from this thread: what zlib needs, the scratch rows, the
    // filtered lines, and room for the deflated bytes (more than deflate ever makes of them,
    // stored blocks included).
    size_t memoryBytes = 0;
    for (Band& b : job->bands) {
        b.memoryBytes = kZlibBytes + scratchBytes(pic) + lineBytes * size_t(rowsPerStep(lineBytes))
            + lineBytes * size_t(b.rows) * 513 / 512 + 4096;
        memoryBytes += b.memoryBytes;
    }
    job->memory.reset(new (std::nothrow) unsigned char[memoryBytes]);
    if (!job->memory)
        return fail("out of memory");
    unsigned char* at = job->memory.get();
    for (Band& b : job->bands) {
        b.memory = at;
        at += b.memoryBytes;
    }

    // Helpers take bands while there are any; this thread takes them too, so the work is done
    // even when no helper starts, and a helper that starts late finds nothing left.
    const unsigned helpers = std::min<unsigned>(cpus, unsigned(bandCount)) - 1;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < helpers; ++t) {
        if (options.startHelper) {
            if (!options.startHelper([job] { job->work(); }))
                break;
            continue;
        }
        try {
            threads.emplace_back([job] { job->work(); });
        } catch (const std::system_error&) {
            break; // no more threads: the ones there are do the rest
        }
    }
    job->work();
    {
        std::unique_lock hold(job->lock);
        job->finished.wait(hold, [&] { return job->done == bandCount; });
    }
    for (auto& t : threads)
        t.join();

    size_t total = 8 + 25 + 12 + 14 + 16 + 12;
    uLong adler = 1;
    for (const Band& b : job->bands) {
        if (!b.ok)
            return fail("the compressor failed");
        total += b.deflatedBytes + 12;
        adler = adler32_combine(adler, b.adler, z_off_t(b.filteredBytes));
    }
    for (const Chunk& c : options.chunks)
        total += c.data.size() + 12;
    std::vector<unsigned char> out;
    out.reserve(total);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), signature, signature + 8);
    unsigned char ihdr[13];
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = uint8_t(uint32_t(width) >> (24 - 8 * i));
        ihdr[4 + i] = uint8_t(uint32_t(height) >> (24 - 8 * i));
    }
    ihdr[8] = 8;                 // bits per channel
    ihdr[9] = pic.alpha ? 6 : 2; // RGBA or RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    putChunk(out, "IHDR", ihdr, sizeof ihdr);
    for (const Chunk& c : options.chunks)
        putChunk(out, c.type.c_str(), c.data.data(), c.data.size());
    // The image data: the zlib header, the bands (one chunk each, their checksums joined), and
    // the checksum of all filtered bytes.
    const unsigned char zlibHeader[2] = {0x78, zlibFlags(options.level)};
    putChunk(out, "IDAT", zlibHeader, 2);
    const uLong idatCrc = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    for (const Band& b : job->bands) {
        put32(out, uint32_t(b.deflatedBytes));
        out.insert(out.end(), {'I', 'D', 'A', 'T'});
        out.insert(out.end(), b.deflated, b.deflated + b.deflatedBytes);
        put32(out, uint32_t(crc32_combine(idatCrc, b.crc, z_off_t(b.deflatedBytes))));
    }
    const unsigned char trailer[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
    putChunk(out, "IDAT", trailer, 4);
    putChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace pngbands
