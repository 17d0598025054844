/*
 * current() gives the installed host, or one shared do-nothing instance while the installed
 * pointer is null.
 */
#include "preferences/PrefHost.h"

namespace {

PrefHost*& installed()
{
    static PrefHost* host = nullptr;
    return host;
}

} // namespace

PrefHost& PrefHost::current()
{
    static PrefHost neutral;
    PrefHost* h = installed();
    return h ? *h : neutral;
}

void PrefHost::install(PrefHost* host)
{
    installed() = host;
}
