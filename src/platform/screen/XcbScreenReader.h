#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct xcb_connection_t;
struct xcb_screen_t;
struct xcb_render_query_pict_formats_reply_t;

namespace platform {

class X11Connection;
class X11ShmPool;
struct X11ShmSegment;

// A reply of xcb, freed with it.
template <typename T>
struct XcbReply {
    T* p = nullptr;
    explicit XcbReply(T* r) : p(r) {}
    ~XcbReply() { std::free(p); }
    XcbReply(const XcbReply&) = delete;
    XcbReply& operator=(const XcbReply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// A rectangle of root-window pixels.
struct PixelBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    PixelBox intersected(const PixelBox& o) const;
    bool operator==(const PixelBox&) const = default;
};

// The parts of `box` that none of `cover` holds, as disjoint boxes.
std::vector<PixelBox> subtractBoxes(const PixelBox& box, const std::vector<PixelBox>& cover);

// One monitor of the X screen, in root-window pixels.
struct Monitor {
    uint32_t id = 0;    // never 0
    std::string name;   // "HDMI-1", or "screen" for the whole screen without RandR
    PixelBox pixels;

    bool operator==(const Monitor&) const = default;
};

// Pixels read from the screen: 32-bit words 0xAARRGGBB (premultiplied), rows of `width` words,
// either in a shared-memory segment of the reader's pool or on the heap.
struct ScreenPixels {
    ScreenPixels() = default;
    ScreenPixels(ScreenPixels&&) noexcept;
    ScreenPixels& operator=(ScreenPixels&&) noexcept;
    ~ScreenPixels();

    uint32_t* data = nullptr;
    int width = 0;
    int height = 0;
    // Exactly one of these owns `data`; released with the object unless taken.
    std::shared_ptr<X11ShmPool> pool;
    X11ShmSegment* segment = nullptr;
    std::unique_ptr<uint32_t[]> heap;

    bool isNull() const { return data == nullptr; }
};

// The reading half of the X11 screen service, without any toolkit: its own xcb connection, the
// monitors through RandR, and the root window's pixels in a shared-memory segment (MIT-SHM): the
// server copies them there with their alpha set (XRender onto a pixmap over the segment), or,
// without that (or with GLIMRA_NO_XRENDER set), reads them in bands whose alpha is set here;
// GetImage without shared memory (or with GLIMRA_NO_SHM set).
class XcbScreenReader {
public:
    // Connects to $DISPLAY (or the given display name); null when no server answers.
    static std::unique_ptr<XcbScreenReader> connect(const char* displayName = nullptr);
    ~XcbScreenReader();

    xcb_connection_t* connection() const { return c_; }
    xcb_screen_t* screen() const { return scr_; }
    uint32_t root() const { return root_; }
    bool usesSharedMemory() const { return shm_; }
    // Whether the server sets the alpha of what it copies into the segment.
    bool serverSetsAlpha() const { return renderFrom_ != 0 && !renderRefused_.load(); }
    const std::shared_ptr<X11ShmPool>& pool() const { return pool_; }
    // 32 bits a pixel, little-endian words of 0xXXRRGGBB: the layout of our images.
    bool pixelFormatIsDirect() const;
    // The whole screen in root pixels.
    PixelBox screenBox() const;

    // The monitors, the primary one first; the whole screen when RandR names none.
    std::vector<Monitor> monitors() const;
    // The same in two halves, so that the question can travel with other requests and its answer
    // come back in their round trip: ask (queued, sent with the next request that waits for its
    // reply), then read the answer.
    struct MonitorQuestion {
        bool asked = false;
        unsigned int sequence = 0;
    };
    MonitorQuestion askMonitors() const;
    std::vector<Monitor> monitorsAnswer(MonitorQuestion q) const;

    // Runs one piece of work somewhere (another thread) and returns true, or returns false and
    // leaves it to the caller.
    using TryRun = std::function<bool(std::function<void()>)>;
    // The pixels of a rectangle of the root window, alpha set; transparent where no monitor
    // shows the root (outside the screen, beside monitors of unequal sizes). Null on failure.
    // With `monitorsAfter`, the monitors are asked for once more behind the read, in its own round
    // trip, and written there (left empty when the read fails).
    ScreenPixels grab(const PixelBox& want, const std::vector<Monitor>& monitors, const TryRun& tryRun = {},
                      std::vector<Monitor>* monitorsAfter = nullptr);

    // Sets every pixel's alpha to 255 (pixels of a 24-bit screen carry no alpha).
    static void makeOpaque(uint32_t* pixels, size_t count);

private:
    XcbScreenReader() = default;
    ScreenPixels inSegment(X11ShmSegment* seg, const PixelBox& r) const;
    ScreenPixels shmReadOf(const PixelBox& r, const TryRun& tryRun, std::vector<Monitor>* monitorsAfter);
    bool renderInto(X11ShmSegment* seg, const PixelBox& r, std::vector<Monitor>* monitorsAfter);
    void setUpRender(const xcb_render_query_pict_formats_reply_t* formats);
    ScreenPixels plainReadOf(const PixelBox& r);
    ScreenPixels readInside(const PixelBox& r, const TryRun& tryRun, std::vector<Monitor>* monitorsAfter);

    std::shared_ptr<X11Connection> conn_;
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* scr_ = nullptr;
    uint32_t root_ = 0;
    bool shm_ = false;
    bool randr_ = false;
    // With XRender and shared pixmaps: a picture of the root window that shows its children, and
    // the format of the pictures made over segments (32-bit ARGB); 0 without them.
    uint32_t renderFrom_ = 0;
    uint32_t argbFormat_ = 0;
    std::atomic<bool> renderRefused_ {false};
    std::shared_ptr<X11ShmPool> pool_;
    // Names of the monitors' atoms, which never change while the server runs.
    mutable std::mutex namesLock_;
    mutable std::map<uint32_t, std::string> names_;
};

} // namespace platform
