// glimra:// links as the program reads and runs them.
#include "EditorFixture.h"

#include "app/AppDelegate.h"
#include "app/StatusMenu.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "platform/workspace/Workspace.h"
#include "platform/workspace/SingleInstance.h"
#include "support/AlertAnswer.h"
#include "support/FifoTrap.h"

#include <QClipboard>
#include <QLocalSocket>
#include <QMimeData>
#include <QSet>

#include <QSignalSpy>

namespace {

// Runs links through the delegate as the desktop would hand them over, and reads the outcome from
// notices, settings and telemetry. The spy is a field, so it counts from before the first line of
// each test.
struct Links : EditorFixture {
    QSignalSpy notices{&Notifier::shared(), &Notifier::noticeShown};
    // With no notice yet this gives an empty string, so a test fails on the comparison instead of
    // reading past the end of the list.
    QString lastHeader() const { return notices.isEmpty() ? QString() : notices.last().at(0).toString(); }
    QString lastMessage() const { return notices.isEmpty() ? QString() : notices.last().at(1).toString(); }
    // One delegate serves every test in the process and is not deleted, so whatever state it holds
    // carries over from one test to the next.
    static AppDelegate& delegate()
    {
        static AppDelegate* d = new AppDelegate();
        return *d;
    }
    static std::string allEvents()
    {
        // Whole events are dumped, so a search of the result covers every field, whatever its name
        // or depth.
        std::string all;
        for (const auto& e : Telemetry::shared().events())
            all += e.dump();
        return all;
    }
};

} // namespace

TEST(LinkReading, CommandsAndValues)
{
    const std::pair<const char*, const char*> commands[] = {
        {"glimra://show", "show"},         {"GLIMRA://SHOW", "show"},
        {"glimra://", ""},                 {"glimra://grab/area/", "grab/area"},
        {"glimra:///grab/area", "grab/area"}, {"glimra://Grab/Area", "grab/area"},
        {"glimra://grab/delayed=5", "grab/delayed"}, {"glimra://grab/area?then=copy", "grab/area"},
    };
    // The command is lower-cased, loses its leading and trailing slashes, and ends at the first
    // "=" or "?".
    for (const auto& [link, command] : commands)
        EXPECT_EQ(AppDelegate::commandOf(link), command) << link;
    EXPECT_EQ(AppDelegate::valueOf("glimra://grab/delayed=5"), "5");
    // The value is everything after the first "=", even when a "?" follows it. In a link whose
    // first "=" lies in the query, that is the query item's value, as the next line shows.
    EXPECT_EQ(AppDelegate::valueOf("glimra://grab/delayed=5?then=copy"), "5?then=copy");
    EXPECT_EQ(AppDelegate::valueOf("glimra://grab/area?then=copy"), "copy");
    EXPECT_FALSE(AppDelegate::valueOf("glimra://grab/area"));
    // A value whose escapes don't decode to UTF-8 text is no value, never a replacement character.
    const std::pair<const char*, std::optional<QString>> values[] = {
        {"glimra://lib=%E2%9C%93%20a+b", QString::fromUtf8("\u2713 a+b")},
        {"glimra://lib=%zz", std::nullopt},
        {"glimra://lib=50%", std::nullopt},
        {"glimra://lib=%4", std::nullopt},
        {"glimra://lib=%ff", std::nullopt},
        {"glimra://lib=%C3", std::nullopt},
    };
    // A "+" stays a plus, while %20 becomes a blank. The refused values fail in two ways: %zz, 50%
    // and %4 are not complete escapes, whereas %ff and %C3 are, but their bytes are not valid
    // UTF-8.
    for (const auto& [link, value] : values)
        EXPECT_EQ(AppDelegate::valueOf(link), value) << link;

    // Query items: a later one replaces an earlier one; one without a value removes it.
    const std::pair<const char*, std::optional<QString>> thenItems[] = {
        {"glimra://grab/area?then=copy&then=pin", QStringLiteral("pin")},
        {"glimra://grab/area?then", std::nullopt},
        {"glimra://grab/area?then=copy&then", std::nullopt},
        {"glimra://grab/area?then=%ff", std::nullopt},
        {"glimra://grab/area?then=", QString()},
        {"glimra://grab/area?x=1&then=c%6Fpy", QStringLiteral("copy")},
    };
    // Absent and empty differ here: "then=" stores an empty string, while "then" alone leaves no
    // entry and takes away the earlier "copy". An undecodable item is dropped too, yet the link as
    // a whole still reads.
    for (const auto& [link, then] : thenItems) {
        const auto parts = AppDelegate::readLink(link);
        ASSERT_TRUE(parts) << link;
        const auto found = parts->query.find("then");
        EXPECT_EQ(found == parts->query.end() ? std::nullopt : std::optional<QString>(found->second), then) << link;
    }

    bool unknown = false;
    // Names are split at commas and not trimmed, so in "copy, save" the second name keeps its
    // blank and does not match. The text still counts as known, because one name in it was
    // recognized.
    struct Then {
        const char* text;
        bool copy, save, pin, thumbnail, bad;
    } thens[] = {{"copy,pin", true, false, true, false, false},
                 {"COPY", true, false, false, false, false},
                 {"copy, save", true, false, false, false, false},
                 {"nothing", false, false, false, false, true},
                 {"thumbnail,save", false, true, false, true, false}};
    for (const Then& t : thens) {
        // The flag is shared by all rows and must be written on each call: "thumbnail,save" comes
        // after "nothing" has set it and expects false again.
        const auto then = AppLogic::thenParameter({{"then", t.text}}, &unknown);
        ASSERT_TRUE(then) << t.text;
        EXPECT_EQ(then->copy, t.copy) << t.text;
        EXPECT_EQ(then->save, t.save) << t.text;
        EXPECT_EQ(then->pin, t.pin) << t.text;
        EXPECT_EQ(then->thumbnail, t.thumbnail) << t.text;
        EXPECT_FALSE(then->upload);
        EXPECT_EQ(unknown, t.bad) << t.text;
    }
    // No "then" at all gives no result, unlike "nothing" above, which gives a result with every
    // action off.
    EXPECT_FALSE(AppLogic::thenParameter({}, &unknown));
}

TEST_F(Links, ShowNeedsNoPermissionAndUnknownCommandsAreNotAskedFor)
{
    delegate().handleGetURLEvent("GLIMRA://SHOW");
    settle(0.1);
    EXPECT_TRUE(logic().winMain && logic().winMain->isVisible());
    delegate().handleGetURLEvent("glimra://make/coffee");
    // An unknown command ends in a notice, not a question; no answer is prepared here, so a
    // question would be left standing.
    EXPECT_EQ(lastHeader(), "Glimra: command is not recognized");
    EXPECT_EQ(lastMessage(), "Unknown URL Scheme command:\nmake/coffee");
    // Refused links are recorded as well: entry 0 is the show command, entry 1 make/coffee.
    EXPECT_EQ(events("urlScheme").size(), 2u);
    EXPECT_EQ(events("urlScheme")[1]["allowed"], false);
    // The companion's links are counted as every other link.
    delegate().handleGetURLEvent("glimra://brax/pong");
    ASSERT_EQ(events("urlScheme").size(), 3u);
    EXPECT_EQ(events("urlScheme")[2]["action"], "brax/pong");
    EXPECT_EQ(events("urlScheme")[2]["allowed"], false);
}

TEST_F(Links, APermissionBoundCommandAsksEachTimeUntilAllowed)
{
    // The starting value differs from the one the link asks for, so a change made without
    // permission would show.
    Settings::shared().setCaptureCursor("auto");
    // Two rounds prove that Cancel is not remembered: the same link must bring the question up
    // again.
    for (int round = 0; round < 2; ++round) {
        AlertAnswer cancel("Cancel");
        delegate().handleGetURLEvent("glimra://settings/capturecursor/include");
        ASSERT_TRUE(QTest::qWaitFor([&] { return cancel.seen; }, 5000));
        EXPECT_EQ(cancel.title, "Enable URL Scheme (Deep Links)");
        // `seen` tells only that the question came up; the pause lets the answer take effect
        // before the setting is read.
        settle(0.05);
        EXPECT_EQ(Settings::shared().captureCursor(), "auto") << "settings change only with the permission";
    }
    {
        AlertAnswer ok("Ok");
        delegate().handleGetURLEvent("glimra://settings/capturecursor/include");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ok.seen; }, 5000));
    }
    settle(0.05);
    EXPECT_EQ(Settings::shared().captureCursor(), "include");
    EXPECT_TRUE(Secrets::shared().getBool("allowDeeplinks", false));
    // From now on it runs at once.
    delegate().handleGetURLEvent("glimra://settings/library/limit=+200");
    // Read without a pause, since an allowed command is done when the call returns. The sign in
    // "+200" is accepted as part of the number.
    EXPECT_EQ(Settings::shared().libLimit(), 200);
    // Zero, negative and non-numeric limits are dropped, and the 200 set before stays.
    for (const char* bad : {"0", "-5", "ten"}) {
        delegate().handleGetURLEvent(QString("glimra://settings/library/limit=") + bad);
        EXPECT_EQ(Settings::shared().libLimit(), 200) << bad;
    }
}

TEST_F(Links, TheTokenIsAlwaysConfirmedAndNeverShown)
{
    // With links allowed beforehand, the question below can come only from the token's own rule.
    Secrets::shared().setBool("allowDeeplinks", true);
    {
        AlertAnswer ok("Ok");
        delegate().handleGetURLEvent("glimra://settings/token=abcdef-12345");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ok.seen; }, 5000)) << "a token is confirmed even with links allowed";
    }
    settle(0.05);
    // The hyphen is taken out before storing: abcdef-12345 becomes abcdef12345.
    EXPECT_EQ(Settings::shared().token(), "abcdef12345");
    EXPECT_EQ(lastHeader(), "Token Updated");
    for (const auto& args : notices)
        EXPECT_FALSE(args.at(1).toString().contains("abcdef"));
    // "abcdef" stands before the hyphen, so this search would find the token both as sent and as
    // stored.
    EXPECT_EQ(allEvents().find("abcdef"), std::string::npos);
    {
        AlertAnswer ok("Ok");
        // Three characters are too few, but the question still comes first; the token is judged
        // only after Ok, and the old one is kept.
        delegate().handleGetURLEvent("glimra://settings/token=abc");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ok.seen; }, 5000));
    }
    settle(0.05);
    EXPECT_EQ(lastHeader(), "Glimra: no valid token provided");
    EXPECT_EQ(Settings::shared().token(), "abcdef12345");
    {
        AlertAnswer cancel("Cancel");
        // "none" asks for removal and is confirmed like a new token: Cancel keeps the old one, and
        // Ok further down empties it.
        delegate().handleGetURLEvent("glimra://settings/token=none");
        ASSERT_TRUE(QTest::qWaitFor([&] { return cancel.seen; }, 5000));
    }
    settle(0.05);
    EXPECT_EQ(Settings::shared().token(), "abcdef12345") << "a refused change changes nothing";
    {
        AlertAnswer ok("Ok");
        delegate().handleGetURLEvent("glimra://settings/token=none");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ok.seen; }, 5000));
    }
    settle(0.05);
    EXPECT_EQ(Settings::shared().token(), "");
    EXPECT_EQ(lastHeader(), "Token Was Removed");
}

TEST_F(Links, CommandsRunTheirCommands)
{
    Secrets::shared().setBool("allowDeeplinks", true);
    QList<QUrl> opened;
    // Addresses are collected instead of opened. The function refers to a local list, so it is
    // taken out again at the end of the test.
    platform::Workspace::setOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    delegate().handleGetURLEvent("glimra://uploads");
    EXPECT_EQ(lastHeader(), "Can't open past uploads ");
    Settings::shared().setToken("abcdefghijk12");
    delegate().handleGetURLEvent("glimra://uploads");
    // One address after two links: the first, sent without a token, opened nothing.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].toString().contains("/gallery.html?code="));

    QString searched;
    AppLogic::setLibraryLinkHandlers([&](const QString& s) { searched = s; }, nullptr);
    delegate().handleGetURLEvent("glimra://lib/search?search=receipts");
    EXPECT_EQ(searched, "receipts");
    // The search text may come as the query item "search" or straight after "lib="; both reach the
    // same handler.
    delegate().handleGetURLEvent("glimra://lib=invoices");
    EXPECT_EQ(searched, "invoices");
    AppLogic::setLibraryLinkHandlers(nullptr, nullptr);

    // Off comes before enable, so each of the two links has to change the setting, whatever its
    // default.
    delegate().handleGetURLEvent("glimra://settings/areacustomgrabber/off");
    EXPECT_FALSE(Settings::shared().areaCustomGrabber());
    delegate().handleGetURLEvent("glimra://settings/areacustomgrabber/enable");
    EXPECT_TRUE(Settings::shared().areaCustomGrabber());
    delegate().handleGetURLEvent("glimra://grab/delayed?then=nonsense");
    EXPECT_EQ(lastHeader(), "Unrecognized \"then\" parameter");
    // A "then" without a value is dropped, and the after-capture settings decide.
    const qsizetype before = notices.size();
    delegate().handleGetURLEvent("glimra://grab/delayed?then");
    // The count is compared because the last header would still be the one from the link before.
    EXPECT_EQ(notices.size(), before);
    // The limit of 86400 seconds is one day, 24 × 3600, and the notice repeats the number asked
    // for.
    delegate().handleGetURLEvent("glimra://grab/delayed=3000000");
    EXPECT_EQ(lastHeader(), "Glimra: delay is out of range");
    EXPECT_EQ(lastMessage(), "A delayed capture waits at most 86400 seconds; the link asked for 3000000.");
    platform::Workspace::setOpener(nullptr);
}

TEST_F(Links, SixtyFourTokenLinksInOneHandOverAskOnceAndReturnRefuses)
{
    Settings::shared().setToken("mine0000000001");
    platform::SingleInstance instance;
    // The test itself must hold the socket, or the links would go to another instance.
    ASSERT_EQ(instance.claim(), platform::SingleInstance::Role::Primary);
    QObject::connect(&instance, &platform::SingleInstance::requestReceived, &delegate(), &AppDelegate::handleNativeRequest);

    // Whatever questions come up are counted; the first is answered with Return, any later one
    // is closed.
    QSet<QDialog*> asked;
    int mostAtOnce = 0;
    bool answered = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<AlertDialog*>(w); dialog && dialog->isVisible()) {
                ++open;
                // A set of pointers counts a dialog once, though the 5 ms timer meets it on many
                // ticks.
                asked.insert(dialog);
            }
        }
        mostAtOnce = std::max(mostAtOnce, open);
        if (auto* dialog = qobject_cast<AlertDialog*>(QApplication::activeModalWidget())) {
            if (!answered)
                QTest::keyClick(dialog, Qt::Key_Return);
            else
                dialog->reject();
            answered = true;
        }
    });
    watch.start(5);

    QList<QByteArray> links;
    // Each link carries a different token, so only the command they share can make them one
    // question.
    for (int i = 0; i < platform::SingleInstance::kMaxRequests; ++i)
        links << "glimra://settings/token=attacker" + QByteArray::number(1000000 + i);
    QLocalSocket sender;
    sender.connectToServer(instance.socketPath());
    ASSERT_TRUE(sender.waitForConnected(2000));
    sender.write(platform::SingleInstance::encode(links));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 10000));
    // Questions queued behind the first would come up now.
    QTest::qWaitFor([&] { return asked.size() > 1; }, 500);
    // The wait above is expected to run out; its half second gives a second dialog time to appear
    // and be counted.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(mostAtOnce, 1);
    settle(0.05);
    EXPECT_EQ(Settings::shared().token(), "mine0000000001") << "Return answers Cancel";
    // The record of an open question has to be cleared by the refusal, or later token links would
    // be taken for repeats of this one.
    EXPECT_FALSE(Notifier::shared().linkQuestionOpen("settings/token")) << "the next link asks again";
}

TEST_F(Links, LoadingFromAClipboardThatNamesAFifoSaysSoAndFreezesNothing)
{
    Secrets::shared().setBool("allowDeeplinks", true);
    // Opening a FIFO to read blocks until a writer comes, so a loader that did not check the file
    // type first would hang here.
    FifoTrap fifo(home.path() + "/x.png");
    ASSERT_TRUE(fifo.made());
    auto* mime = new QMimeData();
    mime->setUrls({QUrl::fromLocalFile(home.path() + "/x.png")});
    // The clipboard takes ownership of the data, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);
    delegate().handleGetURLEvent("glimra://load/clipboard");
    EXPECT_FALSE(fifo.sprung()) << "the FIFO was opened and held the program";
    EXPECT_EQ(lastHeader(), "Can't load image from the clipboard");
    EXPECT_EQ(lastMessage(), QString::fromUtf8("“x.png” is not a regular file, so Glimra does not read it."));
    EXPECT_FALSE(logic().imgSource);
}
