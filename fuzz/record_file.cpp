// The library's record file. The first byte chooses the form: the bytes as they stand, or each
// line sealed with the library's key first, so that the records behind the seal are reached.
#include "FuzzHome.h"

#include "foundation/Crypti.h"
#include "library/DataLayer.h"
#include "platform/crypto/Crypto.h"

#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {
const QString kKey = QStringLiteral("fuzz-library-key");
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzHome();
    Crypti::setSalt(QStringLiteral("FuzzSaltFuzzSalt"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool seal = data[0] & 1;
    const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QByteArray file;
    if (seal) {
        const auto key = Crypti::deriveKey(kKey);
        for (const QByteArray& line : body.split('\n')) {
            if (const auto box = platform::crypto::aesGcmSeal(*key, line))
                file += box->toBase64() + '\n';
        }
    } else {
        file = body;
    }
    const QString folder = fuzzHome() + "/library";
    QDir().mkpath(folder);
    {
        QFile out(folder + '/' + DataLayer::kFileName);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file) != file.size())
            return 0;
    }
    DataLayer layer(folder, kKey);
    layer.read();
    setLibFolderURLString(folder);
    for (const auto& content : layer.records) {
        GrabData record(content);
        (void)record.ts();
        (void)record.gone();
        (void)record.colors();
        (void)record.searchText();
        record.refreshLibObject();
        // What was read is written back the same way.
        const QString line = layer.encodeRec(content);
        if (line.isEmpty())
            __builtin_trap();
    }
    return 0;
}
