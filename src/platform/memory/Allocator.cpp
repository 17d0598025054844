#include "platform/memory/Allocator.h"

#include <cstdlib> // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void returnLargeBlocksToTheSystem()
{
#if defined(__GLIBC__)
    // Setting the size by hand also ends its growth after every large free.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
#endif
}

void returnFreeHeapPages()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

bool canReturnLargeBlocks()
{
#if defined(__GLIBC__)
    return true;
#else
    return false;
#endif
}

} // namespace platform
