#include "platform/memory/Allocator.h"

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

} // namespace platform
