// The keyring as the Secret Service answers while its collection is locked: a search by schema
// finds nothing (a keyring read locked from disk) or only locked items, and an unlock prompts.
// Nothing may take a hidden item for a missing one and make a new value in its place.
#include "foundation/Provisioned.h"
#include "platform/keychain/FakeKeychain.h"
#include "platform/keychain/FakeSecretService.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using platform::FakeSecretService;
using Answer = FakeSecretService::Answer;
namespace kc = platform::keychain;

namespace {

// Runs the real SecretServiceKeychain client against a fake service held by the test, which can
// lock it, script the prompts and look at what is stored. The empty namespace keeps item names as
// they are.
class LockedKeyring : public testing::Test {
protected:
    void SetUp() override
    {
        service = std::make_shared<FakeSecretService>();
        keyring = std::make_shared<platform::SecretServiceKeychain>(QString(), service);
        platform::Keychain::setBackend(keyring);
    }
    TempHome home;
    std::shared_ptr<FakeSecretService> service;
    std::shared_ptr<platform::SecretServiceKeychain> keyring;
};

// Gives up after 10 seconds and returns false instead of failing the test, so the caller can still
// clean up.
bool waitFor(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000)
            return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

TEST_F(LockedKeyring, NotFoundIsSaidOnlyAfterAnOpenKeyringFoundNothing)
{
    struct Case {
        const char* name;
        bool present;
        bool locked;
        // Tells whether a locked service returns nothing from a search or returns the items as
        // locked. It has no effect on the open rows, which never call lock.
        bool hides;
        // The open rows are given an answer too, though they expect no prompt; a needless one
        // would show in the count.
        Answer answer;
        int status;
        int prompts;
    };
    const Case cases[] = {
        {"open, there", true, false, true, Answer::Dismiss, kc::kSuccess, 0},
        {"open, absent", false, false, true, Answer::Dismiss, kc::kItemNotFound, 0},
        {"hidden by the lock, dismissed", true, true, true, Answer::Dismiss, kc::kUserCanceled, 1},
        {"hidden by the lock, unlocked", true, true, true, Answer::Unlock, kc::kSuccess, 1},
        {"locked and absent, dismissed", false, true, true, Answer::Dismiss, kc::kUserCanceled, 1},
        {"locked and absent, unlocked", false, true, true, Answer::Unlock, kc::kItemNotFound, 1},
        {"shown locked, dismissed", true, true, false, Answer::Dismiss, kc::kUserCanceled, 1},
        {"shown locked, unlocked", true, true, false, Answer::Unlock, kc::kSuccess, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new service for each row starts the prompt count at zero and leaves no item behind.
        // The local chain talks to it, while the fixture's keyring still holds the old one.
        service = std::make_shared<FakeSecretService>();
        platform::SecretServiceKeychain chain(QString(), service);
        if (c.present)
            service->put("Glimra-settings", "kept");
        if (c.locked)
            service->lock(c.hides);
        service->answerPrompts({c.answer});
        const auto read = chain.get("Glimra-settings");
        // After a dismissed prompt the status is kUserCanceled even when the item is absent,
        // because a locked keyring can't tell. kItemNotFound needs an open one.
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(read.value, c.status == kc::kSuccess ? std::optional<QString>("kept") : std::nullopt);
        EXPECT_EQ(service->prompts(), c.prompts);
        // Reading must leave the stored item as it was, whatever the prompt's answer.
        EXPECT_EQ(service->stored("Glimra-settings"), c.present ? std::optional<QString>("kept") : std::nullopt);
    }
}

TEST_F(LockedKeyring, AnAddThatUnlocksFindsTheHiddenItemAndLeavesIt)
{
    service->put("Glimra-provisioned-libraryKey", "kept");
    service->lock();
    service->answerPrompts({Answer::Unlock});
    // While locked, the search can miss the item. The add has to look again after the unlock, or
    // it would store "new" over "kept".
    EXPECT_EQ(keyring->add("Glimra-provisioned-libraryKey", "new"), kc::kDuplicateItem);
    EXPECT_EQ(service->stored("Glimra-provisioned-libraryKey"), "kept");
    // The item placed with put isn't counted, so zero means that add wrote nothing.
    EXPECT_EQ(service->stores(), 0);
    // Into an open keyring without the item, it adds.
    EXPECT_EQ(keyring->add("Glimra-provisioned-linkSalt", "made"), kc::kSuccess);
    EXPECT_EQ(service->stored("Glimra-provisioned-linkSalt"), "made");
}

// The values that seal the library and the credentials, kept by an earlier run; this start finds
// the keyring locked, the user dismisses the first prompt and answers the second.
TEST_F(LockedKeyring, KeptValuesOutliveADismissedPromptAndAreReadAfterTheNextOne)
{
    struct Value {
        // Takes a status pointer that may be null, and returns an empty string when the value
        // can't be had.
        const char* name;
        std::function<QString(int*)> read;
    };
    const Value values[] = {
        {"libraryKey", [](int* status) { return Provisioned::libraryKey(status); }},
        {"settingsPassphrase", [](int* status) { return Provisioned::settingsPassphrase(status); }},
        {"cryptiSalt",
         [](int* status) { return Provisioned::install(status) ? Provisioned::cryptiSalt() : QString(); }},
    };
    for (const Value& v : values) {
        SCOPED_TRACE(v.name);
        service = std::make_shared<FakeSecretService>();
        platform::Keychain::setBackend(std::make_shared<platform::SecretServiceKeychain>(QString(), service));
        // The cache is cleared together with the change of service, or a value from before could
        // be returned and never reach this keyring.
        Provisioned::resetCache();
        // The first run makes them.
        const QString kept = v.read(nullptr);
        ASSERT_FALSE(kept.isEmpty());
        const QString item = QString("Glimra-provisioned-") + v.name;
        ASSERT_EQ(service->stored(item), kept);
        // A baseline taken after the first run, so the last check doesn't depend on how many
        // stores that run needed.
        const int stores = service->stores();

        // Stands for a restart: a cached value would be returned without asking the locked
        // keyring.
        Provisioned::resetCache();
        service->lock();
        // The answers are used in order: the first read gets the dismissal, the second the unlock.
        service->answerPrompts({Answer::Dismiss, Answer::Unlock});
        int status = kc::kSuccess;
        EXPECT_EQ(v.read(&status), "");
        EXPECT_EQ(status, kc::kUserCanceled);
        // The failed read must not be remembered. This one prompts again and returns the kept
        // value instead of the empty one.
        EXPECT_EQ(v.read(nullptr), kept);
        EXPECT_EQ(service->stored(item), kept);
        EXPECT_EQ(service->stores(), stores) << "nothing was stored over the kept values";
    }
}

namespace {

// A keyring in memory whose reads of one key wait until the gate opens (a prompt not answered yet).
class GatedKeychain final : public platform::KeychainBackend {
public:
    explicit GatedKeychain(QString gated) : gated_(std::move(gated)) {}
    Read get(const QString& key) override
    {
        // A unique_lock, because the wait has to release the mutex; the other methods can then run
        // while a reader is held at the gate.
        std::unique_lock lock(mutex_);
        if (key == gated_) {
            // Counted under the lock before waiting, so a test that sees 1 knows the reader has
            // arrived.
            ++waiting_;
            // The predicate guards against spurious wakeups and lets readers straight through once
            // the gate is open.
            opened_.wait(lock, [this] { return open_; });
        }
        auto it = items_.find(key);
        return it == items_.end() ? Read{std::nullopt, kc::kItemNotFound} : Read{it->second, kc::kSuccess};
    }
    int set(const QString& key, const QString& value) override
    {
        std::lock_guard lock(mutex_);
        items_[key] = value;
        return kc::kSuccess;
    }
    int add(const QString& key, const QString& value) override
    {
        std::lock_guard lock(mutex_);
        // Counts attempts, including those refused as duplicates, so a second value made for the
        // same name would show.
        ++adds_;
        // emplace leaves an existing value alone, which is how add differs from set.
        return items_.emplace(key, value).second ? kc::kSuccess : kc::kDuplicateItem;
    }
    int remove(const QString& key) override
    {
        std::lock_guard lock(mutex_);
        return items_.erase(key) ? kc::kSuccess : kc::kItemNotFound;
    }
    void open()
    {
        {
            // The flag changes under the mutex, so a reader can't check it, miss the notification
            // and then wait for ever.
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    int waiting()
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    int adds()
    {
        std::lock_guard lock(mutex_);
        return adds_;
    }

private:
    QString gated_;
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int waiting_ = 0;
    int adds_ = 0;
    std::map<QString, QString> items_;
};

} // namespace

// One value waits on the keyring: every other value is read meanwhile, and the callers of the
// waiting one all get the one value made for it.
TEST_F(LockedKeyring, AReadWaitingOnAPromptHoldsUpNoOtherValue)
{
    auto gated = std::make_shared<GatedKeychain>("Glimra-provisioned-cryptiSalt");
    platform::Keychain::setBackend(gated);
    QString first, second;
    std::thread a([&] { first = Provisioned::cryptiSalt(); });
    // The other reads start only once the first is held at the gate; otherwise they might finish
    // before there was anything to wait for.
    ASSERT_TRUE(waitFor([&] { return gated->waiting() == 1; }));
    std::atomic<bool> otherRead{false};
    std::thread other([&] {
        Provisioned::linkSalt();
        Provisioned::leaderboardSuffix();
        otherRead = true;
    });
    // The result is kept and checked after the joins, because the gate has to open and the threads
    // have to end whether or not the other values were read.
    const bool readMeanwhile = waitFor([&] { return otherRead.load(); });
    // This call may begin before or after the gate opens; either way it must get the value made
    // for the first caller.
    std::thread b([&] { second = Provisioned::cryptiSalt(); });
    gated->open();
    a.join();
    b.join();
    other.join();
    EXPECT_TRUE(readMeanwhile) << "another value waited for the prompt";
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.size(), 16);
    // One add each for cryptiSalt, linkSalt and leaderboardSuffix; the second cryptiSalt call adds
    // none.
    EXPECT_EQ(gated->adds(), 3) << "one value made for each name";
}
