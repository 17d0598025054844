// Upload commands: the own image service, S3-compatible storage and the companion upload
// program, with the companion's answers.
#include "app/AppLogic.h"

#include "app/AppDelegate.h"
#include "app/StatusMenu.h"
#include "foundation/Clock.h"
#include "foundation/Crypti.h"
#include "foundation/Notifier.h"
#include "foundation/Provisioned.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "objects/ObjectHandlers.h"
#include "output/Exporter.h"
#include "output/S3Config.h"
#include "platform/workspace/Workspace.h"

#include <QApplication>
#include <QClipboard>
#include <QUrl>

#include <cmath>
#include <cstdio>

namespace {

const QString kS3Place = QStringLiteral(
    "uploadImageS3(accessKey:secretKey:region:endpoint:bucket:path:sharingMode:expiration:publicURL:callback:)");
// Serves twice in uploadImage: as the size getImgDataBelow aims for, and as the ceiling checked on
// what it returns.
constexpr double kS3LimitMB = 6.0;
// Exclusive bound, in seconds, on the age of a companion answer. braxResult applies it in both
// directions, so a stamp 30 s ahead is refused like one 30 s old.
constexpr double kFreshSeconds = 30;

void warn(const QString& header, const QString& message)
{
    Notifier::shared().showNotification(header, message, std::nullopt, std::nullopt, true, 5.0);
    QApplication::beep();
}

// A setting is missing: the user is told which and taken to the upload preferences.
void configurationNotice(const QString& header, const QString& message)
{
    warn(header, message);
    if (AppDelegate* delegate = AppDelegate::current())
        delegate->showPreferences(QStringLiteral("upload"));
}

void noteNetworkError(const QString& error)
{
    std::printf("NOTE: Unknown Network Error %s\n", error.toUtf8().constData());
    std::fflush(stdout);
}

// Called on success only. The timer text comes from the stopwatch that uploadImage starts under
// the same key, so the two strings must stay equal.
void trackUpload()
{
    Telemetry::shared().track(QStringLiteral("uploadImage"),
                              {{"objectsCount", qint64(ObjectHandlers::shared().objects.size())},
                               {"objects", ObjectHandlers::shared().objectLetters().toStdString()},
                               {"timer", Stopwatch::elapsedText(QStringLiteral("uploadImage")).toStdString()}});
}

void putOnClipboard(const QString& link)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(link);
}

} // namespace

// A text of exactly 100 UTF-16 units stays whole; one of 101 becomes its first 100 plus three
// dots. For display only: the clipboard and the click action keep the full link.
QString AppLogic::shortened(const QString& text)
{
    return text.size() > 100 ? text.left(100) + QStringLiteral("...") : text;
}

// Only http and https links with a host reach the desktop; a file URL gives false. For an accepted
// link the result is the workspace's own, so false does not tell a bad link from a failed opening.
bool AppLogic::openLink(const QString& link)
{
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return false;
    return platform::Workspace::openURL(url);
}

// Picks the route from the upload mode; outcomes are reported through ownServiceUploadCompleted,
// s3UploadCompleted or braxCommand. Settings are checked before the progress animation starts, so
// a refused upload has no animation to stop.
void AppLogic::uploadImage()
{
    if (!imgPrecompiled || imgPrecompiled->isNull()) {
        warn(QStringLiteral("No Image to Upload"), QStringLiteral("Take a screenshot first"));
        return;
    }
    Settings& settings = Settings::shared();
    const QString mode = settings.uploadMode();
    if (mode == QLatin1String("none")) {
        configurationNotice(QStringLiteral("Image Upload is Off"),
                            QStringLiteral("Enable Image Upload in app settings first"));
        return;
    }
    // No stopwatch or progress animation on this route: the outcome arrives as a separate command
    // in braxCommand, which stops neither.
    if (mode == QLatin1String("brax")) {
        Exporter::braxImage();
        hide();
        return;
    }
    // Any mode other than "none", "brax" and "s3" lands here, among them the "cloud" that
    // braxCommand sets on disconnect.
    if (mode != QLatin1String("s3")) {
        const QString token = settings.token();
        if (token.isEmpty()) {
            configurationNotice(QStringLiteral("Token is Missing"), QStringLiteral("Enter Token in the settings"));
            return;
        }
        hide();
        StatusMenu::shared().animateProgress();
        Stopwatch::start(QStringLiteral("uploadImage"));
        // The clipboard keeps what it holds until the link is there.
        Exporter::uploadImage(token, [](const QString& link, const QString& error) {
            AppLogic::shared().ownServiceUploadCompleted(link, error);
        });
        return;
    }

    const S3Config config = S3Config::stored();
    if (config.accessKey.isEmpty()) {
        configurationNotice(QStringLiteral("S3 Access Key is Missing"), QStringLiteral("Enter S3 Access Key in the settings"));
        return;
    }
    if (config.secretKey.isEmpty()) {
        configurationNotice(QStringLiteral("S3 Secret Key is Missing"), QStringLiteral("Enter S3 Secret Key in the settings"));
        return;
    }
    // One of the two is enough: an endpoint without a region passes, as does a region without an
    // endpoint.
    if (config.region.isEmpty() && config.endpoint.isEmpty()) {
        configurationNotice(QStringLiteral("Region or Endpoint is Needed"),
                            QStringLiteral("Enter S3 Region or Endpoint in the settings"));
        return;
    }
    if (config.bucket.isEmpty()) {
        configurationNotice(QStringLiteral("S3 Bucket is Missing"), QStringLiteral("Enter S3 Bucket in the settings"));
        return;
    }
    // From here on an early exit must go through s3UploadCompleted with an error text, since that
    // is what stops the animation.
    StatusMenu::shared().animateProgress();
    Stopwatch::start(QStringLiteral("uploadImage"));

    const std::optional<QImage> image = Exporter::compileImage(false);
    if (!image) {
        Telemetry::shared().oops(kS3Place, QStringLiteral("No image to save"));
        s3UploadCompleted(QString(), QStringLiteral("Can't save the image"));
        hide();
        return;
    }
    const Exporter::ImagePayload data = Exporter::getImgDataBelow(*image, kS3LimitMB);
    if (!data.data) {
        Telemetry::shared().oops(kS3Place, QStringLiteral("Can't get image data"));
        s3UploadCompleted(QString(), QStringLiteral("Can't save the image"));
        hide();
        return;
    }
    // The target given to getImgDataBelow is not taken as a guarantee: 6.0 passes, 6.1 is refused
    // before anything is sent.
    if (data.sizeMB > kS3LimitMB) {
        s3UploadCompleted(QString(), QStringLiteral("Image is too large"));
        hide();
        return;
    }
    const QString path =
        Exporter::s3ObjectPath(config.prefix, Exporter::fileName(QStringLiteral("SCR-%Y%m%d-%T")) + data.suffix);
    Exporter::uploadS3(
        *data.data, path, config,
        [](const QString& link, const QString& error, bool isLink) {
            AppLogic::shared().s3UploadCompleted(link, error, isLink);
        },
        data.suffix);
    hide();
}

// A non-empty error decides alone: link and isLink are then not looked at, which lets uploadImage
// report its own failures with an empty link.
void AppLogic::s3UploadCompleted(const QString& link, const QString& error, bool isLink)
{
    Notifier& notifier = Notifier::shared();
    if (!error.isEmpty()) {
        StatusMenu::shared().stopProgress();
        warn(QStringLiteral("Upload Failed"), error);
        noteNetworkError(error);
        return;
    }
    trackUpload();
    // Without a link to share, or with sharing mode "none", the text is shown but not copied, and
    // the notification gets no click action.
    if (!isLink || Settings::shared().uploadS3SharingMode() == QLatin1String("none")) {
        // The action lives on the shared notifier and outlasts this call; without the reset a
        // click could open the link of an earlier upload.
        notifier.notificationAction = nullptr;
        notifier.notify(QStringLiteral("Upload Complete"), shortened(link));
    } else {
        putOnClipboard(link);
        // Captures link by value, because the click comes after this call's reference parameter is
        // gone.
        notifier.notificationAction = [link] {
            Telemetry::shared().setPreset(QStringLiteral("goto:uploads"), {{"method", "notificationClick"}});
            if (!openLink(link)) {
                // The link itself stays out of the error line: a presigned link is a credential.
                Telemetry::shared().oops(QStringLiteral("uploadImage()"),
                                         QStringLiteral("Failed to parse the uploaded URL: ") + QString::number(link.size())
                                             + QStringLiteral(" characters"));
                warn(QStringLiteral("Failed to open URL"), QStringLiteral("Something went wrong"));
            }
        };
        notifier.notify(QStringLiteral("URL copied to the clipboard"), shortened(link), std::nullopt,
                        QStringLiteral("Open"));
    }
    StatusMenu::shared().flashDone();
}

// Here the link is copied whatever the S3 sharing mode says, and a click leads to gotoUploads
// instead of opening the link.
void AppLogic::ownServiceUploadCompleted(const QString& link, const QString& error)
{
    Notifier& notifier = Notifier::shared();
    if (error.isEmpty()) {
        trackUpload();
        putOnClipboard(link);
        notifier.notificationAction = [] {
            Telemetry::shared().setPreset(QStringLiteral("goto:uploads"), {{"method", "notificationClick"}});
            AppLogic::shared().gotoUploads(QStringLiteral("notification"));
        };
        notifier.notify(QStringLiteral("URL copied to the clipboard"), shortened(link), std::nullopt,
                        QStringLiteral("Manage"));
        StatusMenu::shared().flashDone();
        return;
    }
    StatusMenu::shared().stopProgress();
    // The search is case-sensitive: an error with "token" in lower case opens the upload
    // preferences, any other is shown as it came and noted on standard output.
    if (error.contains(QLatin1String("token"))) {
        configurationNotice(QStringLiteral("Upload Failed"), QStringLiteral("Invalid Token. Please check your settings."));
        return;
    }
    notifier.alert(QStringLiteral("Upload Failed"), error);
    noteNetworkError(error);
}

// Decrypts the companion's answer and returns its text, or nullopt if a check fails. The plain
// text is the time of writing, a colon and the result: with "1000.5:a:b" and nowSeconds 1010 the
// difference is 9.5 s, so "a:b" comes back. Both times must be seconds counted from the same
// start.
std::optional<QString> AppLogic::braxResult(const QString& sealed, const QString& key, double nowSeconds)
{
    if (sealed.isEmpty() || key.isEmpty())
        return std::nullopt;
    const std::optional<QString> plain = Crypti::decrypt(sealed, key);
    if (!plain)
        return std::nullopt;
    // The first colon ends the time, so the result may hold colons of its own, as a URL does.
    const qsizetype colon = plain->indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    bool ok = false;
    const double written = plain->left(colon).toDouble(&ok);
    if (!ok || !std::isfinite(written) || std::abs(nowSeconds - written) >= kFreshSeconds)
        return std::nullopt;
    // May be empty: "1000.5:" gives an empty string, not nullopt, and braxCommand then reports
    // success without a link.
    return plain->mid(colon + 1);
}

// A command that matches no branch does nothing, and value is read for "brax/ready" alone. The
// mode stored on connect or disconnect decides which route the next uploadImage takes.
void AppLogic::braxCommand(const QString& command, const std::optional<QString>& value)
{
    Notifier& notifier = Notifier::shared();
    if (command == QLatin1String("brax/connect")) {
        Settings::shared().setUploadMode(QStringLiteral("brax"));
        platform::Workspace::openURL(QUrl(QStringLiteral("brax://glimra/connected")));
    } else if (command == QLatin1String("brax/disconnect")) {
        Settings::shared().setUploadMode(QStringLiteral("cloud"));
        platform::Workspace::openURL(QUrl(QStringLiteral("brax://glimra/disconnected")));
    } else if (command == QLatin1String("brax/pong")) {
        Stopwatch::print(QStringLiteral("VostrellPing"));
    } else if (command == QLatin1String("brax/ready")) {
        // nowMs counts milliseconds and the answer's stamp seconds, hence the division. A missing
        // value becomes an empty string, which braxResult refuses.
        const std::optional<QString> result =
            braxResult(value.value_or(QString()), Provisioned::companionKey(), Clock::nowMs() / 1000.0);
        if (!result) {
            // An answer that is not the companion's, or not of now, confirms nothing.
            notifier.notificationAction = nullptr;
            warn(QStringLiteral("Upload Not Confirmed"),
                 QStringLiteral("The answer from Vostrell could not be verified"));
            return;
        }
        // The same test as in openLink, made beforehand, so that "Open" is offered only for a link
        // openLink would accept. Any other verified text still counts as success.
        const QUrl url(*result, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
            const QString link = *result;
            notifier.notificationAction = [link] { AppLogic::openLink(link); };
            notifier.notify(QStringLiteral("Upload Succeeded"),
                            QStringLiteral("The image uploaded to your custom storage at ") + url.host(), std::nullopt,
                            QStringLiteral("Open"));
        } else {
            notifier.notificationAction = nullptr;
            notifier.notify(QStringLiteral("Upload Succeeded"), QStringLiteral("The image uploaded to your custom storage"));
        }
    } else if (command == QLatin1String("brax/fail")) {
        warn(QStringLiteral("Upload Failed!"),
             QStringLiteral("For better or worse, we failed to put the file in your storage"));
    } else if (command == QLatin1String("brax/off")) {
        warn(QStringLiteral("Upload Integration is Off"), QStringLiteral("Enable Glimra integration in Vostrell"));
    }
}
