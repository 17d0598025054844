/*
 * Checks the values an installation makes for itself: the first read creates one and stores it in
 * the keychain, and later reads return the same one. A refused keychain yields an empty text and
 * must not lead to a replacement. Provisioned keeps a cache in memory, so a test that wants the
 * keychain asked again calls resetCache first.
 */
#include "foundation/Crypti.h"
#include "foundation/Provisioned.h"
#include "platform/keychain/FakeKeychain.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <functional>

using platform::FakeKeychain;
namespace kc = platform::keychain;

namespace {

// Pairs a reader with the anchored pattern its value must match; the name is also the end of the
// keychain item's name.
struct Constant {
    const char* name;
    std::function<QString()> read;
    const char* form;
};

const Constant kConstants[] = {
    {"cryptiSalt", Provisioned::cryptiSalt, "^[A-Za-z0-9]{16}$"},
    {"settingsPassphrase", [] { return Provisioned::settingsPassphrase(); }, "^[A-Za-z0-9_]{32}$"},
    {"companionKey", Provisioned::companionKey, "^[A-Za-z0-9]{32}$"},
    {"linkSalt", Provisioned::linkSalt, "^[A-Za-z0-9]{16}$"},
    {"libraryKey", [] { return Provisioned::libraryKey(); }, "^[A-Za-z0-9]{31}$"},
    {"leaderboardSuffix", Provisioned::leaderboardSuffix, "^[a-z ]{20}$"},
};

class ProvisionedTest : public testing::Test {
protected:
    // Gives each test a keychain of its own; the member keeps a handle on it for inspection.
    void SetUp() override
    {
        fake = std::make_shared<FakeKeychain>();
        platform::Keychain::setBackend(fake);
    }
    TempHome home;
    std::shared_ptr<FakeKeychain> fake;
};

} // namespace

TEST_F(ProvisionedTest, EachValueIsMadeOnceInItsFormAndKept)
{
    std::set<QString> seen;
    for (const Constant& c : kConstants) {
        SCOPED_TRACE(c.name);
        const QString value = c.read();
        // A failure prints the length, not the value.
        EXPECT_TRUE(QRegularExpression(c.form).match(value).hasMatch()) << value.size();
        EXPECT_EQ(fake->stored(QString("Glimra-provisioned-") + c.name), value);
        seen.insert(value);
        // A restart reads the kept value back.
        Provisioned::resetCache();
        EXPECT_EQ(c.read(), value);
    }
    // The set drops duplicates, so equal sizes prove that the six values differ from each other.
    EXPECT_EQ(seen.size(), std::size(kConstants));

    // Another installation gets values of its own.
    platform::Keychain::setBackend(std::make_shared<FakeKeychain>());
    // Without this the old values would come from memory and the new keychain would not be asked.
    Provisioned::resetCache();
    for (const Constant& c : kConstants)
        EXPECT_EQ(seen.count(c.read()), 0u) << c.name;
}

TEST_F(ProvisionedTest, RefusedKeychainGivesNothingAndReplacesNothing)
{
    // Made before the refusals so that there is a stored item to protect. libraryKey has not been
    // read yet: a refusal must not be mistaken for a missing item and lead to a new key.
    const QString salt = Provisioned::cryptiSalt();
    Provisioned::resetCache();
    const int writes = fake->writes();
    for (int code : {kc::kUserCanceled, kc::kAuthFailed, kc::kNotAvailable}) {
        fake->refuseReads(code);
        EXPECT_EQ(Provisioned::cryptiSalt(), "") << code;
        EXPECT_EQ(Provisioned::libraryKey(), "") << code;
    }
    EXPECT_EQ(fake->writes(), writes);
    fake->refuseReads(kc::kSuccess);
    // No cache reset is needed in between, so the empty result of a refusal is not remembered.
    EXPECT_EQ(Provisioned::cryptiSalt(), salt);
}

TEST_F(ProvisionedTest, InstallSetsTheSealingSalt)
{
    // The salt is shared by the whole process, so it is put back at the end for the tests that
    // follow.
    const QString before = Crypti::salt();
    Crypti::setSalt(QString());
    fake->refuseReads(kc::kUserCanceled);
    EXPECT_FALSE(Provisioned::install());
    EXPECT_EQ(Crypti::salt(), "");
    fake->refuseReads(kc::kSuccess);
    EXPECT_TRUE(Provisioned::install());
    EXPECT_EQ(Crypti::salt(), Provisioned::cryptiSalt());
    Crypti::setSalt(before);
}
