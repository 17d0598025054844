#pragma once

#include "platform/keychain/Keychain.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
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
    // The shared instance's own end at exit (an exit() with no quit before it, as when the
    // display goes away) does the same.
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
    static constexpr const char* kTitleLibraryLocked = "The screenshot library is locked";
    static constexpr const char* kMessageLibraryLocked =
        "The keyring did not give Glimra the key of its screenshot library, so Glimra can't read the library or "
        "save to it. What it indexes now is kept only until it quits. Opening the library asks the keyring again.";
    // Tells the user that the library has no key, after the keyring answered status: the
    // no-keyring alert when there is none, else the one above; each once a run.
    void alertLibraryWithoutKey(int status);

    // Runs job on the keychain queue after what it holds, so that readers of the keyring ask it
    // one at a time (one prompt after the other, never two at once) and off the main thread.
    void runOnKeychainQueue(std::function<void()> job);

signals:
    // The known values may have changed (a read taken in, a value set), on the main thread.
    void changed();
    // After every keychain write, on the main thread.
    void saveFinished(bool success);

private:
    friend struct SecretsSlot;
    // Waits for the queue of the instance in slot as releaseAtQuit says, and leaves it behind
    // when it stays stuck (with an error line when report is set).
    static void abandon(std::unique_ptr<Secrets>& slot, std::chrono::milliseconds grace, bool report);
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
    bool libraryLockedAlerted_ = false;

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
