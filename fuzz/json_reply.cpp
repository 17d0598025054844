// JSON replies of web services: the first line is the path asked for, the rest the reply.
#include "FuzzHome.h"

#include "foundation/Networker.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QString path = newline < 0 ? QStringLiteral("data.link") : QString::fromUtf8(input.left(newline));
    const QByteArray reply = newline < 0 ? input : input.mid(newline + 1);
    (void)Networker::jsonPath(reply, path);
    return 0;
}
