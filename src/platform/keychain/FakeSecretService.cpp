/*
 * Answers the keyring calls from a map in memory, with one mutex over all its state, so that a
 * test can lock the store, script its prompts and cancel a wait from another thread. Both unlock
 * calls end in prompt(), which takes the next scripted answer and, on Unlock, opens the store for
 * the calls that follow. Once cancel() has run, the service calls return kUserCanceled from then
 * on, as nothing here clears the flag; the accessors for tests go on working.
 */
#include "platform/keychain/FakeSecretService.h"

namespace platform {

using namespace keychain;

SecretServiceCalls::Found FakeSecretService::search(const QString& key)
{
    std::lock_guard lock(mutex_);
    if (cancelled_)
        return {kUserCanceled, false, false};
    const bool there = items_.count(key) > 0;
    if (!locked_)
        return {kSuccess, there, false};
    // A hidden item gives the same answer as an absent one, neither unlocked nor locked; the
    // caller must look at the collection to tell them apart.
    return {kSuccess, false, there && !hides_};
}

// The caller passes its own held lock: the wait lets go of the mutex, so that other threads can
// release or cancel the prompt, and holds it again before the answer is taken.
int FakeSecretService::prompt(std::unique_lock<std::mutex>& lock)
{
    ++prompts_;
    waiting_ = true;
    wake_.wait(lock, [this] { return !hold_ || (cancelled_ && !ignoreCancel_); });
    waiting_ = false;
    // Tested before the script is read, so a cancelled prompt uses up no answer.
    if (cancelled_)
        return kUserCanceled;
    // With the script {Dismiss, Unlock} the first prompt returns kUserCanceled and leaves the
    // store locked, and the second opens it.
    const Answer answer = answers_.empty() ? Answer::Dismiss : answers_.front();
    if (!answers_.empty())
        answers_.pop_front();
    if (answer == Answer::Dismiss)
        return kUserCanceled;
    locked_ = false;
    return kSuccess;
}

int FakeSecretService::unlockItems(const QString& key)
{
    std::unique_lock lock(mutex_);
    if (cancelled_)
        return kUserCanceled;
    // Only the items a search shows can be unlocked this way.
    if (!locked_ || hides_ || !items_.count(key))
        return kSuccess;
    return prompt(lock);
}

SecretServiceCalls::Collection FakeSecretService::defaultCollection()
{
    std::lock_guard lock(mutex_);
    if (cancelled_)
        return {kUserCanceled, false, false};
    return {kSuccess, true, locked_};
}

int FakeSecretService::unlockDefaultCollection()
{
    std::unique_lock lock(mutex_);
    if (cancelled_)
        return kUserCanceled;
    return locked_ ? prompt(lock) : kSuccess;
}

KeychainBackend::Read FakeSecretService::readSecret(const QString& key)
{
    std::lock_guard lock(mutex_);
    if (cancelled_)
        return {std::nullopt, kUserCanceled};
    auto it = items_.find(key);
    if (it == items_.end())
        return {std::nullopt, kItemNotFound};
    if (locked_)
        return {std::nullopt, kLocked};
    return {it->second, kSuccess};
}

int FakeSecretService::store(const QString& key, const QString& value)
{
    std::lock_guard lock(mutex_);
    if (cancelled_)
        return kUserCanceled;
    if (locked_)
        return kLocked;
    // Counts only the writes that got past the cancel and lock tests; put() does not count.
    ++stores_;
    items_[key] = value;
    return kSuccess;
}

int FakeSecretService::clear(const QString& key)
{
    std::lock_guard lock(mutex_);
    if (cancelled_)
        return kUserCanceled;
    if (locked_)
        return kLocked;
    return items_.erase(key) ? kSuccess : kItemNotFound;
}

void FakeSecretService::cancel()
{
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
    }
    // The flag changes under the mutex, so a waiter cannot miss it between testing its condition
    // and going to sleep.
    wake_.notify_all();
}

void FakeSecretService::lock(bool hidesItems)
{
    std::lock_guard lock(mutex_);
    locked_ = true;
    hides_ = hidesItems;
}

bool FakeSecretService::locked() const
{
    std::lock_guard lock(mutex_);
    return locked_;
}

void FakeSecretService::answerPrompts(std::initializer_list<Answer> answers)
{
    std::lock_guard lock(mutex_);
    // Replaces whatever was left of an earlier script.
    answers_.assign(answers.begin(), answers.end());
}

int FakeSecretService::prompts() const
{
    std::lock_guard lock(mutex_);
    return prompts_;
}

void FakeSecretService::holdPrompts(bool hold)
{
    {
        std::lock_guard lock(mutex_);
        hold_ = hold;
    }
    wake_.notify_all();
}

void FakeSecretService::ignoreCancel(bool ignore)
{
    std::lock_guard lock(mutex_);
    ignoreCancel_ = ignore;
}

bool FakeSecretService::prompting() const
{
    std::lock_guard lock(mutex_);
    return waiting_;
}

std::optional<QString> FakeSecretService::stored(const QString& key) const
{
    std::lock_guard lock(mutex_);
    auto it = items_.find(key);
    return it == items_.end() ? std::nullopt : std::optional<QString>(it->second);
}

void FakeSecretService::put(const QString& key, const QString& value)
{
    std::lock_guard lock(mutex_);
    items_[key] = value;
}

int FakeSecretService::stores() const
{
    std::lock_guard lock(mutex_);
    return stores_;
}

} // namespace platform
