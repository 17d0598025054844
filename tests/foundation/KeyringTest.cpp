/*
 * Stores values in the real desktop keyring, first through Keychain and then through Secrets, and
 * reads them back. The fixture makes a keyring client with a random namespace the global backend
 * and keeps a handle to it, so a test can also read the raw item behind the higher layers.
 */
#include "foundation/Crypti.h"
#include "foundation/Provisioned.h"
#include "foundation/Secrets.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUuid>

namespace kc = platform::keychain;

// These tests talk to the desktop keyring of the session that the test run starts. Each one keeps
// its items under a namespace of its own, so that parallel tests never meet, and removes them.
namespace {

// TearDown removes just these names. A test that stores another item has to add it here, or it
// stays in the keyring.
const QStringList kItems = {"Glimra-settings", "Glimra-provisioned-cryptiSalt", "Glimra-provisioned-settingsPassphrase"};

class KeyringTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus; run through scripts/test";
        ns = "test-" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "/";
        keyring = std::make_shared<platform::SecretServiceKeychain>(ns);
        platform::Keychain::setBackend(keyring);
        // The hook captures the fixture, so TearDown clears it before the fixture is destroyed.
        Secrets::setAlertHook([this](const QString& title, const QString&) { alerts.push_back(title); });
    }
    void TearDown() override
    {
        Secrets::setAlertHook({});
        // Null when SetUp skipped the test. Removing an item that was never stored only returns a
        // status, which is ignored.
        if (keyring)
            for (const QString& item : kItems)
                keyring->remove(item);
    }

    TempHome home;
    QString ns;
    std::shared_ptr<platform::SecretServiceKeychain> keyring;
    std::vector<QString> alerts;
};

} // namespace

TEST_F(KeyringTest, TextsRoundTripByKey)
{
    // The prefix is put before the key, so "settings" is stored as "Glimra-settings", the name
    // used with the backend directly below.
    platform::Keychain chain(QStringLiteral("Glimra-"));
    EXPECT_FALSE(chain.get("settings").has_value());
    EXPECT_EQ(chain.lastResultCode(), kc::kItemNotFound);

    const QString value = QStringLiteral("first value, with ünïcode and \U0001F511");
    ASSERT_TRUE(chain.set(value, "settings"));
    EXPECT_EQ(chain.lastResultCode(), kc::kSuccess);
    EXPECT_EQ(chain.get("settings"), value);

    // Setting again replaces the item rather than adding a second one.
    ASSERT_TRUE(chain.set("second", "settings"));
    EXPECT_EQ(chain.get("settings"), "second");
    EXPECT_TRUE(chain.remove("settings"));
    EXPECT_FALSE(chain.get("settings").has_value());
    EXPECT_EQ(chain.lastResultCode(), kc::kItemNotFound);
    EXPECT_FALSE(chain.remove("settings"));
    EXPECT_EQ(chain.lastResultCode(), kc::kItemNotFound);

    // Another namespace does not see this one's items.
    ASSERT_TRUE(chain.set("mine", "settings"));
    platform::SecretServiceKeychain other(ns + "other/");
    EXPECT_EQ(other.get("Glimra-settings").status, kc::kItemNotFound);
}

TEST_F(KeyringTest, SecretsSurviveARestartSealed)
{
    Secrets::shared().setString("s3access", "AKIDEXAMPLE");
    Secrets::shared().setString("s3secret", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
    // The two changes are saved asynchronously, one signal for each. Both must have finished
    // before the restart, or it could lose a value.
    QSignalSpy spy(&Secrets::shared(), &Secrets::saveFinished);
    while (spy.size() < 2)
        ASSERT_TRUE(spy.wait(20000));
    EXPECT_TRUE(spy.at(0).at(0).toBool() && spy.at(1).at(0).toBool());

    // A restart of the services with a new connection to the keyring.
    TempHome::restartServices();
    // The same namespace with a new client: the values can now come only from the keyring.
    platform::Keychain::setBackend(std::make_shared<platform::SecretServiceKeychain>(ns));
    EXPECT_EQ(Secrets::shared().getString("s3access"), "AKIDEXAMPLE");
    EXPECT_EQ(Secrets::shared().getString("s3secret"), "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
    EXPECT_TRUE(alerts.empty());

    const auto raw = keyring->get("Glimra-settings");
    ASSERT_EQ(raw.status, kc::kSuccess);
    EXPECT_FALSE(raw.value->contains("AKIDEXAMPLE"));
    // Base64 alone would hide the text from the check above, so the decoded bytes are searched
    // too.
    EXPECT_FALSE(QByteArray::fromBase64(raw.value->toLatin1()).contains("AKIDEXAMPLE"));
    EXPECT_FALSE(Crypti::decrypt(*raw.value, "Another_passphrase_of_32_letters").has_value());
    // The passphrase is itself a provisioned value, so opening the item with it shows which key
    // sealed the settings.
    EXPECT_TRUE(Crypti::decrypt(*raw.value, Provisioned::settingsPassphrase())->contains("AKIDEXAMPLE"));
}
