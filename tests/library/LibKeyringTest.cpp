// The library's key from a keyring that is locked, refuses or is missing, through the popover.
#include "PopoverFixture.h"

#include "foundation/Provisioned.h"
#include "foundation/Secrets.h"
#include "platform/keychain/FakeKeychain.h"
#include "platform/keychain/FakeSecretService.h"
#include "platform/keychain/SecretServiceKeychain.h"

using platform::FakeSecretService;
namespace kc = platform::keychain;

class LibKeyring : public PopoverFixture {
protected:
    void SetUp() override
    {
        PopoverFixture::SetUp();
        Secrets::setAlertHook([this](const QString& title, const QString& message) { alerts << title + " / " + message; });
    }
    void TearDown() override
    {
        Secrets::setAlertHook({});
        PopoverFixture::TearDown();
    }
    // The library of the folder and its popover, as the program makes them at start: the key is
    // read by the load.
    void start()
    {
        lib = ScreenLib::open(folder);
        controller = std::make_unique<LibViewController>();
        active = controller.get();
        ASSERT_TRUE(waitUntil([&] { return lib->loaded() && !controller->isLoading; }));
        settle();
    }
    QStringList alerts;
};

// An installation whose four records are sealed under its key starts with the keyring locked (as
// read from disk: its items are hidden until it is unlocked). The user dismisses the first
// prompt and answers the one that opening the library brings.
TEST_F(LibKeyring, ADismissedPromptLosesNoRecordAndTheNextOpeningReadsThemAll)
{
    auto service = std::make_shared<FakeSecretService>();
    auto useService = [&] {
        platform::Keychain::setBackend(std::make_shared<platform::SecretServiceKeychain>(QString(), service));
    };
    useService();
    const std::vector<GrabData::Content> shots = {shot("a.png", 1), shot("b.png", 2), shot("c.png", 3), shot("d.png", 4)};
    writeRecordFile(shots);
    const auto key = service->stored("Glimra-provisioned-libraryKey");
    ASSERT_TRUE(key);
    const QByteArray file = readFile(recordFile());

    TempHome::restartServices();
    useService();
    service->lock();
    service->answerPrompts({FakeSecretService::Answer::Dismiss, FakeSecretService::Answer::Unlock});
    const int stores = service->stores();
    start();
    EXPECT_EQ(service->prompts(), 1);
    EXPECT_TRUE(lib->keyMissing());
    EXPECT_TRUE(shownNames().isEmpty());
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith(Secrets::kTitleLibraryLocked)) << alerts[0].toStdString();
    EXPECT_TRUE(alerts[0].contains("kept only until it quits")) << alerts[0].toStdString();
    // A screenshot indexed meanwhile is kept in memory, never in the file unsealed.
    lib->add(std::make_shared<GrabData>(shot("e.png", 5)));
    EXPECT_EQ(readFile(recordFile()), file);

    // Opening the library again asks again.
    controller->show();
    ASSERT_TRUE(waitUntil([&] { return service->prompts() == 2 && lib->loaded() && !controller->isLoading; }));
    settle();
    EXPECT_EQ(shownNames(), QStringList({"e.png", "d.png", "c.png", "b.png", "a.png"}));
    EXPECT_EQ(service->stored("Glimra-provisioned-libraryKey"), key) << "the key was replaced";
    EXPECT_EQ(service->stores(), stores) << "something was stored over the kept values";
    // The kept lines, and the one indexed meanwhile after them.
    EXPECT_TRUE(readFile(recordFile()).startsWith(file));
    DataLayer reader(folder, *key);
    reader.read();
    ASSERT_EQ(reader.records.size(), 5u);
    EXPECT_EQ(reader.records.back().at("filename"), "e.png");
    EXPECT_EQ(alerts.size(), 1);
}

// Every answer that leaves the library without its key is told, with what that means.
TEST_F(LibKeyring, EveryAnswerThatLeavesTheLibraryWithoutItsKeyIsTold)
{
    struct Case {
        int status;
        const char* title;
    };
    const Case cases[] = {
        {kc::kUserCanceled, Secrets::kTitleLibraryLocked},
        {kc::kAuthFailed, Secrets::kTitleLibraryLocked},
        {kc::kLocked, Secrets::kTitleLibraryLocked},
        {kc::kNotAvailable, Secrets::kTitleNoKeyring},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        TempHome::restartServices();
        alerts.clear();
        auto keyring = std::make_shared<platform::FakeKeychain>();
        keyring->refuseReads(c.status);
        platform::Keychain::setBackend(keyring);
        start();
        EXPECT_TRUE(lib->keyMissing());
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts[0].startsWith(c.title)) << alerts[0].toStdString();
        EXPECT_TRUE(alerts[0].contains("until it quits")) << alerts[0].toStdString();
        EXPECT_EQ(keyring->writes(), 0);
        controller.reset();
        ScreenLib::resetShared();
    }
}
