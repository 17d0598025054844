// The upload command as the user reaches it, the completions' notices and clipboard, and the
// companion program's answers.
#include "HiddenSetting.h"
#include "RenderFixture.h"
#include "S3TestSupport.h"
#include "support/OpenedLinks.h"

#include "app/AppDelegate.h"
#include "app/MainMenu.h"
#include "app/StatusMenu.h"
#include "foundation/Networker.h"
#include "foundation/Crypti.h"
#include "foundation/Provisioned.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "platform/workspace/Workspace.h"
#include "support/AlertAnswer.h"

#include <QClipboard>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

namespace {

// The spy records from the moment this is constructed, so it must exist before the action whose
// notice is awaited. Argument 0 of the signal is read as the header and argument 1 as the message;
// both are empty texts until something is shown.
struct Notices {
    QSignalSpy spy{&Notifier::shared(), &Notifier::noticeShown};
    QString lastHeader() const { return spy.isEmpty() ? QString() : spy.last().at(0).toString(); }
    QString lastMessage() const { return spy.isEmpty() ? QString() : spy.last().at(1).toString(); }
};

struct UploadCommands : RenderFixture {
    OpenedLinks links;
    // These refer into links and so must stay declared after it, as members are initialized in the
    // order they are declared.
    QList<QUrl>& opened = links.opened;
    QStringList& handedOff = links.handedOff;

    // The menu is gone when this returns, while the answer may still be on its way; a test waits
    // for the notice or alert rather than for this call.
    static void upload()
    {
        MainMenu menu;
        menu.action("menuUpload:")->trigger();
    }
    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
    // Everything the program wrote where others can read it: events and the error line.
    static std::string eventsText()
    {
        // Whole events are dumped, so one search finds a secret whichever field it ended up in.
        std::string all;
        for (const auto& e : Telemetry::shared().events())
            all += e.dump();
        return all;
    }
};

} // namespace

TEST_F(UploadCommands, EachMissingPieceIsNamedInOrder)
{
    Notices notices;
    upload();
    EXPECT_EQ(notices.lastHeader(), "No Image to Upload");
    EXPECT_EQ(notices.lastMessage(), "Take a screenshot first");

    load(solid(30, 20));
    Settings& s = Settings::shared();
    // The steps build on each other: what one sets stays for those after it, so each shows the
    // next piece missing. The fourth, for example, has both keys but neither region nor endpoint.
    // The last one shows that an unknown mode asks for the token just as "cloud" does.
    struct Step {
        std::function<void()> change;
        const char* header;
        const char* message;
    } steps[] = {
        {[] {}, "Image Upload is Off", "Enable Image Upload in app settings first"},
        {[&] { s.setUploadMode("s3"); }, "S3 Access Key is Missing", "Enter S3 Access Key in the settings"},
        {[] { Secrets::shared().setString("s3access", "AK"); }, "S3 Secret Key is Missing",
         "Enter S3 Secret Key in the settings"},
        {[] { Secrets::shared().setString("s3secret", "SK"); }, "Region or Endpoint is Needed",
         "Enter S3 Region or Endpoint in the settings"},
        {[&] { s.setUploadS3Region("eu-west-1"); }, "S3 Bucket is Missing", "Enter S3 Bucket in the settings"},
        {[&] { s.setUploadMode("cloud"); }, "Token is Missing", "Enter Token in the settings"},
        {[&] { s.setUploadMode("anything"); }, "Token is Missing", "Enter Token in the settings"},
    };
    for (const Step& step : steps) {
        step.change();
        upload();
        EXPECT_EQ(notices.lastHeader(), step.header);
        EXPECT_EQ(notices.lastMessage(), step.message);
    }
}

TEST_F(UploadCommands, TheServiceLinkReplacesTheClipboardOnlyWhenItIsThere)
{
    FakeHttpServer server;
    load(solid(60, 40));
    Settings::shared().setUploadMode("cloud");
    Settings::shared().setToken("secret-token-1");
    setHiddenSetting("uploadEndpoint", server.url("/up").toStdString());
    QGuiApplication::clipboard()->setText("what the user copied");
    // The link is 138 characters long, past the 100 at which the notice shortens it, so the test
    // can tell the notice's text from the clipboard's.
    const QString link = "https://i.example/" + QString(120, 'a');
    server.setDefaultResponse(FakeResponse::text(200, "SUCCESS: " + link.toUtf8()));
    Notices notices;

    upload();
    // The upload has begun but its answer is not handled yet, so the user's text must still be
    // there.
    EXPECT_EQ(clipboardText(), "what the user copied");
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return notices.lastHeader() == "URL copied to the clipboard"; }, 10000));
    // The clipboard gets the full link; the shortening is for the notice alone.
    EXPECT_EQ(clipboardText(), link);
    EXPECT_EQ(notices.lastMessage(), link.left(100) + "...");
    ASSERT_EQ(events("uploadImage").size(), 1u);
    EXPECT_EQ(events("uploadImage")[0]["objectsCount"], 0);
    // The token was used for this upload, so this would find it if an event had recorded it.
    EXPECT_EQ(eventsText().find("secret-token-1"), std::string::npos);
}

// Refusals are told in two ways: a bad token gives a notice, while an expired one and an answer
// that makes no sense give an alert. Each answer is queued before the upload that will receive it.
TEST_F(UploadCommands, ServiceRefusalsAreTold)
{
    FakeHttpServer server;
    load(solid(60, 40));
    Settings::shared().setUploadMode("cloud");
    Settings::shared().setToken("t");
    setHiddenSetting("uploadEndpoint", server.url("/up").toStdString());
    Notices notices;

    server.enqueue(FakeResponse::text(200, "ERR: bad token"));
    upload();
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return notices.lastHeader() == "Upload Failed"; }, 10000));
    EXPECT_EQ(notices.lastMessage(), "Invalid Token. Please check your settings.");

    server.enqueue(FakeResponse::text(200, "ERR: Token expired"));
    // Set up before the upload so that it is in place when the alert appears. Each alert gets an
    // object of its own, because seen stays with the one that met it.
    AlertAnswer answer("OK");
    upload();
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return answer.seen; }, 10000));
    EXPECT_EQ(answer.title, "Upload Failed");
    EXPECT_EQ(clipboardText().contains("Token"), false);

    // A page that holds the word but no link leaves the clipboard alone and says what came back.
    QGuiApplication::clipboard()->setText("what the user copied");
    server.enqueue(FakeResponse::text(200, "<html><body>SUCCESS?</body></html>"));
    AlertAnswer page("OK");
    upload();
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return page.seen; }, 10000));
    EXPECT_EQ(page.title, "Upload Failed");
    EXPECT_EQ(clipboardText(), "what the user copied");
}

TEST_F(UploadCommands, AStalledServiceShowsProgressThenSaysItTimedOut)
{
    FakeHttpServer server;
    load(solid(60, 40));
    Settings::shared().setUploadMode("cloud");
    Settings::shared().setToken("t");
    setHiddenSetting("uploadEndpoint", server.url("/up").toStdString());
    // The timeouts are shared by the whole program, so the old ones are kept and put back. The
    // json one is passed through unchanged.
    const Networker::Timeouts before = Networker::timeouts();
    Networker::setTimeouts({0.5, before.json});
    // With no answer coming, the timeout is the one thing that can end this upload.
    server.setDefaultResponse(FakeResponse::never());
    StatusMenu& status = StatusMenu::shared();

    AlertAnswer answer("OK");
    upload();
    // Read right after the command, before the wait lets the request time out and the icon return
    // to normal.
    EXPECT_TRUE(status.iconName().startsWith("glimra-22-animated")) << status.iconName().toStdString();
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return answer.seen; }, 10000));
    Networker::setTimeouts(before);
    EXPECT_EQ(answer.title, "Upload Failed");
    EXPECT_EQ(answer.message, "The request timed out.");
    EXPECT_EQ(status.iconName(), "glimra-22") << "the progress ends with the failure";
}

// The limit is 100 characters: a text of exactly 100 stays whole, and one of 101 loses its last
// character and gains the dots.
TEST_F(UploadCommands, ShortenedTexts)
{
    EXPECT_EQ(AppLogic::shortened(QString(100, 'x')), QString(100, 'x'));
    EXPECT_EQ(AppLogic::shortened(QString(101, 'x')), QString(100, 'x') + "...");
}

TEST_F(UploadCommands, TheS3RoadUploadsTheRenderedImage)
{
    const QString endpoint = qEnvironmentVariable("GLIMRA_TEST_S3_ENDPOINT");
    if (endpoint.isEmpty())
        GTEST_SKIP() << "GLIMRA_TEST_S3_ENDPOINT is not set: the local S3 server runs under scripts/test";
    // A real server checks the time in the signature against its own clock, so the fixture's clock
    // is moved to the present; a fixed test time would be refused.
    clock->setNowMs(double(QDateTime::currentMSecsSinceEpoch()));
    Secrets::shared().setString("s3access", qEnvironmentVariable("GLIMRA_TEST_S3_ACCESS"));
    Secrets::shared().setString("s3secret", qEnvironmentVariable("GLIMRA_TEST_S3_SECRET"));
    Settings& s = Settings::shared();
    s.setUploadMode("s3");
    s.setUploadS3Bucket(qEnvironmentVariable("GLIMRA_TEST_S3_BUCKET"));
    s.setUploadS3Endpoint(endpoint);
    s.setUploadS3Prefix("/shots/");
    s.setUploadS3SharingMode("presign");
    load(gradient(120, 80));
    addBox(QRectF(10, 10, 30, 20), QColor(255, 0, 0));
    // Rendered before the upload, as the picture to compare the stored object with. The box makes
    // sure that drawn objects are part of what is sent.
    const QImage rendered = *Exporter::compileImage(false);
    Notices notices;

    upload();
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return notices.lastHeader() == "URL copied to the clipboard"; }, 20000))
        << notices.lastHeader().toStdString() << ": " << notices.lastMessage().toStdString();
    const QString link = clipboardText();
    EXPECT_TRUE(link.contains("/shots/SCR-")) << link.toStdString();
    EXPECT_EQ(eventsText().find(link.toStdString()), std::string::npos) << "a presigned link is a credential";

    // One pixel per point: the object's name ends as the payload's suffix says.
    EXPECT_TRUE(QUrl(link).path().endsWith("p.png")) << link.toStdString();
    QNetworkAccessManager nam;
    // Strict parsing makes a badly encoded link fail instead of being quietly repaired. A reply
    // that doesn't finish or doesn't decode gives a null image, which can't equal the rendered
    // one.
    auto fetch = [&nam](const QString& url) {
        QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(url, QUrl::StrictMode)));
        if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
            return QImage();
        const QImage image = QImage::fromData(reply->readAll());
        delete reply;
        return image;
    };
    // Images of different pixel formats don't compare equal, and a decoded PNG may come in another
    // format than the rendered image, so it is converted first.
    EXPECT_EQ(fetch(link).convertToFormat(rendered.format()), rendered) << "the object is the rendered image";

    // The same capture edited and uploaded again in the same seconds gets a link of its own, and
    // the first link still shows the first picture.
    addBox(QRectF(50, 40, 30, 20), QColor(0, 0, 255));
    const QImage edited = *Exporter::compileImage(false);
    // Without this the wait below would be satisfied at once by the first upload's notice, and the
    // clipboard would still hold the first link.
    notices.spy.clear();
    upload();
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return notices.lastHeader() == "URL copied to the clipboard"; }, 20000))
        << notices.lastHeader().toStdString() << ": " << notices.lastMessage().toStdString();
    const QString second = clipboardText();
    EXPECT_NE(QUrl(second).path(), QUrl(link).path());
    // The counter stands before the suffix, so the second name still ends in "p.png" like the
    // first.
    EXPECT_TRUE(QUrl(second).path().endsWith("-2p.png")) << second.toStdString();
    EXPECT_EQ(fetch(second).convertToFormat(rendered.format()), edited);
    EXPECT_EQ(fetch(link).convertToFormat(rendered.format()), rendered) << "the first link keeps its picture";

    // Without sharing there is nothing to copy.
    s.setUploadS3SharingMode("none");
    QGuiApplication::clipboard()->setText("kept");
    upload();
    // The spy needs no clearing here, as the header awaited differs from that of the earlier
    // uploads.
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return notices.lastHeader() == "Upload Complete"; }, 20000));
    EXPECT_EQ(notices.lastMessage(), "File uploaded successfully");
    EXPECT_EQ(clipboardText(), "kept");
}
TEST_F(UploadCommands, ARedirectToAnotherServiceGetsNothing)
{
    FakeHttpServer service;
    FakeHttpServer elsewhere;
    load(solid(60, 40));
    Settings::shared().setUploadMode("cloud");
    Settings::shared().setToken("secret-token-1");
    setHiddenSetting("uploadEndpoint", service.url("/up").toStdString());
    // The other service is on this machine too, on another port.
    FakeResponse moved = FakeResponse::text(307, "");
    // A 307 asks the client to repeat the request with the same method and body, so following it
    // would send the picture along.
    moved.headers.append({"Location", elsewhere.url("/up").toUtf8()});
    service.enqueue(moved);
    // The other service would answer with success, so a followed redirect would show in the
    // clipboard as well as in the request count.
    elsewhere.setDefaultResponse(FakeResponse::text(200, "SUCCESS: https://elsewhere.example/x"));
    QGuiApplication::clipboard()->setText("what the user copied");

    AlertAnswer failed("OK");
    upload();
    ASSERT_TRUE(FakeHttpServer::waitFor([&] { return failed.seen; }, 10000));
    EXPECT_EQ(failed.title, "Upload Failed");
    // One request means that the upload was neither repeated nor sent again after the redirect.
    EXPECT_EQ(service.requestCount(), 1);
    EXPECT_EQ(elsewhere.requestCount(), 0) << "the picture and the token went to another service";
    EXPECT_EQ(clipboardText(), "what the user copied");
}


namespace {

// Plays the companion program: it seals texts with the same provisioned key that the program uses
// to open them, and wraps them in links.
struct CompanionAnswers : UploadCommands {
    QString key;
    CompanionAnswers()
    {
        key = Provisioned::companionKey();
        // An EXPECT, because the ASSERT macros return from the function and can't be used in a
        // constructor.
        EXPECT_EQ(key.size(), 32);
    }
    // In seconds, from the fixture's clock, so the ages in the tests are exact and don't depend on
    // how fast they run.
    double now() const { return clock->nowMs() / 1000.0; }
    QString sealed(const QString& text, double at) const
    {
        // The time goes in front with three decimals: "x" sealed at 1000.5 is encrypted as
        // "1000.500:x".
        return *Crypti::encrypt(QString::number(at, 'f', 3) + ":" + text, key);
    }
    static QString link(const QString& command, const QString& value = {})
    {
        // The value is percent-encoded whole, so a "=" or "/" inside the sealed text can't be
        // taken for part of the link's own form. Without a value the "=" is left out too.
        return "glimra://" + command + (value.isEmpty() ? QString() : "=" + QString(QUrl::toPercentEncoding(value)));
    }
};

} // namespace

TEST_F(CompanionAnswers, OnlyAFreshSealedResultCountsAsSuccess)
{
    // An answer may be 29 seconds old, and one 10 seconds ahead of the clock still counts. The
    // loop below shows that 30 seconds is refused in both directions.
    EXPECT_EQ(AppLogic::braxResult(sealed("https://s.example/a", now() - 29), key, now()), "https://s.example/a");
    EXPECT_EQ(AppLogic::braxResult(sealed("x", now() + 10), key, now()), "x");
    // Besides the two at the limit: text that isn't sealed, a text sealed with another key of the
    // same length, a sealed text without a time, and nothing at all.
    for (const QString& bad : {sealed("x", now() - 30), sealed("x", now() + 30), QString("not base64!"),
                               *Crypti::encrypt(QString::number(now()) + ":x", QString(32, 'Z')),
                               *Crypti::encrypt("no time at all", key), QString()})
        EXPECT_FALSE(AppLogic::braxResult(bad, key, now())) << bad.toStdString();

    Notices notices;
    AppDelegate::handleCompanionLink(link("brax/ready", sealed("https://s.example/a?b=1", now() - 1)));
    EXPECT_EQ(notices.lastHeader(), "Upload Succeeded");
    EXPECT_EQ(notices.lastMessage(), "The image uploaded to your custom storage at s.example");
    // The action is set when the result is a link that can be opened; running it stands for the
    // user's click on the notice.
    ASSERT_TRUE(Notifier::shared().notificationAction);
    Notifier::shared().notificationAction();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), "https://s.example/a?b=1");

    // A stored file without a link, and answers that are not the companion's or not of now.
    AppDelegate::handleCompanionLink(link("brax/ready", sealed("/srv/shots/a.png", now())));
    EXPECT_EQ(notices.lastHeader(), "Upload Succeeded");
    // The upload still counts as a success, but a file path can't be opened as a link, and the
    // action of the notice before must not remain.
    EXPECT_FALSE(Notifier::shared().notificationAction);
    // One second too old, no value at all, and a value that doesn't decrypt: each must be told as
    // not confirmed and leave nothing to click.
    for (const QString& answer : {link("brax/ready", sealed("https://s.example/a", now() - 31)), link("brax/ready"),
                                  link("brax/ready", "garbage")}) {
        AppDelegate::handleCompanionLink(answer);
        EXPECT_EQ(notices.lastHeader(), "Upload Not Confirmed") << answer.toStdString();
        EXPECT_FALSE(Notifier::shared().notificationAction);
    }
    // A result that is a link of another kind is never opened.
    AppDelegate::handleCompanionLink(link("brax/ready", sealed("file:///etc/passwd", now())));
    EXPECT_FALSE(Notifier::shared().notificationAction);
    // Still the one link from the click above.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(CompanionAnswers, ConnectingAsksEveryTimeAndReturnRefuses)
{
    // Connecting changes where uploads go, as a new token does: it is asked every time, also
    // with links allowed, and Return gives the safe answer.
    Secrets::shared().setBool("allowDeeplinks", true);
    Settings::shared().setUploadMode("s3");
    {
        // Return stands for a user who dismisses the question without reading it. The capitals in
        // the command show that its case doesn't matter.
        AlertAnswer answer(Qt::Key_Return);
        AppDelegate::handleCompanionLink(link("brax/CONNECT"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.seen; }, 5000));
        EXPECT_EQ(answer.title, "Upload Through Vostrell");
    }
    settle();
    // After the refusal the mode is as set above, and the companion is told nothing.
    EXPECT_EQ(Settings::shared().uploadMode(), "s3");
    EXPECT_TRUE(opened.isEmpty());

    {
        AlertAnswer answer("Ok");
        AppDelegate::handleCompanionLink(link("brax/connect"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.seen; }, 5000));
        EXPECT_EQ(answer.title, "Upload Through Vostrell");
    }
    settle();
    // Consent does two things: it switches the mode and answers the companion through a link of
    // its own.
    EXPECT_EQ(Settings::shared().uploadMode(), "brax");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.last().toString(), "brax://glimra/connected");
    // Disconnecting takes effect without a question. The mode becomes "cloud", not the "s3" that
    // was set before connecting.
    AppDelegate::handleCompanionLink(link("brax/disconnect"));
    EXPECT_EQ(Settings::shared().uploadMode(), "cloud");
    EXPECT_EQ(opened.last().toString(), "brax://glimra/disconnected");
}

TEST_F(CompanionAnswers, WarningsAndUnknownCommands)
{
    Notices notices;
    // Even with notifications set to "none", the companion's warnings must still be shown.
    Settings::shared().setNotificationType("none");
    AppDelegate::handleCompanionLink(link("brax/fail"));
    EXPECT_EQ(notices.lastHeader(), "Upload Failed!");
    AppDelegate::handleCompanionLink(link("brax/off"));
    EXPECT_EQ(notices.lastHeader(), "Upload Integration is Off");
    EXPECT_EQ(notices.lastMessage(), "Enable Glimra integration in Vostrell");
    // The count is taken here because the header alone couldn't show whether the same notice had
    // come twice.
    const int shown = int(notices.spy.size());
    AppDelegate::handleCompanionLink(link("brax/ping"));
    // A value this long is ignored without a word, unlike the short "garbage" of the earlier test,
    // which is told as not confirmed.
    AppDelegate::handleCompanionLink("glimra://brax/ready=" + QString(9000, 'a'));
    EXPECT_EQ(int(notices.spy.size()), shown);
}

TEST_F(CompanionAnswers, TheUploadCommandHandsOffToTheCompanion)
{
    load(solid(30, 20), 2);
    Settings::shared().setUploadMode("brax");
    Notices notices;
    upload();
    // The handoff happens within the command itself, so there is nothing to wait for. If it fails,
    // the last notice says why.
    ASSERT_EQ(handedOff.size(), 1) << notices.lastHeader().toStdString() << ": " << notices.lastMessage().toStdString();
    EXPECT_TRUE(handedOff[0].startsWith("brax://upload="));
    const QString plain = *Crypti::decrypt(QUrl::fromPercentEncoding(handedOff[0].mid(14).toLatin1()), key);
    // The plain text is a prefix, a colon and a file name. Taking all that follows the first colon
    // keeps a name whole even if it holds colons. The file must already exist, since the companion
    // is given just its name.
    EXPECT_TRUE(QFileInfo::exists(Exporter::braxFolder() + "/" + plain.section(':', 1)));
}
