/*
 * Keeps keychain items in memory and lets its caller script how access goes: reads can be held,
 * reads and writes refused with a chosen code, and pending calls cancelled. One mutex guards all
 * the state, and held reads wait on released_ until holdReads(false) or an obeyed cancelPending
 * wakes them. The store and stored methods reach the items directly, past the counters, refusals
 * and cancellation.
 */
#include "platform/keychain/FakeKeychain.h"

namespace platform {

KeychainBackend::Read FakeKeychain::get(const QString& fullKey)
{
    std::unique_lock lock(mutex_);
    // Waiting gives up the mutex, so other threads can still release or cancel a held read.
    released_.wait(lock, [this] { return !held_ || cancelled_; });
    // Cancellation is tested before the counters, so a cancelled read is not counted, while a
    // refused one is.
    if (cancelled_)
        return {std::nullopt, keychain::kUserCanceled};
    ++reads_;
    ++readsByThread_[std::this_thread::get_id()];
    // A negative count refuses without end; with refuseReads(code, 2) two reads fail and the third
    // reaches the items.
    if (readRefusal_ != keychain::kSuccess && readRefusalsLeft_ != 0) {
        if (readRefusalsLeft_ > 0)
            --readRefusalsLeft_;
        return {std::nullopt, readRefusal_};
    }
    auto it = items_.find(fullKey);
    if (it == items_.end())
        return {std::nullopt, keychain::kItemNotFound};
    return {it->second, keychain::kSuccess};
}

int FakeKeychain::set(const QString& fullKey, const QString& value)
{
    std::lock_guard lock(mutex_);
    if (cancelled_)
        return keychain::kUserCanceled;
    ++writes_;
    if (writeRefusal_ != keychain::kSuccess)
        return writeRefusal_;
    items_[fullKey] = value;
    return keychain::kSuccess;
}

int FakeKeychain::add(const QString& fullKey, const QString& value)
{
    std::lock_guard lock(mutex_);
    if (cancelled_)
        return keychain::kUserCanceled;
    // A read refusal fails an add too, but is not used up by it and leaves writes_ unchanged.
    if (readRefusal_ != keychain::kSuccess && readRefusalsLeft_ != 0)
        return readRefusal_;
    ++writes_;
    if (writeRefusal_ != keychain::kSuccess)
        return writeRefusal_;
    // An existing item keeps its value, though the attempt has already counted as a write.
    if (items_.count(fullKey))
        return keychain::kDuplicateItem;
    items_[fullKey] = value;
    return keychain::kSuccess;
}

int FakeKeychain::remove(const QString& fullKey)
{
    std::lock_guard lock(mutex_);
    // Removal obeys the write refusal but not cancellation, and is not counted in writes_.
    if (writeRefusal_ != keychain::kSuccess)
        return writeRefusal_;
    return items_.erase(fullKey) ? keychain::kSuccess : keychain::kItemNotFound;
}

void FakeKeychain::cancelPending()
{
    {
        std::lock_guard lock(mutex_);
        // Counted even when ignored; a held read then wakes, finds its condition still false and
        // waits on.
        ++cancels_;
        if (!ignoreCancel_)
            cancelled_ = true;
    }
    released_.notify_all();
}

void FakeKeychain::ignoreCancel(bool ignore)
{
    std::lock_guard lock(mutex_);
    ignoreCancel_ = ignore;
}

int FakeKeychain::cancels() const
{
    std::lock_guard lock(mutex_);
    return cancels_;
}

void FakeKeychain::refuseReads(int code, int times)
{
    std::lock_guard lock(mutex_);
    readRefusal_ = code;
    readRefusalsLeft_ = times;
}

void FakeKeychain::refuseWrites(int code)
{
    std::lock_guard lock(mutex_);
    writeRefusal_ = code;
}

std::optional<QString> FakeKeychain::stored(const QString& fullKey) const
{
    std::lock_guard lock(mutex_);
    auto it = items_.find(fullKey);
    if (it == items_.end())
        return std::nullopt;
    return it->second;
}

void FakeKeychain::store(const QString& fullKey, const QString& value)
{
    std::lock_guard lock(mutex_);
    items_[fullKey] = value;
}

int FakeKeychain::reads() const
{
    std::lock_guard lock(mutex_);
    return reads_;
}

int FakeKeychain::writes() const
{
    std::lock_guard lock(mutex_);
    return writes_;
}

void FakeKeychain::holdReads(bool hold)
{
    {
        std::lock_guard lock(mutex_);
        held_ = hold;
    }
    released_.notify_all();
}

int FakeKeychain::readsOn(std::thread::id thread) const
{
    std::lock_guard lock(mutex_);
    auto it = readsByThread_.find(thread);
    return it == readsByThread_.end() ? 0 : it->second;
}

} // namespace platform
