/*
 * Keeps one process-wide pointer to the installed host and falls back to a shared do-nothing
 * instance.
 */
#include "output/OutputHost.h"

namespace {

OutputHost*& installed()
{
    static OutputHost* host = nullptr;
    return host;
}

} // namespace

OutputHost& OutputHost::current()
{
    static OutputHost neutral;
    OutputHost* h = installed();
    return h ? *h : neutral;
}

void OutputHost::install(OutputHost* host)
{
    installed() = host;
}
