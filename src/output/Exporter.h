#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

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

    // --- render (ExporterRender.cpp) ---
    // The working image with its annotations and, unless ignoreBg, the backdrop; none (with an
    // error line) when there is no image.
    static std::optional<QImage> compileImage(bool ignoreBg);

    // --- clipboard (ExporterClipboard.cpp) ---
    // The image as PNG data whose resolution says how many pixels make a point (the view-port's
    // device-pixel ratio when the sides divide evenly, else one); empty when it cannot be encoded.
    static QByteArray pngData(const QImage& image);
    // Encodes off the main thread, then on the main thread replaces the clipboard with the PNG and
    // runs the completion (with whether it was copied). A picture that gives no PNG leaves the
    // clipboard as it was.
    static void copyToClipboard(const QImage& image, std::function<void(bool copied)> completion = {});

    // --- temporary capture files (ExporterTemp.cpp) ---
    // Deletes from the folder (by default the temporary capture folder) every file made more than a
    // day ago; a folder that does not exist is left alone, failures only write an error line.
    static void cleanupTempFolder(const std::optional<QString>& folder = std::nullopt);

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
