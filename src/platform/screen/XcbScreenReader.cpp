/*
 * Reads rectangles of the X11 root window as 32-bit pixels with their alpha set to 255, and lists
 * the monitors. connect finds out which extensions can be used; grab then prefers a Render copy
 * into a shared segment, next GetImage into such a segment, and last plain GetImage into heap
 * memory. A monitor query is split into asking and answering, so that it can travel behind a read
 * in the same round trip. The resulting ScreenPixels owns its segment or heap block and returns a
 * segment to the pool at the end. Parts of the request that lie off the screen or on no monitor
 * come out transparent.
 */
#include "platform/screen/XcbScreenReader.h"

#include "platform/screen/X11ShmPool.h"

#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

namespace platform {

// Boxes that merely touch don't overlap: x ranges 0 to 10 and 10 to 20 give l = r = 10, hence the
// default box, which subtractBoxes treats as empty.
PixelBox PixelBox::intersected(const PixelBox& o) const
{
    const int l = std::max(x, o.x), t = std::max(y, o.y);
    const int r = std::min(x + width, o.x + o.width), b = std::min(y + height, o.y + o.height);
    if (r <= l || b <= t)
        return {};
    return {l, t, r - l, b - t};
}

// Cuts the leftovers by one cover box after another, so cover boxes may overlap each other. Taking
// {20, 30, 50, 40} from {0, 0, 100, 100} leaves {0, 0, 100, 30} above, {0, 70, 100, 30} below, {0,
// 30, 20, 40} on the left and {70, 30, 30, 40} on the right. With no cover the box comes back
// whole.
std::vector<PixelBox> subtractBoxes(const PixelBox& box, const std::vector<PixelBox>& cover)
{
    std::vector<PixelBox> left;
    if (!box.empty())
        left.push_back(box);
    for (const PixelBox& c : cover) {
        std::vector<PixelBox> next;
        for (const PixelBox& b : left) {
            const PixelBox in = b.intersected(c);
            if (in.empty()) {
                next.push_back(b);
                continue;
            }
            // What lies above, below, left and right of the covered part.
            if (in.y > b.y)
                next.push_back({b.x, b.y, b.width, in.y - b.y});
            if (in.y + in.height < b.y + b.height)
                next.push_back({b.x, in.y + in.height, b.width, b.y + b.height - in.y - in.height});
            // The side pieces span just the covered rows, because the pieces above and below
            // already have the full width; taller ones would make the results overlap at the
            // corners.
            if (in.x > b.x)
                next.push_back({b.x, in.y, in.x - b.x, in.height});
            if (in.x + in.width < b.x + b.width)
                next.push_back({in.x + in.width, in.y, b.x + b.width - in.x - in.width, in.height});
        }
        left = std::move(next);
    }
    return left;
}

ScreenPixels::ScreenPixels(ScreenPixels&& o) noexcept
{
    *this = std::move(o);
}

ScreenPixels& ScreenPixels::operator=(ScreenPixels&& o) noexcept
{
    // On self-assignment the release below would give away a segment that is still in use.
    if (this != &o) {
        if (segment && pool)
            pool->release(segment);
        data = std::exchange(o.data, nullptr);
        width = std::exchange(o.width, 0);
        height = std::exchange(o.height, 0);
        pool = std::move(o.pool);
        // The source must lose its segment pointer, or its destructor would release the same
        // segment a second time.
        segment = std::exchange(o.segment, nullptr);
        heap = std::move(o.heap);
    }
    return *this;
}

ScreenPixels::~ScreenPixels()
{
    if (segment && pool)
        pool->release(segment);
}

std::unique_ptr<XcbScreenReader> XcbScreenReader::connect(const char* displayName)
{
    if (!displayName && !std::getenv("DISPLAY"))
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(displayName, &screenNumber);
    // xcb reports a failed connection through its error state, and even such a connection object
    // has to be disconnected to free it.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return nullptr;
    }
    std::unique_ptr<XcbScreenReader> r(new XcbScreenReader);
    // From here the shared X11Connection closes the connection, so a later early return needs no
    // disconnect. c_ is a bare copy of the pointer for the requests.
    r->conn_ = std::make_shared<X11Connection>(c);
    r->c_ = c;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The display name picks the screen: ":0.1" gives screenNumber 1, so one step is taken. If the
    // roots run out first, rem is 0 and connect fails.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return nullptr;
    r->scr_ = it.data;
    r->root_ = it.data->root;

    // Ask everything at once, then read the answers: one round trip where there would be several.
    xcb_prefetch_extension_data(c, &xcb_shm_id);
    xcb_prefetch_extension_data(c, &xcb_randr_id);
    xcb_prefetch_extension_data(c, &xcb_render_id);
    const auto* shmExt = xcb_get_extension_data(c, &xcb_shm_id);
    const auto* randrExt = xcb_get_extension_data(c, &xcb_randr_id);
    const auto* renderExt = xcb_get_extension_data(c, &xcb_render_id);
    const bool hasShm = shmExt && shmExt->present && !std::getenv("GLIMRA_NO_SHM");
    const bool hasRandr = randrExt && randrExt->present;
    // Render depends on MIT-SHM here, since its copy goes into a pixmap laid over a shared
    // segment.
    const bool hasRender = hasShm && renderExt && renderExt->present && !std::getenv("GLIMRA_NO_XRENDER");
    xcb_shm_query_version_cookie_t shmCookie {};
    xcb_randr_query_version_cookie_t randrCookie {};
    xcb_render_query_version_cookie_t renderCookie {};
    xcb_render_query_pict_formats_cookie_t formatsCookie {};
    if (hasShm)
        shmCookie = xcb_shm_query_version(c);
    if (hasRandr)
        randrCookie = xcb_randr_query_version(c, 1, 5);
    if (hasRender) {
        renderCookie = xcb_render_query_version(c, 0, 11);
        formatsCookie = xcb_render_query_pict_formats(c);
    }
    bool sharedPixmaps = false;
    if (hasShm) {
        XcbReply<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(c, shmCookie, nullptr));
        // A shared read hands out the server's bytes without converting them, so the extension
        // alone is not enough: the root's pixel layout has to match too.
        r->shm_ = bool(v) && r->pixelFormatIsDirect();
        sharedPixmaps = v && v->shared_pixmaps;
    }
    if (hasRandr) {
        XcbReply<xcb_randr_query_version_reply_t> v(xcb_randr_query_version_reply(c, randrCookie, nullptr));
        // The monitor request came with RandR 1.5, so 1.4 is turned down while 1.5 and 2.0 pass.
        r->randr_ = v && (v->major_version > 1 || v->minor_version >= 5);
    }
    if (hasRender) {
        XcbReply<xcb_render_query_version_reply_t> v(xcb_render_query_version_reply(c, renderCookie, nullptr));
        XcbReply<xcb_render_query_pict_formats_reply_t> formats(
            xcb_render_query_pict_formats_reply(c, formatsCookie, nullptr));
        if (v && formats && r->shm_ && sharedPixmaps)
            r->setUpRender(formats.p);
    }
    r->pool_ = std::make_shared<X11ShmPool>(r->conn_);
    return r;
}

// The picture of the root window (24-bit, no alpha) and the 32-bit ARGB format: a copy from the
// one into the other, done by the server, sets every pixel's alpha to 255.
void XcbScreenReader::setUpRender(const xcb_render_query_pict_formats_reply_t* formats)
{
    // Accepts one layout: blue in the low byte, green at bit 8, red at bit 16 and, where there is
    // alpha, alpha at bit 24. Without alpha the shift of the empty mask doesn't matter.
    auto isDirect = [](const xcb_render_pictforminfo_t& f, uint8_t depth, uint16_t alphaMask) {
        const auto& d = f.direct;
        return f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == depth && d.alpha_mask == alphaMask &&
               (alphaMask == 0 || d.alpha_shift == 24) && d.red_mask == 0xff && d.red_shift == 16 &&
               d.green_mask == 0xff && d.green_shift == 8 && d.blue_mask == 0xff && d.blue_shift == 0;
    };
    // Stays 0 when the root's visual isn't listed; no format then counts as the root's, and the
    // setup ends without a picture.
    uint32_t rootFormat = 0;
    for (auto s = xcb_render_query_pict_formats_screens_iterator(formats); s.rem; xcb_render_pictscreen_next(&s))
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem; xcb_render_pictdepth_next(&d))
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem; xcb_render_pictvisual_next(&v))
                if (v.data->visual == scr_->root_visual)
                    rootFormat = v.data->format;
    bool rootIsRgb = false;
    uint32_t argb = 0;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats); it.rem; xcb_render_pictforminfo_next(&it)) {
        if (it.data->id == rootFormat)
            rootIsRgb = isDirect(*it.data, 24, 0);
        if (!argb && isDirect(*it.data, 32, 0xff))
            argb = it.data->id;
    }
    if (!rootIsRgb || !argb)
        return;
    const uint32_t picture = xcb_generate_id(c_);
    // Children of the root are part of what the screen shows.
    const uint32_t mode = XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS;
    xcb_generic_error_t* err = xcb_request_check(
        c_, xcb_render_create_picture_checked(c_, picture, root_, rootFormat, XCB_RENDER_CP_SUBWINDOW_MODE, &mode));
    if (err) {
        std::free(err);
        return;
    }
    // Set last, once the server has accepted the picture, because a nonzero renderFrom_ is what
    // sends shmReadOf to renderInto.
    renderFrom_ = picture;
    argbFormat_ = argb;
}

XcbScreenReader::~XcbScreenReader() = default;

// True when image data can be copied as uint32_t words: least significant byte first, 32 bits per
// pixel at the root's depth, and red, green and blue at 0xff0000, 0xff00 and 0xff. A 16-bit root
// fails, for example, and then both the shared and the plain read are ruled out.
bool XcbScreenReader::pixelFormatIsDirect() const
{
    const xcb_setup_t* setup = xcb_get_setup(c_);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return false;
    bool bpp32 = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == scr_->root_depth)
            bpp32 = it.data->bits_per_pixel == 32;
    if (!bpp32)
        return false;
    for (auto d = xcb_screen_allowed_depths_iterator(scr_); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == scr_->root_visual)
                return v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
    return false;
}

PixelBox XcbScreenReader::screenBox() const
{
    return {0, 0, scr_->width_in_pixels, scr_->height_in_pixels};
}

std::vector<Monitor> XcbScreenReader::monitors() const
{
    return monitorsAnswer(askMonitors());
}

// Sends the request without waiting. The sequence number is enough to rebuild the cookie in
// monitorsAnswer; asked stays false without RandR, so that no reply is waited for.
XcbScreenReader::MonitorQuestion XcbScreenReader::askMonitors() const
{
    if (!randr_)
        return {};
    // The last argument limits the answer to active monitors.
    return {true, xcb_randr_get_monitors(c_, root_, 1).sequence};
}

// Waits for the reply to a question that was asked, and fills in the names. The list is never
// empty, even when RandR is missing or the request fails, because the whole root then stands in as
// one monitor.
std::vector<Monitor> XcbScreenReader::monitorsAnswer(MonitorQuestion q) const
{
    std::vector<Monitor> out;
    if (q.asked) {
        XcbReply<xcb_randr_get_monitors_reply_t> r(
            xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors_cookie_t{q.sequence}, nullptr));
        if (r) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r.p); it.rem; xcb_randr_monitor_info_next(&it)) {
                Monitor m;
                m.id = it.data->name;
                m.pixels = {it.data->x, it.data->y, it.data->width, it.data->height};
                if (m.pixels.empty())
                    continue;
                // The primary monitor goes to the front, the others keep the server's order behind
                // it.
                if (it.data->primary)
                    out.insert(out.begin(), m);
                else
                    out.push_back(m);
            }
        }
        // The names: from those known, asking the server (all at once) only for new ones.
        std::lock_guard guard(namesLock_);
        // Pointers into out are fine here because the list no longer grows while they are used.
        std::vector<std::pair<Monitor*, xcb_get_atom_name_cookie_t>> asked;
        for (Monitor& m : out) {
            if (auto known = names_.find(m.id); known != names_.end())
                m.name = known->second;
            else
                asked.push_back({&m, xcb_get_atom_name(c_, m.id)});
        }
        for (auto& [m, cookie] : asked) {
            XcbReply<xcb_get_atom_name_reply_t> n(xcb_get_atom_name_reply(c_, cookie, nullptr));
            // A name that can't be read stays out of names_, so the next call asks for it again.
            if (!n)
                continue;
            // The name in the reply has no terminating zero, so its length must be passed along.
            m->name.assign(xcb_get_atom_name_name(n.p), size_t(xcb_get_atom_name_name_length(n.p)));
            names_[m->id] = m->name;
        }
    }
    if (out.empty()) {
        Monitor m;
        m.id = 1;
        m.name = "screen";
        m.pixels = screenBox();
        out.push_back(m);
    }
    return out;
}

// Sets the top byte and leaves the colour alone: 0x00123456 becomes 0xFF123456. Pixels of a 24-bit
// root carry no alpha, and a zero there would read as transparent.
void XcbScreenReader::makeOpaque(uint32_t* p, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        p[i] |= 0xFF000000u;
}

// The pixels of a segment that holds the box, handed out with the segment they live in.
ScreenPixels XcbScreenReader::inSegment(X11ShmSegment* seg, const PixelBox& r) const
{
    // The result takes over the segment and releases it in its destructor, so a caller must not
    // release seg after this.
    ScreenPixels out;
    out.data = static_cast<uint32_t*>(seg->addr);
    out.width = r.width;
    out.height = r.height;
    out.pool = pool_;
    out.segment = seg;
    return out;
}

// The server copies the root's pixels into the segment with their alpha set, through a pixmap made
// over the segment for this copy; the reply behind the copy (the monitors', when they are asked
// for) says it is done. False when the server refused any of it.
bool XcbScreenReader::renderInto(X11ShmSegment* seg, const PixelBox& r, std::vector<Monitor>* monitorsAfter)
{
    const uint32_t pixmap = xcb_generate_id(c_);
    const uint32_t picture = xcb_generate_id(c_);
    // The three requests are sent without waiting. Being checked, they leave their errors for
    // xcb_request_check below instead of the event queue.
    const xcb_void_cookie_t steps[] = {
        xcb_shm_create_pixmap_checked(c_, pixmap, root_, uint16_t(r.width), uint16_t(r.height), 32, seg->xid, 0),
        xcb_render_create_picture_checked(c_, picture, pixmap, argbFormat_, 0, nullptr),
        xcb_render_composite_checked(c_, XCB_RENDER_PICT_OP_SRC, renderFrom_, XCB_NONE, picture, int16_t(r.x),
                                     int16_t(r.y), 0, 0, 0, 0, uint16_t(r.width), uint16_t(r.height)),
    };
    // Freeing right away is fine: the server handles a connection's requests in order, so the copy
    // comes first. The pixels stay in the segment.
    xcb_render_free_picture(c_, picture);
    xcb_free_pixmap(c_, pixmap);
    const MonitorQuestion question = monitorsAfter ? askMonitors() : MonitorQuestion {};
    bool ok = true;
    if (question.asked)
        *monitorsAfter = monitorsAnswer(question);
    else {
        // With no monitor question to wait for, a small request that has a reply marks the end of
        // the copy. Without it the pixels could be handed out before the server has written them.
        ok = XcbReply<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr))
                 .p != nullptr;
        if (monitorsAfter)
            *monitorsAfter = monitorsAnswer(question);
    }
    // A later reply has come, so whatever errors these requests caused are here: no round trip.
    for (const xcb_void_cookie_t& step : steps) {
        if (xcb_generic_error_t* err = xcb_request_check(c_, step)) {
            std::free(err);
            ok = false;
        }
    }
    // shmReadOf goes on to its GetImage path after a failure and asks for the monitors again
    // there, behind the read that counts.
    if (!ok && monitorsAfter)
        monitorsAfter->clear();
    return ok && !xcb_connection_has_error(c_);
}

ScreenPixels XcbScreenReader::shmReadOf(const PixelBox& r, const TryRun& tryRun, std::vector<Monitor>* monitorsAfter)
{
    // Rows are packed without padding, four bytes a pixel: 1920 x 1080 needs 8,294,400 bytes. The
    // segment may be larger, so sizes are taken from r and not from it.
    X11ShmSegment* seg = pool_->acquire(size_t(r.width) * r.height * 4);
    if (!seg)
        return {};
    // The server's copy with the alpha set costs about as much as its plain copy, and leaves
    // nothing to do here. Where the server refuses it, it is not asked again.
    if (renderFrom_ && !renderRefused_.load(std::memory_order_relaxed)) {
        if (renderInto(seg, r, monitorsAfter))
            return inSegment(seg, r);
        // The flag guards no other data, so relaxed order will do. The segment is kept and filled
        // again by the bands below.
        renderRefused_.store(true, std::memory_order_relaxed);
    }
    // In bands, all asked for at once: while the server copies one band into the segment, the
    // ones before it get their alpha here, a few rows a job. The bands grow smaller towards the
    // end, so that the alpha of the last one, the only part left once the server is done, is quick.
    static constexpr int bandEnds[] = {25, 50, 70, 85, 95, 100}; // per cent of the rows
    std::vector<std::pair<int, int>> bands; // first row, rows
    if (r.height < 512) {
        bands.push_back({0, r.height});
    } else {
        int y0 = 0;
        for (int end : bandEnds) {
            // Ends are worked out from the full height, so rounding leaves no gap and the last one
            // is exactly r.height. For 1000 rows the bands have 250, 250, 200, 150, 100 and 50
            // rows.
            const int y1 = int(int64_t(r.height) * end / 100);
            bands.push_back({y0, y1 - y0});
            y0 = y1;
        }
    }
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    // The last argument is the band's byte offset: at a width of 1920, the band from row 270
    // starts at 270 * 1920 * 4 = 2,073,600, right behind the one before it.
    for (const auto& [y0, rows] : bands)
        cookies.push_back(xcb_shm_get_image(c_, root_, int16_t(r.x), int16_t(r.y + y0), uint16_t(r.width),
                                            uint16_t(rows), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg->xid,
                                            uint32_t(size_t(y0) * r.width * 4)));
    // The monitors' answer comes behind the last band, in the same round trip.
    const MonitorQuestion question = monitorsAfter ? askMonitors() : MonitorQuestion {};
    struct Pending {
        std::mutex lock;
        std::condition_variable done;
        int count = 0;
    };
    // Shared with the jobs, since the last one may still be letting go of the lock when this
    // function has already seen the count reach 0 and returned.
    auto pending = std::make_shared<Pending>();
    // About 512 KB a job: 68 rows at a width of 1920. A row larger than that still gets a job of
    // its own.
    const int jobRows = std::max(1, (512 << 10) / (r.width * 4));
    bool ok = true;
    for (size_t i = 0; i < cookies.size(); ++i) {
        XcbReply<xcb_shm_get_image_reply_t> rep(xcb_shm_get_image_reply(c_, cookies[i], nullptr));
        ok = ok && bool(rep);
        // After a failed band no more jobs are started, but the remaining replies are still
        // collected: until they have come, the server may be writing into the segment.
        if (!ok)
            continue;
        const auto [y0, rows] = bands[i];
        for (int y = y0; y < y0 + rows; y += jobRows) {
            uint32_t* from = static_cast<uint32_t*>(seg->addr) + size_t(y) * r.width;
            const size_t words = size_t(std::min(jobRows, y0 + rows - y)) * r.width;
            {
                // Counted before the job is handed over, as a quick worker could otherwise lower
                // the count first. The count may touch 0 between bands, which does no harm because
                // the wait starts after the last job was queued.
                std::lock_guard guard(pending->lock);
                ++pending->count;
            }
            auto job = [pending, from, words] {
                makeOpaque(from, words);
                std::lock_guard guard(pending->lock);
                if (--pending->count == 0)
                    pending->done.notify_all();
            };
            // Without a runner, or when it declines the job, the work is done on this thread, so
            // progress doesn't depend on free workers.
            if (!tryRun || !tryRun(job))
                job();
        }
    }
    if (monitorsAfter)
        *monitorsAfter = monitorsAnswer(question);
    {
        // Needed on failure too: jobs of earlier bands may still write to the segment, which must
        // not go back to the pool before they end.
        std::unique_lock guard(pending->lock);
        pending->done.wait(guard, [&] { return pending->count == 0; });
    }
    if (!ok) {
        if (monitorsAfter)
            monitorsAfter->clear();
        pool_->release(seg);
        return {};
    }
    return inSegment(seg, r);
}

// The way without shared memory: the pixels come through the connection and are copied into a heap
// block. Null when the layout doesn't match, memory runs out or a band fails; a partly filled
// picture is never returned.
ScreenPixels XcbScreenReader::plainReadOf(const PixelBox& r)
{
    if (!pixelFormatIsDirect())
        return {};
    ScreenPixels out;
    out.heap.reset(new (std::nothrow) uint32_t[size_t(r.width) * r.height]);
    if (!out.heap)
        return {};
    // In bands, so that no single reply grows beyond what the server allows.
    const int band = std::max(1, (4 << 20) / std::max(1, r.width * 4));
    for (int y0 = 0; y0 < r.height; y0 += band) {
        const int h = std::min(band, r.height - y0);
        XcbReply<xcb_get_image_reply_t> rep(xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, int16_t(r.x), int16_t(r.y + y0), uint16_t(r.width),
                              uint16_t(h), ~0u),
            nullptr));
        // A reply shorter than the band counts as a failure, since the memcpy below would read
        // past its end.
        if (!rep || xcb_get_image_data_length(rep.p) < r.width * h * 4)
            return {};
        std::memcpy(out.heap.get() + size_t(y0) * r.width, xcb_get_image_data(rep.p), size_t(r.width) * h * 4);
    }
    out.data = out.heap.get();
    out.width = r.width;
    out.height = r.height;
    makeOpaque(out.data, size_t(r.width) * r.height);
    return out;
}

ScreenPixels XcbScreenReader::readInside(const PixelBox& r, const TryRun& tryRun, std::vector<Monitor>* monitorsAfter)
{
    ScreenPixels px;
    if (shm_)
        px = shmReadOf(r, tryRun, monitorsAfter);
    // Reached without MIT-SHM and also when the shared read failed, for instance for want of a
    // segment.
    if (px.isNull()) {
        px = plainReadOf(r);
        // Asked after the pixels, as in the shared read, so the list is no older than the picture.
        if (monitorsAfter && !px.isNull())
            *monitorsAfter = monitors();
    }
    return px;
}

// The result has the size of want, or is null on failure. monitors decides which pixels are kept,
// so an empty list makes the picture wholly transparent. monitorsAfter, if given, receives the
// monitors as asked behind the read; it stays empty when the read fails or when want lies entirely
// off the screen.
ScreenPixels XcbScreenReader::grab(const PixelBox& want, const std::vector<Monitor>& monitors, const TryRun& tryRun,
                                   std::vector<Monitor>* monitorsAfter)
{
    if (monitorsAfter)
        monitorsAfter->clear();
    // The limit is 536,870,912 pixels, which is 2 GB at four bytes each. Multiplying as size_t
    // keeps the product from overflowing int.
    if (want.empty() || size_t(want.width) * size_t(want.height) > (size_t(1) << 31) / 4)
        return {};
    const PixelBox src = want.intersected(screenBox());
    ScreenPixels full;
    // Wholly on the screen, the pixels are handed on as read, without another copy.
    if (!src.empty() && src == want) {
        full = readInside(src, tryRun, monitorsAfter);
        if (full.isNull())
            return full;
    } else {
        // The trailing parentheses zero the block, which is what makes the area around the copied
        // part transparent.
        full.heap.reset(new (std::nothrow) uint32_t[size_t(want.width) * want.height]());
        if (!full.heap)
            return {};
        full.data = full.heap.get();
        full.width = want.width;
        full.height = want.height;
        if (!src.empty()) {
            ScreenPixels part = readInside(src, tryRun, monitorsAfter);
            if (part.isNull())
                return part;
            // Where the part sits inside the result: want {-10, 0, 100, 50} gives src {0, 0, 90,
            // 50} and ax = 10, so 90 pixels a row are copied from column 10 on.
            const int ax = src.x - want.x, ay = src.y - want.y;
            for (int y = 0; y < part.height; ++y)
                std::memcpy(full.data + size_t(ay + y) * want.width + ax, part.data + size_t(y) * part.width,
                            size_t(part.width) * 4);
        }
    }
    // Root pixels that no monitor shows (the corners left beside monitors of unequal sizes) are
    // outside the desktop as well: transparent, not whatever the root holds there.
    std::vector<PixelBox> shown;
    for (const Monitor& m : monitors)
        shown.push_back(m.pixels);
    // With monitors of 1920 x 1080 and, to its right, 1280 x 1024 on a 3200 x 1080 root, a full
    // grab leaves the hole {1920, 1024, 1280, 56}, which is zeroed. Holes are in root coordinates,
    // hence the subtraction of want's origin. An empty src gives no holes.
    for (const PixelBox& h : subtractBoxes(src, shown))
        for (int y = h.y; y < h.y + h.height; ++y)
            std::memset(full.data + size_t(y - want.y) * want.width + (h.x - want.x), 0, size_t(h.width) * 4);
    return full;
}

} // namespace platform
