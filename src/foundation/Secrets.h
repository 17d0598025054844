#pragma once

#include "platform/keychain/Keychain.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

// The settings that must not lie in the user defaults (S3 keys, the URL-command permission, the
// upload token): one dictionary of texts, sealed and kept as one keychain item. Used from the
// main thread; the keyring is read and written in order on a queue of their own, so that a
// read started early (loadInBackground) never holds up the interface.
class Secrets : public QObject {
    Q_OBJECT
public:
    using Dict = std::map<QString, QString>;

    static Secrets& shared();
    // Drops the shared instance after its pending writes have finished (tests; a restart).
    static void resetShared();
    // The end of the program: lets the keychain queue finish what it holds for up to grace, then
    // cancels what the keyring is still waiting on, and if even that does not end it within
    // grace, leaves the queue and the shared instance behind so that exit never waits on them.
    static void releaseAtQuit(std::chrono::milliseconds grace);
    ~Secrets() override;

    void load();
    // Starts reading the item on the keychain queue; the result is taken in on the main thread
    // (and emits changed). A load() meanwhile waits for that read instead of making another.
    // Nothing is shown when the read fails: the next load() tries again and reports it.
    void loadInBackground();
    void save();
    QString getString(const QString& key);
    bool getBool(const QString& key, bool defaultValue);
    void setString(const QString& key, const QString& value);
    void setBool(const QString& key, bool value);

    bool isLoaded() const { return isLoaded_; }
    // A read started by loadInBackground has not been taken in yet.
    bool isReading() const { return reading_; }
    const Dict& dict() const { return dict_; }
    // Whether a non-empty value is known under key now, without reading the keyring (menus).
    bool holdsValue(const QString& key) const;

    // What shows the refusal alert; by default the Notifier's alert (tests watch it here).
    using AlertHook = std::function<void(const QString& title, const QString& message)>;
    static void setAlertHook(AlertHook hook);

    static constexpr const char* kTitleLost = "Settings are lost";
    static constexpr const char* kMessageLost =
        "Linux prevented Glimra from retrieving sensitive settings from the keyring.";
    static constexpr const char* kTitleNoKeyring = "No keyring is running";
    static constexpr const char* kMessageNoKeyring =
        "Glimra can't store sensitive settings or keep its screenshot library without a keyring. It keeps what "
        "you enter and the screenshots it indexes until it quits.";
    // Shows the no-keyring alert, once a run (the library calls it when it has no key to seal with).
    void alertNoKeyring();

signals:
    // The known values may have changed (a read taken in, a value set), on the main thread.
    void changed();
    // After every keychain write, on the main thread.
    void saveFinished(bool success);

private:
    // What one read of the item gave; made on any thread.
    struct Read {
        std::optional<QString> text;
        int status = platform::keychain::kSuccess;
        QString pwd;
    };
    Secrets();
    Read readStored();
    void takeIn(const Read& read, bool report);
    void takeInBackgroundRead();
    void alert(const char* title, const char* message);
    bool ensureKeys();
    void save(std::function<void(bool)> then);
    void finishSave(bool success, const Dict& stored, const QString& failure, const std::function<void(bool)>& then);
    void migrateLegacyToken();
    void dropPlainToken();
    void enqueue(std::function<void()> job);
    void runQueue();
    bool waitForQueue(std::chrono::milliseconds grace);

    Dict dict_;
    bool isLoaded_ = false;
    platform::Keychain keychain{QStringLiteral("Glimra-")};
    QString kckey = QStringLiteral("settings");
    QString pwd;
    bool saltInstalled_ = false;
    // No secret service answered this run: values live in memory, saves keep trying the keyring.
    bool noKeyring_ = false;
    bool noKeyringAlerted_ = false;

    // The read started by loadInBackground, until the main thread takes it in.
    bool reading_ = false;
    std::optional<Read> backgroundRead_;
    std::condition_variable backgroundReadDone_;

    // The serial queue "QueueKeychainAccess".
    std::mutex queueMutex_;
    std::condition_variable queueWake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    bool running_ = false;
    std::condition_variable queueIdle_;
    std::thread queue_;
};
