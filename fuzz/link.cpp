// glimra:// links as any program on the desktop may open them: reading the link into its parts,
// command, value and "then" words.
#include "app/AppDelegate.h"
#include "app/AppLogic.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString link = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto parts = AppDelegate::readLink(link);
    const QString command = AppDelegate::commandOf(link);
    if (command != command.toLower() || command.startsWith('/') || command.endsWith('/'))
        __builtin_trap();
    const std::optional<QString> value = AppDelegate::valueOf(link);
    // A decoded value is text that encodes and decodes to itself again.
    if (value && AppDelegate::percentDecoded(QString::fromLatin1(QUrl::toPercentEncoding(*value))) != value)
        __builtin_trap();
    if (parts) {
        bool unknown = false;
        const auto then = AppLogic::thenParameter(parts->query, &unknown);
        if (then && then->upload)
            __builtin_trap();
    }
    return 0;
}
