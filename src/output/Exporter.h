#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class S3Lean;
struct S3Config;

// Rendering, encoding, naming, saving, printing, copying and uploading of the current image.
// One header; the sources are split by concern (ExporterS3.cpp: the S3 road).
class Exporter {
public:
    // The outcome of an upload, on the main thread: a non-empty link and an empty error on
    // success, an empty link and a message on failure. isLink is false when the upload worked but
    // gives nothing to share: the link slot then holds a message for the user, not a URL.
    using UploadCallback = std::function<void(const QString& link, const QString& error, bool isLink)>;
    // The connection test's one line: (success, message), on the main thread.
    using TestCallback = std::function<void(bool success, const QString& message)>;

    // --- S3 ---
    // Uploads data under a path of the configured bucket and reports the share link.
    static void uploadS3(const QByteArray& data, const QString& path, const S3Config& config, UploadCallback callback);
    // The object path: the prefix without leading and trailing "/", "/", the name.
    static QString s3ObjectPath(const QString& prefix, const QString& name);
    // The connection test object's key: "test_" and eight characters of a new UUID, ".txt".
    static QString s3TestKey(const QString& prefix);
    // Uploads and deletes a small text object with the configured values.
    static void runS3ConnectionTest(const S3Config& config, TestCallback callback);

    static void s3UploadCompleted(bool success, const QString& message, int code, const QString& sharingMode,
                                  std::shared_ptr<S3Lean> client, const QString& bucket, const QString& key,
                                  qint64 expiration, const QString& publicURL, UploadCallback callback);
    static void testS3Connection(std::shared_ptr<S3Lean> client, const QByteArray& data, const QString& bucket,
                                 const QString& key, TestCallback callback);
    static void testS3UploadCompleted(bool success, const QString& message, int code, std::shared_ptr<S3Lean> client,
                                      const QString& bucket, const QString& key, TestCallback callback);
    static void reportS3Test(bool success, const QString& message, int code, TestCallback callback);
};
