#include "platform/memory/Allocator.h"

#include <gtest/gtest.h>

// The program runs on the GNU C library: the setting that gives freed captures back to the system
// must be compiled in, not left out by a check that misses the library.
TEST(Allocator, TheLargeBlockSettingIsBuiltOnThisSystem)
{
    EXPECT_TRUE(platform::canReturnLargeBlocks());
    platform::returnLargeBlocksToTheSystem(); // and may be called at start without harm
}
