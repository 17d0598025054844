#include "output/S3Lean.h"
#include "output/SigV4.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QRandomGenerator>

namespace {

// Signing one upload: canonical request, string to sign, key chain and signature.
void S3SignPutRequest(benchmark::State& state)
{
    const SigV4::Credentials credentials{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"};
    const QByteArray payloadHash = SigV4::sha256Hex("example payload");
    SigV4::Request request{"PUT", "/shots/SCR-20240601-abcd.png", {},
                           {{"content-type", "image/png"},
                            {"host", "examplebucket.s3.eu-west-1.amazonaws.com"},
                            {"x-amz-content-sha256", payloadHash},
                            {"x-amz-date", "20240601T120000Z"}},
                           payloadHash};
    for (auto _ : state)
        benchmark::DoNotOptimize(SigV4::sign(request, 1717243200.0, "eu-west-1", "s3", credentials));
}
BENCHMARK(S3SignPutRequest);

// A presigned download link, from the object key to the parsed URL.
void S3PresignedLink(benchmark::State& state)
{
    const S3Lean s3("AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "eu-west-1", std::nullopt);
    for (auto _ : state)
        benchmark::DoNotOptimize(s3.generateDownloadURL("examplebucket", "shots/SCR-20240601-abcd.png", 604800));
}
BENCHMARK(S3PresignedLink);

// Uploading 5 MB to the local S3 server (hash, sign, send, answer). Needs the server that
// scripts/test and scripts/bench start: GLIMRA_TEST_S3_ENDPOINT and the other GLIMRA_TEST_S3_* variables.
void S3Upload5MB(benchmark::State& state)
{
    const QString endpoint = qEnvironmentVariable("GLIMRA_TEST_S3_ENDPOINT");
    if (endpoint.isEmpty()) {
        state.SkipWithError("GLIMRA_TEST_S3_ENDPOINT is not set (start the local S3 server first)");
        return;
    }
    const auto s3 = S3Lean::make(qEnvironmentVariable("GLIMRA_TEST_S3_ACCESS"),
                                 qEnvironmentVariable("GLIMRA_TEST_S3_SECRET"), "us-east-1", endpoint);
    const QString bucket = qEnvironmentVariable("GLIMRA_TEST_S3_BUCKET");
    QByteArray data(5 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (char& c : data)
        c = static_cast<char>(gen.bounded(256));
    for (auto _ : state) {
        QEventLoop loop;
        bool ok = false;
        bool done = false;
        s3->upload(data, bucket, "bench/upload.png", 0, [&](bool success, const QString&, int) {
            ok = success;
            done = true;
            loop.quit();
        });
        if (!done)
            loop.exec();
        if (!ok) {
            state.SkipWithError("the upload failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(S3Upload5MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
