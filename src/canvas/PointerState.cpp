/*
 * Finds the current pointer state through a replaceable function, asked again on each call, with
 * one resting instance to fall back on.
 */
#include "canvas/PointerState.h"

namespace {

struct StandIn : PointerState {};

PointerState& standIn()
{
    static StandIn state;
    return state;
}

PointerState::Source& source()
{
    static PointerState::Source s = nullptr;
    return s;
}

} // namespace

PointerState& PointerState::current()
{
    const Source s = source();
    return s ? s() : standIn();
}

void PointerState::install(Source s)
{
    source() = s;
}
