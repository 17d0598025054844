// glimra-screencapture-picker: the part of glimra-screencapture that runs the toolkit: the
// full-screen picker of an area or a window, and captures on screens that the toolkit scales.
// glimra-screencapture hands it its whole command line; the options and the output are the same.

#include "CaptureFile.h"
#include "PickOverlay.h"
#include "PngWriter.h"
#include "ToolOptions.h"

#include "platform/screen/X11Screen.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

// Encodes the picture and hands it on with its rectangle in points. The pixels are read as 32-bit
// values, so the image must use a format of four bytes per pixel.
bool writeCapture(const QImage& img, const QRectF& r, const std::string& path)
{
    std::string why;
    // The row length is passed in pixels, not bytes, because rows may be padded: 4096 bytes per
    // line are 1024 pixels.
    const auto png = capturetool::encodePng(reinterpret_cast<const uint32_t*>(img.constBits()), img.width(),
                                            img.height(), size_t(img.bytesPerLine() / 4), &why);
    if (png.empty()) {
        std::fprintf(stderr, "glimra-screencapture: can't encode the picture: %s\n", why.c_str());
        return false;
    }
    return capturetool::writeCapture(png, {r.x(), r.y(), r.width(), r.height()}, path);
}

void report(const QRectF& r, std::optional<quint32> window)
{
    const std::string lines = capturetool::reportLines({r.x(), r.y(), r.width(), r.height()}, window.value_or(0));
    std::fwrite(lines.data(), 1, lines.size(), stdout);
    // Flushed at once, so that a caller reading through a pipe gets the lines without waiting for
    // the exit.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    std::string why;
    // Options are parsed before Qt starts, so wrong ones are reported even without a display.
    const auto parsed = capturetool::parseOptions(argc, argv, &why);
    if (!parsed)
        return capturetool::usage(why);
    const capturetool::ToolOptions& opt = *parsed;
    std::optional<QRectF> given;
    if (opt.rect)
        given = QRectF(opt.rect->x, opt.rect->y, opt.rect->width, opt.rect->height);

    // QApplication picks its platform plugin when it is made, so this has to come first. The
    // overlay must be an X11 window, like the screen it is picked from.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    auto x11 = platform::X11Screen::connect();
    if (!x11) {
        std::fprintf(stderr, "glimra-screencapture: no X display\n");
        return 1;
    }

    if (!given && !opt.picks()) {
        // Neither an area nor a window to pick: the main display.
        const auto displays = x11->displays();
        if (!displays.empty())
            given = displays.front().bounds;
    }
    if (given) {
        const QImage img = x11->captureRect(*given);
        if (img.isNull() || !writeCapture(img, *given, opt.output))
            return 1;
        report(*given, std::nullopt);
        return 0;
    }

    // Everything is picked from one frozen picture of the whole root window, so that neither our
    // own overlay nor later changes on screen end up in the capture.
    const auto displays = x11->displays();
    // The union of all displays in pixels. Its corner need not be at 0, 0, so positions are
    // shifted by it before they index the picture.
    QRect desktop;
    for (const auto& d : displays)
        desktop = desktop.united(d.pixelBounds);
    const QImage frozen = x11->grabPixels(desktop);
    if (frozen.isNull()) {
        std::fprintf(stderr, "glimra-screencapture: can't read the screen\n");
        return 1;
    }
    std::vector<std::pair<quint32, QRect>> windows;
    // Keeps windows with a number, bounds and a layer from normal up to, but not including, menu.
    // The list's order is kept, and the overlay takes the first window that contains the pointer.
    for (const auto& w : x11->windowList())
        if (w.number && w.bounds && w.layer && *w.layer >= platform::WindowLayer::normal
            && *w.layer < platform::WindowLayer::menu)
            windows.emplace_back(*w.number, x11->rectToPixels(*w.bounds));

    // Stays 1 unless a capture was written, so a cancelled pick also ends with failure.
    int status = 1;
    PickOverlay overlay(frozen, desktop, windows,
                        opt.window ? PickOverlay::Mode::Window : PickOverlay::Mode::Area,
                        !opt.window && !opt.areaOnly,
                        [&](std::optional<PickOverlay::Result> r) {
                            if (r) {
                                const QRect inFrozen = r->pixels.translated(-desktop.topLeft());
                                QImage img(r->pixels.size(), QImage::Format_ARGB32_Premultiplied);
                                // A picked window may reach past the screen; what lies outside
                                // stays transparent.
                                img.fill(Qt::transparent);
                                const QRect part = inFrozen.intersected(frozen.rect());
                                // Copies the visible part row by row, four bytes a pixel. A window
                                // 200 wide that starts 30 pixels left of the picture has a part
                                // 170 wide, read from column 0 and written at column 30.
                                for (int y = 0; y < part.height(); ++y)
                                    std::memcpy(img.scanLine(part.y() - inFrozen.y() + y)
                                                    + size_t(part.x() - inFrozen.x()) * 4,
                                                frozen.constScanLine(part.y() + y) + size_t(part.x()) * 4,
                                                size_t(part.width()) * 4);
                                const QPointF tl = x11->pixelToPoint(QPointF(r->pixels.topLeft()));
                                // The far corner is the top left plus the size, as
                                // QRect::bottomRight() lies one pixel short of the edge.
                                const QPointF br = x11->pixelToPoint(
                                    QPointF(r->pixels.topLeft() + QPoint(r->pixels.width(), r->pixels.height())));
                                const QRectF rect(tl, br);
                                if (writeCapture(img, rect, opt.output)) {
                                    report(rect, r->window);
                                    status = 0;
                                }
                            }
                            // Reached after a cancel or a failed write too; without it app.exec()
                            // would never return.
                            QApplication::quit();
                        });
    overlay.start();
    app.exec();
    return status;
}
