/*
 * Stores bytes in an S3 bucket under a name that is not yet taken, and turns the outcome into a
 * link, a plain message or an error text. An upload runs as a chain of callbacks around one shared
 * S3Put: look for the key, upload to it, and start again with the next number if the name proves
 * taken. Keys being worked on sit in a set without a lock, so the whole chain has to stay on one
 * thread. The connection test is a separate, shorter chain that uploads a small object and then
 * deletes it.
 */
#include "output/Exporter.h"

#include "output/S3Config.h"
#include "output/S3Lean.h"

#include <QCoreApplication>
#include <QUuid>

#include <set>

namespace {

// Every result of the S3 road reaches its caller later, on the main thread.
void later(std::function<void()> fn)
{
    // Queued even when already on the main thread, so a callback never runs inside the call that
    // led to it. Delivery needs a living application object and a running event loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// The client's own text for the code comes first; the message passed in is used only when there is
// none.
QString failureText(const QString& message, int code)
{
    return S3Lean::errorMessage(code).value_or(message);
}

// Slashes inside the text stay: "//a/b/" becomes "a/b". Text made only of slashes becomes empty,
// because the first loop stops at the end.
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

// Exactly one slash joins the two, and an empty prefix adds none, so the key does not begin with
// an empty folder name.
QString Exporter::s3ObjectPath(const QString& prefix, const QString& name)
{
    const QString folder = trimmedOfSlashes(prefix);
    return folder.isEmpty() ? name : folder + '/' + name;
}

QString Exporter::s3TestKey(const QString& prefix)
{
    // The random part keeps the test from landing on an existing object, which it would overwrite
    // and then delete.
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return s3ObjectPath(prefix, QStringLiteral("test_") + uuid.left(8) + QStringLiteral(".txt"));
}

// The number goes before the ending, and n of 1 or less means the plain path: "shots/a.png" with 2
// gives "shots/a-2.png".
QString Exporter::s3NumberedPath(const QString& path, const QString& suffix, int n)
{
    if (n <= 1)
        return path;
    QString ending = suffix;
    // A given suffix can hold more than one dot: with ".tar.gz", "x.tar.gz" becomes "x-2.tar.gz".
    // Without a match the ending starts at the last dot.
    if (ending.isEmpty() || !path.endsWith(ending)) {
        const qsizetype dot = path.lastIndexOf('.');
        // The dot must come after the first character of the last path part. So "v1.2/shot" gives
        // "v1.2/shot-2", not a number inside the folder name, and "a/.env" gives "a/.env-2".
        ending = dot > path.lastIndexOf('/') + 1 ? path.mid(dot) : QString();
    }
    return path.chopped(ending.size()) + QStringLiteral("-%1").arg(n) + ending;
}

namespace {

constexpr int kMaxNumberedKeys = 1000;

// Keys of this program's uploads still under way: a second upload never aims at one of them.
std::set<QString>& keysInFlight()
{
    // Entries are bucket, slash and key, so the same key in two buckets does not clash.
    static std::set<QString> keys;
    return keys;
}

// One upload looking for its free name.
struct S3Put {
    std::shared_ptr<S3Lean> client;
    QByteArray data;
    QString path, suffix, bucket, sharingMode, publicURL;
    qint64 expiration = 0;
    Exporter::UploadCallback callback;
    // The number being tried; it only grows, so no name is tried twice by one upload.
    int n = 1;
    // Whether the server is asked not to replace; one that cannot (501) is sent the plain upload
    // after the look found the name free.
    bool conditional = true;
};

void putAtKey(const std::shared_ptr<S3Put>& put, const QString& key, const QString& held, std::function<void()> next);

void putAtFreeKey(const std::shared_ptr<S3Put>& put)
{
    QString key = Exporter::s3NumberedPath(put->path, put->suffix, put->n);
    // The server can't yet report an object that is still being sent, so these names are skipped
    // before it is asked. The loop ends at 1001 at the latest, which the next test treats as
    // failure.
    while (keysInFlight().count(put->bucket + '/' + key) && put->n <= kMaxNumberedKeys)
        key = Exporter::s3NumberedPath(put->path, put->suffix, ++put->n);
    if (put->n > kMaxNumberedKeys) {
        Exporter::s3UploadCompleted(false, QStringLiteral("Every numbered object name is taken"), -1, put->sharingMode,
                                    put->client, put->bucket, key, put->expiration, put->publicURL, put->callback);
        return;
    }
    // Held from the look until the upload has its answer.
    const QString held = put->bucket + '/' + key;
    keysInFlight().insert(held);
    auto next = [put] {
        ++put->n;
        putAtFreeKey(put);
    };
    put->client->headObject(put->bucket, key, [put, key, held, next](bool exists, const QString& message, int code) {
        if (exists) {
            // Released before moving on; a key left in the set would be skipped by later uploads
            // for as long as the program runs.
            keysInFlight().erase(held);
            next();
            return;
        }
        // A failure that is not the server's answer ends the upload; a refused look (403) leaves
        // the answer to the upload itself.
        if (code < 100) {
            keysInFlight().erase(held);
            Exporter::s3UploadCompleted(false, message, code, put->sharingMode, put->client, put->bucket, key,
                                        put->expiration, put->publicURL, put->callback);
            return;
        }
        putAtKey(put, key, held, next);
    });
}

// Takes over the held key from the look and releases it once the answer is final. The resend after
// a 501 keeps it held, as the same name is still being written.
void putAtKey(const std::shared_ptr<S3Put>& put, const QString& key, const QString& held, std::function<void()> next)
{
    put->client->upload(
        put->data, put->bucket, key, 0,
        [put, key, held, next](bool success, const QString& message, int code) {
            if (!success && code == 501 && put->conditional) {
                // Cleared before the resend, so a second 501 is reported as a failure instead of
                // looping. The put is shared, so later numbers go out plain as well.
                put->conditional = false;
                putAtKey(put, key, held, next);
                return;
            }
            keysInFlight().erase(held);
            // Taken between the look and the upload, on a server that checks.
            if (!success && code == 412) {
                next();
                return;
            }
            Exporter::s3UploadCompleted(success, message, code, put->sharingMode, put->client, put->bucket, key,
                                        put->expiration, put->publicURL, put->callback);
        },
        put->conditional);
}

} // namespace

// The prefix in config is not applied here: path must already be the full key, as s3ObjectPath
// builds it. The settings needed are copied into the put, so config need not outlive the call.
void Exporter::uploadS3(const QByteArray& data, const QString& path, const S3Config& config, UploadCallback callback,
                        const QString& suffix)
{
    auto put = std::make_shared<S3Put>();
    put->client = config.client();
    put->data = data;
    put->path = path;
    put->suffix = suffix;
    put->bucket = config.bucket;
    put->sharingMode = config.sharingMode;
    put->expiration = config.expiration;
    put->publicURL = config.publicURL;
    put->callback = std::move(callback);
    putAtFreeKey(put);
}

// An error here does not always mean that nothing was stored: with "presign" or "public" the
// object is already in the bucket when making its link fails. Any other sharing mode yields a
// plain message in the link's place, with isLink false.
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
        // Checks only the rough shape: a host name without a scheme fails for want of "//", and
        // one without a dot fails too.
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

// The delete is sent only after a successful upload, and the test passes only if both succeed. The
// text's opening words tell which step failed.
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
