#include "PngWriter.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace capturetool {

namespace {

// The straight colour of a premultiplied channel, rounded to nearest, so that premultiplying it
// again by the same alpha gives back the channel.
inline uint8_t unpremultiply(uint32_t c, uint32_t a)
{
    return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a));
}

// The bytes of one pixel in the PNG's order: R, G, B (and A, the colours unpremultiplied).
inline uint32_t straight(uint32_t v)
{
    const uint32_t a = v >> 24;
    if (a == 255 || a == 0)
        return a == 0 ? 0 : v;
    return (a << 24) | (uint32_t(unpremultiply((v >> 16) & 0xFF, a)) << 16)
        | (uint32_t(unpremultiply((v >> 8) & 0xFF, a)) << 8) | unpremultiply(v & 0xFF, a);
}

// One row filtered against the row above ("Up": each byte minus the byte above it), after its
// filter-type byte. `above` is null for the first row of the picture.
void filterRow(const uint32_t* in, const uint32_t* above, int width, bool alpha, unsigned char* out)
{
    *out++ = 2;
    if (!alpha) {
        if (!above) {
            for (int x = 0; x < width; ++x, out += 3) {
                const uint32_t v = in[x];
                out[0] = uint8_t(v >> 16);
                out[1] = uint8_t(v >> 8);
                out[2] = uint8_t(v);
            }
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
        const uint32_t v = straight(in[x]), u = above ? straight(above[x]) : 0;
        out[0] = uint8_t((v >> 16) - (u >> 16));
        out[1] = uint8_t((v >> 8) - (u >> 8));
        out[2] = uint8_t(v - u);
        out[3] = uint8_t((v >> 24) - (u >> 24));
    }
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
    out.insert(out.end(), data, data + size);
    put32(out, uint32_t(crc32(0, out.data() + at, uInt(size + 4))));
}

// A band of rows, filtered and deflated on its own: a raw deflate stream that ends on a byte
// boundary (a sync flush), or with the final block for the last band, so that the bands joined
// in order form one deflate stream.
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

// What zlib asks for at level 1 with a 32 KiB window and memory level 8, with room to spare.
constexpr size_t kZlibBytes = 384 << 10;

struct Band {
    int firstRow = 0;
    int rows = 0;
    unsigned char* memory = nullptr; // kZlibBytes, then the lines, then the deflated bytes
    size_t memoryBytes = 0;
    unsigned char* deflated = nullptr;
    size_t deflatedBytes = 0;
    uLong adler = 1;     // of the band's filtered bytes
    size_t filteredBytes = 0;
    uLong crc = 0;       // of the deflated bytes
    bool ok = false;
};

// The rows a band filters at a time, so that zlib is called less often.
int rowsPerStep(size_t lineBytes)
{
    return int(std::clamp<size_t>((size_t(64) << 10) / lineBytes, 1, 64));
}

void encodeBand(Band& band, const uint32_t* pixels, int width, size_t strideWords, bool alpha, bool last)
{
    const size_t lineBytes = size_t(width) * (alpha ? 4 : 3) + 1;
    const int step = rowsPerStep(lineBytes);
    unsigned char* const lines = band.memory + kZlibBytes;
    Arena arena {band.memory, kZlibBytes};
    z_stream z {};
    z.zalloc = arenaAlloc;
    z.zfree = arenaFree;
    z.opaque = &arena;
    // Level 1 with run-length matches, over rows filtered against the row above: on screen
    // pictures (flat areas, text, photographs) about as fast as storing the rows unfiltered, and
    // about as small as zlib's usual level.
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK)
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
            filterRow(pixels + size_t(y) * strideWords, y > 0 ? pixels + size_t(y - 1) * strideWords : nullptr,
                      width, alpha, lines + lineBytes * size_t(k));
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

std::vector<unsigned char> encodePng(const uint32_t* pixels, int width, int height, size_t strideWords,
                                     std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return std::vector<unsigned char>();
    };
    if (!pixels || width <= 0 || height <= 0 || strideWords < size_t(width))
        return fail("no picture to encode");
    // One deflate stream of a band may hold at most 4 GiB of input for zlib's counters.
    const size_t rowBytes = size_t(width) * 4 + 1;
    if (rowBytes > (size_t(1) << 28))
        return fail("the picture is too wide");
    const bool alpha = !allOpaque(pixels, width, height, strideWords);

    // Bands of at least 128 thousand pixels, one for each processor.
    const size_t pixelCount = size_t(width) * size_t(height);
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    const int maxRowsPerBand = int(std::max<size_t>(1, (size_t(1) << 30) / rowBytes));
    int bandCount = int(std::clamp<size_t>(pixelCount / 131072, 1, size_t(cpus)));
    bandCount = std::max(bandCount, (height + maxRowsPerBand - 1) / maxRowsPerBand);
    bandCount = std::min(bandCount, height);
    std::vector<Band> bands(static_cast<size_t>(bandCount));
    for (int i = 0; i < bandCount; ++i) {
        bands[size_t(i)].firstRow = int(int64_t(height) * i / bandCount);
        bands[size_t(i)].rows = int(int64_t(height) * (i + 1) / bandCount) - bands[size_t(i)].firstRow;
    }
    // All the bands' memory at once, from this thread: what zlib needs, the filtered lines, and
    // room for the deflated bytes (more than deflate ever makes of them, stored blocks included).
    const size_t lineBytes = size_t(width) * (alpha ? 4 : 3) + 1;
    size_t memoryBytes = 0;
    for (Band& b : bands) {
        b.memoryBytes = kZlibBytes + lineBytes * size_t(rowsPerStep(lineBytes))
            + lineBytes * size_t(b.rows) * 513 / 512 + 4096;
        memoryBytes += b.memoryBytes;
    }
    std::unique_ptr<unsigned char[]> memory(new (std::nothrow) unsigned char[memoryBytes]);
    if (!memory)
        return fail("out of memory");
    unsigned char* at = memory.get();
    for (Band& b : bands) {
        b.memory = at;
        at += b.memoryBytes;
    }
    std::atomic<int> next {0};
    auto work = [&] {
        for (int i; (i = next.fetch_add(1)) < bandCount;)
            encodeBand(bands[size_t(i)], pixels, width, strideWords, alpha, i == bandCount - 1);
    };
    const unsigned helpers = std::min<unsigned>(cpus, unsigned(bandCount)) - 1;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads: the ones there are do the rest
        }
    }
    work();
    for (auto& t : threads)
        t.join();

    size_t total = 8 + 25 + 12 + 14 + 16 + 12;
    uLong adler = 1;
    for (const Band& b : bands) {
        if (!b.ok)
            return fail("the compressor failed");
        total += b.deflatedBytes + 12;
        adler = adler32_combine(adler, b.adler, z_off_t(b.filteredBytes));
    }
    std::vector<unsigned char> out;
    out.reserve(total);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), signature, signature + 8);
    unsigned char ihdr[13];
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = uint8_t(uint32_t(width) >> (24 - 8 * i));
        ihdr[4 + i] = uint8_t(uint32_t(height) >> (24 - 8 * i));
    }
    ihdr[8] = 8;              // bits per channel
    ihdr[9] = alpha ? 6 : 2;  // RGBA or RGB
    ihdr[10] = ihdr[11] = ihdr[12] = 0;
    putChunk(out, "IHDR", ihdr, sizeof ihdr);
    // The image data: the zlib header, the bands (one chunk each, their checksums joined), and
    // the checksum of all filtered bytes.
    const unsigned char zlibHeader[2] = {0x78, 0x01};
    putChunk(out, "IDAT", zlibHeader, 2);
    const uLong idatCrc = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
    for (const Band& b : bands) {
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

} // namespace capturetool
