#include "PngWriter.h"

#include "platform/imageio/PngBands.h"

namespace capturetool {

bool allOpaque(const uint32_t* pixels, int width, int height, size_t strideWords)
{
    return pngbands::allOpaque(pixels, width, height, strideWords);
}

std::vector<unsigned char> encodePng(const uint32_t* pixels, int width, int height, size_t strideWords,
                                     std::string* error)
{
    // Level 1 with zlib's usual matching, each row with the filter that suits it: on screen
    // pictures fast, and on text half the size of run-length matching.
    pngbands::Options options;
    options.level = 1;
    options.adaptiveFilters = true;
    return pngbands::encode(pixels, width, height, strideWords, options, error);
}

} // namespace capturetool
