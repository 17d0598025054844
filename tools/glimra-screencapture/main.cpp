// glimra-screencapture: lets the user pick an area or a window of the screen (or takes a given
// rectangle) and writes it as a PNG. The file carries its rectangle in global points in the
// attribute user.com.apple.metadata:kMDItemScreenCaptureGlobalRect (a property list of x, y,
// width, height); the rectangle and the captured window's id are also printed, one line each.
//
//   glimra-screencapture [-x] [-i | -w] [-o] [-R<x,y,w,h>] <output.png>
//
//   -x  no sound (there is none)        -i  pick an area; Space switches to picking a window
//   -w  pick a window                   -o  no window shadow (there is none on X11)
//   -R  capture exactly this rectangle  (none of -i, -w, -R: the main display)
//   Esc cancels; then no file is written.
//
// The output file is created exclusively, whole, and never through a link. Exit status: 0 with a file
// written, 1 when cancelled or failed, 2 for wrong arguments.

#include "PickOverlay.h"
#include "platform/xattr/Xattr.h"

#include "platform/capturetool/CaptureTool.h"
#include "platform/capturetool/PropertyList.h"
#include "platform/screen/X11Screen.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

struct Options {
    bool interactive = false;
    bool window = false;
    std::optional<QRectF> rect;
    QString output;
};

int usage(const char* why)
{
    std::fprintf(stderr, "glimra-screencapture: %s\nusage: glimra-screencapture [-x] [-i | -w] [-o] [-R<x,y,w,h>] <file>\n",
                 why);
    return 2;
}

std::optional<QRectF> parseRect(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (v[2] <= 0 || v[3] <= 0)
        return std::nullopt;
    return QRectF(v[0], v[1], v[2], v[3]);
}

QString number(double v)
{
    return QString::number(v, 'f', 1);
}

// Writes all of `bytes` to `fd`; false on a failed write.
bool writeAll(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Writes the PNG and its rectangle attribute into a new file; false (and no file) on failure.
// The file is made whole without a name in the output's folder and only then linked under the
// output's name, so that a tool stopped while writing never leaves a partial capture there.
bool writeCapture(const QImage& img, const QRectF& rect, const QString& path)
{
    QByteArray png;
    {
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        if (!img.save(&buf, "PNG")) {
            std::fprintf(stderr, "glimra-screencapture: can't encode the picture\n");
            return false;
        }
    }
    const QByteArray native = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // A folder whose file system has no unnamed files: a named one beside the output instead.
    QByteArray named;
    int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
        named = native + ".part-XXXXXX";
        fd = ::mkostemp(named.data(), O_CLOEXEC);
    }
    if (fd < 0) {
        std::fprintf(stderr, "glimra-screencapture: can't create %s: %s\n", native.constData(), std::strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, png);
    QString why;
    const QByteArray plist = platform::PropertyList::numberArrayXml({rect.x(), rect.y(), rect.width(), rect.height()});
    if (ok && !platform::xattr::writeFd(fd, platform::CaptureTool::rectAttribute(), plist, &why))
        std::fprintf(stderr, "glimra-screencapture: can't set the rectangle attribute: %s\n", why.toLocal8Bit().constData());
    // A link never replaces what is already at the output path, nor follows a link there.
    if (ok) {
        const int linked = named.isEmpty()
            ? ::linkat(AT_FDCWD, QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), AT_FDCWD,
                       native.constData(), AT_SYMLINK_FOLLOW)
            : ::link(named.constData(), native.constData());
        if (linked != 0) {
            std::fprintf(stderr, "glimra-screencapture: can't create %s: %s\n", native.constData(),
                         std::strerror(errno));
            ok = false;
        }
    }
    if (!named.isEmpty())
        ::unlink(named.constData());
    if (::close(fd) != 0 && ok) {
        std::fprintf(stderr, "glimra-screencapture: can't write %s\n", native.constData());
        ::unlink(native.constData());
        ok = false;
    }
    return ok;
}

void report(const QRectF& rect, std::optional<quint32> window)
{
    std::printf("glimra-screencapture: captured rect (%s, %s, %s, %s)\n", number(rect.x()).toUtf8().constData(),
                number(rect.y()).toUtf8().constData(), number(rect.width()).toUtf8().constData(),
                number(rect.height()).toUtf8().constData());
    if (window)
        std::printf("glimra-screencapture: capture window 0x%x\n", *window);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("-x") || a == QLatin1String("-o")) {
            continue;
        } else if (a == QLatin1String("-i")) {
            opt.interactive = true;
        } else if (a == QLatin1String("-w")) {
            opt.window = true;
        } else if (a.startsWith(QLatin1String("-R"))) {
            QString given = a.mid(2);
            if (given.isEmpty() && i + 1 < argc)
                given = QString::fromLocal8Bit(argv[++i]);
            opt.rect = parseRect(given);
            if (!opt.rect)
                return usage("-R needs x,y,width,height");
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            return usage("unknown option");
        } else if (opt.output.isEmpty()) {
            opt.output = a;
        } else {
            return usage("only one output file");
        }
    }
    if (opt.output.isEmpty())
        return usage("no output file");

    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    auto x11 = platform::X11Screen::connect();
    if (!x11) {
        std::fprintf(stderr, "glimra-screencapture: no X display\n");
        return 1;
    }

    if (!opt.rect && !opt.interactive && !opt.window) {
        // Neither an area nor a window to pick: the main display.
        const auto displays = x11->displays();
        if (!displays.empty())
            opt.rect = displays.front().bounds;
    }
    if (opt.rect) {
        const QImage img = x11->captureRect(*opt.rect);
        if (img.isNull() || !writeCapture(img, *opt.rect, opt.output))
            return 1;
        report(*opt.rect, std::nullopt);
        return 0;
    }

    // Everything is picked from one frozen picture of the whole root window, so that neither our
    // own overlay nor later changes on screen end up in the capture.
    const auto displays = x11->displays();
    QRect desktop;
    for (const auto& d : displays)
        desktop = desktop.united(d.pixelBounds);
    const QImage frozen = x11->grabPixels(desktop);
    if (frozen.isNull()) {
        std::fprintf(stderr, "glimra-screencapture: can't read the screen\n");
        return 1;
    }
    std::vector<std::pair<quint32, QRect>> windows;
    for (const auto& w : x11->windowList())
        if (w.number && w.bounds && w.layer && *w.layer >= platform::WindowLayer::normal
            && *w.layer < platform::WindowLayer::menu)
            windows.emplace_back(*w.number, x11->rectToPixels(*w.bounds));

    int status = 1;
    PickOverlay overlay(frozen, desktop, windows,
                        opt.window ? PickOverlay::Mode::Window : PickOverlay::Mode::Area, !opt.window,
                        [&](std::optional<PickOverlay::Result> r) {
                            if (r) {
                                const QRect inFrozen = r->pixels.translated(-desktop.topLeft());
                                QImage img(r->pixels.size(), QImage::Format_ARGB32_Premultiplied);
                                img.fill(Qt::transparent);
                                const QRect part = inFrozen.intersected(frozen.rect());
                                for (int y = 0; y < part.height(); ++y)
                                    std::memcpy(img.scanLine(part.y() - inFrozen.y() + y)
                                                    + size_t(part.x() - inFrozen.x()) * 4,
                                                frozen.constScanLine(part.y() + y) + size_t(part.x()) * 4,
                                                size_t(part.width()) * 4);
                                const QPointF tl = x11->pixelToPoint(QPointF(r->pixels.topLeft()));
                                const QPointF br = x11->pixelToPoint(
                                    QPointF(r->pixels.topLeft() + QPoint(r->pixels.width(), r->pixels.height())));
                                const QRectF rect(tl, br);
                                if (writeCapture(img, rect, opt.output)) {
                                    report(rect, r->window);
                                    status = 0;
                                }
                            }
                            QApplication::quit();
                        });
    overlay.start();
    app.exec();
    return status;
}
