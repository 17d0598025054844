/*
 * Writes a captured PNG to disk with its screen rectangle in an extended attribute, and words the
 * report about it. writeCapture fills a file that isn't yet visible under the output name, adds
 * the attribute and links it into place last. Failures go to standard error.
 */
#include "CaptureFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace capturetool {

const char* const rectAttribute = "user.com.apple.metadata:kMDItemScreenCaptureGlobalRect";

namespace {

// Seventeen significant digits are enough to read back exactly the same double.
std::string real(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// "a.png" gives ".", "/a.png" gives "/" and "/tmp/a.png" gives "/tmp".
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// write() may take only part of the data or be interrupted by a signal, so it is repeated from
// where it stopped.
bool writeAll(int fd, const unsigned char* data, size_t size)
{
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

std::string rectPropertyList(const PointRect& r)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>\n";
    for (double n : {r.x, r.y, r.width, r.height})
        out += "\t<real>" + real(n) + "</real>\n";
    out += "</array>\n</plist>\n";
    return out;
}

bool writeCapture(const std::vector<unsigned char>& png, const PointRect& rect, const std::string& path)
{
    const std::string folder = folderOf(path);
    // A folder whose file system has no unnamed files: a named one beside the output instead.
    std::string named;
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        named = path + ".part-XXXXXX";
        // mkostemp replaces the X's in named itself, so afterwards it holds the real file name.
        fd = ::mkostemp(named.data(), O_CLOEXEC);
    }
    if (fd < 0) {
        std::fprintf(stderr, "glimra-screencapture: can't create %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, png.data(), png.size());
    if (!ok)
        std::fprintf(stderr, "glimra-screencapture: can't write %s: %s\n", path.c_str(), std::strerror(errno));
    const std::string plist = rectPropertyList(rect);
    // A missing attribute is only reported: the picture is still linked and the call still
    // succeeds.
    if (ok && ::fsetxattr(fd, rectAttribute, plist.data(), plist.size(), 0) != 0)
        std::fprintf(stderr, "glimra-screencapture: can't set the rectangle attribute: %s\n", std::strerror(errno));
    // A link never replaces what is already at the output path, nor follows a link there.
    if (ok) {
        // An unnamed file can be linked through its /proc entry, which is a symlink; hence
        // AT_SYMLINK_FOLLOW.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int linked = named.empty() ? ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW)
                                         : ::link(named.c_str(), path.c_str());
        if (linked != 0) {
            std::fprintf(stderr, "glimra-screencapture: can't create %s: %s\n", path.c_str(), std::strerror(errno));
            ok = false;
        }
    }
    // After a good link this removes only the temporary name, and the output keeps the data.
    if (!named.empty())
        ::unlink(named.c_str());
    // Some file systems report a failed write only at close, so the linked output is then removed
    // again.
    if (::close(fd) != 0 && ok) {
        std::fprintf(stderr, "glimra-screencapture: can't write %s\n", path.c_str());
        ::unlink(path.c_str());
        ok = false;
    }
    return ok;
}

std::string reportLines(const PointRect& r, unsigned long window)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, "glimra-screencapture: captured rect (%.1f, %.1f, %.1f, %.1f)\n", r.x, r.y, r.width,
                  r.height);
    std::string out = buf;
    if (window) {
        std::snprintf(buf, sizeof buf, "glimra-screencapture: capture window 0x%lx\n", window);
        out += buf;
    }
    return out;
}

} // namespace capturetool
