/*
 * Turns the command line into a ToolOptions, or into no value plus a reason. Arguments are read
 * left to right in one pass; a rectangle goes through parseRect, which cuts it at the commas and
 * has number check each piece. The mode flags are only recorded here, so several may be set
 * together.
 */
#include "ToolOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace capturetool {

namespace {

// No screen is this large; bigger numbers can only be mistakes, and they would overflow pixels.
constexpr double kLimit = 1.0e6;

std::optional<double> number(const std::string& text)
{
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    if (b == e)
        return std::nullopt;
    const std::string t = text.substr(b, e - b);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    // The whole trimmed text must be the number: " 12 " gives 12, "12px" nothing.
    if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(v) || std::fabs(v) > kLimit)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<PointRect> parseRect(const std::string& text)
{
    double v[4];
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = text.find(',', from);
        // The first three pieces need a comma after them and the fourth must have none: "1,2,3"
        // fails at i = 2, "1,2,3,4,5" at i = 3.
        if ((i < 3) == (comma == std::string::npos))
            return std::nullopt;
        const auto n = number(text.substr(from, i < 3 ? comma - from : std::string::npos));
        if (!n)
            return std::nullopt;
        v[i] = *n;
        // In the last round comma is npos and this wraps to 0, which is not read again.
        from = comma + 1;
    }
    // Only the size must be positive; x and y may be negative.
    if (v[2] <= 0 || v[3] <= 0)
        return std::nullopt;
    return PointRect {v[0], v[1], v[2], v[3]};
}

std::optional<ToolOptions> parseOptions(int argc, const char* const* argv, std::string* error)
{
    ToolOptions opt;
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return std::optional<ToolOptions>();
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-x" || a == "-o") {
            continue;
        } else if (a == "-i") {
            opt.interactive = true;
        } else if (a == "-w") {
            opt.window = true;
        } else if (a == "-s") {
            opt.areaOnly = true;
        } else if (a.rfind("-R", 0) == 0) {
            std::string given = a.substr(2);
            // Takes "-R1,2,3,4" and "-R 1,2,3,4" alike; the increment keeps the rectangle from
            // being read again as the output file. With nothing following, parseRect refuses the
            // empty text.
            if (given.empty() && i + 1 < argc)
                given = argv[++i];
            opt.rect = parseRect(given);
            if (!opt.rect)
                return fail("-R needs x,y,width,height");
        } else if (a.size() > 1 && a[0] == '-') {
            return fail("unknown option");
        } else if (opt.output.empty()) {
            // A lone "-" also lands here, as a file name.
            opt.output = a;
        } else {
            return fail("only one output file");
        }
    }
    if (opt.output.empty())
        return fail("no output file");
    return opt;
}

int usage(const std::string& why)
{
    std::fprintf(stderr,
                 "glimra-screencapture: %s\nusage: glimra-screencapture [-x] [-i | -w | -s] [-o] [-R<x,y,w,h>] <file>\n",
                 why.c_str());
    return 2;
}

} // namespace capturetool
