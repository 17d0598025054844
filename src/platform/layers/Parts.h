#pragma once

#include <functional>

namespace layers {

// Works through count items in contiguous parts of at least minimum items each, shared out over
// the application's thread pool and the calling thread; returns when every part is done. Called
// from a thread of the pool, or for a few items, the work is done in one part on the caller.
// work(part, from, to) handles items [from, to) as part number part of parts (see partsFor).
void inParts(int count, int minimum, const std::function<void(int part, int from, int to)>& work);

// How many parts inParts shares count items out into.
int partsFor(int count, int minimum);

} // namespace layers
