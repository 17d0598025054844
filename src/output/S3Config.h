#pragma once

#include <QString>

#include <memory>

class S3Lean;

// Everything an S3 upload needs, read once at the top of the road: the credentials from the
// encrypted settings and the "uploadS3…" settings.
struct S3Config {
    QString accessKey;
    QString secretKey;
    QString region;
    QString endpoint; // as stored: a host with an optional port, possibly with "https://"
    QString bucket;
    QString prefix;
    QString sharingMode = QStringLiteral("none");
    qint64 expiration = 604800;
    QString publicURL;

    // The stored values (credentials empty when none are stored). Main thread: it reads Secrets.
    static S3Config stored();

    // A client for these values.
    std::shared_ptr<S3Lean> client() const;
};
