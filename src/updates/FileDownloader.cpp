#include "updates/FileDownloader.h"

#include "foundation/Telemetry.h"
#include "foundation/UrlPolicy.h"
#include "platform/crypto/Crypto.h"
#include "platform/files/KeptFiles.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <mutex>

namespace {

constexpr qint64 kMaxPackageBytes = 512LL * 1024 * 1024;
constexpr qint64 kMaxSignatureBytes = 4096;
constexpr int kIdleMs = 60000;
const QString kFinishPlace = QStringLiteral("urlSession(_:downloadTask:didFinishDownloadingTo:)");

std::mutex keyMutex;
QByteArray& overriddenKey()
{
    static QByteArray key;
    return key;
}

// A detached signature as the release tooling writes it: the 64 raw bytes, or their Base64 text.
QByteArray signatureBytes(const QByteArray& body)
{
    if (body.size() == 64)
        return body;
    const auto decoded = QByteArray::fromBase64Encoding(body.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

} // namespace

FileDownloader::FileDownloader(QObject* parent)
    : QObject(parent)
{
    idle_ = new QTimer(this);
    idle_->setSingleShot(true);
    idle_->setInterval(kIdleMs);
    connect(idle_, &QTimer::timeout, this, [this] {
        if (reply_)
            reply_->abort();
    });
}

FileDownloader::~FileDownloader()
{
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

QString FileDownloader::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/glimra/updates");
}

QString FileDownloader::fileNameFor(const QUrl& url)
{
    // The name is ours, not the server's: only the kind of package is taken from the address.
    return url.path().endsWith(QLatin1String(".deb"), Qt::CaseInsensitive) ? QStringLiteral("glimra-update.deb")
                                                                             : QStringLiteral("glimra-update.pkg");
}

QByteArray FileDownloader::trustedKey()
{
    {
        std::lock_guard lock(keyMutex);
        if (!overriddenKey().isEmpty())
            return overriddenKey();
    }
    QFile file(QStringLiteral(":/update-signing-key.pem"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void FileDownloader::setTrustedKey(const QByteArray& pem)
{
    std::lock_guard lock(keyMutex);
    overriddenKey() = pem;
}

void FileDownloader::downloadFile(const QString& url, const QString& allowedHost, Callback cb)
{
    // A download still running is dropped without a report: the new one takes its place.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
        reply_ = nullptr;
    }
    ++generation_;
    cancelled_ = false;
    redirectRefused_ = false;
    const QUrl address(url, QUrl::StrictMode);
    callback = std::move(cb);
    percentage = 0;
    if (!address.isValid() || !UrlPolicy::allowed(address) || address.host() != allowedHost) {
        Telemetry::shared().oops(QStringLiteral("downloadFile(url:callback:)"), QStringLiteral("Problem creating url"));
        reportFailure(QStringLiteral("Unknown error"));
        return;
    }
    host_ = allowedHost;
    packageUrl_ = address;
    package_.clear();
    start(address, false);
}

void FileDownloader::start(const QUrl& url, bool signature)
{
    if (!nam_)
        nam_ = new QNetworkAccessManager(this);
    fetchingSignature_ = signature;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(kIdleMs);
    QNetworkReply* reply = nam_->get(request);
    reply_ = reply;
    const quint64 generation = ++generation_;
    connect(reply, &QNetworkReply::redirected, this, [this, reply, url](const QUrl& to) {
        // A redirect may move the download along the site, never to another machine.
        const QUrl target = url.resolved(to);
        if (target.host() == host_ && UrlPolicy::redirectAllowed(url, target)) {
            emit reply->redirectAllowed();
        } else {
            Telemetry::shared().oops(kFinishPlace, QStringLiteral("Redirected to another host: ") + target.host());
            redirectRefused_ = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply, generation](qint64 received, qint64 total) {
        if (generation != generation_ || reply != reply_)
            return;
        idle_->start();
        const qint64 limit = fetchingSignature_ ? kMaxSignatureBytes : kMaxPackageBytes;
        if (received > limit || total > limit) {
            reply->abort();
            return;
        }
        if (!fetchingSignature_)
            progress(received, total);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] {
        reply->deleteLater();
        if (generation != generation_ || reply != reply_)
            return;
        finished();
    });
    idle_->start();
}

void FileDownloader::progress(qint64 received, qint64 total)
{
    // An unannounced length gives no per cent rather than a negative one.
    percentage = total > 0 ? int(float(received) * 100.0f / float(total)) : 0;
    size = total > 0 ? total : 0;
    if (callback) {
        QMetaObject::invokeMethod(this, [this] {
            if (callback)
                callback(percentage, std::nullopt, std::nullopt);
        }, Qt::QueuedConnection);
    }
}

void FileDownloader::finished()
{
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    idle_->stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::OperationCanceledError && cancelled_) {
        cancelled_ = false;
        reportFailure(QString::fromLatin1(kCancelled));
        return;
    }
    if (redirectRefused_) {
        reportFailure(QStringLiteral("Download Stopped: the package moved away from the site"));
        return;
    }
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        reportFailure(QStringLiteral("Download Stopped: ") + reply->errorString());
        return;
    }
    if (status != 200) {
        Telemetry::shared().oops(kFinishPlace, QStringLiteral("Download File response code ") + QString::number(status));
        package_.clear();
        // The package came, but nothing vouches for it: that is what the user is told.
        reportFailure(fetchingSignature_ ? QStringLiteral("The downloaded package has no signature")
                                         : QStringLiteral("Unknown Error"));
        return;
    }
    if (!fetchingSignature_) {
        package_ = reply->readAll();
        QUrl signature = packageUrl_;
        signature.setPath(packageUrl_.path() + QStringLiteral(".sig"));
        start(signature, true);
        return;
    }
    const QByteArray signature = signatureBytes(reply->readAll());
    if (!platform::crypto::verifyEd25519(trustedKey(), package_, signature)) {
        Telemetry::shared().oops(kFinishPlace, QStringLiteral("The package's signature does not check out"));
        package_.clear();
        reportFailure(QStringLiteral("The downloaded package is not signed by Glimra"));
        return;
    }
    const QString dir = folder();
    const QString path = dir + QLatin1Char('/') + fileNameFor(packageUrl_);
    // The folder and the package are the program's own: neither is written through a symlink.
    QString why;
    if (!platform::files::makeKeptFolder(dir, &why) || !platform::files::replace(path, package_, 0600, &why)) {
        Telemetry::shared().oops(kFinishPlace, QStringLiteral("Problem moving file ") + why);
        package_.clear();
        reportFailure(QStringLiteral("Unknown Error"));
        return;
    }
    package_.clear();
    std::printf("Moved to: %s\n", path.toUtf8().constData());
    std::fflush(stdout);
    finish(path, std::nullopt);
}

void FileDownloader::finish(const std::optional<QString>& path, const std::optional<QString>& error)
{
    if (!callback)
        return;
    QMetaObject::invokeMethod(this, [this, path, error] {
        if (callback)
            callback(path ? 100 : 0, path, error);
    }, Qt::QueuedConnection);
}

void FileDownloader::reportFailure(const QString& text)
{
    finish(std::nullopt, text);
}

void FileDownloader::cancel()
{
    if (reply_) {
        cancelled_ = true;
        reply_->abort();
    }
}
