#include "foundation/Crypti.h"

#include <benchmark/benchmark.h>

#include <QString>

// Sealing and opening a 1 KB text, as the encrypted settings and the library lines do.
static void BM_CryptiEncryptDecrypt1KB(benchmark::State& state)
{
    Crypti::setSalt(QStringLiteral("BenchSalt16chars"));
    const QString passphrase = QStringLiteral("Bench_passphrase_of_32_letters__");
    const QString text(1024, QChar('k'));
    for (auto _ : state) {
        const auto sealed = Crypti::encrypt(text, passphrase);
        const auto opened = Crypti::decrypt(*sealed, passphrase);
        benchmark::DoNotOptimize(opened);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_CryptiEncryptDecrypt1KB);
