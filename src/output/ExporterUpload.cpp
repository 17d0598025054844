// The upload payload under a size limit and the upload to the own image service.
#include "output/Exporter.h"

#include "canvas/Framer.h"
#include "foundation/Networker.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/imageio/ImageIO.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <cmath>
#include <cstdio>

namespace {

const QString kUploadPlace = QStringLiteral("uploadImage(token:callback:)");
const QString kPayloadPlace = QStringLiteral("getImgDataBelow(image:limitMB:)");
constexpr double kBytesPerMB = 1048576.0;
constexpr double kOwnServiceLimitMB = 2.0;
// A reply that is not a link is shown as the failure, this far.
constexpr qsizetype kMaxReplyShown = 300;

void logAttempt(const char* label, double sizeMB)
{
    std::printf("%s %.1f mb\n", label, std::round(sizeMB * 10) / 10);
    std::fflush(stdout);
}

Exporter::ImagePayload failure()
{
    return {};
}

Exporter::ImagePayload payload(QByteArray data, const QString& suffix, bool jpeg)
{
    Exporter::ImagePayload p;
    p.sizeMB = double(data.size()) / kBytesPerMB;
    p.data = std::move(data);
    p.suffix = suffix;
    p.jpeg = jpeg;
    return p;
}

void onMain(std::function<void()> fn)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

} // namespace

std::optional<QByteArray> Exporter::encodeImage(const QImage& image, bool png, std::optional<double> dpi,
                                                std::optional<double> quality)
{
    if (image.isNull())
        return std::nullopt;
    const double dotsPerInch = dpi.value_or(72);
    // A JPEG has no clear pixels: clear parts show white, not black.
    QByteArray data = png ? platform::imageio::encodePng(image, dotsPerInch)
                          : platform::imageio::encodeJpeg(flattened(image, Qt::white), quality.value_or(0.85), dotsPerInch);
    if (data.isEmpty())
        return std::nullopt;
    return data;
}

Exporter::ImagePayload Exporter::getImgDataBelow(const QImage& image, double limitMB)
{
    return getImgDataBelow(image, limitMB, Framer::shared().dpr(), &Exporter::encodeImage);
}

Exporter::ImagePayload Exporter::getImgDataBelow(const QImage& image, double limitMB, double dpr,
                                                 const Encoder& encoder)
{
    const double dpi = dpr * 72;
    // One pixel per point: every suffix says so when the display has one pixel per point.
    const QString p = dpr < 2 ? QStringLiteral("p") : QString();
    auto fits = [limitMB](const QByteArray& data) { return double(data.size()) / kBytesPerMB <= limitMB; };
    auto report = [](const char* message) { Telemetry::shared().oops(kPayloadPlace, QString::fromUtf8(message)); };

    const auto fullPng = encoder(image, true, dpi, std::nullopt);
    if (!fullPng) {
        report("Can't get image file data");
        return failure();
    }
    logAttempt("Attempt 1, PNG  fullsize", double(fullPng->size()) / kBytesPerMB);
    if (fits(*fullPng))
        return payload(*fullPng, p + ".png", false);

    const auto fullJpeg = encoder(image, false, dpi, 0.85);
    if (!fullJpeg) {
        report("Can't get image file data");
        return failure();
    }
    logAttempt("Attempt 2, JPEG fullsize", double(fullJpeg->size()) / kBytesPerMB);
    if (fits(*fullJpeg) || dpr < 2)
        return payload(*fullJpeg, p + ".jpeg", true);

    // The halved picture holds one pixel per point and declares 72 dpi.
    const QImage half = resize(image, image.width() / 2, 0);
    const auto halfPng = encoder(half, true, 72.0, std::nullopt);
    if (!halfPng) {
        report("Can't downscale the image");
        return failure();
    }
    logAttempt("Attempt 3, PNG  reduced ", double(halfPng->size()) / kBytesPerMB);
    if (fits(*halfPng))
        return payload(*halfPng, QStringLiteral("p.png"), false);

    const auto halfJpeg = encoder(half, false, 72.0, 0.85);
    if (!halfJpeg) {
        report("Can't downscale the image");
        return failure();
    }
    logAttempt("Attempt 4, JPEG reduced ", double(halfJpeg->size()) / kBytesPerMB);
    return payload(*halfJpeg, QStringLiteral("p.jpeg"), true);
}

QString Exporter::uploadAddress(bool* builtIn)
{
    const std::optional<QString> endpoint =
        platform::UserDefaults::standard().string(QStringLiteral("uploadEndpoint"));
    if (endpoint && !endpoint->trimmed().isEmpty()) {
        *builtIn = false;
        return endpoint->trimmed();
    }
    *builtIn = true;
    return Settings::shared().webServiceURL(QStringLiteral("/api/upload.php"));
}

QByteArray Exporter::uploadBody(const QString& fileName, const ImagePayload& payload, const QString& token,
                                bool builtIn)
{
    QByteArray body = Networker::filePart(QStringLiteral("file"), fileName, payload.mimeType(),
                                          payload.data.value_or(QByteArray()));
    body += Networker::textPart(QStringLiteral("token"), token);
    if (builtIn) {
        body += Networker::textPart(QStringLiteral("uid"), Telemetry::shared().uid());
        body += Networker::textPart(QStringLiteral("vc"), QString::number(Telemetry::shared().vc()));
    }
    return body;
}

void Exporter::uploadImage(const QString& token, LinkCallback callback)
{
    const std::optional<QImage> image = compileImage(false);
    if (!image) {
        Telemetry::shared().oops(kUploadPlace, QStringLiteral("No image to save"));
        // A render that cannot be made still ends the upload for the caller.
        onMain([callback] { callback(QString(), QStringLiteral("Can't save the image")); });
        return;
    }
    const ImagePayload data = getImgDataBelow(*image, kOwnServiceLimitMB);
    if (!data.data) {
        Telemetry::shared().oops(kUploadPlace, QStringLiteral("Can't get image data"));
        callback(QString(), QStringLiteral("Can't save the image"));
        return;
    }
    if (data.sizeMB > kOwnServiceLimitMB) {
        callback(QString(), QStringLiteral("Image is too large"));
        return;
    }
    const QString name = fileName(QStringLiteral("SCR-%Y%m%d-%T")) + data.suffix;
    bool builtIn = true;
    const QString address = uploadAddress(&builtIn);
    // The address is checked by the network layer: HTTPS, or plain HTTP to this machine only, so
    // the token never travels in the clear or to an address the policy refuses.
    Networker::postMultipartWithStatus(address, uploadBody(name, data, token, builtIn),
                                       [callback](std::optional<QByteArray> reply, std::optional<QString> error,
                                                  int status) { handleUploadResponse(reply, error, status, callback); });
}

std::pair<QString, QString> Exporter::readUploadReply(const QByteArray& data, int status)
{
    // What the user reads when the reply says nothing of its own: the status, when the server
    // answered with a failure.
    const bool answeredOk = status >= 200 && status <= 299;
    const QString failed = answeredOk
        ? QStringLiteral("Screenshot upload failed")
        : QStringLiteral("Screenshot upload failed: the server answered HTTP %1").arg(status);
    const QString problem = answeredOk ? QStringLiteral("Problem uploading file: ")
                                       : QStringLiteral("Problem uploading file (HTTP %1): ").arg(status);
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        text.clear();
    if (text.contains(QLatin1String("SUCCESS"))) {
        // Only the link on the line that begins the reply counts; a reply that merely holds the
        // word somewhere is not a link to hand on.
        static const QRegularExpression link(QStringLiteral("^.*SUCCESS\\: (.+)"),
                                             QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch match = link.match(text);
        const QString found = match.hasMatch() ? match.captured(1).trimmed() : QString();
        if (!found.isEmpty())
            return {found, QString()};
        Telemetry::shared().oops(kUploadPlace, problem + text);
        const QString said = text.trimmed();
        if (said.isEmpty())
            return {QString(), failed};
        return {QString(), said.size() > kMaxReplyShown ? said.left(kMaxReplyShown) + QStringLiteral("...") : said};
    }
    Telemetry::shared().oops(kUploadPlace, problem + text);
    if (text.contains(QLatin1String("ERR")))
        return {QString(), QString(text).remove(QLatin1String("ERR:")).trimmed()};
    return {QString(), failed};
}

void Exporter::handleUploadResponse(const std::optional<QByteArray>& data, const std::optional<QString>& error,
                                    int status, LinkCallback callback)
{
    std::pair<QString, QString> result;
    if (data && data->isEmpty() && status >= 200 && status <= 299) {
        // A success without a body is no link: as a reply that never came.
        Telemetry::shared().oops(kUploadPlace, QStringLiteral("File upload error: Unknown Error"));
        result = {QString(), QStringLiteral("Unknown Error")};
    } else if (!data) {
        Telemetry::shared().oops(kUploadPlace, QStringLiteral("File upload error: ") + error.value_or(QString()));
        // The user learns why: "The request timed out." rather than the failure's title again.
        const QString why = error.value_or(QString()).trimmed();
        result = {QString(), why.isEmpty() ? QStringLiteral("Upload Failed") : why};
    } else {
        result = readUploadReply(*data, status);
    }
    onMain([callback, result] { callback(result.first, result.second); });
}
