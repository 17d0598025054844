#pragma once

#include "platform/keychain/Keychain.h"

#include <QString>

#include <map>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

// An in-memory keychain for unit tests. It can be told to refuse reads and writes with a result
// code, as a locked or denied keychain does.
class FakeKeychain final : public KeychainBackend {
public:
    Read get(const QString& fullKey) override;
    int set(const QString& fullKey, const QString& value) override;
    // Refused as a read is (it searches first), then as a write.
    int add(const QString& fullKey, const QString& value) override;
    int remove(const QString& fullKey) override;
    // Ends held reads and fails every later call as cancelled, unless told to ignore it (a
    // keyring that does not answer even that).
    void cancelPending() override;
    void ignoreCancel(bool ignore);
    int cancels() const;

    // A code other than success makes reads (or writes) fail with it: the next `times` reads, or
    // all of them while times is negative; success lifts it.
    void refuseReads(int code, int times = -1);
    void refuseWrites(int code);

    // Direct access to the stored items, past any refusal.
    std::optional<QString> stored(const QString& fullKey) const;
    void store(const QString& fullKey, const QString& value);
    int reads() const;
    int writes() const;
    // While held, reads wait (as a keyring waiting for its unlock prompt does) until released.
    void holdReads(bool hold);
    // Reads made on the given thread.
    int readsOn(std::thread::id thread) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    bool cancelled_ = false;
    bool ignoreCancel_ = false;
    int cancels_ = 0;
    std::map<std::thread::id, int> readsByThread_;
    std::map<QString, QString> items_;
    int readRefusal_ = keychain::kSuccess;
    int readRefusalsLeft_ = -1;
    int writeRefusal_ = keychain::kSuccess;
    int reads_ = 0;
    int writes_ = 0;
};

} // namespace platform
