/*
 * Checks Secrets, a map of texts kept as one encrypted JSON item in the keychain, along with the
 * token that Settings keeps there. Reads load the item on first use or in the background; a
 * changed value is held in memory at once, and its write reports later through saveFinished. The
 * fake keychain can refuse, hold or count calls, and TempHome::restartServices stands for a
 * restart, after which values have to come from the keychain again. A refused read, an unreadable
 * item and a missing item are told apart by alerts, log events and isLoaded.
 */
#include "foundation/Crypti.h"
#include "foundation/Provisioned.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/keychain/FakeKeychain.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <thread>

using platform::FakeKeychain;
namespace kc = platform::keychain;

namespace {

const QString kItem = QStringLiteral("Glimra-settings");

class SecretsTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake = std::make_shared<FakeKeychain>();
        platform::Keychain::setBackend(fake);
        // Alerts are collected as "title / message" instead of being shown. The hook refers to
        // this fixture, so TearDown has to remove it before the fixture is destroyed.
        Secrets::setAlertHook([this](const QString& title, const QString& message) {
            alerts.push_back(title + " / " + message);
        });
    }
    void TearDown() override { Secrets::setAlertHook({}); }

    // Puts a sealed item into the keychain as an earlier run would have left it.
    void storeItem(const QString& json)
    {
        // Must come before the encryption, which uses the salt that install sets.
        ASSERT_TRUE(Provisioned::install());
        fake->store(kItem, Crypti::encrypt(json, Provisioned::settingsPassphrase()).value());
    }
    // The stored item, opened with the installation's passphrase.
    nlohmann::json storedItem()
    {
        // Gives null when there is no item, the text "unreadable" when it cannot be decrypted, and
        // otherwise the parsed JSON. Parsing does not throw; bad JSON gives a discarded value.
        const auto sealed = fake->stored(kItem);
        if (!sealed)
            return nullptr;
        const auto plain = Crypti::decrypt(*sealed, Provisioned::settingsPassphrase());
        return plain ? nlohmann::json::parse(plain->toStdString(), nullptr, false) : nlohmann::json("unreadable");
    }
    // Waits for the next keychain write to report back; its success flag.
    static bool nextSave()
    {
        // The spy sees only signals emitted from here on, so call this directly after the change,
        // before events are processed. False means either a failed write or no report within 10
        // seconds.
        QSignalSpy spy(&Secrets::shared(), &Secrets::saveFinished);
        if (!spy.wait(10000))
            return false;
        return spy.first().first().toBool();
    }
    static std::vector<std::pair<std::string, std::string>> oopses()
    {
        // Keeps the order in which the events were recorded, so back() is the latest error line.
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& e : Telemetry::shared().events())
            if (e["type"] == "oops")
                out.emplace_back(e["function"].get<std::string>(), e["message"].get<std::string>());
        return out;
    }

    TempHome home;
    std::shared_ptr<FakeKeychain> fake;
    std::vector<QString> alerts;
};

} // namespace

TEST_F(SecretsTest, FirstRunWithoutAnItemReadsDefaultsAndWritesNothing)
{
    EXPECT_FALSE(Secrets::shared().getBool("allowDeeplinks", false));
    EXPECT_TRUE(Secrets::shared().getBool("allowDeeplinks", true));
    EXPECT_EQ(Secrets::shared().getString("s3access"), "");
    // A missing item counts as a completed load: defaults apply, and there is neither an alert nor
    // an error line.
    EXPECT_TRUE(Secrets::shared().isLoaded());
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(fake->stored(kItem).has_value());
    EXPECT_TRUE(oopses().empty());
}

TEST_F(SecretsTest, ValuesSurviveARestartAndAreStoredSealed)
{
    Secrets::shared().setString("s3access", "AKIDEXAMPLE");
    ASSERT_TRUE(nextSave());
    Secrets::shared().setString("s3secret", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
    ASSERT_TRUE(nextSave());

    const QString sealed = fake->stored(kItem).value();
    EXPECT_FALSE(sealed.contains("AKIDEXAMPLE"));
    // Also searches the decoded bytes, because a value that was merely Base64-encoded would pass
    // the check above.
    EXPECT_FALSE(QByteArray::fromBase64(sealed.toLatin1()).contains("AKIDEXAMPLE"));
    EXPECT_FALSE(Crypti::decrypt(sealed, "Another_passphrase_of_32_letters").has_value());
    // The item is one compact JSON object with its keys in sorted order, so the whole text can be
    // compared.
    EXPECT_EQ(Crypti::decrypt(sealed, Provisioned::settingsPassphrase()),
              R"({"s3access":"AKIDEXAMPLE","s3secret":"wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"})");

    TempHome::restartServices();
    EXPECT_EQ(Secrets::shared().getString("s3access"), "AKIDEXAMPLE");
    EXPECT_EQ(Secrets::shared().getString("s3secret"), "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
}

TEST_F(SecretsTest, SettingTheStoredValueAgainWritesNothing)
{
    Secrets::shared().setBool("allowDeeplinks", true);
    ASSERT_TRUE(nextSave());
    const int writes = fake->writes();
    Secrets::shared().setBool("allowDeeplinks", true);
    // setBool stores the text "true", so this is the same value again and must not cause a write.
    Secrets::shared().setString("allowDeeplinks", "true");
    QCoreApplication::processEvents();
    EXPECT_EQ(fake->writes(), writes);
    EXPECT_EQ(storedItem(), nlohmann::json({{"allowDeeplinks", "true"}}));
}

TEST_F(SecretsTest, BooleanReadsOfStoredTexts)
{
    // "true" reads as true, "false" and "0" as false, and the other texts leave the decision to
    // the default: "yes" gives false with a default of false and true with a default of true. The
    // comparison is case-sensitive, as "TRUE" shows.
    struct Case {
        const char* stored;
        bool whenDefaultFalse, whenDefaultTrue;
    } cases[] = {
        {"true", true, true}, {"false", false, false}, {"0", false, false},
        {"yes", false, true}, {"TRUE", false, true},   {"", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Drops the map loaded for the previous case; otherwise the new item would not be read.
        TempHome::restartServices();
        storeItem(QString::fromStdString(nlohmann::json({{"allowDeeplinks", c.stored}}).dump()));
        EXPECT_EQ(Secrets::shared().getBool("allowDeeplinks", false), c.whenDefaultFalse);
        EXPECT_EQ(Secrets::shared().getBool("allowDeeplinks", true), c.whenDefaultTrue);
    }
}

TEST_F(SecretsTest, RefusedReadAlertsAtEveryUseUntilARead)
{
    for (int code : {kc::kUserCanceled, kc::kAuthFailed}) {
        SCOPED_TRACE(code);
        TempHome::restartServices();
        alerts.clear();
        storeItem(R"({"s3access":"AKIDEXAMPLE"})");
        fake->refuseReads(code);
        // Each of these two uses tries the keychain again and alerts again, hence the count of 2
        // below.
        EXPECT_EQ(Secrets::shared().getString("s3access"), "");
        EXPECT_FALSE(Secrets::shared().getBool("allowDeeplinks", false));
        EXPECT_FALSE(Secrets::shared().isLoaded());
        ASSERT_EQ(alerts.size(), 2u);
        EXPECT_EQ(alerts[0], "Settings are lost / Linux prevented Glimra from retrieving sensitive settings from the keyring.");

        fake->refuseReads(kc::kSuccess);
        // The same instance recovers at the next use without a restart, and a successful read adds
        // no alert.
        EXPECT_EQ(Secrets::shared().getString("s3access"), "AKIDEXAMPLE");
        EXPECT_TRUE(Secrets::shared().isLoaded());
        EXPECT_EQ(alerts.size(), 2u);
    }
}

TEST_F(SecretsTest, SetWhileRefusedNeverReplacesTheStoredItem)
{
    storeItem(R"({"s3access":"AKIDEXAMPLE","s3secret":"SECRETEXAMPLE"})");
    // Taken as a snapshot so that the item can be compared after the refused write.
    const nlohmann::json before = storedItem();
    fake->refuseReads(kc::kUserCanceled);

    Secrets::shared().setBool("allowDeeplinks", true);
    // The write has to merge into what is stored. As it cannot read that, it reports failure
    // rather than saving a map with a single key, which would lose s3access and s3secret.
    EXPECT_FALSE(nextSave());
    EXPECT_EQ(storedItem(), before);
    EXPECT_TRUE(Secrets::shared().getBool("allowDeeplinks", false)) << "kept in memory";

    // Once the keychain answers again the stored keys come back and the new one joins them.
    fake->refuseReads(kc::kSuccess);
    // This read loads the two stored keys, merges in the value waiting in memory and starts a save
    // of all three; no further set is needed.
    EXPECT_EQ(Secrets::shared().getString("s3secret"), "SECRETEXAMPLE");
    ASSERT_TRUE(nextSave());
    EXPECT_EQ(storedItem(), nlohmann::json({{"allowDeeplinks", "true"}, {"s3access", "AKIDEXAMPLE"},
                                            {"s3secret", "SECRETEXAMPLE"}}));
    EXPECT_TRUE(Secrets::shared().getBool("allowDeeplinks", false));
}

TEST_F(SecretsTest, SetAfterARefusalMergesWhenTheWriteCanReadAgain)
{
    storeItem(R"({"s3access":"AKIDEXAMPLE","s3secret":"SECRETEXAMPLE"})");
    // Only the read on the main thread is refused; the write's own read succeeds.
    fake->refuseReads(kc::kUserCanceled, 1);
    // The stored item has both keys. The new s3access wins over the stored one, and s3secret,
    // which was not touched, is carried over.
    Secrets::shared().setString("s3access", "NEWACCESS");
    ASSERT_TRUE(nextSave());
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(storedItem(), nlohmann::json({{"s3access", "NEWACCESS"}, {"s3secret", "SECRETEXAMPLE"}}));
    // The successful merge also completes the load, so s3secret is readable although the first
    // read was refused.
    EXPECT_TRUE(Secrets::shared().isLoaded());
    EXPECT_EQ(Secrets::shared().getString("s3secret"), "SECRETEXAMPLE");
    EXPECT_EQ(Secrets::shared().getString("s3access"), "NEWACCESS");
}

TEST_F(SecretsTest, UnreadableItemsLoadEmptyWithAnErrorLine)
{
    // The prepare step plants a damaged item, and the message is the error line that loading it
    // must leave.
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* message;
    } cases[] = {
        {"sealed with another passphrase",
         [&] { fake->store(kItem, Crypti::encrypt(R"({"a":"b"})", "Another_passphrase_of_32_letters").value()); },
         "Failed to decrypt"},
        {"not Base64", [&] { fake->store(kItem, "not a sealed text"); }, "Failed to decrypt"},
        {"not JSON", [&] { storeItem("not json"); }, "Failed to decode JSON"},
        {"an array", [&] { storeItem(R"(["a","b"])"); }, "Failed to decode JSON"},
        {"a value that is not a text", [&] { storeItem(R"({"s3access":"AKID","n":1})"); }, "Failed to decode JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome::restartServices();
        // Needed here because the first case encrypts directly, without going through storeItem.
        Provisioned::install();
        c.prepare();
        // One value of the wrong kind rejects the whole item: in the last case s3access is a
        // proper text, yet it reads as empty.
        EXPECT_EQ(Secrets::shared().getString("s3access"), "");
        // Unlike a refusal, an item that cannot be understood ends the load: the map is empty, one
        // error line is logged, and the user sees no alert.
        EXPECT_TRUE(Secrets::shared().isLoaded());
        EXPECT_TRUE(Secrets::shared().dict().empty());
        const auto lines = oopses();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], std::make_pair(std::string("load()"), std::string(c.message)));
        EXPECT_TRUE(alerts.empty());
    }
}

TEST_F(SecretsTest, FailedWriteKeepsTheValueInMemoryAndNeverShowsIt)
{
    // The passphrase is itself a keychain item, so it must exist before writes are refused.
    // Otherwise the failure would come from making it and not from saving the settings.
    ASSERT_TRUE(Provisioned::install());
    ASSERT_FALSE(Provisioned::settingsPassphrase().isEmpty());
    fake->refuseWrites(kc::kAuthFailed);
    testing::internal::CaptureStdout();
    Secrets::shared().setString("s3secret", "TOPSECRETVALUE");
    // Held in a variable and checked after the capture ends, since a failure message printed
    // during the capture would be swallowed.
    const bool saved = nextSave();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(saved);
    EXPECT_EQ(Secrets::shared().getString("s3secret"), "TOPSECRETVALUE");
    EXPECT_EQ(oopses(), (std::vector<std::pair<std::string, std::string>>{{"save()", "Failed to save to keychain"}}));
    // Shows that the capture did catch the error line, which gives the absence of the secret below
    // its meaning.
    EXPECT_NE(output.find("Failed to save to keychain"), std::string::npos);
    EXPECT_EQ(output.find("TOPSECRETVALUE"), std::string::npos);
    for (auto& e : Telemetry::shared().events())
        EXPECT_EQ(e.dump().find("TOPSECRETVALUE"), std::string::npos);
}

TEST_F(SecretsTest, WritesReachTheKeychainInOrder)
{
    // One spy for all the writes, set up before the first of them, so that no report is missed.
    QSignalSpy spy(&Secrets::shared(), &Secrets::saveFinished);
    for (int i = 1; i <= 30; ++i)
        Secrets::shared().setString("s3access", QString("value-%1").arg(i));
    // A single wait may return after one report or several, so it is repeated until 30 have come.
    // If a write overtook another, an earlier value than "value-30" could be left in the item.
    while (spy.size() < 30)
        ASSERT_TRUE(spy.wait(10000));
    EXPECT_EQ(storedItem(), nlohmann::json({{"s3access", "value-30"}}));
}

TEST_F(SecretsTest, LegacyTokenMovesIntoTheEncryptedSettings)
{
    platform::UserDefaults::standard().set("token", "legacy-token-0123");
    // Reading the token is what starts the move: the old value is returned at once and the
    // encrypted write follows.
    EXPECT_EQ(Settings::shared().token(), "legacy-token-0123");
    ASSERT_TRUE(nextSave());
    // The plain copy goes only after the write has succeeded; the failing case below keeps it.
    EXPECT_FALSE(platform::UserDefaults::standard().contains("token"));
    EXPECT_EQ(storedItem(), nlohmann::json({{"token", "legacy-token-0123"}}));

    TempHome::restartServices();
    EXPECT_EQ(Settings::shared().token(), "legacy-token-0123");
}

TEST_F(SecretsTest, LegacyTokenStaysInTheDefaultsWhenTheWriteFails)
{
    platform::UserDefaults::standard().set("token", "legacy-token-0123");
    // The installation's own values exist already; only the settings write fails.
    ASSERT_TRUE(Provisioned::install());
    ASSERT_FALSE(Provisioned::settingsPassphrase().isEmpty());
    fake->refuseWrites(kc::kAuthFailed);

    // The token stays usable even though it could not be moved.
    EXPECT_EQ(Settings::shared().token(), "legacy-token-0123");
    EXPECT_FALSE(nextSave());
    EXPECT_TRUE(platform::UserDefaults::standard().contains("token"));

    // The next start tries again.
    fake->refuseWrites(kc::kSuccess);
    // The new start finds the plain token still in the defaults and repeats the move, this time
    // with writes allowed.
    TempHome::restartServices();
    EXPECT_EQ(Settings::shared().token(), "legacy-token-0123");
    ASSERT_TRUE(nextSave());
    EXPECT_FALSE(platform::UserDefaults::standard().contains("token"));
}

TEST_F(SecretsTest, NoPlainTokenStaysBesideTheEncryptedOne)
{
    // An older copy left in the defaults next to a token the keychain already holds.
    storeItem(R"({"token":"encrypted-token-1"})");
    platform::UserDefaults::standard().set("token", "stale-plain-token");
    // The keychain's token wins over the plain one, and reading it is enough to remove the plain
    // copy; no save is awaited.
    EXPECT_EQ(Settings::shared().token(), "encrypted-token-1");
    EXPECT_FALSE(platform::UserDefaults::standard().contains("token"));

    // A plain key that appears later goes with the next write of a token.
    platform::UserDefaults::standard().set("token", "");
    Settings::shared().setToken("new-token-23456");
    ASSERT_TRUE(nextSave());
    EXPECT_FALSE(platform::UserDefaults::standard().contains("token"));
    EXPECT_EQ(storedItem(), nlohmann::json({{"token", "new-token-23456"}}));
}

TEST_F(SecretsTest, TokenNeverReachesTheDefaultsOrAnEvent)
{
    Settings::shared().setToken("abcdefghijk12345");
    ASSERT_TRUE(nextSave());
    EXPECT_EQ(Settings::shared().token(), "abcdefghijk12345");
    // Flushes the defaults to disk, so that the file read below holds what has been set so far.
    platform::UserDefaults::standard().synchronize();
    QFile file(home.defaultsFile());
    // The file may not exist when nothing was written to the defaults, and then there is nothing
    // to search.
    if (file.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(file.readAll().contains("abcdefghijk12345"));
    }
    for (auto& e : Telemetry::shared().events())
        EXPECT_EQ(e.dump().find("abcdefghijk12345"), std::string::npos);

    Settings::shared().setToken("");
    ASSERT_TRUE(nextSave());
    EXPECT_EQ(Settings::shared().token(), "");
}

TEST_F(SecretsTest, ResetAllKeepsTheToken)
{
    Settings::shared().setToken("token-kept-over-a-reset");
    ASSERT_TRUE(nextSave());
    // Gives the reset something to remove, so the checks below show that it clears the defaults
    // but spares the token.
    Settings::shared().setRealPixels(true);
    Settings::shared().resetAll();
    EXPECT_FALSE(platform::UserDefaults::standard().contains("realPixels"));
    EXPECT_EQ(Settings::shared().token(), "token-kept-over-a-reset");

    // The passphrase that seals it and the token itself are still there after a restart.
    TempHome::restartServices();
    EXPECT_EQ(Settings::shared().token(), "token-kept-over-a-reset");
    EXPECT_EQ(storedItem(), nlohmann::json({{"token", "token-kept-over-a-reset"}}));
}

TEST_F(SecretsTest, WithoutAKeyringValuesLiveInMemoryAndTheAlertComesOnce)
{
    storeItem(R"({"s3access":"AKIDEXAMPLE"})");
    const auto before = fake->stored(kItem);
    // With the cache empty, the passphrase too has to come from the keyring that is not available.
    Provisioned::resetCache();
    fake->refuseReads(kc::kNotAvailable);
    fake->refuseWrites(kc::kNotAvailable);

    EXPECT_EQ(Secrets::shared().getString("s3access"), "");
    EXPECT_FALSE(Secrets::shared().getBool("allowDeeplinks", false));
    // Goes to memory only; the save reports failure, and the stored item must stay exactly as it
    // was.
    Secrets::shared().setString("s3secret", "ENTEREDSECRET");
    EXPECT_FALSE(nextSave());
    EXPECT_EQ(Secrets::shared().getString("s3secret"), "ENTEREDSECRET") << "kept until the program quits";
    for (int i = 0; i < 5; ++i)
        Secrets::shared().getString("token");
    // A missing keyring alerts once for all the uses above, whereas a refused read alerts at each
    // use.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "No keyring is running / Glimra can't store sensitive settings or keep its screenshot "
                         "library without a keyring. It keeps what you enter and the screenshots it indexes until "
                         "it quits.");
    EXPECT_EQ(fake->stored(kItem), before);
    // Looks at the latest line only, since other errors may have been logged before it.
    EXPECT_EQ(oopses().back(), (std::pair<std::string, std::string>{
                                   "save()", "No keyring is running, settings kept in memory only"}));

    // A keyring that starts later gets the entered value merged into what it kept.
    fake->refuseReads(kc::kSuccess);
    fake->refuseWrites(kc::kSuccess);
    // Setting a value starts another write, which can now read the item: s3access comes from
    // there, and "ENTEREDAGAIN" replaces the value held in memory.
    Secrets::shared().setString("s3secret", "ENTEREDAGAIN");
    ASSERT_TRUE(nextSave());
    EXPECT_EQ(storedItem(), nlohmann::json({{"s3access", "AKIDEXAMPLE"}, {"s3secret", "ENTEREDAGAIN"}}));
    EXPECT_EQ(Secrets::shared().getString("s3access"), "AKIDEXAMPLE");
    EXPECT_EQ(alerts.size(), 1u);
}

TEST_F(SecretsTest, BackgroundReadKeepsTheMainThreadFree)
{
    storeItem(R"({"token":"abcdefghijklmnop"})");
    // Makes the load fetch the passphrase from the keychain as well, so the count by thread covers
    // that read too.
    Provisioned::resetCache();
    TempHome::restartServices();
    const auto mainThread = std::this_thread::get_id();
    // The baseline for the check at the end; the preparation above may already have read on this
    // thread.
    const int mainReads = fake->readsOn(mainThread);

    // A keyring waiting for its prompt does not hold up the caller.
    fake->holdReads(true);
    // Set up before the load starts, so its signal cannot be missed.
    QSignalSpy changed(&Secrets::shared(), &Secrets::changed);
    Secrets::shared().loadInBackground();
    EXPECT_TRUE(Secrets::shared().isReading());
    // holdsValue answers at once from what is in memory. getString would wait for the read, which
    // is still held.
    EXPECT_FALSE(Secrets::shared().holdsValue("token"));
    // Has to be released before the wait below, which would otherwise run out after 10 seconds.
    fake->holdReads(false);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_TRUE(Secrets::shared().isLoaded());
    EXPECT_TRUE(Secrets::shared().holdsValue("token"));
    EXPECT_EQ(Secrets::shared().getString("token"), "abcdefghijklmnop");
    // The getString above was answered from memory, so the main thread has still not touched the
    // keychain.
    EXPECT_EQ(fake->readsOn(mainThread), mainReads);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(SecretsTest, UseDuringTheBackgroundReadWaitsForItInsteadOfReadingAgain)
{
    storeItem(R"({"s3access":"AKIDEXAMPLE"})");
    TempHome::restartServices();
    int reads = fake->reads();
    EXPECT_EQ(Secrets::shared().getString("s3access"), "AKIDEXAMPLE");
    // One load may take several keychain reads, so the number is measured here instead of being
    // assumed.
    const int readsOfOneLoad = fake->reads() - reads;

    TempHome::restartServices();
    reads = fake->reads();
    Secrets::shared().loadInBackground();
    // Waits for the running read and takes its result in directly. No events have been processed
    // by then, yet isReading is already false.
    EXPECT_EQ(Secrets::shared().getString("s3access"), "AKIDEXAMPLE");
    EXPECT_FALSE(Secrets::shared().isReading());
    // A second load by the waiting caller would show up here as extra reads.
    EXPECT_EQ(fake->reads() - reads, readsOfOneLoad);
    // The queued hand-over finds nothing left to take in.
    QCoreApplication::processEvents();
    EXPECT_EQ(Secrets::shared().getString("s3access"), "AKIDEXAMPLE");
}

TEST_F(SecretsTest, FailedBackgroundReadIsReportedAtFirstUse)
{
    for (int code : {kc::kUserCanceled, kc::kNotAvailable}) {
        SCOPED_TRACE(code);
        storeItem(R"({"s3access":"AKIDEXAMPLE"})");
        Provisioned::resetCache();
        TempHome::restartServices();
        alerts.clear();
        fake->refuseReads(code);
        Secrets::shared().loadInBackground();
        // Processes events while it waits, so that the result of the background read can be handed
        // over.
        ASSERT_TRUE(QTest::qWaitFor([] { return !Secrets::shared().isReading(); }, 10000));
        EXPECT_TRUE(alerts.empty()) << "nothing is shown before anything needs a secret";
        // A refused read has ended but does not count as a load, so the first use below has
        // something to report.
        EXPECT_FALSE(Secrets::shared().isLoaded());
        EXPECT_EQ(Secrets::shared().getString("s3access"), "");
        EXPECT_EQ(alerts.size(), 1u);
        // Reads must work again before the next round, where storeItem needs the passphrase to
        // prepare its item.
        fake->refuseReads(kc::kSuccess);
    }
}

TEST_F(SecretsTest, QuitNeverWaitsOnAKeyringThatDoesNotAnswer)
{
    using namespace std::chrono_literals;
    // An idle queue is left as it is; nothing is cancelled.
    EXPECT_EQ(Secrets::shared().getString("token"), "");
    // The getString above has finished its load, so nothing is pending and the 5 second limit does
    // not come into play.
    Secrets::releaseAtQuit(5s);
    EXPECT_EQ(fake->cancels(), 0);

    for (bool answersTheCancel : {false, true}) {
        SCOPED_TRACE(answersTheCancel ? "the call ends when cancelled" : "the call ignores the cancel");
        TempHome::restartServices();
        fake->ignoreCancel(!answersTheCancel);
        fake->holdReads(true);
        // Kept for its identity: comparing it with shared() later tells whether the instance was
        // kept or given up.
        Secrets* waiting = &Secrets::shared();
        waiting->loadInBackground();
        const int cancels = fake->cancels();
        // The held read cannot finish by itself within 50 ms, so it is cancelled once, whether or
        // not the fake then obeys.
        Secrets::releaseAtQuit(50ms);
        EXPECT_EQ(fake->cancels(), cancels + 1);
        if (answersTheCancel) {
            EXPECT_EQ(&Secrets::shared(), waiting) << "the queue ended: nothing is left behind";
        } else {
            // The queue is left running on its own; whatever comes next starts afresh.
            EXPECT_NE(&Secrets::shared(), waiting);
            EXPECT_FALSE(Secrets::shared().isReading());
        }
        // Lets go of a call that ignored the cancel and is still held in the fake, so it can end.
        fake->holdReads(false);
    }
}
