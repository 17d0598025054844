/*
 * Sends queued usage events in batches, one at a time, and stores the queue in the user defaults.
 * flush() takes the lock; flushLocked() decides whether to send, cuts a batch off the front of the
 * queue and gives it to postJSON(), which posts from the main thread and reports to
 * sendCompletion(). A failed batch returns to the queue and starts a pause, while a successful one
 * saves the queue and may start another round. Methods ending in Locked need lock_ held by the
 * caller.
 */
#include "foundation/Telemetry.h"

#include "foundation/Clock.h"
#include "foundation/Networker.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/UrlPolicy.h"
#include "platform/defaults/UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <cmath>
#include <cstdio>

namespace {

// The call is queued even from the main thread, so fn never runs inside the caller. flushLocked()
// depends on this: it posts while holding lock_, and the completion takes that non-recursive mutex
// again.
void onMainThread(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object fn is dropped, so a completion passed through here never runs.
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace

void Telemetry::flush(bool force)
{
    std::lock_guard lock(lock_);
    flushLocked(force);
}

void Telemetry::flushLocked(bool force)
{
    if (!Settings::shared().allowTelemetry()) {
        writeQueueLocked();
        return;
    }
    // A forced flush waits out the half hour after a failure too.
    if (std::floor(Clock::nowSeconds() - lastFail_) < 1800)
        return;
    if (events_.size() <= 35 && !force)
        return;
    if (flushingInProgress_)
        return;
    flushingInProgress_ = true;
    // With 80 events queued and psize_ at 36, 36 go out and 44 stay. On success 44 still reaches
    // psize_, so a second round sends 36 more and the last 8 wait.
    const size_t n = std::min(events_.size(), psize_);
    std::vector<Event> batch(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n));
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(n));
    const QString url = Settings::shared().telemetryURL(QStringLiteral("telemetry.php"));
    // The callback may outlive this instance, so the generation is checked before self is touched.
    postJSON(url, batch, [self = this, gen = generation_, batch](std::optional<QString> error) {
        if (isShared(self, gen))
            self->sendCompletion(std::move(error), batch);
    });
}

void Telemetry::sendCompletion(std::optional<QString> error, std::vector<Event> batch)
{
    size_t waiting = 0;
    {
        std::lock_guard lock(lock_);
        flushingInProgress_ = false;
        if (error) {
            events_.insert(events_.end(), batch.begin(), batch.end());
            lastFail_ = Clock::nowSeconds();
            return;
        }
        writeQueueLocked();
        waiting = events_.size();
    }
    // This runs after the lock is released because flush() locks again.
    if (waiting >= psize_) {
        std::printf("Telemetry Flush: Go on another round...\n");
        std::fflush(stdout);
        flush(false);
    }
}

void Telemetry::writeQueueLocked()
{
    platform::UserDefaults::standard().set(QStringLiteral("GATelemetry"), Value(events_));
}

void Telemetry::storeQueue()
{
    std::lock_guard lock(lock_);
    writeQueueLocked();
}

// Switches nothing: either reason ends in a notification, a beep and false.
bool Telemetry::switchDumping()
{
    // Event dumping exists only in development builds; the editor's developer keys ask for it.
    const QString why = Settings::shared().defaultFolderURL() ? QStringLiteral("The app is compiled in Release")
                                                              : QStringLiteral("Default folder is not set");
    Notifier::shared().showNotification(QStringLiteral("Can't switch dumping"), why, std::nullopt, std::nullopt, true,
                                        5.0);
    QApplication::beep();
    return false;
}

void Telemetry::postJSON(const QString& url, const std::vector<Event>& payload, Completion whenReady)
{
    const QUrl address(url);
    if (!UrlPolicy::allowed(address)) {
        onMainThread([whenReady] {
            const QString message = QStringLiteral("Problem creating telemetry url");
            Telemetry::shared().oops(QStringLiteral("postJSON(url:payload:whenReady:)"), message);
            whenReady(message);
        });
        return;
    }
    // nlohmann's objects keep their keys sorted, so dump() writes them in order.
    std::string body;
    try {
        body = Value(payload).dump(-1, ' ', false, Value::error_handler_t::strict);
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        onMainThread([whenReady] { whenReady(QStringLiteral("Serialization Error")); });
        return;
    }
    onMainThread([address, body = QByteArray::fromStdString(body), whenReady] {
        // A fresh manager per request: no cookies, caches or credentials kept between sends.
        auto* manager = new QNetworkAccessManager();
        manager->setCookieJar(nullptr);
        QNetworkRequest request(address);
        request.setTransferTimeout(60000);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Accept", "application/json");
        // A redirect is not followed, so a 3xx reply ends as a failure below.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = manager->post(request, body);
        // Only the status matters; a long body is not taken in.
        new Networker::BoundedBody(reply, Networker::kMaxReplyBytes);
        QObject::connect(reply, &QNetworkReply::finished, manager, [reply, manager, whenReady] {
            std::optional<QString> result;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Status 0 means no HTTP reply came. A 404 also sets error() but is reported by its
            // status, and a 200 whose body breaks off still counts as success.
            if (reply->error() != QNetworkReply::NoError && status == 0)
                result = "Network Error: " + reply->errorString();
            else if (status < 200 || status > 299)
                result = "Network Error: HTTP status " + QString::number(status);
            reply->deleteLater();
            manager->deleteLater();
            whenReady(result);
        });
    });
}
