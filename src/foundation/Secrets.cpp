/*
 * Keeps a dictionary of texts sealed in one keyring item. readStored() fetches passphrase and
 * sealed text, and takeIn() decrypts them into dict_; a change goes into dict_, then save() seals
 * the whole dictionary and queues the write, whose result returns through finishSave(). One worker
 * thread runs queued jobs in order, but a load() with no background read under way asks the
 * keyring on the calling thread. queueMutex_ guards the queue and the background result; dict_ and
 * the load flags have no lock and belong to the instance's thread, so jobs take copies and post
 * results back.
 */
#include "foundation/Secrets.h"

#include "foundation/Crypti.h"
#include "foundation/Notifier.h"
#include "foundation/Provisioned.h"
#include "foundation/Telemetry.h"
#include "foundation/Util.h"
#include "platform/defaults/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <pthread.h>

#include <memory>
#include <optional>

namespace {

std::unique_ptr<Secrets>& sharedSlot();

std::mutex& hookMutex()
{
    static std::mutex m;
    return m;
}

Secrets::AlertHook& alertHook()
{
    static Secrets::AlertHook hook;
    return hook;
}

// Codes after which the item may well exist but could not be read (refused, dismissed, locked,
// no keyring, or any other failure): nothing may replace it then. Only "not found" says that
// there is none.
bool isRefusal(int status)
{
    return status != platform::keychain::kSuccess && status != platform::keychain::kItemNotFound;
}

// Compact JSON with sorted keys.
std::optional<QString> encodeDict(const Secrets::Dict& dict)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : dict)
        object[key.toStdString()] = value.toStdString();
    // dump() throws on text that is not valid UTF-8; turned into nothing here, it becomes an
    // ordinary save failure.
    try {
        return QString::fromStdString(object.dump());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// An object whose values are all texts, or nothing.
std::optional<Secrets::Dict> parseDict(const QString& text)
{
    const std::optional<nlohmann::json> bounded = Util::parseJsonBounded(text.toUtf8());
    if (!bounded || !bounded->is_object())
        return std::nullopt;
    const nlohmann::json& parsed = *bounded;
    Secrets::Dict dict;
    for (const auto& [key, value] : parsed.items()) {
        // One value of another type rejects the whole object, so a half-read dictionary is never
        // returned.
        if (!value.is_string())
            return std::nullopt;
        dict[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
    }
    return dict;
}

} // namespace

// The shared instance. Its end at exit, whatever road leads there, never waits on the keyring for
// longer than twice the grace (before and after cancelling what the keyring waits on).
struct SecretsSlot {
    static constexpr std::chrono::milliseconds kExitGrace{400};
    // Destroyed after the destructor body below: by then abandon() has emptied it or found the
    // queue idle, so the join in ~Secrets has nothing to wait for.
    std::unique_ptr<Secrets> instance;
    // Nothing is reported from here: the error line's own objects may be gone by now.
    ~SecretsSlot() { Secrets::abandon(instance, kExitGrace, false); }
};

namespace {

std::unique_ptr<Secrets>& sharedSlot()
{
    static SecretsSlot slot;
    return slot.instance;
}

} // namespace

Secrets& Secrets::shared()
{
    auto& slot = sharedSlot();
    if (!slot)
        slot.reset(new Secrets());
    return *slot;
}

void Secrets::resetShared()
{
    sharedSlot().reset();
}

void Secrets::releaseAtQuit(std::chrono::milliseconds grace)
{
    abandon(sharedSlot(), grace, true);
}

void Secrets::abandon(std::unique_ptr<Secrets>& slot, std::chrono::milliseconds grace, bool report)
{
    // An idle queue leaves the instance in its slot, still usable.
    if (!slot || slot->waitForQueue(grace))
        return;
    // Ends the wait the worker may be stuck in; the second grace then lets the remaining jobs
    // finish.
    platform::Keychain::cancelPending();
    if (slot->waitForQueue(grace))
        return;
    if (report)
        Telemetry::shared().oops("releaseAtQuit()", "The keyring did not answer; its queue is left running");
    // Released, not destroyed: ~Secrets joins the worker and would hang on the call that is stuck.
    Secrets* left = slot.release();
    {
        // Should the stuck call return after all, the worker finds stopping_ set and no jobs, and
        // ends without touching the keyring again.
        std::lock_guard lock(left->queueMutex_);
        left->stopping_ = true;
        left->jobs_.clear();
    }
    left->queue_.detach();
    // Still reachable, so that the thread's object outlives the program's end.
    static Secrets* leftBehind = nullptr;
    leftBehind = left;
}

bool Secrets::waitForQueue(std::chrono::milliseconds grace)
{
    std::unique_lock lock(queueMutex_);
    // Both tests are needed: a job in progress has already left jobs_, so an empty queue alone
    // does not mean that the work is done.
    return queueIdle_.wait_for(lock, grace, [this] { return jobs_.empty() && !running_; });
}

void Secrets::setAlertHook(AlertHook hook)
{
    std::lock_guard lock(hookMutex());
    alertHook() = std::move(hook);
}

Secrets::Secrets()
{
    // The write results hop back to the main thread, whichever thread made the instance.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
    // Started in the constructor's body, when the mutex, the conditions and the queue that
    // runQueue() uses are all built.
    queue_ = std::thread([this] { runQueue(); });
    // "QueueKeychainAccess", cut to the 15 characters a thread name may have.
    pthread_setname_np(queue_.native_handle(), "QueueKeychainAc");
}

// Waits for the jobs still queued, because runQueue() ends only on an empty queue. Their results,
// posted to this object, are dropped with it, so finishSave() does not run for them.
Secrets::~Secrets()
{
    {
        // Set under the lock, so that the worker cannot miss it between testing its condition and
        // falling asleep.
        std::lock_guard lock(queueMutex_);
        stopping_ = true;
    }
    queueWake_.notify_all();
    if (queue_.joinable())
        queue_.join();
}

void Secrets::enqueue(std::function<void()> job)
{
    {
        std::lock_guard lock(queueMutex_);
        jobs_.push_back(std::move(job));
    }
    queueWake_.notify_one();
}

void Secrets::runQueue()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(queueMutex_);
            queueWake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // stopping_ alone does not end the loop: the jobs queued before it are run first.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Set under the same lock as the removal, so waitForQueue() cannot see an empty queue
            // with nothing running while a job is in hand.
            running_ = true;
        }
        // Run without the lock, since a job may take queueMutex_ itself, as the background read
        // does.
        job();
        {
            std::lock_guard lock(queueMutex_);
            running_ = false;
        }
        queueIdle_.notify_all();
    }
}

// Fetches whatever sealing still lacks. An empty passphrase or a failed install is not remembered
// as final, so the next save tries again.
bool Secrets::ensureKeys()
{
    if (pwd.isEmpty())
        pwd = Provisioned::settingsPassphrase();
    if (!pwd.isEmpty() && !saltInstalled_)
        saltInstalled_ = Provisioned::install();
    return !pwd.isEmpty() && saltInstalled_;
}

// Runs on the worker or on the caller's thread, so it leaves dict_, pwd and the flags alone and
// returns everything in the Read.
Secrets::Read Secrets::readStored()
{
    Read read;
    int status = platform::keychain::kSuccess;
    read.pwd = Provisioned::settingsPassphrase(&status);
    if (read.pwd.isEmpty()) {
        // An empty passphrase must not look like success: with no text and a success code, callers
        // would take the item for missing and write over it.
        read.status = status == platform::keychain::kSuccess ? platform::keychain::kUserCanceled : status;
        return read;
    }
    read.text = keychain.get(kckey, &read.status);
    return read;
}

void Secrets::loadInBackground()
{
    if (isLoaded_ || reading_ || noKeyring_)
        return;
    reading_ = true;
    enqueue([this] {
        Read read = readStored();
        {
            // Stored before the notify and the post below. Either a waiting load() or the posted
            // call takes the result, and the one that comes second finds nothing.
            std::lock_guard lock(queueMutex_);
            backgroundRead_ = std::move(read);
        }
        backgroundReadDone_.notify_all();
        QMetaObject::invokeMethod(this, [this] { takeInBackgroundRead(); }, Qt::QueuedConnection);
    });
}

void Secrets::takeInBackgroundRead()
{
    std::optional<Read> read;
    {
        std::lock_guard lock(queueMutex_);
        read.swap(backgroundRead_);
    }
    // Already taken in by a load() that waited for it.
    if (!read)
        return;
    reading_ = false;
    // A save() that merged with the stored item may have completed the dictionary meanwhile; this
    // read is then older and is dropped.
    if (!isLoaded_)
        takeIn(*read, false);
}

void Secrets::load()
{
    if (isLoaded_)
        return;
    if (noKeyring_) {
        // Kept in memory for this run; the first use says so once.
        alertNoKeyring();
        return;
    }
    Read read;
    // A second read could raise a second unlock prompt, so this blocks until the running one has
    // delivered. Clearing backgroundRead_ turns the call it posted into a no-op.
    if (reading_) {
        std::unique_lock lock(queueMutex_);
        backgroundReadDone_.wait(lock, [this] { return backgroundRead_.has_value(); });
        read = std::move(*backgroundRead_);
        backgroundRead_.reset();
        reading_ = false;
    } else {
        read = readStored();
    }
    takeIn(read, true);
}

void Secrets::alertNoKeyring()
{
    if (noKeyringAlerted_)
        return;
    noKeyringAlerted_ = true;
    alert(kTitleNoKeyring, kMessageNoKeyring);
}

void Secrets::alertLibraryWithoutKey(int status)
{
    if (status == platform::keychain::kNotAvailable) {
        alertNoKeyring();
        return;
    }
    if (libraryLockedAlerted_)
        return;
    libraryLockedAlerted_ = true;
    alert(kTitleLibraryLocked, kMessageLibraryLocked);
}

void Secrets::runOnKeychainQueue(std::function<void()> job)
{
    enqueue(std::move(job));
}

void Secrets::alert(const char* title, const char* message)
{
    // The hook is copied and called outside the lock, so it may itself call setAlertHook().
    AlertHook hook;
    {
        std::lock_guard lock(hookMutex());
        hook = alertHook();
    }
    if (hook)
        hook(QString::fromLatin1(title), QString::fromLatin1(message));
    else
        Notifier::shared().alert(QString::fromLatin1(title), QString::fromLatin1(message));
}

// Sorts a read into three outcomes: no keyring, refused, or answered, where "not found" counts as
// an answer with nothing stored. Only the last sets isLoaded_; after a refusal the next load()
// asks again and save() takes its merging path.
void Secrets::takeIn(const Read& read, bool report)
{
    const std::optional<QString>& text = read.text;
    // Tested before isRefusal(), which is true for this code as well.
    if (!text && read.status == platform::keychain::kNotAvailable) {
        // Not a refusal: there is no keyring to ask. Asking again at every use would only raise
        // the same alert again.
        noKeyring_ = true;
        if (report)
            alertNoKeyring();
        return;
    }
    if (!text && isRefusal(read.status)) {
        if (report)
            alert(kTitleLost, kMessageLost);
        return;
    }
    if (pwd.isEmpty())
        pwd = read.pwd;
    saltInstalled_ = true;
    // Keys set while the item could not be read; they win over the stored ones.
    const bool hadPending = !dict_.empty();
    // try_emplace keeps what is already there: with a=2 pending and a=1, b=3 stored, the result is
    // a=2, b=3.
    if (text) {
        const std::optional<QString> plain = Crypti::decrypt(*text, pwd);
        const std::optional<Dict> stored = plain ? parseDict(*plain) : std::nullopt;
        if (!plain)
            Telemetry::shared().oops("load()", "Failed to decrypt");
        else if (!stored)
            Telemetry::shared().oops("load()", "Failed to decode JSON");
        else
            for (const auto& [key, value] : *stored)
                dict_.try_emplace(key, value);
        if (stored && stored->count(QStringLiteral("token")))
            dropPlainToken();
    }
    // Set before the saves and the signal below: save() would otherwise read the item again, and a
    // slot that calls a getter would start another load().
    isLoaded_ = true;
    noKeyring_ = false;
    if (hadPending)
        save();
    migrateLegacyToken();
    emit changed();
}

// Moves a token kept in the plain user defaults into the sealed dictionary, unless the dictionary
// has one already.
void Secrets::migrateLegacyToken()
{
    if (dict_.count(QStringLiteral("token")))
        return;
    const auto legacy = platform::UserDefaults::standard().object(QStringLiteral("token"));
    if (!legacy || !legacy->is_string() || legacy->get<std::string>().empty())
        return;
    dict_[QStringLiteral("token")] = QString::fromStdString(legacy->get<std::string>());
    // The plain copy goes only after the keyring has taken the new one; if the write fails, a
    // later run finds it and tries again.
    save([](bool success) {
        if (success)
            platform::UserDefaults::standard().remove(QStringLiteral("token"));
    });
}

void Secrets::dropPlainToken()
{
    // Once the keychain holds the token, no copy of it may stay in the plain defaults.
    if (platform::UserDefaults::standard().contains(QStringLiteral("token")))
        platform::UserDefaults::standard().remove(QStringLiteral("token"));
}

void Secrets::save()
{
    save({});
}

// Returns before queueing anything when the dictionary is empty or cannot be sealed; then is not
// called and saveFinished is not emitted in those cases.
void Secrets::save(std::function<void(bool)> then)
{
    if (dict_.empty())
        return;
    if (isLoaded_) {
        if (!ensureKeys()) {
            Telemetry::shared().oops("save()", "Failed to encrypt");
            return;
        }
        const std::optional<QString> json = encodeDict(dict_);
        if (!json) {
            Telemetry::shared().oops("save()", "Failed to encode JSON");
            return;
        }
        const std::optional<QString> sealed = Crypti::encrypt(*json, pwd);
        if (!sealed) {
            Telemetry::shared().oops("save()", "Failed to encrypt");
            return;
        }
        // The job owns its sealed text, so later edits of dict_ do not reach it. Each save writes
        // the whole dictionary and the queue keeps their order, so the latest one stands.
        enqueue([this, sealed = *sealed, then] {
            const bool success = keychain.set(sealed, kckey);
            QMetaObject::invokeMethod(
                this, [this, success, then] { finishSave(success, {}, QStringLiteral("Failed to save to keychain"), then); },
                Qt::QueuedConnection);
        });
        return;
    }
    // The stored item was never read (the keychain refused): writing only the keys set since
    // would replace everything kept before. Read it again on the queue and write the merge, or
    // write nothing while it is still refused.
    enqueue([this, pending = dict_, then] {
        // Captures by copy, because the job and its locals are gone when the instance's thread
        // runs this.
        auto finish = [this, then](bool success, Dict stored, QString failure) {
            QMetaObject::invokeMethod(
                this, [=, this] { finishSave(success, stored, failure, then); }, Qt::QueuedConnection);
        };
        const Read read = readStored();
        const QString& pass = read.pwd;
        const std::optional<QString>& text = read.text;
        if (!text && read.status == platform::keychain::kNotAvailable)
            return finish(false, {}, QStringLiteral("No keyring is running, settings kept in memory only"));
        if (!text && isRefusal(read.status))
            return finish(false, {}, QStringLiteral("Keychain refused, settings kept in memory only"));
        Dict merged;
        if (text) {
            const std::optional<QString> plain = Crypti::decrypt(*text, pass);
            if (auto stored = plain ? parseDict(*plain) : std::nullopt)
                merged = *stored;
        }
        // Pending keys overwrite stored ones: stored a=1, b=2 with pending a=3 is written as a=3,
        // b=2.
        for (const auto& [key, value] : pending)
            merged[key] = value;
        const std::optional<QString> json = encodeDict(merged);
        if (!json)
            return finish(false, {}, QStringLiteral("Failed to encode JSON"));
        const std::optional<QString> sealed = Crypti::encrypt(*json, pass);
        if (!sealed)
            return finish(false, {}, QStringLiteral("Failed to encrypt"));
        if (!keychain.set(*sealed, kckey))
            return finish(false, {}, QStringLiteral("Failed to save to keychain"));
        finish(true, merged, {});
    });
}

// Runs on the instance's thread after a queued save. stored is the merged dictionary when the job
// had to read the item first, and empty otherwise.
void Secrets::finishSave(bool success, const Dict& stored, const QString& failure, const std::function<void(bool)>& then)
{
    if (success) {
        isLoaded_ = true;
        noKeyring_ = false;
        // Adds only unknown keys, so a value set while the job was running is not undone.
        for (const auto& [key, value] : stored)
            dict_.try_emplace(key, value);
        if (dict_.count(QStringLiteral("token")))
            dropPlainToken();
        // The merging job kept its passphrase to itself; later direct saves need it here.
        if (pwd.isEmpty())
            pwd = Provisioned::settingsPassphrase();
    } else {
        Telemetry::shared().oops("save()", failure);
    }
    emit saveFinished(success);
    if (success && !stored.empty())
        emit changed();
    if (then)
        then(success);
}

bool Secrets::holdsValue(const QString& key) const
{
    auto it = dict_.find(key);
    return it != dict_.end() && !it->second.isEmpty();
}

QString Secrets::getString(const QString& key)
{
    load();
    auto it = dict_.find(key);
    return it == dict_.end() ? QString() : it->second;
}

// Knows only the texts "true", "false" and "0"; anything else stored, such as "yes", gives the
// default.
bool Secrets::getBool(const QString& key, bool defaultValue)
{
    load();
    auto it = dict_.find(key);
    if (it == dict_.end())
        return defaultValue;
    if (it->second == QLatin1String("true"))
        return true;
    if (it->second == QLatin1String("false") || it->second == QLatin1String("0"))
        return false;
    return defaultValue;
}

void Secrets::setString(const QString& key, const QString& value)
{
    // Loaded first, so that the comparison sees the stored value; an equal one causes neither a
    // write nor a signal.
    load();
    auto it = dict_.find(key);
    if (it != dict_.end() && it->second == value)
        return;
    dict_[key] = value;
    save();
    // Emitted while the write may still be queued; saveFinished tells how that ended.
    emit changed();
}

void Secrets::setBool(const QString& key, bool value)
{
    setString(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}
