/*
 * Hands out System V shared-memory segments that the X server has attached too, and takes them
 * back for reuse. A segment is either with whoever acquired it or in spare_, which lock_ guards.
 * release keeps it there or destroys it, and requests to the server run outside the lock.
 */
#include "platform/screen/X11ShmPool.h"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

namespace platform {

namespace {

constexpr size_t keptSpares = 2;

} // namespace

X11Connection::~X11Connection()
{
    xcb_disconnect(c_);
}

X11ShmPool::~X11ShmPool()
{
    for (X11ShmSegment* s : spare_)
        destroy(s);
}

X11ShmSegment* X11ShmPool::acquire(size_t bytes)
{
    {
        std::lock_guard guard(lock_);
        for (auto it = spare_.begin(); it != spare_.end(); ++it) {
            // A spare may be up to twice the wanted size: for 4 MB, one of 8 MB is taken but one
            // of 9 MB is left, so that small reads don't tie up large segments.
            if ((*it)->size >= bytes && (*it)->size <= bytes * 2) {
                X11ShmSegment* s = *it;
                spare_.erase(it);
                return s;
            }
        }
    }
    auto* seg = new X11ShmSegment;
    seg->size = bytes;
    seg->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (seg->shmid < 0) {
        delete seg;
        return nullptr;
    }
    seg->addr = shmat(seg->shmid, nullptr, 0);
    if (seg->addr == reinterpret_cast<void*>(-1)) {
        shmctl(seg->shmid, IPC_RMID, nullptr);
        delete seg;
        return nullptr;
    }
    xcb_connection_t* c = conn_->get();
    seg->xid = xcb_generate_id(c);
    // The check waits for the server's answer, so the attach is settled before the removal mark
    // below.
    xcb_generic_error_t* err = xcb_request_check(c, xcb_shm_attach_checked(c, seg->xid, seg->shmid, 0));
    // Marked for removal now that both sides hold it, so that it cannot outlive the processes.
    shmctl(seg->shmid, IPC_RMID, nullptr);
    if (err) {
        std::free(err);
        shmdt(seg->addr);
        delete seg;
        return nullptr;
    }
    return seg;
}

void X11ShmPool::release(X11ShmSegment* seg)
{
    if (!seg)
        return;
    std::function<void()> heard;
    {
        std::lock_guard guard(lock_);
        if (spare_.size() < keptSpares) {
            spare_.push_back(seg);
            // Copied under the lock but called after it, so the handler may call back into the
            // pool without a deadlock.
            heard = onSpareKept_;
            seg = nullptr;
        }
    }
    if (seg)
        destroy(seg);
    else if (heard)
        heard();
}

void X11ShmPool::dropSpares()
{
    std::vector<X11ShmSegment*> gone;
    {
        std::lock_guard guard(lock_);
        gone.swap(spare_);
    }
    for (X11ShmSegment* s : gone)
        destroy(s);
}

size_t X11ShmPool::spareCount()
{
    std::lock_guard guard(lock_);
    return spare_.size();
}

void X11ShmPool::setOnSpareKept(std::function<void()> heard)
{
    std::lock_guard guard(lock_);
    onSpareKept_ = std::move(heard);
}

void X11ShmPool::destroy(X11ShmSegment* seg)
{
    xcb_connection_t* c = conn_->get();
    xcb_shm_detach(c, seg->xid);
    // Without the flush the detach could sit in xcb's buffer while the server still holds the
    // memory.
    xcb_flush(c);
    shmdt(seg->addr);
    delete seg;
}

} // namespace platform
