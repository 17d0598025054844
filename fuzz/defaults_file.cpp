// A domain's defaults file as the store finds it at start: read, asked for typed values, and
// written back after a change.
#include "FuzzHome.h"

#include "platform/defaults/UserDefaults.h"

#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Made before the first input, so that HOME and the XDG folders already point into the
    // temporary home.
    fuzzHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString folder = fuzzHome() + "/config/glimra";
    // Whatever the previous input left is removed, so a result depends on the current bytes alone.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    {
        // The inner scope closes the file, which flushes its buffer before the store reads it.
        QFile out(folder + "/fuzz.json");
        if (!out.open(QIODevice::WriteOnly) || out.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            return 0;
    }
    platform::UserDefaults defaults(QStringLiteral("fuzz"));
    (void)defaults.takeLoadErrors();
    // Each key is read as every type, so a value such as "libLimit": "x" also meets the getters
    // that don't match it.
    for (const char* key : {"libEnabled", "libLimit", "defaultFolder", "uploadS3Bucket", "shortcuts", "$data", "$date"}) {
        const QString k = QString::fromLatin1(key);
        (void)defaults.contains(k);
        (void)defaults.object(k);
        (void)defaults.string(k);
        (void)defaults.integer(k);
        (void)defaults.boolean(k);
        (void)defaults.real(k);
        (void)defaults.data(k);
    }
    // This replaces whatever type of value the input gave libLimit.
    defaults.set(QStringLiteral("libLimit"), 5000);
    defaults.synchronize();
    return 0;
}
