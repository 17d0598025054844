#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace capturetool {

// True when every pixel's alpha is 255.
bool allOpaque(const uint32_t* pixels, int width, int height, size_t strideWords);

// A PNG of 32-bit premultiplied pixels (words 0xAARRGGBB, rows `strideWords` apart): 8-bit RGB
// when every pixel is opaque, else 8-bit RGBA with the colours unpremultiplied. Written for speed
// (zlib's fastest level, in bands on every processor), since the file lives only until the
// program has read it. Empty, with the reason in `error`, on failure.
std::vector<unsigned char> encodePng(const uint32_t* pixels, int width, int height, size_t strideWords,
                                     std::string* error = nullptr);

} // namespace capturetool
