/*
 * Holds the installed host as a plain, unowned pointer and falls back to a do-nothing one.
 */
#include "updates/UpdaterHost.h"

namespace {

UpdaterHost*& installed()
{
    static UpdaterHost* host = nullptr;
    return host;
}

} // namespace

UpdaterHost& UpdaterHost::current()
{
    static UpdaterHost neutral;
    UpdaterHost* h = installed();
    return h ? *h : neutral;
}

void UpdaterHost::install(UpdaterHost* host)
{
    installed() = host;
}
