#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
#include <QNetworkReply>
class QTimer;

// Downloads the update package and its detached signature, checks the signature against the key
// that ships with the program, and keeps the package under a fixed name in a folder of its own.
// Reports (per cent, path, error) on the main thread: progress (p, none, none), finished
// (100, path, none), failed or cancelled (0, none, text).
class FileDownloader : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(int percentage, std::optional<QString> path, std::optional<QString> error)>;
    explicit FileDownloader(QObject* parent = nullptr);
    ~FileDownloader() override;

    int percentage = 0;
    qint64 size = 0;
    Callback callback;

    // Starts the download of url (and of url + ".sig"); only addresses on allowedHost are followed,
    // also across redirects.
    void downloadFile(const QString& url, const QString& allowedHost, Callback callback);
    void cancel();
    bool running() const { return reply_ != nullptr; }
    void reportFailure(const QString& text);

    // Where packages are kept, and the name a package is kept under.
    static QString folder();
    static QString fileNameFor(const QUrl& url);
    // The key packages must be signed with (PEM); tests put in their own.
    static QByteArray trustedKey();
    static void setTrustedKey(const QByteArray& pem);
    // The failure text of a cancelled download.
    static constexpr const char* kCancelled = "Download Stopped: cancelled";

private:
    void start(const QUrl& url, bool signature);
    void progress(qint64 received, qint64 total);
    void finished();
    void finish(const std::optional<QString>& path, const std::optional<QString>& error);

    QNetworkAccessManager* nam_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QTimer* idle_ = nullptr;
    QString host_;
    QUrl packageUrl_;
    QByteArray package_;
    bool fetchingSignature_ = false;
    bool cancelled_ = false;
    bool redirectRefused_ = false;
    quint64 generation_ = 0;
};
