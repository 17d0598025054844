#pragma once

#include "platform/keychain/Keychain.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// The settings that must not lie in the user defaults (S3 keys, the URL-command permission, the
// upload token): one dictionary of texts, sealed and kept as one keychain item. Used from the
// main thread; writes run in order on a queue of their own.
class Secrets : public QObject {
    Q_OBJECT
public:
    using Dict = std::map<QString, QString>;

    static Secrets& shared();
    // Drops the shared instance after its pending writes have finished (tests; a restart).
    static void resetShared();
    ~Secrets() override;

    void load();
    void save();
    QString getString(const QString& key);
    bool getBool(const QString& key, bool defaultValue);
    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);

    bool isLoaded() const { return isLoaded_; }
    const Dict& dict() const { return dict_; }

    // What shows the refusal alert; by default the Notifier's alert (tests watch it here).
    using AlertHook = std::function<void(const QString& title, const QString& message)>;
    static void setAlertHook(AlertHook hook);

    static constexpr const char* kTitleLost = "Settings are lost";
    static constexpr const char* kMessageLost =
        "Linux prevented Glimra from retrieving sensitive settings from the keyring.";

signals:
    // After every keychain write, on the main thread.
    void saveFinished(bool success);

private:
    Secrets();
    bool ensureKeys();
    void save(std::function<void(bool)> then);
    void finishSave(bool success, const Dict& stored, const QString& failure, const std::function<void(bool)>& then);
    void migrateLegacyToken();
    void dropPlainToken();
    void enqueue(std::function<void()> job);
    void runQueue();

    Dict dict_;
    bool isLoaded_ = false;
    platform::Keychain keychain{QStringLiteral("Glimra-")};
    QString kckey = QStringLiteral("settings");
    QString pwd;
    bool saltInstalled_ = false;

    // The serial queue "QueueKeychainAccess".
    std::mutex queueMutex_;
    std::condition_variable queueWake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread queue_;
};
