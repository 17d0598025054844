#pragma once

#include "updates/FileDownloader.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

// Finds out whether a newer version exists (the maker's version service under the site root),
// keeps what it learnt in the settings, and fetches and opens the update package on request.
class Updater : public QObject {
    Q_OBJECT
public:
    static Updater& shared();
    static void resetShared();

    bool isBeta = false;
    double lastVersionCheck = 0; // seconds since 1970
    double vercheckPeriod = 259200;
    double recheckDelay = 300;
    FileDownloader downloader;

    // Arms a check recheckDelay from now when the period since the last one has run out.
    void scheduleCheck();
    // Sends the version request unless the period forbids it.
    void checkVersion();
    // Takes in a reply of the version service: its HTTP status and body.
    void handleReply(int status, const QByteArray& body);
    // Asks the user, then downloads and opens the package.
    void suggestAutoupdate(const QString& method);
    bool autoupdate();
    // The completion of a download, on the main thread.
    void downloadReport(int percentage, const std::optional<QString>& path, const std::optional<QString>& error);

    static qint64 versionCode(const QString& version);
    static qint64 installedBuild();
    static QString installedVersion();
    bool canAutoupdate();
    // The site root ("https://host/"), from the settings.
    static QString siteRoot();
    // The identification part of the request: "U" + uid with "-" as "B" + "L" + the event counter.
    static QString identification(const QString& uid, qint64 localEventCounter);
    // The User-Agent of the request.
    static QString userAgent();
    // Whether the stored package address is one the program may fetch.
    static bool usablePackage(const QString& package);

private:
    Updater();
    int requestsInFlight_ = 0;
};
