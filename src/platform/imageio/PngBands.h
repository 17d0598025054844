#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A PNG encoder that filters and deflates bands of rows in parallel into one deflate stream.
// Free of Qt, so that the capture tool links it as well as the program.
namespace pngbands {

// True when every pixel's alpha is 255.
bool allOpaque(const uint32_t* pixels, int width, int height, size_t strideWords);

// A chunk written between the header and the image data (pHYs, iCCP, text chunks).
struct Chunk {
    std::string type; // four letters
    std::vector<unsigned char> data;
};

// Follows an encode's output while it runs, and stops the encode once the caller no longer wants
// it. Thread-safe: the encoder's threads report to it, the caller sets its limits at any time.
class Watch {
public:
    enum class Stop { none, sure, estimated };
    // Once the sample of rows has foretold the file's size: stop when that estimate is larger
    // than `estimatedBytes`, or else once the output is sure to be larger than `bytes` (what is
    // deflated so far already is). An encode without a sample is never stopped.
    void stopBeyond(uint64_t bytes, uint64_t estimatedBytes);
    Stop stopped() const { return Stop(why_.load()); }
    // The bytes deflated so far: the file can only be larger.
    uint64_t deflated() const { return deflated_.load(); }
    // The size of the whole file as the sample of rows foretells it, once that is deflated.
    std::optional<uint64_t> estimate() const;

    // The encoder's side.
    void grew(uint64_t bytes);
    void sampled(uint64_t estimate);

private:
    void check();
    std::atomic<uint64_t> deflated_{0};
    std::atomic<uint64_t> estimate_{0}; // 0: the sample is not done yet
    std::atomic<uint64_t> limit_{UINT64_MAX};
    std::atomic<uint64_t> estimateLimit_{UINT64_MAX};
    std::atomic<int> why_{0};
};

struct Options {
    int level = 1;                  // zlib's compression level
    bool rleOnly = false;           // zlib's run-length strategy in place of its default one
    // Per row, the filter whose bytes sum smallest as signed values (as the usual PNG writers
    // choose); otherwise every row is filtered against the row above.
    bool adaptiveFilters = false;
    // The colours are already straight (not premultiplied by alpha).
    bool straightAlpha = false;
    std::vector<Chunk> chunks;
    // The first rows of every band are deflated before the rest of any, in enough bands for a
    // spread sample of the picture, so that the sample's output foretells the file's size early
    // (to the watch). The file stays a whole PNG at the same level.
    bool sampleFirst = false;
    // Told of the output as it grows; may stop the encode (which then returns no data).
    std::shared_ptr<Watch> watch;
    // Starts one helper that runs the work given, on another thread; false when none can start
    // now (the calling thread then does the work itself). Unset: threads of the encoder's own.
    std::function<bool(std::function<void()>)> startHelper;
};

// A PNG of 32-bit pixels (words 0xAARRGGBB, premultiplied unless straightAlpha says otherwise,
// rows `strideWords` apart): 8-bit RGB when every pixel is opaque, else 8-bit RGBA with
// straight colours. Empty, with the reason in `error`, on failure or when the watch stopped it
// before its end.
std::vector<unsigned char> encode(const uint32_t* pixels, int width, int height, size_t strideWords,
                                  const Options& options, std::string* error = nullptr);

// A zlib stream of the bytes at zlib's default level (for compressed text and profile chunks).
std::vector<unsigned char> compress(const unsigned char* data, size_t size);

} // namespace pngbands
