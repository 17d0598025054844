#include "platform/imageio/PngBands.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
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

// With a sample: up to 192 bands of at least 64 thousand pixels, of which at least 12 are the
// sample; the others' entropy is measured on every eighth row.
constexpr size_t kSampleBands = 192;
constexpr size_t kSampleBandPixels = 65536;
constexpr unsigned kSampleMin = 12;
constexpr int kProxyEvery = 8;

// What zlib asks for with a 32 KiB window and memory level 8 (at any level), with room to spare.
constexpr size_t kZlibBytes = 384 << 10;

// A band of rows, filtered and deflated on its own: a raw deflate stream that ends on a byte
// boundary (a sync flush), or with the final block for the last band, so that the bands joined
// in order form one deflate stream.
struct Band {
    int firstRow = 0;
    int rows = 0;
    unsigned char* memory = nullptr; // room for the deflated bytes
    size_t memoryBytes = 0;
    unsigned char* deflated = nullptr;
    size_t deflatedBytes = 0;
    uLong adler = 1; // of the band's filtered bytes
    size_t filteredBytes = 0;
    uLong crc = 0;   // of the deflated bytes
    bool ok = false;
    bool sample = false; // of the bands whose output foretells the file's
    double bits = 0;     // what every kProxyEvery-th filtered row would take, entropy-coded
};

// The bits that the bytes counted would take, coded by their entropy.
struct Histogram {
    uint64_t counts[256] = {};
    uint64_t total = 0;
    void add(const unsigned char* bytes, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            ++counts[bytes[i]];
        total += n;
    }
    double bits() const
    {
        double sum = 0;
        for (uint64_t c : counts)
            if (c)
                sum -= double(c) * std::log2(double(c) / double(total));
        return sum;
    }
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

// What one thread encodes with, band after band: zlib's state (set up once, reset for each
// band), the scratch rows and the filtered lines.
struct Worker {
    unsigned char* memory = nullptr; // kZlibBytes, the scratch rows, the lines
    Arena arena;
    z_stream z{};
    bool open = false;
    bool failed = false;

    static size_t bytes(const Picture& pic)
    {
        return kZlibBytes + scratchBytes(pic) + pic.lineBytes() * size_t(rowsPerStep(pic.lineBytes()));
    }
    unsigned char* scratch() const { return memory + kZlibBytes; }
    unsigned char* lines(const Picture& pic) const { return memory + kZlibBytes + scratchBytes(pic); }

    // A fresh raw deflate stream; false when zlib cannot make one.
    bool start(const Picture& pic)
    {
        if (failed)
            return false;
        if (open) {
            failed = deflateReset(&z) != Z_OK;
            return !failed;
        }
        arena = Arena{memory, kZlibBytes};
        z.zalloc = arenaAlloc;
        z.zfree = arenaFree;
        z.opaque = &arena;
        open = deflateInit2(&z, pic.options.level, Z_DEFLATED, -15, 8,
                            pic.options.rleOnly ? Z_RLE : Z_DEFAULT_STRATEGY) == Z_OK;
        failed = !open;
        return open;
    }
    void end()
    {
        if (open)
            deflateEnd(&z);
        open = false;
    }
};

void encodeBand(Band& band, const Picture& pic, bool last, Watch* watch, Worker& worker)
{
    const size_t raw = pic.rawBytes(), lineBytes = pic.lineBytes();
    const int step = rowsPerStep(lineBytes);
    const size_t rawRoom = (raw + 63) & ~size_t(63);
    unsigned char* prev = worker.scratch();
    unsigned char* cur = prev + rawRoom;
    unsigned char* trial = cur + rawRoom;
    unsigned char* const lines = worker.lines(pic);
    const bool adaptive = pic.options.adaptiveFilters;
    const bool straightAlready = pic.options.straightAlpha;
    if (adaptive) {
        if (band.firstRow > 0)
            rowBytes(pic.row(band.firstRow - 1), pic.width, pic.alpha, straightAlready, prev);
        else
            std::memset(prev, 0, raw);
    }
    if (!worker.start(pic))
        return;
    z_stream& z = worker.z;
    band.filteredBytes = lineBytes * size_t(band.rows);
    band.deflated = band.memory;
    const size_t capacity = band.memoryBytes;
    z.next_out = band.deflated;
    z.avail_out = uInt(capacity);
    bool ok = true;
    size_t told = 0;
    Histogram histogram;
    for (int r = 0; r < band.rows && ok; r += step) {
        if (watch && watch->stopped() != Watch::Stop::none) {
            ok = false;
            break;
        }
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
            if (band.sample && watch && (r + k) % kProxyEvery == 0)
                histogram.add(line, lineBytes);
        }
        const size_t bytes = lineBytes * size_t(n);
        band.adler = adler32(band.adler, lines, uInt(bytes));
        z.next_in = lines;
        z.avail_in = uInt(bytes);
        const bool end = r + n >= band.rows;
        const int rc = deflate(&z, end ? (last ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH);
        ok = ((end && last) ? rc == Z_STREAM_END : rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_in == 0;
        if (watch) {
            const size_t out = capacity - z.avail_out;
            watch->grew(out - told);
            told = out;
        }
    }
    band.deflatedBytes = capacity - z.avail_out;
    band.crc = crc32(0, band.deflated, uInt(band.deflatedBytes));
    band.ok = ok;
    if (band.sample)
        band.bits = histogram.bits();
}

// The entropy of every kProxyEvery-th of the band's rows filtered, as encodeBand measures it for
// a sample band, without deflating anything.
void measureBand(Band& band, const Picture& pic, Worker& worker)
{
    const size_t raw = pic.rawBytes(), lineBytes = pic.lineBytes();
    const size_t rawRoom = (raw + 63) & ~size_t(63);
    unsigned char* prev = worker.scratch();
    unsigned char* cur = prev + rawRoom;
    unsigned char* trial = cur + rawRoom;
    unsigned char* line = worker.lines(pic);
    const bool straightAlready = pic.options.straightAlpha;
    Histogram histogram;
    for (int r = 0; r < band.rows; r += kProxyEvery) {
        const int y = band.firstRow + r;
        if (pic.options.adaptiveFilters) {
            if (y > 0)
                rowBytes(pic.row(y - 1), pic.width, pic.alpha, straightAlready, prev);
            else
                std::memset(prev, 0, raw);
            rowBytes(pic.row(y), pic.width, pic.alpha, straightAlready, cur);
            adaptiveRow(cur, prev, raw, pic.alpha ? 4 : 3, line, trial);
        } else {
            upRow(pic.row(y), y > 0 ? pic.row(y - 1) : nullptr, pic.width, pic.alpha, straightAlready, line);
        }
        histogram.add(line, lineBytes);
    }
    band.bits = histogram.bits();
}

// The bands and their memory, shared with helpers that may start after the work is done. With a
// watch, the sample's bands go first, then the measures of the others, then the others.
struct Job {
    struct Unit {
        int band;
        bool measure;
    };
    Picture pic;
    std::vector<Band> bands;
    std::vector<Unit> units;
    int foretelling = 0; // the first units, whose results foretell the size
    std::unique_ptr<unsigned char[]> memory;
    std::vector<Worker> workers; // one for each thread that may take part
    std::atomic<int> nextWorker{0};
    std::atomic<int> next{0};
    std::mutex lock;
    std::condition_variable finished;
    int done = 0;
    int foretold = 0;
    uint64_t fixedBytes = 0; // of the file around the deflated bytes

    void work()
    {
        const int count = int(units.size()), last = int(bands.size()) - 1;
        Watch* watch = pic.options.watch.get();
        const int w = nextWorker.fetch_add(1);
        if (w >= int(workers.size()))
            return;
        Worker& worker = workers[size_t(w)];
        for (int i; (i = next.fetch_add(1)) < count;) {
            const Unit unit = units[size_t(i)];
            Band& band = bands[size_t(unit.band)];
            if (unit.measure)
                measureBand(band, pic, worker);
            else
                encodeBand(band, pic, unit.band == last, watch, worker);
            std::lock_guard hold(lock);
            ++done;
            if (i < foretelling && ++foretold == foretelling)
                foretell();
            if (done == count)
                finished.notify_all();
        }
        worker.end();
    }

    // The sample's bands are deflated and the others measured: the file's size foretold. The
    // sample's bytes per bit of entropy, times the entropy of all bands.
    void foretell()
    {
        double out = 0, sampleBits = 0, bits = 0;
        for (const Band& b : bands) {
            bits += b.bits;
            if (b.sample) {
                out += double(b.deflatedBytes);
                sampleBits += b.bits;
            }
        }
        if (sampleBits > 0)
            pic.options.watch->sampled(fixedBytes + uint64_t(out * bits / sampleBits));
    }
};

// The second byte of the zlib header, after 0x78: the level class and the header's check bits.
unsigned char zlibFlags(int level)
{
    return level <= 1 ? 0x01 : level <= 5 ? 0x5E : level == 6 || level < 0 ? 0x9C : 0xDA;
}

} // namespace

void Watch::stopBeyond(uint64_t bytes, uint64_t estimatedBytes)
{
    limit_.store(bytes);
    estimateLimit_.store(estimatedBytes);
    check();
}

std::optional<uint64_t> Watch::estimate() const
{
    const uint64_t e = estimate_.load();
    return e ? std::optional<uint64_t>(e) : std::nullopt;
}

void Watch::grew(uint64_t bytes)
{
    deflated_.fetch_add(bytes);
    check();
}

void Watch::sampled(uint64_t estimate)
{
    estimate_.store(std::max<uint64_t>(estimate, 1));
    check();
}

// Both sides store first and check after, so whichever comes second sees the other's value.
// Nothing stops before the sample has foretold the size, so that the estimate decides whenever it
// can, however the threads ran.
void Watch::check()
{
    int none = int(Stop::none);
    const uint64_t e = estimate_.load();
    if (!e || why_.load() != none)
        return;
    if (e > estimateLimit_.load())
        why_.compare_exchange_strong(none, int(Stop::estimated));
    else if (deflated_.load() > limit_.load())
        why_.compare_exchange_strong(none, int(Stop::sure));
}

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

    // Bands of at least 128 thousand pixels, one for each processor; for a sample, many more and
    // smaller ones.
    const size_t pixelCount = size_t(width) * size_t(height);
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    const size_t lineBytes = pic.lineBytes();
    const int maxRowsPerBand = int(std::max<size_t>(1, (size_t(1) << 30) / lineBytes));
    int bandCount = options.sampleFirst ? int(std::clamp<size_t>(pixelCount / kSampleBandPixels, 1, kSampleBands))
                                        : int(std::clamp<size_t>(pixelCount / 131072, 1, size_t(cpus)));
    bandCount = std::max(bandCount, (height + maxRowsPerBand - 1) / maxRowsPerBand);
    bandCount = std::min(bandCount, height);
    job->bands.resize(size_t(bandCount));
    for (int i = 0; i < bandCount; ++i) {
        Band& b = job->bands[size_t(i)];
        b.firstRow = int(int64_t(height) * i / bandCount);
        b.rows = int(int64_t(height) * (i + 1) / bandCount) - b.firstRow;
    }
    // The sample: bands spread evenly, as many as the processors deflate in one go (at least 12).
    const bool watched = options.watch && options.sampleFirst && bandCount >= 2 * int(kSampleMin);
    std::vector<int> samples;
    if (watched) {
        const int wanted = std::min(bandCount / 2, int(cpus * ((kSampleMin + cpus - 1) / cpus)));
        for (int i = 0; i < wanted; ++i)
            samples.push_back(int((int64_t(2 * i + 1) * bandCount) / (2 * wanted)));
    }
    for (int b : samples) {
        job->bands[size_t(b)].sample = true;
        job->units.push_back({b, false});
    }
    for (int b = 0; b < bandCount && watched; ++b)
        if (!job->bands[size_t(b)].sample)
            job->units.push_back({b, true});
    job->foretelling = int(job->units.size());
    for (int b = 0; b < bandCount; ++b)
        if (!job->bands[size_t(b)].sample)
            job->units.push_back({b, false});
    job->fixedBytes = 8 + 25 + 14 + 16 + 12 + 12 * uint64_t(bandCount);
    for (const Chunk& c : options.chunks)
        job->fixedBytes += c.data.size() + 12;
    // All the memory at once, from this thread: each worker's (what zlib needs, the scratch
    // rows, the filtered lines), and each band's room for its deflated bytes (more than deflate
    // ever makes of them, stored blocks included).
    const unsigned helpers = std::min<unsigned>(cpus, unsigned(bandCount)) - 1;
    job->workers.resize(helpers + 1);
    size_t memoryBytes = Worker::bytes(pic) * job->workers.size();
    for (Band& b : job->bands) {
        b.memoryBytes = lineBytes * size_t(b.rows) * 513 / 512 + 4096;
        memoryBytes += b.memoryBytes;
    }
    job->memory.reset(new (std::nothrow) unsigned char[memoryBytes]);
    if (!job->memory)
        return fail("out of memory");
    unsigned char* at = job->memory.get();
    for (Worker& w : job->workers) {
        w.memory = at;
        at += Worker::bytes(pic);
    }
    for (Band& b : job->bands) {
        b.memory = at;
        at += b.memoryBytes;
    }

    // Helpers take bands while there are any; this thread takes them too, so the work is done
    // even when no helper starts, and a helper that starts late finds nothing left.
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
        job->finished.wait(hold, [&] { return job->done == int(job->units.size()); });
    }
    for (auto& t : threads)
        t.join();

    // A watch that stops the encode after its last band gives the whole file all the same.
    for (const Band& b : job->bands)
        if (!b.ok && options.watch && options.watch->stopped() != Watch::Stop::none)
            return fail("stopped: the file would be larger than wanted");
    size_t total = size_t(job->fixedBytes);
    uLong adler = 1;
    for (const Band& b : job->bands) {
        if (!b.ok)
            return fail("the compressor failed");
        total += b.deflatedBytes;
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
