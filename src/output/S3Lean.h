#pragma once

#include "output/SigV4.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// A small client for S3-compatible object storage: signed PUT and DELETE of one object and
// presigned download links. Requests go through Qt Network on the main thread.
class S3Lean : public std::enable_shared_from_this<S3Lean> {
public:
    // success, message, code (the HTTP status, a transport error code, or -1).
    using Completion = std::function<void(bool success, const QString& message, int code)>;

    // Creates a client from the stored form of its settings. An endpoint given with "https://"
    // loses it; "http://" is kept as the scheme (the request is then allowed only to this computer).
    static std::shared_ptr<S3Lean> make(const QString& accessKey, const QString& secretKey, const QString& region,
                                        const QString& endpointSetting);

    S3Lean(QString accessKey, QString secretKey, QString region, std::optional<QString> endpoint,
           QString scheme = QStringLiteral("https"));

    const QString& accessKey() const { return accessKey_; }
    const QString& region() const { return region_; }
    const std::optional<QString>& endpoint() const { return endpoint_; }
    const QString& scheme() const { return scheme_; }

    // Object requests. The completion is called exactly once per call with attempt 0: at once,
    // before returning, when the request cannot be made; otherwise on the main thread.
    // With onlyIfAbsent the server is asked not to replace an object of that key (a server that
    // honours it answers 412 instead).
    void upload(const QByteArray& data, const QString& bucket, const QString& key, int attempt, Completion completion,
                bool onlyIfAbsent = false);
    // A signed HEAD of the object: success for 2xx (the object exists); otherwise the status
    // (404: no such object) or the transport failure.
    void headObject(const QString& bucket, const QString& key, Completion completion);
    void deleteObject(const QString& bucket, const QString& key, const std::optional<QString>& versionId,
                      Completion completion);
    // Reads the server's Date header with a HEAD of "/" and updates the clock offset from it.
    void serverDate(const QString& host, std::function<void()> completion);
    static std::optional<QString> errorMessage(int code);

    // Presigned GET link, or nothing when it cannot be made.
    std::optional<QUrl> generateDownloadURL(const QString& bucket, const QString& key, qint64 expiration) const;

    QString host(const QString& bucket) const;
    QString baseURL(const QString& bucket) const;
    QByteArray canonicalURI(const QString& bucket, const QString& key) const;
    static QString contentType(const QString& key);
    static QByteArray canonicalQuery(const std::map<QString, QString>& params);
    static QByteArray hmac(const QByteArray& key, const QByteArray& data);
    QByteArray signingKey(const QByteArray& dateStamp) const;

    // Why a request cannot be made with this bucket and the client's endpoint; nothing when it can.
    std::optional<QString> requestProblem(const QString& bucket) const;
    // Why an object path cannot be sent as signed: the network layer rewrites paths with dot
    // segments, and the server would then check the signature against another path.
    static std::optional<QString> pathProblem(const QByteArray& canonicalUri);

    // The one process-wide offset in seconds added to the local clock when signing.
    static double clockSkew() { return clockSkew_.load(); }
    static void setClockSkew(double seconds) { clockSkew_.store(seconds); }
    // Offsets larger than this, read from a server, are not believed.
    static constexpr double kMaxClockSkew = 86400.0;
    // What S3 accepts as the lifetime of a presigned link.
    static constexpr qint64 kMaxPresignExpiration = 604800;
    // The host name pattern of the regional endpoints (bucket, region).
    static QString awsHost(const QString& bucket, const QString& region);

    // The signing time: the local clock plus the offset.
    static double signingTime();
    // Parses an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"); seconds since 1970.
    static std::optional<double> parseHttpDate(const QString& text);
    // The offset's decimal text, as the error lines give it.
    static QString skewText(double skew);

    // Seconds a request may go without moving a byte, either way, before it is given up.
    static constexpr int kUploadTimeoutSeconds = 60;
    static constexpr int kDateTimeoutSeconds = 10;

private:
    // A signed object request: its address, its signature and the headers it signed.
    struct ObjectRequest {
        QUrl url;
        SigV4::Signed signature;
        std::vector<SigV4::Header> headers;
        QString host;
    };
    // Builds and signs a request for the object, with the headers given before "host" and
    // "x-amz-content-sha256"; none, after the completion has heard why, when it cannot be made
    // (signable false: a part of it has no form that can be signed).
    std::optional<ObjectRequest> objectRequest(const QByteArray& method, const QString& bucket, const QString& key,
                                               const QByteArray& query, const QByteArray& payloadHash,
                                               std::vector<SigV4::Header> headers, bool signable,
                                               const Completion& completion) const;
    // False for text with a lone surrogate, which has no UTF-8 form.
    static bool encodable(const QString& text);
    SigV4::Credentials credentials() const;
    std::optional<SigV4::Signed> signRequest(const QByteArray& method, const QByteArray& uri, const QByteArray& query,
                                             const std::vector<SigV4::Header>& headers,
                                             const QByteArray& payloadHash, const QString& key) const;

    QString accessKey_;
    QString secretKey_;
    QString region_;
    std::optional<QString> endpoint_;
    QString scheme_;

    static std::atomic<double> clockSkew_;
};
