#pragma once

#include <string>
#include <vector>

namespace capturetool {

// A rectangle in global points (origin at the top-left corner of the main display, y downwards).
struct PointRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// The attribute that carries a capture's rectangle, and its value: an XML property list of the
// array x, y, width, height.
extern const char* const rectAttribute;
std::string rectPropertyList(const PointRect& rect);

// Writes the PNG and its rectangle attribute into a new file at `path`; false (and no file) on
// failure, with the reason on standard error. The file is made whole without a name in the
// output's folder and only then linked under the output's name, so that a tool stopped while
// writing never leaves a partial capture there; it never replaces nor follows what is already
// at the path.
bool writeCapture(const std::vector<unsigned char>& png, const PointRect& rect, const std::string& path);

// The lines that tell the caller what was captured: the rectangle, and the window when one was
// picked (0 for none).
std::string reportLines(const PointRect& rect, unsigned long window);

} // namespace capturetool
