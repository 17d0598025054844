#include "foundation/Secrets.h"

#include "foundation/Crypti.h"
#include "foundation/Notifier.h"
#include "foundation/Provisioned.h"
#include "foundation/Telemetry.h"
#include "platform/defaults/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>

#include <pthread.h>

#include <memory>
#include <optional>

namespace {

std::unique_ptr<Secrets>& sharedSlot()
{
    static std::unique_ptr<Secrets> slot;
    return slot;
}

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

// Codes after which the item may well exist but could not be read: nothing may replace it then.
bool isRefusal(int status)
{
    return status == platform::keychain::kUserCanceled || status == platform::keychain::kAuthFailed
        || status == platform::keychain::kNotAvailable;
}

// Compact JSON with sorted keys.
std::optional<QString> encodeDict(const Secrets::Dict& dict)
{
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : dict)
        object[key.toStdString()] = value.toStdString();
    try {
        return QString::fromStdString(object.dump());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// An object whose values are all texts, or nothing.
std::optional<Secrets::Dict> parseDict(const QString& text)
{
    const nlohmann::json parsed = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    Secrets::Dict dict;
    for (const auto& [key, value] : parsed.items()) {
        if (!value.is_string())
            return std::nullopt;
        dict[QString::fromStdString(key)] = QString::fromStdString(value.get<std::string>());
    }
    return dict;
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
    queue_ = std::thread([this] { runQueue(); });
    // "QueueKeychainAccess", cut to the 15 characters a thread name may have.
    pthread_setname_np(queue_.native_handle(), "QueueKeychainAc");
}

Secrets::~Secrets()
{
    {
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
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

bool Secrets::ensureKeys()
{
    if (pwd.isEmpty())
        pwd = Provisioned::settingsPassphrase();
    if (!pwd.isEmpty() && !saltInstalled_)
        saltInstalled_ = Provisioned::install();
    return !pwd.isEmpty() && saltInstalled_;
}

void Secrets::load()
{
    if (isLoaded_)
        return;
    std::optional<QString> text;
    int status = platform::keychain::kUserCanceled;
    if (ensureKeys())
        text = keychain.get(kckey, &status);
    if (!text && isRefusal(status)) {
        AlertHook hook;
        {
            std::lock_guard lock(hookMutex());
            hook = alertHook();
        }
        if (hook)
            hook(QString::fromLatin1(kTitleLost), QString::fromLatin1(kMessageLost));
        else
            Notifier::shared().alert(QString::fromLatin1(kTitleLost), QString::fromLatin1(kMessageLost));
        return;
    }
    // Keys set while the item could not be read; they win over the stored ones.
    const bool hadPending = !dict_.empty();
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
    isLoaded_ = true;
    if (hadPending)
        save();
    migrateLegacyToken();
}

void Secrets::migrateLegacyToken()
{
    if (dict_.count(QStringLiteral("token")))
        return;
    const auto legacy = platform::UserDefaults::standard().object(QStringLiteral("token"));
    if (!legacy || !legacy->is_string() || legacy->get<std::string>().empty())
        return;
    dict_[QStringLiteral("token")] = QString::fromStdString(legacy->get<std::string>());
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

void Secrets::save(std::function<void(bool)> then)
{
    if (dict_.empty())
        return;
    if (!ensureKeys()) {
        Telemetry::shared().oops("save()", "Failed to encrypt");
        return;
    }
    if (isLoaded_) {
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
    enqueue([this, pending = dict_, pass = pwd, then] {
        auto finish = [this, then](bool success, Dict stored, QString failure) {
            QMetaObject::invokeMethod(
                this, [=, this] { finishSave(success, stored, failure, then); }, Qt::QueuedConnection);
        };
        int status = platform::keychain::kSuccess;
        const std::optional<QString> text = keychain.get(kckey, &status);
        if (!text && isRefusal(status))
            return finish(false, {}, QStringLiteral("Keychain refused, settings kept in memory only"));
        Dict merged;
        if (text) {
            const std::optional<QString> plain = Crypti::decrypt(*text, pass);
            if (auto stored = plain ? parseDict(*plain) : std::nullopt)
                merged = *stored;
        }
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

void Secrets::finishSave(bool success, const Dict& stored, const QString& failure, const std::function<void(bool)>& then)
{
    if (success) {
        isLoaded_ = true;
        for (const auto& [key, value] : stored)
            dict_.try_emplace(key, value);
        if (dict_.count(QStringLiteral("token")))
            dropPlainToken();
    } else {
        Telemetry::shared().oops("save()", failure);
    }
    emit saveFinished(success);
    if (then)
        then(success);
}

QString Secrets::getString(const QString& key)
{
    load();
    auto it = dict_.find(key);
    return it == dict_.end() ? QString() : it->second;
}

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
    load();
    auto it = dict_.find(key);
    if (it != dict_.end() && it->second == value)
        return;
    dict_[key] = value;
    save();
}

void Secrets::setBool(const QString& key, bool value)
{
    setString(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}
