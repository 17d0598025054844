#include "output/Exporter.h"

#include "output/S3Config.h"
#include "output/S3Lean.h"

#include <QCoreApplication>
#include <QUuid>

namespace {

// Every result of the S3 road reaches its caller later, on the main thread.
void later(std::function<void()> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

QString failureText(const QString& message, int code)
{
    return S3Lean::errorMessage(code).value_or(message);
}

QString trimmedOfSlashes(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text.at(from) == '/')
        ++from;
    while (to > from && text.at(to - 1) == '/')
        --to;
    return text.mid(from, to - from);
}

} // namespace

QString Exporter::s3ObjectPath(const QString& prefix, const QString& name)
{
    const QString folder = trimmedOfSlashes(prefix);
    return folder.isEmpty() ? name : folder + '/' + name;
}

QString Exporter::s3TestKey(const QString& prefix)
{
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return s3ObjectPath(prefix, QStringLiteral("test_") + uuid.left(8) + QStringLiteral(".txt"));
}

void Exporter::uploadS3(const QByteArray& data, const QString& path, const S3Config& config, UploadCallback callback)
{
    auto client = config.client();
    const QString bucket = config.bucket;
    const QString sharingMode = config.sharingMode;
    const qint64 expiration = config.expiration;
    const QString publicURL = config.publicURL;
    client->upload(data, bucket, path, 0,
                   [client, bucket, path, sharingMode, expiration, publicURL, callback](bool success,
                                                                                       const QString& message, int code) {
                       s3UploadCompleted(success, message, code, sharingMode, client, bucket, path, expiration,
                                         publicURL, callback);
                   });
}

void Exporter::s3UploadCompleted(bool success, const QString& message, int code, const QString& sharingMode,
                                 std::shared_ptr<S3Lean> client, const QString& bucket, const QString& key,
                                 qint64 expiration, const QString& publicURL, UploadCallback callback)
{
    QString link;
    QString error;
    bool isLink = false;
    if (!success) {
        error = failureText(message, code);
    } else if (sharingMode == QLatin1String("presign")) {
        if (const auto url = client->generateDownloadURL(bucket, key, expiration)) {
            link = url->toString(QUrl::FullyEncoded);
            isLink = true;
        } else {
            error = QStringLiteral("URL presigning failed");
        }
    } else if (sharingMode == QLatin1String("public")) {
        if (!publicURL.contains('.') || !publicURL.contains(QLatin1String("//"))) {
            error = QStringLiteral("Failed to generate URL, no public bucket URL is provided");
        } else {
            // The object's address is the path it was stored under, encoded as it was signed.
            link = publicURL + (publicURL.endsWith('/') ? QString() : QStringLiteral("/"))
                + QString::fromLatin1(SigV4::uriEncodePath(key.toUtf8()));
            isLink = true;
        }
    } else {
        link = QStringLiteral("File uploaded successfully");
    }
    later([callback, link, error, isLink] { callback(link, error, isLink); });
}

void Exporter::runS3ConnectionTest(const S3Config& config, TestCallback callback)
{
    testS3Connection(config.client(), QByteArrayLiteral("hello world"), config.bucket, s3TestKey(config.prefix),
                     std::move(callback));
}

void Exporter::testS3Connection(std::shared_ptr<S3Lean> client, const QByteArray& data, const QString& bucket,
                                const QString& key, TestCallback callback)
{
    client->upload(data, bucket, key, 0, [client, bucket, key, callback](bool success, const QString& message, int code) {
        testS3UploadCompleted(success, message, code, client, bucket, key, callback);
    });
}

void Exporter::testS3UploadCompleted(bool success, const QString& message, int code, std::shared_ptr<S3Lean> client,
                                     const QString& bucket, const QString& key, TestCallback callback)
{
    if (!success) {
        const QString text = QStringLiteral("Upload failed: ") + failureText(message, code);
        later([callback, text] { callback(false, text); });
        return;
    }
    client->deleteObject(bucket, key, std::nullopt, [callback](bool ok, const QString& msg, int status) {
        reportS3Test(ok, msg, status, callback);
    });
}

void Exporter::reportS3Test(bool success, const QString& message, int code, TestCallback callback)
{
    const QString text = success ? QString() : QStringLiteral("Delete failed: ") + failureText(message, code);
    later([callback, success, text] { callback(success, text); });
}
