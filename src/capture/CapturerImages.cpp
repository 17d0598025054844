/*
 * Converts pictures to the editor's pixel layout, loads them from files, and treats the
 * transparent margin around a window's picture. The treatments read alpha through scanable, and
 * shadowPaddings supplies the margins both for trimming and for centring the body on a wallpaper
 * or a colour. applyMode chooses the treatment for a capture and records in the shared State
 * whether a backdrop applies. The editor's working image, which sets the target format, is held
 * under a mutex of its own.
 */
#include "capture/Capturer.h"
#include "capture/CapturerState.h"
#include "capture/PixelMagic.h"
#include "capture/SharedImage.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/imageio/ImageFile.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <cmath>
#include <mutex>

namespace Capturer {

namespace {

// Guards only the pointer below; a reader copies it under the lock and loads the image after
// letting go.
std::mutex workingLock;
std::shared_ptr<SharedImage> working;

// The picture as 32-bit pixels with the alpha in the fourth byte of each (B, G, R, A).
QImage scanable(const QImage& img)
{
    // Both formats hold alpha in the same bits of a QRgb, so either can be scanned without a
    // conversion.
    if (img.format() == QImage::Format_ARGB32_Premultiplied || img.format() == QImage::Format_ARGB32)
        return img;
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Needs a 32-bit picture, as scanable gives, and a point inside it; neither is checked here.
inline int alphaAt(const QImage& img, int x, int y)
{
    return qAlpha(reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]);
}

// Transparent pixels passed, going from (x, y) by (dx, dy), before the first with alpha above
// 150; 0 when none comes within 300 pixels or the walk leaves the picture.
int transparentRun(const QImage& img, int x, int y, int dx, int dy)
{
    // Alphas of 0, 40 and 200 along the walk give 2. An opaque first pixel gives 0 as well, so a
    // result of 0 does not tell a missing margin from a missing body.
    for (int n = 0; n < 300; ++n, x += dx, y += dy) {
        if (x < 0 || y < 0 || x >= img.width() || y >= img.height())
            return 0;
        if (alphaAt(img, x, y) > 150)
            return n;
    }
    return 0;
}

// The desktop picture: the wallpaper the root window shows, cut to one display; else the
// picture of a desktop-type window. `index` none means the last desktop window, else the first
// "Wallpaper" one (and the main display of the root wallpaper).
QImage desktopPicture(std::optional<int> index, const QString& place)
{
    platform::ScreenService& scr = platform::screen();
    const QImage root = scr.rootBackground();
    if (!root.isNull()) {
        const auto displays = scr.displays();
        if (displays.empty())
            return root;
        // An index out of range is clamped: 5 with two displays gives the second one.
        const size_t i = index ? size_t(std::clamp<int>(*index, 0, int(displays.size()) - 1)) : 0;
        // A display that lies outside the root picture gets the whole picture rather than an empty
        // cut.
        const QRect part = displays[i].pixelBounds.intersected(root.rect());
        return part.isEmpty() ? root : root.copy(part);
    }
    std::vector<quint32> numbers;
    const auto list = scr.windowList();
    for (const auto& w : list)
        if (w.isDesktop || w.name.contains(QLatin1String("Desktop Picture")))
            numbers.push_back(w.number.value_or(0));
    // Remembers where the desktop windows end, since the "Wallpaper" ones are appended to the same
    // vector.
    const size_t desktops = numbers.size();
    for (const auto& w : list)
        if (w.name.startsWith(QLatin1String("Wallpaper")))
            numbers.push_back(w.number.value_or(0));
    if (numbers.empty()) {
        Telemetry::shared().oops(place, QStringLiteral("Can't identify desktop"));
        return {};
    }
    // An index out of range keeps this last entry. With two desktop windows and one "Wallpaper"
    // window, index 0 gives entry 0, index 7 gives entry 2, and no index gives entry 1.
    size_t at = numbers.size() - 1;
    if (index && *index >= 0 && size_t(*index) < numbers.size())
        at = size_t(*index);
    else if (!index)
        at = desktops > 0 ? desktops - 1 : desktops; // the last desktop window, else the first "Wallpaper" one
    QImage pic = scr.captureWindow(numbers[at]);
    if (pic.isNull())
        Telemetry::shared().oops(place, QStringLiteral("Window image for wallpaper failed"));
    return pic;
}

// Draws the picture over whatever the context holds, moved down by half the difference of its
// bottom and top margins, so that its body sits in the middle.
void drawCentred(QPainter& p, const QImage& img)
{
    const auto pad = shadowPaddings(img);
    // Margins of 20 above and 60 below give a shift of 20, leaving 40 on each side of the body.
    // The lowest 20 rows then fall outside the context, but they belong to the margin.
    const int down = int((pad[2] - pad[0]) * 0.5);
    p.drawImage(QPoint(0, down), img);
}

} // namespace

// ---- conversion and loading ----

void setWorkingImage(std::shared_ptr<SharedImage> image)
{
    std::lock_guard guard(workingLock);
    working = std::move(image);
}

QImage imgNS2CG(const QImage& image)
{
    if (image.isNull())
        return {};
    QImage::Format format = QImage::Format_ARGB32_Premultiplied;
    std::shared_ptr<SharedImage> source;
    {
        std::lock_guard guard(workingLock);
        // The copied pointer keeps the image alive even if setWorkingImage replaces it meanwhile.
        source = working;
    }
    if (source) {
        const QImage current = source->load();
        // Only a 32-bit format with alpha is taken over; otherwise the default stands, so
        // transparency survives the conversion.
        if (!current.isNull() && current.depth() == 32 && current.hasAlphaChannel())
            format = current.format();
    }
    QImage out = image.convertToFormat(format);
    if (out.isNull()) {
        Telemetry::shared().oops(QStringLiteral("imgNS2CG(nsi:)"), QStringLiteral("Can't create context"));
        return {};
    }
    // With a ratio of 1, one drawing unit is one pixel, whatever ratio the source carried.
    out.setDevicePixelRatio(1.0);
    return out;
}

QImage loadImage(const QString& path)
{
    return loadImageNative(QFile::encodeName(path));
}

QImage loadImageNative(const QByteArray& nativePath, platform::files::Refusal* why)
{
    const auto file = platform::imageio::openImageFile(nativePath, true, why);
    if (!file)
        return {};
    // Applies the orientation stored in the file, so a rotated photo comes out upright.
    file->reader().setAutoTransform(true);
    const QImage img = file->reader().read();
    if (img.isNull())
        return {};
    return imgNS2CG(img);
}

QImage getWallpaper(int screen)
{
    return desktopPicture(screen, QStringLiteral("getWallpaper(screen:)"));
}

// ---- treatments ----

std::optional<WindowMode> windowMode(const QString& text)
{
    // Compares with rawText, so both directions share one set of names; the match is
    // case-sensitive.
    for (WindowMode m : {WindowMode::transparent, WindowMode::trimmed, WindowMode::wallpaper, WindowMode::solid})
        if (text == rawText(m))
            return m;
    return std::nullopt;
}

QString rawText(WindowMode mode)
{
    switch (mode) {
    case WindowMode::transparent:
        return QStringLiteral("transparent");
    case WindowMode::trimmed:
        return QStringLiteral("trimmed");
    case WindowMode::wallpaper:
        return QStringLiteral("wallpaper");
    case WindowMode::solid:
        return QStringLiteral("solid");
    }
    return {};
}

bool isEdgeTransparent(const QImage& input)
{
    if (input.isNull()) {
        Telemetry::shared().oops(QStringLiteral("isEdgeTransparent(img:)"), QStringLiteral("Can't get pixelData"));
        return false;
    }
    const QImage img = scanable(input);
    // Only the middle pixels of the top and bottom rows are looked at, which keeps rounded corners
    // from counting as a transparent edge.
    const int mid = img.width() / 2;
    if (alphaAt(img, mid, 0) < 255)
        return true;
    return alphaAt(img, mid, img.height() - 1) != 255;
}

std::array<int, 4> shadowPaddings(const QImage& input)
{
    if (input.isNull()) {
        Telemetry::shared().oops(QStringLiteral("shadowPaddings(img:)"), QStringLiteral("Can't get pixelData"));
        return {0, 0, 0, 0};
    }
    const QImage img = scanable(input);
    const int w = img.width(), h = img.height();
    const int midRow = h / 2;
    // One transparent pixel is left beside the body: a run of 12 gives a margin of 11, and runs of
    // 1 and 0 both give 0.
    const int left = std::max(transparentRun(img, 0, midRow, 1, 0), 1) - 1;
    const int right = std::max(transparentRun(img, w - 1, midRow, -1, 0), 1) - 1;
    // The vertical scans need left and right first, because they run through the middle of the
    // body, not of the picture. With a width of 200, left 30 and right 10, that is column 110.
    const int midCol = left + (w - left - right) / 2;
    const int top = std::max(transparentRun(img, midCol, 0, 0, 1), 1) - 1;
    const int bottom = std::max(transparentRun(img, midCol, h - 1, 0, -1), 1) - 1;
    return {top, right, bottom, left};
}

QImage trimShadow(const QImage& img)
{
    if (img.isNull())
        return img;
    const auto [top, right, bottom, left] = shadowPaddings(img);
    // Margins that use up the whole picture would leave nothing to copy, so it is returned uncut.
    if (left + right >= img.width() || top + bottom >= img.height())
        return img;
    const QImage cut = img.copy(left, top, img.width() - left - right, img.height() - top - bottom);
    return cut.isNull() ? img : cut;
}

QImage addWallpaper(const QImage& input)
{
    const QString place = QStringLiteral("addWallpaper(img:)");
    if (input.isNull()) {
        Telemetry::shared().oops(place, QStringLiteral("Can't get pixelData"));
        return input;
    }
    const QImage img = scanable(input);
    const int mid = img.width() / 2;
    // With both edge pixels opaque there is no margin to fill, so no wallpaper is fetched.
    if (alphaAt(img, mid, 0) == 255 && alphaAt(img, mid, img.height() - 1) == 255)
        return input;
    const QImage wallpaper = desktopPicture(std::nullopt, place);
    if (wallpaper.isNull())
        return input;
    // Centres the cut: a picture of 800 × 600 on a wallpaper of 1920 × 1080 takes the part
    // starting at (560, 240).
    const QRect want(int(std::round((wallpaper.width() - img.width()) * 0.5)),
                     int(std::round((wallpaper.height() - img.height()) * 0.5)), img.width(), img.height());
    // A picture larger than the wallpaper asks for more than there is. At 2000 wide on 1920 the
    // cut starts at -40 and is limited to the full 1920, which drawImage then stretches to 2000.
    const QRect cutRect = want.intersected(wallpaper.rect());
    if (cutRect.isEmpty()) {
        Telemetry::shared().oops(place, QStringLiteral("Wallpaper cropping failed"));
        return input;
    }
    QImage out(img.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) {
        Telemetry::shared().oops(place, QStringLiteral("Can't create context"));
        return input;
    }
    // A new QImage has undefined pixels, so it is cleared before anything is blended onto it.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawImage(out.rect(), wallpaper, cutRect);
    drawCentred(p, img);
    p.end();
    return out;
}

QImage addColor(const QImage& input, const QColor& clr)
{
    const QString place = QStringLiteral("addColor(img:clr:)");
    if (input.isNull()) {
        Telemetry::shared().oops(place, QStringLiteral("No image to add color to"));
        return {};
    }
    const QImage img = scanable(input);
    QImage out(img.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull()) {
        Telemetry::shared().oops(place, QStringLiteral("Can't create context"));
        return input;
    }
    // The colour covers the whole picture, including the strip that drawCentred uncovers when it
    // shifts the window.
    out.fill(clr);
    QPainter p(&out);
    drawCentred(p, img);
    p.end();
    return out;
}

QImage applyMode(const QImage& img, WindowMode mode, bool trimAsWell)
{
    State& s = state();
    // Asks the untreated picture, because filling the margin makes the edge opaque and would hide
    // the answer.
    s.backdropApplied = (mode == WindowMode::transparent || mode == WindowMode::trimmed) ? false : isEdgeTransparent(img);
    switch (mode) {
    case WindowMode::transparent:
        return img;
    case WindowMode::trimmed:
        return trimAsWell ? trimShadow(img) : img;
    case WindowMode::wallpaper:
        return addWallpaper(img);
    case WindowMode::solid: {
        const QString hex = Settings::shared().getString(QStringLiteral("windowSolidColor"), QStringLiteral("#404448"));
        return addColor(img, PixelMagic::cgColor(hex, 1.0));
    }
    }
    return img;
}

} // namespace Capturer
