/*
 * Gathers the two credentials from Secrets and the upload settings from Settings into one value,
 * from which client() builds the signing client. Later changes to the stored settings do not reach
 * a config already made.
 */
#include "output/S3Config.h"

#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "output/S3Lean.h"

S3Config S3Config::stored()
{
    Settings& settings = Settings::shared();
    S3Config config;
    config.accessKey = Secrets::shared().getString(QStringLiteral("s3access"));
    config.secretKey = Secrets::shared().getString(QStringLiteral("s3secret"));
    config.region = settings.uploadS3Region();
    config.endpoint = settings.uploadS3Endpoint();
    config.bucket = settings.uploadS3Bucket();
    config.prefix = settings.uploadS3Prefix();
    config.sharingMode = settings.uploadS3SharingMode();
    config.expiration = settings.uploadS3PresignExpiration();
    config.publicURL = settings.uploadS3PublicUrl();
    return config;
}

// The endpoint goes in as stored, because make() trims it and splits off the scheme.
std::shared_ptr<S3Lean> S3Config::client() const
{
    return S3Lean::make(accessKey, secretKey, region, endpoint);
}
