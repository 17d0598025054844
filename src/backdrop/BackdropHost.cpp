#include "backdrop/BackdropHost.h"

namespace {

BackdropHost*& installed()
{
    static BackdropHost* host = nullptr;
    return host;
}

} // namespace

BackdropHost& BackdropHost::current()
{
    static BackdropHost neutral;
    BackdropHost* h = installed();
    return h ? *h : neutral;
}

void BackdropHost::install(BackdropHost* host)
{
    installed() = host;
}
