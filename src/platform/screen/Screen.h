#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform {

// Global screen space: points, origin at the top-left corner of the main display, y downwards.

// One display of the desktop.
struct Display {
    quint32 id = 0;      // the display number; stable for the life of the connection, never 0
    QString name;        // the output's name ("HDMI-1", "screen")
    QRectF bounds;       // global points
    double scale = 1.0;  // device pixels per point
    QRect pixelBounds;   // the same area in device pixels of the root window

    bool operator==(const Display& o) const { return id == o.id && bounds == o.bounds && scale == o.scale; }
};

// Window layers, as the window list reports them: normal windows are 0.
namespace WindowLayer {
constexpr int desktop = -2147483623;
constexpr int normal = 0;
constexpr int floating = 3;
constexpr int dock = 20;
constexpr int menu = 101;
} // namespace WindowLayer

// One entry of the window list. Fields that a window does not carry are left empty.
struct WindowInfo {
    std::optional<quint32> number; // the window's id
    QString name;                  // its title
    QString ownerName;             // the owning process's name
    std::optional<qint64> ownerPid;
    std::optional<int> layer;
    std::optional<QRectF> bounds;  // the frame, global points
    std::optional<int> isOnscreen; // 1 on screen
    std::optional<double> alpha;   // 0 to 1
    bool isDesktop = false;        // a desktop-type window (it draws the wallpaper)

    // A one-line text of every field, for error lines.
    QString describe() const;
};

// The mouse pointer's picture and where it is drawn.
struct CursorImage {
    QImage image;      // ARGB32 premultiplied, device pixels
    QPoint hotspot;    // in the image, device pixels
    QPointF position;  // the hot spot, global points
};

// Which keys and pointer buttons are held at one moment.
struct HeldInput {
    bool valid = false;                 // false when the state could not be read
    std::array<quint8, 32> keys {};     // one bit per key code
    quint32 buttons = 0;                // bit 0 the left button, 1 the middle, 2 the right
    bool escape = false;                // the Escape key is among the held keys
};

// The desktop: displays, windows, their pictures, the pointer.
class ScreenService {
public:
    virtual ~ScreenService() = default;

    // True when the display server answers and lets us read its pictures.
    virtual bool hasCaptureAccess() = 0;
    // The displays, the main display first.
    virtual std::vector<Display> displays() = 0;
    // The on-screen windows, front to back.
    virtual std::vector<WindowInfo> windowList() = 0;
    // What the screen shows in a rectangle of global points, in device pixels, without the
    // pointer; the parts outside every display are transparent. Null on failure.
    virtual QImage captureRect(const QRectF& globalRect) = 0;
    // The picture of one window's frame; null when the window has none (unmapped, unknown).
    virtual QImage captureWindow(quint32 number) = 0;
    // The pointer's picture; none when it cannot be read.
    virtual std::optional<CursorImage> cursor() = 0;
    virtual QPointF pointerPosition() = 0;
    virtual void warpPointer(const QPointF& globalPoint) = 0;
    // Asks for a window of ours to be brought forward and given the keyboard.
    virtual void activateWindow(quint32 number) = 0;
    // True when a compositing manager blends windows, so that translucent windows show what lies below.
    virtual bool hasCompositor() = 0;
    // The picture the desktop's background shows (a root-window wallpaper); null when none is set.
    virtual QImage rootBackground() = 0;

    // True when synthetic input can be posted (the display server offers it).
    virtual bool canSynthesizeInput() = 0;
    // Turns the wheel under the pointer by whole clicks: negative towards the end of the content
    // (down), positive towards its start (up). False when nothing could be posted.
    virtual bool postScrollWheel(int clicks) = 0;
    // Hides the pointer everywhere, or shows it again.
    virtual void setPointerHidden(bool hidden) = 0;
    // The keys and buttons held right now.
    virtual HeldInput heldInput() = 0;
    // Gives back the memory kept for the next capture (spare shared-memory segments); the next
    // capture makes it anew.
    virtual void releaseSpareMemory() {}
    // Heard, on whatever thread let a capture go, each time such memory is kept: the program
    // gives it back once it is idle. One handler; an empty one stops it.
    virtual void setSpareMemoryHandler(std::function<void()> heard) { (void)heard; }
};

// The screen service in use: the display server's in the program, whatever a test installed
// otherwise.
ScreenService& screen();
// Installs a service (tests); nullptr returns to the default one.
void setScreen(std::shared_ptr<ScreenService> service);

// Display helpers over a list of displays.
std::optional<Display> mainDisplay();
// The first display whose bounds hold the point (half-open: the minimum edges belong to it).
std::optional<Display> displayAt(const QPointF& globalPoint);
std::optional<Display> displayById(quint32 id);

// Draws a pointer picture over a capture of the area `area` (global points, captured at `scale`).
void drawCursor(QImage& capture, const QRectF& area, double scale, const CursorImage& cursor);

} // namespace platform
