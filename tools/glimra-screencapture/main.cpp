// glimra-screencapture: lets the user pick an area or a window of the screen (or takes a given
// rectangle) and writes it as a PNG. The file carries its rectangle in global points in the
// attribute user.com.apple.metadata:kMDItemScreenCaptureGlobalRect (a property list of x, y,
// width, height); the rectangle and the captured window's id are also printed, one line each.
//
//   glimra-screencapture [-x] [-i | -w | -s] [-o] [-R<x,y,w,h>] <output.png>
//
//   -x  no sound (there is none)        -i  pick an area; Space switches to picking a window
//   -w  pick a window                   -s  pick an area only
//   -o  no window shadow (there is none on X11)
//   -R  capture exactly this rectangle  (none of -i, -w, -s, -R: the main display)
//   Esc cancels; then no file is written.
//
// The output file is created exclusively, whole, and never through a link. Exit status: 0 with a file
// written, 1 when cancelled or failed, 2 for wrong arguments.
//
// This program reads a given rectangle or the main display straight from the X server, with no
// toolkit loaded, so that such a capture costs little more than the read and the PNG. Picking,
// and screens whose toolkit scale is not one pixel per point, go to the picker next to it, which
// runs the toolkit.

#include "CaptureFile.h"
#include "PngWriter.h"
#include "ScaleHints.h"
#include "ToolOptions.h"

#include "platform/screen/XcbScreenReader.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Hands the whole command line to the picker beside this program; returns only on failure.
int runPicker(char** argv)
{
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::fprintf(stderr, "glimra-screencapture: can't find where it runs from: %s\n", std::strerror(errno));
        return 1;
    }
    std::string path(self, size_t(n));
    path = path.substr(0, path.rfind('/') + 1) + "glimra-screencapture-picker";
    argv[0] = path.data();
    std::fflush(nullptr);
    ::execv(path.c_str(), argv);
    std::fprintf(stderr, "glimra-screencapture: can't start %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
}

std::string rootResources(const platform::XcbScreenReader& x)
{
    xcb_connection_t* c = x.connection();
    platform::XcbReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, x.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 18), nullptr));
    if (!r || r->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r.p)),
                       size_t(std::max(0, xcb_get_property_value_length(r.p))));
}

} // namespace

int main(int argc, char** argv)
{
    std::string why;
    const auto opt = capturetool::parseOptions(argc, argv, &why);
    if (!opt)
        return capturetool::usage(why);
    if (opt->picks() && !opt->rect)
        return runPicker(argv);

    auto x11 = platform::XcbScreenReader::connect();
    if (!x11) {
        std::fprintf(stderr, "glimra-screencapture: no X display\n");
        return 1;
    }
    if (!capturetool::toolkitScaleIsOne(rootResources(*x11), [](const char* name) { return std::getenv(name); })) {
        x11.reset();
        return runPicker(argv);
    }

    // One pixel per point: global points are root pixels counted from the main display's corner.
    const auto monitors = x11->monitors();
    const platform::PixelBox main = monitors.front().pixels;
    const capturetool::PointRect rect = opt->rect.value_or(
        capturetool::PointRect {0, 0, double(main.width), double(main.height)});
    const platform::PixelBox want {int(std::lround(rect.x + main.x)), int(std::lround(rect.y + main.y)),
                                   int(std::lround(rect.width)), int(std::lround(rect.height))};
    const platform::ScreenPixels pixels = x11->grab(want, monitors);
    if (pixels.isNull()) {
        std::fprintf(stderr, "glimra-screencapture: can't read the screen\n");
        return 1;
    }
    const auto png = capturetool::encodePng(pixels.data, pixels.width, pixels.height, size_t(pixels.width), &why);
    if (png.empty()) {
        std::fprintf(stderr, "glimra-screencapture: can't encode the picture: %s\n", why.c_str());
        return 1;
    }
    if (!capturetool::writeCapture(png, rect, opt->output))
        return 1;
    const std::string lines = capturetool::reportLines(rect, 0);
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    if (std::fflush(stdout) != 0)
        return 1;
    // Done: the system takes back the memory, the segment and the connection faster than an
    // orderly teardown would, and the caller is waiting for the exit.
    ::_exit(0);
}
