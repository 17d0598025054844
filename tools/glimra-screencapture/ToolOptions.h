#pragma once

#include "CaptureFile.h"

#include <optional>
#include <string>

namespace capturetool {

//   glimra-screencapture [-x] [-i | -w | -s] [-o] [-R<x,y,w,h>] <output.png>
struct ToolOptions {
    bool interactive = false;   // -i: pick an area; Space switches to picking a window
    bool window = false;        // -w: pick a window
    bool areaOnly = false;      // -s: pick an area, no switching to a window
    std::optional<PointRect> rect; // -R: exactly this rectangle
    std::string output;

    bool picks() const { return interactive || window || areaOnly; }
};

// The options of a command line, or none with the reason in `error`.
std::optional<ToolOptions> parseOptions(int argc, const char* const* argv, std::string* error);

// Says why a command line was refused, and how one looks, on the error output; the exit status 2.
int usage(const std::string& why);

// "x,y,width,height" in points: finite numbers, a positive size, within reach of any screen.
std::optional<PointRect> parseRect(const std::string& text);

} // namespace capturetool
