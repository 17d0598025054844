#pragma once

#include "platform/keychain/SecretServiceCalls.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace platform {

// A Secret Service in memory for tests, answering as the desktop keyring does: one default
// collection that can be locked; while it is locked a search finds nothing (as a keyring read
// locked from disk matches no item by its schema) unless told to show locked items, a secret
// cannot be read and nothing can be stored; an unlock prompts, and each prompt takes the next
// scripted answer (dismissed once the script is spent).
class FakeSecretService final : public SecretServiceCalls {
public:
    enum class Answer { Dismiss, Unlock };

    Found search(const QString& key) override;
    int unlockItems(const QString& key) override;
    Collection defaultCollection() override;
    int unlockDefaultCollection() override;
    KeychainBackend::Read readSecret(const QString& key) override;
    int store(const QString& key, const QString& value) override;
    int clear(const QString& key) override;
    void cancel() override;

    void lock(bool hidesItems = true);
    bool locked() const;
    void answerPrompts(std::initializer_list<Answer> answers);
    int prompts() const;
    // While held, a prompt waits (as one nobody answers) until released or cancelled; with
    // ignoreCancel even a cancel does not end it.
    void holdPrompts(bool hold);
    void ignoreCancel(bool ignore);
    // Whether a prompt is waiting now.
    bool prompting() const;

    // The items past any lock, by whole key.
    std::optional<QString> stored(const QString& key) const;
    void put(const QString& key, const QString& value);
    int stores() const;

private:
    int prompt(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<QString, QString> items_;
    bool locked_ = false;
    bool hides_ = true;
    std::deque<Answer> answers_;
    int prompts_ = 0;
    int stores_ = 0;
    bool hold_ = false;
    bool waiting_ = false;
    bool cancelled_ = false;
    bool ignoreCancel_ = false;
};

} // namespace platform
