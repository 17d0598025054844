#include "output/S3Config.h"

#include "foundation/Settings.h"
#include "output/S3Lean.h"

S3Config S3Config::stored()
{
    Settings& settings = Settings::shared();
    S3Config config;
    // TODO(secrets): read "s3access" and "s3secret" from the encrypted settings.
    config.region = settings.uploadS3Region();
    config.endpoint = settings.uploadS3Endpoint();
    config.bucket = settings.uploadS3Bucket();
    config.prefix = settings.uploadS3Prefix();
    config.sharingMode = settings.uploadS3SharingMode();
    config.expiration = settings.uploadS3PresignExpiration();
    config.publicURL = settings.uploadS3PublicUrl();
    return config;
}

std::shared_ptr<S3Lean> S3Config::client() const
{
    return S3Lean::make(accessKey, secretKey, region, endpoint);
}
