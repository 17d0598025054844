/*
 * Asks the version service for the newest release, keeps the answer in Settings, and on request
 * downloads the package and has the desktop open it. A check runs from scheduleCheck through
 * checkVersion to handleReply, which stores the facts; canAutoupdate, suggestAutoupdate and
 * autoupdate later read them back from Settings instead of taking them as arguments. The package
 * address is tested again at the start of each of those steps, because the user's answer can come
 * long after the reply. A running download reports to downloadReport, with progress until it
 * brings a path or an error.
 */
#include "updates/Updater.h"

#include "foundation/Clock.h"
#include "foundation/Networker.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "foundation/UrlPolicy.h"
#include "foundation/Util.h"
#include "platform/workspace/Workspace.h"
#include "updates/Announcer.h"
#include "updates/UpdaterHost.h"

#include <QCoreApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <cstdio>
#include <QPointer>

#include <memory>

namespace {

// Owned by the application object, so it goes with it rather than after it.
QPointer<Updater>& instance()
{
    // The pointer turns null by itself when the object is deleted, whether by resetShared or by
    // the application, so shared() can tell that a new one is needed.
    static QPointer<Updater> u;
    return u;
}

// Seconds, the unit of lastVersionCheck and vercheckPeriod, made from the clock's milliseconds.
double now()
{
    return Clock::nowMs() / 1000.0;
}

void line(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    // A piped stdout is buffered in blocks, so without the flush a line could stay unseen until
    // much later.
    std::fflush(stdout);
}

// A whole decimal number, with an optional sign; none for anything else (also for a trailing line
// break, which "$" would let through).
std::optional<qint64> wholeNumber(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // Digits that pass the pattern can still be too large for 64 bits; the conversion then reports
    // failure and the text counts as no number.
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// Reads the settings at the moment of the call, so an event carries the facts known then. The
// "latestVersion" entry holds the numeric code, not the version text.
Telemetry::Value versionFacts()
{
    Settings& s = Settings::shared();
    return {{"latestVersion", s.getInt(QStringLiteral("latestVersionCode"), 0)},
            {"latestBuild", s.getInt(QStringLiteral("latestBuild"), 0)}};
}

// Start and elapsed must use the same key, or the "timer" of the download events would not measure
// this download.
const QString kDownloadWatch = QStringLiteral("FileDownloader.downloadFile()");

} // namespace

Updater& Updater::shared()
{
    if (!instance()) {
        instance() = new Updater();
        // The application becomes the owner. A QObject and its parent must live in the same
        // thread, so the first call belongs on the application's thread.
        instance()->setParent(QCoreApplication::instance());
    }
    return *instance();
}

void Updater::resetShared()
{
    // Deleting null does nothing, so this may be called before any use. References obtained from
    // shared() earlier are invalid afterwards, and the next call starts with lastVersionCheck at 0
    // again.
    delete instance().data();
}

Updater::Updater() = default;

QString Updater::siteRoot()
{
    QString root = Settings::shared().getString(QStringLiteral("webServiceRoot"), QStringLiteral("https://glimra.example/"));
    // Callers append paths directly. The closing slash also ends the host name in the prefix test
    // of usablePackage, so a longer host that merely begins the same does not match.
    if (!root.endsWith('/'))
        root += '/';
    return root;
}

// Packs a version into one comparable number: "1.9.2" gives 1 * 10000 + 9 * 100 + 2 = 10902. A
// missing or unreadable part takes its fallback, so "2.x.3" gives 20003 and an empty text 10000;
// parts after the third are ignored. The order holds while the second and third parts stay below
// 100.
qint64 Updater::versionCode(const QString& version)
{
    const QStringList parts = version.split('.');
    auto part = [&parts](int i, qint64 fallback) {
        if (i >= parts.size())
            return fallback;
        return wholeNumber(parts[i]).value_or(fallback);
    };
    return part(0, 1) * 10000 + part(1, 0) * 100 + part(2, 0);
}

qint64 Updater::installedBuild()
{
    // A build text that is no number counts as 999999, so such a copy is offered no build up to
    // that one.
    return wholeNumber(QStringLiteral(GLIMRA_BUILD)).value_or(999999);
}

QString Updater::installedVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    // Without an application version the copy passes for 99.0.0, code 990000, and so for newer
    // than ordinary releases.
    return v.isEmpty() ? QStringLiteral("99.0.0") : v;
}

// A missing or empty address fails the length test. The prefix covers scheme and host and is
// compared with regard to case, against the site root as it is set now.
bool Updater::usablePackage(const QString& package)
{
    return package.size() >= 11 && package.startsWith(siteRoot());
}

bool Updater::canAutoupdate()
{
    Settings& s = Settings::shared();
    if (!usablePackage(s.getString(QStringLiteral("latestVersionPackageUrl"), QString())))
        return false;
    const qint64 build = s.getInt(QStringLiteral("latestBuild"), 0);
    // A stored build number decides alone: installed build 120 against 121 is an update even if
    // the version text is the same. Version codes are compared only when no build is known, and
    // equal values mean no update.
    if (build >= 1)
        return installedBuild() < build;
    return versionCode(installedVersion()) < s.getInt(QStringLiteral("latestVersionCode"), 0);
}

QString Updater::identification(const QString& uid, qint64 localEventCounter)
{
    // The replacement works in place, hence the copy of uid. For uid "ab-12" and counter 7 the
    // result is "UabB12L7".
    return QStringLiteral("U") + QString(uid).replace('-', 'B') + QStringLiteral("L") + QString::number(localEventCounter);
}

QString Updater::userAgent()
{
    const Telemetry::Value common = Telemetry::shared().commonData();
    return QStringLiteral("Glimra ") + QString::number(Telemetry::shared().vc()) + QStringLiteral(" Linux ")
        + QString::fromStdString(common.value("os", std::string())) + ' '
        + QString::fromStdString(common.value("ln", std::string()));
}

void Updater::scheduleCheck()
{
    // lastVersionCheck starts at 0, so the first call in a run finds the period long over and arms
    // a check.
    if (now() - lastVersionCheck > vercheckPeriod)
        Clock::schedule(recheckDelay, this, [this] { checkVersion(); });
}

void Updater::checkVersion()
{
    // Tested again here because another check may have run between the arming and the firing of
    // the timer.
    if (now() - lastVersionCheck < vercheckPeriod)
        return;
    // Set before the request goes out, so a failed or refused attempt also uses up the period and
    // is not repeated at once.
    lastVersionCheck = now();
    line(QStringLiteral("CHECK NEW VERSION"));
    const QString id = identification(Settings::shared().uid(), Settings::shared().getInt(QStringLiteral("localEventCounter"), 0));
    // A number from 1 to 1600000, at most four characters in base 36, makes the address differ
    // between requests so that caches do not answer. Its letters are small, so the capital "U" of
    // the identification marks where it ends.
    const quint32 r = QRandomGenerator::system()->bounded(1600000u) + 1;
    const QUrl url(siteRoot() + QStringLiteral("api/version.json?anticache=") + QString::number(r, 36) + id,
                   QUrl::StrictMode);
    // The root comes from the settings. Strict parsing leaves a malformed address invalid instead
    // of repairing it, and such an address ends the check here.
    if (!url.isValid() || !UrlPolicy::allowed(url))
        return;
    auto* nam = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A transfer that stalls for 60 seconds is aborted and ends in the finished handler like any
    // other error.
    request.setTransferTimeout(60000);
    // What the service says is stored: a redirect is followed on the same service only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QNetworkReply* reply = nam->get(request);
    // Under this policy the reply waits at a redirect until redirectAllowed is emitted. Each
    // target is compared with the address first asked for, not with the previous hop.
    connect(reply, &QNetworkReply::redirected, reply, [reply, url](const QUrl& target) {
        if (UrlPolicy::redirectAllowed(url, target)) {
            emit reply->redirectAllowed();
        } else {
            Telemetry::shared().oops(QStringLiteral("checkVersion()"),
                                     QStringLiteral("Refused a redirect to another address: ") + target.host());
            reply->abort();
        }
    });
    // The body is read as it comes, and the reply stopped past the bound: a reply without end
    // must not fill the memory.
    auto* kept = new Networker::BoundedBody(reply, Networker::kMaxReplyBytes);
    // Success, error, timeout and abort all end here, so this is the one place that reads the body
    // and releases the objects.
    connect(reply, &QNetworkReply::finished, this, [this, reply, nam, kept] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = kept->take();
        const bool whole = reply->error() == QNetworkReply::NoError && !kept->cut();
        if (kept->cut())
            Telemetry::shared().oops(QStringLiteral("checkVersion()"),
                                     QStringLiteral("The reply is longer than %1 bytes and was not read")
                                         .arg(Networker::kMaxReplyBytes));
        // The reply is still emitting its signal, so it must not be deleted directly.
        reply->deleteLater();
        nam->deleteLater();
        // A failed or cut reply is passed on as status 0 with an empty body, which handleReply
        // drops.
        handleReply(whole ? status : 0, whole ? body : QByteArray());
    });
}

void Updater::handleReply(int status, const QByteArray& body)
{
    // Only a real answer of the service replaces what is known: an error page or a cut-off
    // reply leaves the stored version facts as they were.
    if (status != 200 || body.isEmpty())
        return;
    const std::optional<nlohmann::json> parsed = Util::parseJsonBounded(body);
    if (!parsed || !parsed->is_object()) {
        Telemetry::shared().oops(QStringLiteral("checkVersion()"), QStringLiteral("Can't read version data"));
        return;
    }
    // Every value of the reply is a text; a reply with any other value is not the service's and
    // changes nothing.
    std::map<QString, QString> reply;
    for (const auto& [key, value] : parsed->items()) {
        if (!value.is_string()) {
            Telemetry::shared().oops(QStringLiteral("checkVersion()"), QStringLiteral("Can't read version data"));
            return;
        }
        reply[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
    }
    auto get = [&reply](const char* key, const QString& fallback) {
        const auto found = reply.find(QString::fromLatin1(key));
        return found == reply.end() ? fallback : found->second;
    };
    // Reached only after all values were checked. Missing fields are written too: without
    // "package" the stored address becomes empty and canAutoupdate turns false, and without
    // "build" a 0 is stored, which makes it compare version codes.
    Settings& s = Settings::shared();
    const QString latest = get("latestVersion", QStringLiteral("0.0.0"));
    s.setLatestVersionCode(versionCode(latest));
    s.setLatestVersionURL(get("link", QString()));
    s.setLatestVersionPackageUrl(get("package", QString()));
    s.setLatestBuild(wholeNumber(get("build", QStringLiteral("0"))).value_or(0));
    // The last two texts go into one arg() call, because an address may hold sequences such as
    // "%20" that a further call would take for a place marker.
    line(QStringLiteral("Received info: %1 %2 %3 %4")
             .arg(s.getInt(QStringLiteral("latestVersionCode"), 0))
             .arg(s.getInt(QStringLiteral("latestBuild"), 0))
             .arg(s.getString(QStringLiteral("latestVersionURL"), siteRoot() + QStringLiteral("newversion.html")),
                  s.getString(QStringLiteral("latestVersionPackageUrl"), QString())));
    // Must follow the setters, since canAutoupdate reads the stored facts.
    if (canAutoupdate())
        UpdaterHost::current().newVersionFound(latest);
    // Announcements are taken from any readable reply, whether or not it names an update.
    Announcer::shared().parsePsa(reply);
}

void Updater::suggestAutoupdate(const QString& method)
{
    const QString package = Settings::shared().getString(QStringLiteral("latestVersionPackageUrl"), QString());
    if (!usablePackage(package)) {
        Telemetry::shared().oops(QStringLiteral("suggestAutoupdate(method:)"),
                                 QStringLiteral(".canAutoupdate() = false, package url = ") + package);
        Notifier::shared().alert(QStringLiteral("Problem Occurred"),
                                 QStringLiteral("Try again later, or go to ") + siteRoot()
                                     + QStringLiteral(" and install the new version manually."));
        return;
    }
    Notifier::shared().confirm(
        QStringLiteral("Update the app?"),
        QStringLiteral("Glimra will download the new version and re-install it. The app will restart, make sure to "
                       "save your current screenshot. Linux may ask you for the password in the process."),
        [this, method](bool ok) {
            // Gathered when the user answers, not when the question appears, as a newer reply may
            // have arrived in between.
            Telemetry::Value data = versionFacts();
            data["method"] = method.toStdString();
            if (ok) {
                autoupdate();
                Telemetry::shared().track(QStringLiteral("autoupdate:confirmed"), data);
            } else {
                Telemetry::shared().track(QStringLiteral("autoupdate:rejected"), data);
            }
        });
}

// Returns true once the download has been started, not when it is complete; the outcome arrives in
// downloadReport.
bool Updater::autoupdate()
{
    const QString package = Settings::shared().getString(QStringLiteral("latestVersionPackageUrl"), QString());
    if (!usablePackage(package)) {
        Telemetry::shared().oops(QStringLiteral("autoupdate()"),
                                 QStringLiteral(".canAutoupdate() = false, package url = ") + package);
        Notifier::shared().alert(QStringLiteral("Problem Occurred"),
                                 QStringLiteral("Try again later, or go to ") + siteRoot()
                                     + QStringLiteral(" and install the new version manually."));
        return false;
    }
    UpdaterHost::current().hideEditor();
    Stopwatch::start(kDownloadWatch);
    downloader.downloadFile(package, QUrl(siteRoot()).host(),
                            [this](int p, std::optional<QString> path, std::optional<QString> error) {
                                downloadReport(p, path, error);
                            });
    Notifier& notifier = Notifier::shared();
    // Cancelling does not clean up here: downloadReport recognises the end by kCancelled and hides
    // the notification.
    notifier.notificationAction = [this] { downloader.cancel(); };
    notifier.showNotification(QStringLiteral("Downloading New Version"), QStringLiteral("Sit tight"), std::nullopt,
                              QStringLiteral("Cancel"), false, 0);
    return true;
}

// Neither path nor error means progress, a path means success, and an error alone means the
// download ended without a file.
void Updater::downloadReport(int percentage, const std::optional<QString>& path, const std::optional<QString>& error)
{
    Notifier& notifier = Notifier::shared();
    if (!path && !error) {
        // Multiplying by ten before the division keeps one decimal: 1572864 bytes give 15, then
        // 1.5.
        const double mb = double((downloader.size * 10) / 1048576) / 10.0;
        const QString text = QStringLiteral("Total size: ") + QString::number(mb, 'f', 1) + QStringLiteral("mb, progress: ")
            + QString::number(percentage) + '%';
        if (notifier.customMessage)
            notifier.customMessage->setText(text);
        notifier.keepNotificationOpen();
        return;
    }
    notifier.hideNotification();
    Telemetry::Value data = versionFacts();
    data["timer"] = Stopwatch::elapsed(kDownloadWatch);
    if (path) {
        Telemetry::shared().track(QStringLiteral("autoupdate:downloaded"), data);
        // The event queue is stored before the package is opened, because installing it restarts
        // the app.
        Telemetry::shared().storeQueue();
        line(QStringLiteral("download complete: ") + *path);
        platform::Workspace::openFile(*path);
        return;
    }
    data["progress"] = downloader.percentage;
    // The error is certainly set here, as the two cases above have returned. A cancel is the
    // user's wish, so it is tracked without an alert or an error report.
    if (*error == QLatin1String(FileDownloader::kCancelled)) {
        Telemetry::shared().track(QStringLiteral("autoupdate:canceled"), data);
        return;
    }
    data["error"] = error->toStdString();
    Telemetry::shared().track(QStringLiteral("autoupdate:failed"), data);
    Telemetry::shared().oops(QStringLiteral("autoupdate()"), *error);
    notifier.alert(QStringLiteral("Unable to update Glimra"),
                   *error + QStringLiteral(". Try again, or download and update the app manually"));
}
