#pragma once

#include "platform/files/KeptFiles.h"
#include "platform/screen/Screen.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QScreen;
class SharedImage;

// What becomes of the transparent shadow margin of a window's picture.
enum class WindowMode { transparent, trimmed, wallpaper, solid };

// The capture engine. Every capture gives an image in device pixels (ARGB32 premultiplied), a
// null image when nothing was captured. Rectangles and points are global points (origin at the
// top-left corner of the main display, y downwards). Everything runs on the main thread unless
// said otherwise; completions are called on the main thread, after the call has returned.
namespace Capturer {

using ImageCallback = std::function<void(QImage image)>;
using AreaCallback = std::function<void(QImage image, QRectF rect)>;

// ---- the capture record ----
std::optional<QRectF> lastArea();
void setLastArea(std::optional<QRectF> area);
QString lastWindowApp();
QString lastWindowTitle();
std::optional<platform::Display> lastScreen();
void setLastScreen(std::optional<platform::Display> screen);
bool backdropApplied();
void setBackdropApplied(bool applied);
// Everything back to its state at start (tests).
void resetState();

std::optional<platform::Display> screenAt(const QPointF& point);
void rememberWindowAt(const QPointF& point);
void rememberWindow(quint32 number);
void rememberFullscreenWindow();

// ---- capture through the capture tool ----
// An area picked by the user (or the window under the pointer with windowOnly, or the remembered
// area again with repeatArea). Only one runs at a time; a second call gets a null image.
void interactive(WindowMode mode, bool windowOnly, bool repeatArea, bool dontRememberArea, ImageCallback completion);
bool interactiveRunning();
// The tool's arguments for an interactive capture into outputPath.
QStringList toolArguments(WindowMode mode, bool windowOnly, const QString& outputPath);
// The tool's arguments for capturing exactly `area` into outputPath.
QStringList repeatArguments(const QRectF& area, const QString& outputPath);
// The first "(x, y, width, height)" in the tool's output; none without one of four numbers.
std::optional<QRectF> rectInToolOutput(const QString& text);
// One piece of the tool's output, and the end of it.
void readCaptureOutput(const QByteArray& chunk, bool dontRememberArea);
void endOfCaptureOutput(bool dontRememberArea);
// The rectangle a capture file carries in its attribute: the zero rectangle when the file does
// not exist, none when the attribute is missing or is not four numbers.
std::optional<QRectF> getXattrRect(const QString& path);
void deleteTempImage(const QString& path);

// ---- the screen ----
QImage fullscreen();
// The picture of one display (the main one when none is given), with or without the pointer.
QImage fullscreen14(bool cursor, std::optional<platform::Display> screen = std::nullopt);
bool hasScreenRecordingPermission();

// ---- one window ----
// The frontmost normal window's picture with the mode's treatment; falls back to the full screen
// or to picking the window with the capture tool.
void window(WindowMode mode, ImageCallback completion);
// The editor's device-pixel ratio, for the smallest window picture taken (the main display's
// scale unless the editor installs its own).
void setDprSource(std::function<double()> dpr);

// ---- images ----
// A picture in the layout the editor works with: the working image's format when the editor has
// one, else ARGB32 premultiplied; the picture's own pixel size. Any thread.
QImage imgNS2CG(const QImage& image);
// The editor's working image, read with imgNS2CG's layout; safe while the editor replaces it.
void setWorkingImage(std::shared_ptr<SharedImage> working);
// An image file in the editor's layout; null when it is missing or no image. Any thread.
QImage loadImage(const QString& path);
// The same for a path in the system's own bytes (a name need not be valid UTF-8). Only a
// regular file is read (a FIFO or a device would block); the reason for a refusal goes to *why.
QImage loadImageNative(const QByteArray& nativePath, platform::files::Refusal* why = nullptr);
// The desktop's wallpaper on display `screen` (0 the first); null when none can be read. Any thread.
QImage getWallpaper(int screen);

// ---- window treatments ----
std::optional<WindowMode> windowMode(const QString& text);
QString rawText(WindowMode mode);
// top, right, bottom, left
std::array<int, 4> shadowPaddings(const QImage& img);
bool isEdgeTransparent(const QImage& img);
QImage trimShadow(const QImage& img);
QImage addWallpaper(const QImage& img);
QImage addColor(const QImage& img, const QColor& clr);
// The treatment a capture applies: records backdropApplied and returns the treated picture.
// `trimAsWell` makes `trimmed` cut the margin here (the window capture) rather than leaving it to
// the tool (which was asked not to draw one).
QImage applyMode(const QImage& img, WindowMode mode, bool trimAsWell);

// ---- displays and Qt's screens ----
// Which of the described Qt screens (name, geometry) shows the display: the one of its name, else
// the one at its place in the root window; -1 for none.
int screenIndexFor(const platform::Display& display, const std::vector<std::pair<QString, QRect>>& screens);
QScreen* qtScreen(const platform::Display& display);
// Where a window that covers the display goes, in Qt's widget coordinates.
QRect widgetGeometry(const platform::Display& display);

// ---- the own area selector ----
// The handler of an area chosen in RegionSelector: closes it and hands the cropped frozen picture
// and the rectangle to the completion; a null image and the rectangle when the area is under
// 5 points on a side (a cancel) or there is no picture.
void onAreaSelected(const QRectF& rect, bool dontRememberArea, AreaCallback completion);

} // namespace Capturer
