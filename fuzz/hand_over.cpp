// The body of a hand-over from a second copy of the program to the running one.
#include "platform/workspace/SingleInstance.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto requests = platform::SingleInstance::decode(body);
    if (!requests)
        return 0;
    if (requests->size() > platform::SingleInstance::kMaxRequests)
        __builtin_trap();
    // A list that was read is sent again as the same list (past the 4-byte frame).
    const QByteArray again = platform::SingleInstance::encode(*requests).mid(4);
    if (platform::SingleInstance::decode(again) != requests)
        __builtin_trap();
    return 0;
}
