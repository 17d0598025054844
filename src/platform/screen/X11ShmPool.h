#pragma once

#include <QImage>
#include <QSize>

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
    quint32 xid = 0;
};

// Segments for screen reads. An image made over a segment owns it until the image's last copy
// is gone, then the segment comes back here for the next read; a few spare ones are kept.
class X11ShmPool : public std::enable_shared_from_this<X11ShmPool> {
public:
    explicit X11ShmPool(std::shared_ptr<X11Connection> conn) : conn_(std::move(conn)) {}
    ~X11ShmPool();

    // A segment of at least `bytes`; null when none can be made.
    X11ShmSegment* acquire(size_t bytes);
    void release(X11ShmSegment* seg);
    // An image over the segment's pixels (32-bit words, rows of width × 4 bytes); it returns the
    // segment to the pool when the image is released, on whatever thread that happens.
    QImage wrap(X11ShmSegment* seg, QSize size);

    // Sets every pixel's alpha to 255 (pixels of a 24-bit screen carry no alpha).
    static void makeOpaque(QImage& img);
    static void makeOpaque(quint32* pixels, size_t count);

private:
    void destroy(X11ShmSegment* seg);

    std::shared_ptr<X11Connection> conn_;
    std::mutex lock_;
    std::vector<X11ShmSegment*> spare_;
};

} // namespace platform
