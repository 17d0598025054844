#pragma once

namespace platform {

// Captures and their working copies are blocks of many megabytes, made and freed on the main
// thread and on the work queue's threads. The C library would keep every freed one of them in the
// heap of the thread that used it (its size for mapping blocks of their own grows with each large
// block freed), so the program grew by about a frame per capture. Called once at start, this has
// large blocks mapped and unmapped on their own, so that a freed picture goes back to the system.
void returnLargeBlocksToTheSystem();
// Whether this build can set that (the GNU C library's allocator).
bool canReturnLargeBlocks();
// The free pages inside the C library's heaps (and at the end of the main one) go back to the
// system; a heap keeps every page it once held otherwise. For an idle program, once it has let go
// of what it does not need.
void returnFreeHeapPages();

// The size from which a block is mapped on its own (bytes): below a frame of a full HD capture,
// above most of the pictures a frame of the editor draws on every thread (those of 1 MB and more
// are kept apart, see clearedPicture).
constexpr int kOwnMappingFrom = 4 << 20;

} // namespace platform
