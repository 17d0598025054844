// Property lists as they come in a capture file's attribute.
#include "platform/capturetool/PropertyList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)platform::PropertyList::parse(bytes);
    return 0;
}
