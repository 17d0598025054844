#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

struct Options {
    int level = 1;                  // zlib's compression level
    bool rleOnly = false;           // zlib's run-length strategy in place of its default one
    // Per row, the filter whose bytes sum smallest as signed values (as the usual PNG writers
    // choose); otherwise every row is filtered against the row above.
    bool adaptiveFilters = false;
    // The colours are already straight (not premultiplied by alpha).
    bool straightAlpha = false;
    std::vector<Chunk> chunks;
    // Starts one helper that runs the work given, on another thread; false when none can start
    // now (the calling thread then does the work itself). Unset: threads of the encoder's own.
    std::function<bool(std::function<void()>)> startHelper;
};

// A PNG of 32-bit pixels (words 0xAARRGGBB, premultiplied unless straightAlpha says otherwise,
// rows `strideWords` apart): 8-bit RGB when every pixel is opaque, else 8-bit RGBA with
// straight colours. Empty, with the reason in `error`, on failure.
std::vector<unsigned char> encode(const uint32_t* pixels, int width, int height, size_t strideWords,
                                  const Options& options, std::string* error = nullptr);

// A zlib stream of the bytes at zlib's default level (for compressed text and profile chunks).
std::vector<unsigned char> compress(const unsigned char* data, size_t size);

} // namespace pngbands
