/*
 * Judges from environment variables and X resource text alone whether one point is one device
 * pixel, answering false when in doubt. A non-empty scaling variable settles it at once, whatever
 * its value; otherwise each line naming Xft.dpi has to pass, and text without one gives true.
 */
#include "ScaleHints.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace capturetool {

bool toolkitScaleIsOne(const std::string& resources, const std::function<const char*(const char*)>& env)
{
    static const char* const scaling[] = {
        "QT_SCALE_FACTOR",        "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
        "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI", "QT_FONT_DPI",
        "QT_DEVICE_PIXEL_RATIO",  "QT_AUTO_SCREEN_SCALE_FACTOR",
    };
    for (const char* name : scaling) {
        const char* v = env(name);
        if (v && *v)
            return false;
    }
    // Lines "Xft.dpi:<blanks><number>"; anything that names the resource and does not read as a
    // number of at most 96 leaves the answer to the toolkit.
    size_t at = 0;
    while (at < resources.size()) {
        size_t end = resources.find('\n', at);
        if (end == std::string::npos)
            end = resources.size();
        const std::string line = resources.substr(at, end - at);
        // Past an unterminated last line this exceeds the size, which ends the loop.
        at = end + 1;
        if (line.find("Xft.dpi") == std::string::npos)
            continue;
        // The name must open the line: "*Xft.dpi: 96" gives false.
        if (line.rfind("Xft.dpi:", 0) != 0)
            return false;
        const char* v = line.c_str() + 8;
        while (*v == ' ' || *v == '\t')
            ++v;
        char* stop = nullptr;
        errno = 0;
        const double dpi = std::strtod(v, &stop);
        while (stop && (*stop == ' ' || *stop == '\t' || *stop == '\r'))
            ++stop;
        // 96 passes, 96.5 fails, and so does "96dpi", where parsing stops at the d.
        if (stop == v || !stop || *stop != '\0' || errno == ERANGE || !std::isfinite(dpi) || dpi > 96)
            return false;
    }
    return true;
}

} // namespace capturetool
