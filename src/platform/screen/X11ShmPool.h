#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct xcb_connection_t;

namespace platform {

// An xcb connection shared by the screen service and the images that still use its segments.
class X11Connection {
public:
    explicit X11Connection(xcb_connection_t* c) : c_(c) {}
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;
    xcb_connection_t* get() const { return c_; }

private:
    xcb_connection_t* c_;
};

// One shared-memory segment attached both here and in the X server.
struct X11ShmSegment {
    int shmid = -1;
    void* addr = nullptr;
    size_t size = 0;
    uint32_t xid = 0;
};

// Segments for screen reads. Whatever is made over a segment owns it until it is released, then
// the segment comes back here for the next read; a few spare ones are kept.
class X11ShmPool : public std::enable_shared_from_this<X11ShmPool> {
public:
    explicit X11ShmPool(std::shared_ptr<X11Connection> conn) : conn_(std::move(conn)) {}
    ~X11ShmPool();

    // A segment of at least `bytes`; null when none can be made.
    X11ShmSegment* acquire(size_t bytes);
    // Thread-safe: a segment may come back from whatever thread released its pixels.
    void release(X11ShmSegment* seg);
    // Gives the spare segments back to the system; segments in use stay until they come back.
    void dropSpares();
    size_t spareCount();
    // Heard (on the releasing thread, no lock held) whenever a segment is kept as a spare.
    void setOnSpareKept(std::function<void()> heard);

private:
    void destroy(X11ShmSegment* seg);

    std::shared_ptr<X11Connection> conn_;
    std::mutex lock_;
    std::vector<X11ShmSegment*> spare_;
    std::function<void()> onSpareKept_;
};

} // namespace platform
