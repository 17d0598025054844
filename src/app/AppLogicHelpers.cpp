/*
 * Handles the application object's smaller jobs around the editor: upgrading old settings, opening
 * the uploads page, choosing the canvas cursor, passing on word of a new version and showing a
 * one-time hint. The jobs stand apart, except that gotoUploads gathers the token, salt, time and
 * random digit and hands them to uploadsCode, which works from its arguments alone. Lasting
 * choices go through the shared Settings. Work that must wait is posted to the event queue or to
 * Clock::schedule, and those callbacks look the singletons up again when they run instead of
 * holding pointers.
 */
#include "app/AppLogic.h"

#include "app/StatusMenu.h"
#include "foundation/Clock.h"
#include "foundation/Notifier.h"
#include "foundation/Provisioned.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "foundation/UrlPolicy.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/Workspace.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

void AppLogic::migrateSettings(qint64 fromVersion)
{
    // Settings already at this version or above are left untouched, so the steps below run for
    // older ones only.
    if (fromVersion >= 1080110)
        return;
    Settings& settings = Settings::shared();
    const qsizetype tokenLength = settings.token().size();
    // The upper bound is exclusive: lengths 12 to 24 switch the upload mode to cloud, while 11 or
    // 25 leave it alone.
    if (tokenLength >= 12 && tokenLength < 25)
        settings.setUploadMode(QStringLiteral("cloud"));
    // Earlier versions kept the link permission in the plain defaults; it now lives in the
    // encrypted settings and is asked for again.
    platform::UserDefaults& defaults = settings.storage();
    if (defaults.boolean(QStringLiteral("allowDeeplinks")))
        defaults.remove(QStringLiteral("allowDeeplinks"));
    Telemetry::shared().track(QStringLiteral("migration"), {{"message", "Migrated from 1.8.1 #108"}});
}

// Builds "time.number.check". The number is the random digit and the token's first five characters
// read together in base 36: digit 1 and a token starting "00001" give "100001", which is 60466177.
// Because gotoUploads never passes 0, zeros at the start of the token still count in the number.
// Any other character in the prefix makes the number 0, while the check still covers the whole
// token.
QString AppLogic::uploadsCode(const QString& token, const QString& linkSalt, qint64 unixTime, int randomDigit)
{
    const QString time = QString::number(unixTime);
    const QString prefix = QString::number(randomDigit, 36) + token.left(5);
    // Only digits and letters count: the conversion itself would also take blanks and a sign.
    const bool digitsOnly = std::all_of(prefix.cbegin(), prefix.cend(), [](QChar c) {
        return c.unicode() < 128 && (c.isDigit() || c.isLetter());
    });
    bool ok = false;
    const qint64 number = digitsOnly ? prefix.toLongLong(&ok, 36) : 0;
    const QByteArray check =
        QCryptographicHash::hash((time + token + linkSalt).toUtf8(), QCryptographicHash::Sha256).toHex();
    return time + '.' + QString::number(ok ? number : 0) + '.' + QString::fromLatin1(check);
}

bool AppLogic::gotoUploads(const QString& method)
{
    const QString token = Settings::shared().token();
    if (token.isEmpty()) {
        Telemetry::shared().oops(QStringLiteral("gotoUploads(method:)"),
                                 QStringLiteral("User without token executed goToUploads()"));
        return false;
    }
    const qint64 now = static_cast<qint64>(Clock::nowMs() / 1000.0);
    const int digit = static_cast<int>(QRandomGenerator::system()->bounded(1, 35));
    const QString code = uploadsCode(token, Provisioned::linkSalt(), now, digit);
    Telemetry::shared().track(QStringLiteral("goto:uploads"), {{"method", method.toStdString()}});
    const QUrl link(Settings::shared().webServiceURL(QStringLiteral("/gallery.html")) + "?code=" + code,
                    QUrl::StrictMode);
    // Both tests must pass before anything leaves the application; the result then says whether
    // the desktop took the link.
    if (!link.isValid() || !UrlPolicy::allowed(link))
        return false;
    return platform::Workspace::openURL(link);
}

void AppLogic::setCursor(const QString& cursor, bool /*dontRepeat*/)
{
    if (!cursorUpdating)
        return;
    // Opposite edges and corners share one picture, so "br-resize" is drawn with the "tl-resize"
    // cursor, while currentCursor keeps the name that was asked for.
    static const std::map<QString, QString> own = {
        {"t-resize", "t-resize"},   {"b-resize", "t-resize"},   {"l-resize", "l-resize"},
        {"r-resize", "l-resize"},   {"bl-resize", "bl-resize"}, {"tr-resize", "bl-resize"},
        {"tl-resize", "tl-resize"}, {"br-resize", "tl-resize"}, {"point", "point"},
        {"move", "move"},           {"zoom", "zoom"},           {"pen", "pen"},
    };
    static const std::map<QString, Qt::CursorShape> system = {
        {"open-hand", Qt::OpenHandCursor}, {"closed-hand", Qt::ClosedHandCursor}, {"crosshair", Qt::CrossCursor},
        {"ibeam", Qt::IBeamCursor},        {"default", Qt::ArrowCursor},
    };
    QString stored = cursor;
    std::optional<QCursor> chosen;
    if (auto it = own.find(cursor); it != own.end()) {
        if (auto c = cursors.find(it->second); c != cursors.end())
            chosen = c->second;
    } else if (auto s = system.find(cursor); s != system.end()) {
        chosen = QCursor(s->second);
    } else {
        Telemetry::shared().oops(QStringLiteral("setCursor(cursor:dontRepeat:)"),
                                 "Passed unrecognized cursor type: " + cursor);
        chosen = QCursor(Qt::ArrowCursor);
        stored = QStringLiteral("default");
    }
    if (chosen && cursorTarget_)
        cursorTarget_->setCursor(*chosen);
    currentCursor = stored;
}

void AppLogic::newVersionFound(const std::optional<QString>& version)
{
    // The comparison has to come before latestVersion is overwritten; this way a version found
    // repeatedly is tracked once.
    if (version && *version != latestVersion)
        Telemetry::shared().track(QStringLiteral("newVersionFound"), {{"latestVersion", version->toStdString()}});
    if (version)
        latestVersion = *version;
    // The menu item and the editor's button follow on the main queue, also for a known version.
    QMetaObject::invokeMethod(qApp, [] { AppLogic::shared().showUpdateAvailable(); }, Qt::QueuedConnection);
}

void AppLogic::showFirstHideHint()
{
    Settings& settings = Settings::shared();
    if (settings.getBool(QStringLiteral("everHidMainWindow"), false))
        return;
    // The flag is set before the icon is looked for, so the hint gets one chance even when there
    // is no icon to attach it to.
    settings.setEverHidMainWindow(true);
    if (!StatusMenu::shared().statusBarIcon)
        return;
    Clock::schedule(0.1, qApp, [] {
        Notifier& notifier = Notifier::shared();
        notifier.popover(StatusMenu::shared().buttonAnchor(), QStringLiteral("helper-firsthide"), QString());
        Clock::schedule(10.0, qApp, [] {
            // The popover is fetched anew after the ten seconds, since it may be gone by then.
            if (QWidget* hint = Notifier::shared().popoverHelper)
                hint->hide();
        });
    });
}
