#include "support/XResources.h"

#include <xcb/xcb.h>

#include <cstdlib>

XResources::XResources(const QByteArray& text)
{
    xcb_connection_t* c = x_.connection();
    if (!c)
        return;
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, x_.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16), nullptr);
    if (r && r->format == 8) {
        had_ = true;
        saved_ = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    }
    std::free(r);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, x_.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        uint32_t(text.size()), text.constData());
    x_.sync();
}

XResources::~XResources()
{
    xcb_connection_t* c = x_.connection();
    if (!c)
        return;
    if (had_)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, x_.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                            uint32_t(saved_.size()), saved_.constData());
    else
        xcb_delete_property(c, x_.root(), XCB_ATOM_RESOURCE_MANAGER);
    x_.sync();
}
