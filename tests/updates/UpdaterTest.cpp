// The version check, the signed update download and the announcement banner.
#include "app/AppLogic.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/workspace/Workspace.h"
#include "support/AlertAnswer.h"
#include "support/Events.h"
#include "support/FakeHttpServer.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"
#include "updates/Announcer.h"
#include "updates/Updater.h"
#include "updates/UpdaterHost.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QWidget>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>

namespace {

// Tests read an outcome from the telemetry recorded on the way, because checks and downloads end
// some time after the call that starts them.
std::vector<Telemetry::Event> events(const std::string& type)
{
    return eventsOfType(type);
}

// A signing key made for the test run: the release key never leaves the maker.
struct TestSigningKey {
    // Starts null so that EVP_PKEY_keygen allocates the key. The object owns it and frees it once
    // in the destructor, so it is used in place and not copied.
    EVP_PKEY* key = nullptr;
    TestSigningKey()
    {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~TestSigningKey() { EVP_PKEY_free(key); }
    // Gives the public half as PEM text, the form in which Download passes it to setTrustedKey.
    QByteArray publicPem() const
    {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key);
        char* data = nullptr;
        // BIO_get_mem_data only points into the BIO's own buffer, so the bytes are copied into the
        // QByteArray before BIO_free releases them.
        const long n = BIO_get_mem_data(bio, &data);
        QByteArray pem(data, int(n));
        BIO_free(bio);
        return pem;
    }
    // Gives the raw Ed25519 signature of the message, 64 bytes long. Download::serve turns it into
    // Base64 before it goes over the wire.
    QByteArray sign(const QByteArray& message) const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // The digest argument has to be null: Ed25519 does its own hashing, and OpenSSL refuses a
        // separate digest for it.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        // On the way in this is the room in the buffer, on the way out the bytes written. An
        // Ed25519 signature has exactly 64.
        size_t length = 64;
        QByteArray signature(64, 0);
        // Ed25519 signs the whole message in one call; OpenSSL offers no update and final steps
        // for it.
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(ctx);
        return signature;
    }
};

// Gives each test a home folder, a clock that moves only when told, and a local HTTP server in
// place of the web service. The shared objects live longer than a test, so the constructor and the
// destructor both reset them to keep state from leaking between tests.
struct Updates : ::testing::Test {
    TempHome home;
    ManualClock::Installed clock = ManualClock::install(1767225600000.0); // 2026-01-01
    FakeHttpServer server;
    QStringList opened;
    Updates()
    {
        // The service root is stored before the shared objects are reset, so that those made
        // afterwards can already find the local server's address.
        platform::UserDefaults::standard().set("webServiceRoot", (server.baseUrl() + "/").toStdString());
        Settings::resetShared();
        Updater::resetShared();
        Announcer::resetShared();
        // Records the path in place of opening the package, and reports success. The closure holds
        // this fixture, which is why the destructor takes the opener away.
        platform::Workspace::setOpener([this](const QUrl& url) {
            opened << url.toLocalFile();
            return true;
        });
    }
    // Undoes what the constructor and the tests set process-wide, the key trusted by Download
    // included, so that the next test doesn't meet this one's opener, key or shared objects.
    ~Updates() override
    {
        platform::Workspace::setOpener(nullptr);
        FileDownloader::setTrustedKey({});
        Updater::resetShared();
        Announcer::resetShared();
        AppLogic::resetShared();
        Notifier::resetShared();
    }
    // Moves the manual clock and then runs the Qt events that are due. No real time passes here,
    // so a test that waits for the network also needs waitForRequests, qWait or qWaitFor.
    void settle(double seconds)
    {
        clock->advance(seconds);
        QCoreApplication::processEvents();
    }
    // Builds a version reply in which all values are texts. The version is fixed at 2.4.1, which
    // versionCode makes 20401; build and package vary. The build goes into the JSON unescaped, so
    // a caller can pass an escape sequence.
    static QByteArray reply(const QString& build, const QString& package)
    {
        // The two-argument arg() fills both places in one pass, so a percent sign in the package
        // URL is not taken for a place to fill. The package goes to %1 and the build to %2.
        return QStringLiteral(R"({"latestVersion":"2.4.1","link":"https://x.example/new","package":"%1","build":"%2"})")
            .arg(package, build)
            .toUtf8();
    }
};

} // namespace

TEST(VersionCode, TheDottedTextAsANumber)
{
    // The code is first part * 10000 + second * 100 + third: 1.9 gives 10000 + 900 + 0. A first
    // part that is missing or no number counts as 1, a later one as 0, and a fourth part is
    // ignored. So "2\n.1" gives 1 * 10000 + 1 * 100 = 10100.
    const std::pair<const char*, qint64> cases[] = {{"1.9", 10900},  {"x.2.3", 10203}, {"", 10000},
                                                    {"1.2.3.4", 10203}, {"0.0.0", 0},   {"99.0.0", 990000},
                                                    // Anything after the digits makes a part no number.
                                                    {"1.2.3\n", 10200}, {"1.2.3 ", 10200}, {"2\n.1", 10100}};
    for (const auto& [text, code] : cases)
        EXPECT_EQ(Updater::versionCode(text), code) << text;
    // The result is U, the uid with its hyphen turned into B, then L and the number.
    EXPECT_EQ(Updater::identification("L1Q2W3-4RT", 57), "UL1Q2W3B4RTL57");
}

TEST_F(Updates, TenShowsSendOneRequestAndTheReplyIsKept)
{
    server.setDefaultResponse(FakeResponse::json(reply("7", server.url("/dl/glimra.deb")).constData()));
    Updater& u = Updater::shared();
    // Ten calls stand for ten shows of the editor; they have to share one pending check and not
    // queue ten.
    for (int i = 0; i < 10; ++i)
        u.scheduleCheck();
    // The check waits about 300 seconds: nothing is sent at 299, and the step to 301 sets it off.
    settle(299);
    EXPECT_EQ(server.requestCount(), 0);
    settle(2);
    ASSERT_TRUE(server.waitForRequests(1));
    // Real time for a second request to arrive, if one had been sent; counting at once could miss
    // it.
    QTest::qWait(100);
    EXPECT_EQ(server.requestCount(), 1);
    const FakeRequest request = server.lastRequest();
    EXPECT_EQ(request.path, "/api/version.json");
    // The query value is a run of lower-case letters and digits followed by the identification.
    // That one begins with a capital U, so the pattern can tell where the run ends.
    const QString id = Updater::identification(Settings::shared().uid(), 0);
    EXPECT_TRUE(QRegularExpression("^[0-9a-z]+" + QRegularExpression::escape(id) + "$")
                    .match(request.query.queryItemValue("anticache"))
                    .hasMatch())
        << request.target.toStdString();
    EXPECT_EQ(request.header("User-Agent"), Updater::userAgent().toUtf8());
    EXPECT_TRUE(Updater::userAgent().startsWith("Glimra " + QString::number(Telemetry::shared().vc()) + " Linux "));
    // The request reaches the server before the client has handled the reply, so the stored build
    // is polled for and not read at once.
    ASSERT_TRUE(QTest::qWaitFor([] { return Settings::shared().getInt("latestBuild", 0) == 7; }, 3000));
    EXPECT_EQ(Settings::shared().getInt("latestVersionCode", 0), 20401);

    // Within the period nothing more is asked; after it, an editor show arms the next check.
    u.scheduleCheck();
    // Longer than the 300 second delay, so a check armed by the call above would have gone out by
    // now.
    settle(400);
    EXPECT_EQ(server.requestCount(), 1);
    // 259200 seconds are three days. Passing that time sends nothing by itself; the scheduleCheck
    // after it arms the next request.
    settle(259200);
    u.scheduleCheck();
    settle(301);
    ASSERT_TRUE(server.waitForRequests(2));
}

TEST_F(Updates, OnlyAGoodReplyReplacesTheVersionFacts)
{
    // handleReply is called directly, so status and body are judged without a server or any
    // waiting.
    Updater& u = Updater::shared();
    u.handleReply(200, reply("5", "https://pkg.example/a.deb"));
    EXPECT_EQ(Settings::shared().getInt("latestBuild", 0), 5);
    // Each of these fails in its own way: a status other than 200, valid JSON that is an array and
    // not an object, and text that is no JSON. The first reply's build 5 has to outlast them all.
    u.handleReply(500, reply("9", "x"));
    u.handleReply(200, "[1,2]");
    u.handleReply(200, "not json");
    // A reply with any value that is not a text is not used at all.
    u.handleReply(200, R"({"latestVersion":"3.0.0","package":"https://pkg.example/b.deb","build":9})");
    EXPECT_EQ(Settings::shared().getInt("latestBuild", 0), 5);
    EXPECT_EQ(Settings::shared().getInt("latestVersionCode", 0), 20401);
    EXPECT_EQ(Settings::shared().getString("latestVersionPackageUrl", ""), "https://pkg.example/a.deb");

    // A build number with a line break after it is no whole number.
    u.handleReply(200, reply("7\\n", "https://pkg.example/a.deb"));
    // The reply as a whole is accepted, but its build is stored as 0. Reading with -1 as the
    // default tells a stored 0 from a value that isn't there.
    EXPECT_EQ(Settings::shared().getInt("latestBuild", -1), 0);
}

TEST_F(Updates, AnEndlessOrRedirectedReplyChangesNothing)
{
    Settings& s = Settings::shared();
    Updater& u = Updater::shared();
    // Gives the settings known facts, so that the checks below can show that a failed request
    // leaves them alone.
    u.handleReply(200, reply("5", server.url("/dl/a.deb")));
    // Clearing the time of the last check lets checkVersion run again at once, without moving the
    // clock past the period.
    auto check = [&u] {
        u.lastVersionCheck = 0;
        u.checkVersion();
    };
    // Counts the failures that checkVersion reported as oops events. The count grows over the
    // test, to 1 after the endless reply and to 2 after the redirect.
    auto stops = [] {
        const auto oops = events("oops");
        return std::count_if(oops.begin(), oops.end(), [](const auto& e) { return e.value("function", "") == "checkVersion()"; });
    };

    // A reply without end is read up to the bound and stopped there: the memory it takes stays
    // small, and the check fails cleanly.
    FakeResponse endless;
    // 4 GiB. The cast comes before the shift because shifting a 32-bit int by 32 is undefined.
    endless.streamBytes = qint64(1) << 32;
    server.setDefaultResponse(endless);
    check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stops() == 1; }, 20000)) << server.bodyBytesSent();
    // The server can send more than the client's limit of 1048576 bytes, since sockets buffer data
    // on both sides. The bound of 64 MiB leaves room for that and is still far below the 4 GiB on
    // offer.
    EXPECT_LT(server.bodyBytesSent(), 64 * 1024 * 1024);
    EXPECT_EQ(events("oops").back()["message"], "The reply is longer than 1048576 bytes and was not read");
    EXPECT_EQ(s.getInt("latestBuild", 0), 5);

    // A redirect to another service on the same machine is not followed, and what that one would
    // say is not stored.
    FakeHttpServer elsewhere;
    // This server would answer with build 99, so a followed redirect would show both in its
    // request count and in the stored build.
    elsewhere.setDefaultResponse(FakeResponse::json(reply("99", elsewhere.url("/dl/evil.deb")).constData()));
    server.setHandler([&elsewhere](const FakeRequest& r) {
        FakeResponse moved = FakeResponse::text(307, "");
        moved.headers.append({"Location", elsewhere.url(r.path).toUtf8()});
        return moved;
    });
    check();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stops() == 2; }, 20000));
    EXPECT_EQ(elsewhere.requestCount(), 0);
    EXPECT_EQ(s.getInt("latestBuild", 0), 5);
    EXPECT_EQ(s.getString("latestVersionPackageUrl", ""), server.url("/dl/a.deb"));
}

TEST_F(Updates, WhenAnUpdateCanBeInstalled)
{
    Settings& s = Settings::shared();
    Updater& u = Updater::shared();
    const QString root = Updater::siteRoot();
    // Settings for one call of canAutoupdate. The package has to lie under the site root, and then
    // either a higher build or a higher version code is enough: the first case has code 0, the
    // third build 0. The second has the installed version's own code, which is not newer.
    struct Case {
        QString package;
        qint64 build;
        qint64 code;
        bool can;
    } cases[] = {
        {root + "a.deb", Updater::installedBuild() + 1, 0, true},
        {root + "a.deb", 0, Updater::versionCode(Updater::installedVersion()), false},
        {root + "a.deb", 0, Updater::versionCode(Updater::installedVersion()) + 1, true},
        {"https://x.y", Updater::installedBuild() + 1, 0, false},           // 11 characters, other host
        {QString(root).left(10), Updater::installedBuild() + 1, 0, false}, // too short
    };
    for (const Case& c : cases) {
        s.setLatestVersionPackageUrl(c.package);
        s.setLatestBuild(c.build);
        s.setLatestVersionCode(c.code);
        EXPECT_EQ(u.canAutoupdate(), c.can) << c.package.toStdString() << " " << c.build;
    }
}

namespace {

// Adds a trusted signing key and a served package to Updates. Its constructor runs after that of
// Updates, so the server is already there when the package URL is made.
struct Download : Updates {
    TestSigningKey key;
    // 300003 bytes; the different ending makes a file that was cut short differ from the whole
    // one.
    QByteArray package = QByteArray(300000, 'p') + "end";
    Download()
    {
        FileDownloader::setTrustedKey(key.publicPem());
        Settings::shared().setLatestVersionPackageUrl(server.url("/dl/glimra_2.4.1_amd64.deb"));
    }
    // Answers paths ending in .sig with the Base64 signature and all others with the package, each
    // with its own status, so that a test can fail either half alone.
    void serve(const QByteArray& signature, int status = 200, int signatureStatus = 200)
    {
        server.setHandler([this, signature, status, signatureStatus](const FakeRequest& r) {
            if (r.path.endsWith(".sig"))
                return FakeResponse::text(signatureStatus, signature.toBase64(), "application/octet-stream");
            return FakeResponse::text(status, package, "application/octet-stream");
        });
    }
    // Waits up to ten seconds for any of the three ways a download can end. Events stay recorded,
    // so a test that downloads more than once has to reset Telemetry in between, or the old event
    // ends the wait at once.
    bool waitForEnd()
    {
        return QTest::qWaitFor(
            [] {
                return !events("autoupdate:downloaded").empty() || !events("autoupdate:failed").empty()
                    || !events("autoupdate:canceled").empty();
            },
            10000);
    }
};

} // namespace

TEST_F(Download, ASignedPackageIsKeptUnderItsOwnNameAndOpened)
{
    serve(key.sign(package));
    ASSERT_TRUE(Updater::shared().autoupdate());
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(events("autoupdate:downloaded").size(), 1u);
    ASSERT_EQ(opened.size(), 1);
    // The name on disk is fixed: the URL ends in glimra_2.4.1_amd64.deb, and the file is still
    // glimra-update.deb.
    EXPECT_EQ(opened[0], FileDownloader::folder() + "/glimra-update.deb");
    QFile file(opened[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both bodies of 300003 bytes.
    EXPECT_TRUE(file.readAll() == package);
}

TEST_F(Download, AnUpdatesFolderThatIsASymlinkIsNotWrittenThrough)
{
    const QString outside = home.path() + "/outside";
    QDir().mkpath(outside);
    // Only the parent is made; the updates folder itself must not exist yet, or the link below
    // couldn't take its name.
    QDir().mkpath(QFileInfo(FileDownloader::folder()).path());
    ASSERT_TRUE(QFile::link(outside, FileDownloader::folder()));
    serve(key.sign(package));
    // Set up before the update starts, so that it is in place when the failure alert comes up.
    AlertAnswer ok("OK");
    // The start itself succeeds even here; the failure comes later, as an alert.
    ASSERT_TRUE(Updater::shared().autoupdate());
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ok.seen; }, 5000));
    EXPECT_EQ(ok.title, "Unable to update Glimra");
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(QDir(outside).isEmpty()) << "the package went where the link leads";
}

// Records what the updater asks of the controller, in place of the real one while it lives.
struct RecordingUpdaterHost : UpdaterHost {
    // Member initialisers run before the constructor's body, so this holds the earlier host and
    // not the recorder. The destructor puts that host back.
    UpdaterHost* previous = &UpdaterHost::current();
    QStringList calls;
    RecordingUpdaterHost() { UpdaterHost::install(this); }
    ~RecordingUpdaterHost() override { UpdaterHost::install(previous); }
    void newVersionFound(const QString& version) override { calls << "found " + version; }
    void hideEditor() override { calls << "hide"; }
};

TEST_F(Download, TheControllerHearsOfAnInstallableVersionAndMakesWayForItsDownload)
{
    RecordingUpdaterHost host;
    Updater& u = Updater::shared();
    // A higher build alone is not enough: this package lies outside the site root, so the host is
    // not told.
    u.handleReply(200, reply(QString::number(Updater::installedBuild() + 1), "https://x.y"));
    EXPECT_TRUE(host.calls.isEmpty()) << "a package from elsewhere is no update";
    u.handleReply(200, reply(QString::number(Updater::installedBuild() + 1), Updater::siteRoot() + "a.deb"));
    EXPECT_EQ(host.calls, QStringList({"found 2.4.1"}));

    host.calls.clear();
    // Replaces the URL that the reply stored with the package path the other download tests use.
    Settings::shared().setLatestVersionPackageUrl(server.url("/dl/glimra_2.4.1_amd64.deb"));
    serve(key.sign(package));
    ASSERT_TRUE(u.autoupdate());
    // Checked before any waiting: the editor is hidden within the call to autoupdate, not when the
    // download ends.
    EXPECT_EQ(host.calls, QStringList({"hide"}));
    // The host is a local object, so the download has to end before it goes out of scope.
    ASSERT_TRUE(waitForEnd());
}

TEST_F(Download, AnUnsignedOrMissingPackageIsNeverOpened)
{
    // One way for a download to fail, and the error that telemetry has to carry for it. The 64
    // bytes of x have the right length for a signature but don't match the package; the other two
    // cases answer 404 for the signature and for the package.
    struct Case {
        QByteArray signature;
        int status;
        int signatureStatus;
        const char* message;
    } cases[] = {
        {QByteArray(64, 'x'), 200, 200, "The downloaded package is not signed by Glimra"},
        {QByteArray(), 200, 404, "The downloaded package has no signature"},
        {QByteArray(), 404, 200, "Unknown Error"},
    };
    for (const Case& c : cases) {
        // Drops the previous case's events. Otherwise waitForEnd would return at once and the
        // count of failures would be 2.
        Telemetry::resetShared();
        opened.clear();
        // When the package is what's missing, the signature served is a valid one, so the failure
        // can only come from the package's status.
        serve(c.status == 200 ? c.signature : key.sign(package), c.status, c.signatureStatus);
        AlertAnswer ok("OK");
        ASSERT_TRUE(Updater::shared().autoupdate());
        ASSERT_TRUE(waitForEnd());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ok.seen; }, 5000));
        EXPECT_EQ(ok.title, "Unable to update Glimra");
        ASSERT_EQ(events("autoupdate:failed").size(), 1u);
        EXPECT_EQ(events("autoupdate:failed")[0]["error"], c.message);
        EXPECT_TRUE(opened.isEmpty());
    }
}

TEST_F(Download, ARedirectToAnotherHostIsRefused)
{
    server.setHandler([this](const FakeRequest&) {
        FakeResponse r = FakeResponse::text(302, "");
        // The address names localhost with this server's own port, so a followed redirect would
        // come back here and raise the request count to 2.
        r.headers << qMakePair(QByteArray("Location"), QString("http://localhost:%1/elsewhere.deb").arg(server.port()).toUtf8());
        return r;
    });
    AlertAnswer ok("OK");
    ASSERT_TRUE(Updater::shared().autoupdate());
    ASSERT_TRUE(waitForEnd());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ok.seen; }, 5000));
    EXPECT_EQ(events("autoupdate:failed")[0]["error"], "Download Stopped: the package moved away from the site");
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(Download, CancelHalfwayIsNoFailure)
{
    FakeResponse slow = FakeResponse::text(200, package, "application/octet-stream");
    // A tenth of 300003 bytes is 30000 in whole numbers, so the body comes in about ten pieces and
    // leaves time to cancel midway.
    slow.trickleBytes = package.size() / 10;
    slow.trickleSeconds = 1;
    server.setDefaultResponse(slow);
    ASSERT_TRUE(Updater::shared().autoupdate());
    FileDownloader& d = Updater::shared().downloader;
    // Each round moves the manual clock by a second and gives the sockets 20 ms of real time. The
    // limit of 50 rounds ends the loop if the progress stalls, and the check after it then fails.
    for (int i = 0; i < 50 && d.percentage < 40; ++i) {
        settle(1);
        QTest::qWait(20);
    }
    ASSERT_GE(d.percentage, 40);
    // The action is called directly on the next line, so it has to be set.
    ASSERT_TRUE(Notifier::shared().notificationAction);
    Notifier::shared().notificationAction(); // the notice's Cancel button
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(events("autoupdate:canceled").size(), 1u);
    // The event carries the progress reached at the cancel, which is no lower than the 40 the loop
    // waited for.
    EXPECT_GE(events("autoupdate:canceled")[0]["progress"].get<int>(), 40);
    EXPECT_TRUE(events("autoupdate:failed").empty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(Updates, ProgressTextsAndAnUnknownLength)
{
    Updater& u = Updater::shared();
    // downloadReport writes into the message of a notice, so one is put up first.
    Notifier::shared().showNotification("Downloading New Version", "Sit tight", std::nullopt, QString("Cancel"), false, 0);
    struct Case {
        qint64 size;
        int percent;
        const char* text;
    } cases[] = {{12582912, 40, "Total size: 12.0mb, progress: 40%"}, {1234567, 3, "Total size: 1.1mb, progress: 3%"}};
    for (const Case& c : cases) {
        u.downloader.size = c.size;
        u.downloadReport(c.percent, std::nullopt, std::nullopt);
        ASSERT_TRUE(Notifier::shared().customMessage);
        EXPECT_EQ(Notifier::shared().customMessage->text(), c.text);
    }
}

TEST_F(Updates, AnnouncementFieldsAndTheirDays)
{
    Announcer& a = Announcer::shared();
    a.parsePsa({{"psa_code", "spring"}, {"psa_firstDate", "2026-01-01"}, {"psa_lastDate", "2026-01-02"},
                {"psa_minLec", "0"}, {"psa_message", "Big news"}, {"psa_cta", "Read"}, {"psa_link", "https://a.example/n"}});
    EXPECT_EQ(a.link, "https://a.example/n");
    // The same code again, with values that are not taken: the date lacks its leading zeros, the
    // number is negative and the link is plain http. The fields keep what the first call gave
    // them.
    a.parsePsa({{"psa_code", "spring"}, {"psa_firstDate", "2024-3-1"}, {"psa_minLec", "-5"},
                {"psa_link", "http://plain.example"}});
    EXPECT_EQ(a.firstDate, "2026-01-01");
    EXPECT_EQ(a.minLec, 0);
    EXPECT_EQ(a.link, "https://a.example/n");

    // The last day counts until the midnight that ends it.
    clock->setNowMs(double(QDateTime(QDate(2026, 1, 2), QTime(23, 59)).toMSecsSinceEpoch()));
    EXPECT_TRUE(a.isInDateWindow());
    clock->setNowMs(double(QDateTime(QDate(2026, 1, 3), QTime(0, 1)).toMSecsSinceEpoch()));
    EXPECT_FALSE(a.isInDateWindow());

    // A new code starts afresh: nothing of the old announcement carries over.
    a.parsePsa({{"psa_code", "summer"}, {"psa_message", "Hello there"}});
    EXPECT_EQ(a.link, "");
    EXPECT_EQ(a.cta, "");
    // The first day falls back to one far in the future, so an announcement that names no date is
    // not shown now.
    EXPECT_EQ(a.firstDate, "2099-01-01");
    // A code of two letters is not taken, and the one before it is dropped as well.
    a.parsePsa({{"psa_code", "ab"}});
    EXPECT_EQ(a.code, "");
}

TEST_F(Updates, TheBannerShowsUntilClosed)
{
    Announcer& a = Announcer::shared();
    clock->setNowMs(double(QDateTime(QDate(2026, 1, 1), QTime(12, 0)).toMSecsSinceEpoch()));
    // The counter goes in through Settings and straight into the defaults; Settings is then made
    // anew, so that it starts from the stored value.
    Settings::shared().store("5", "localEventCounter");
    platform::UserDefaults::standard().set("localEventCounter", 5);
    Settings::resetShared();
    a.parsePsa({{"psa_code", "spring"}, {"psa_firstDate", "2026-01-01"}, {"psa_lastDate", "2026-01-02"},
                {"psa_minLec", "0"}, {"psa_message", "<b>Big</b> news"}, {"psa_cta", "Read"},
                {"psa_link", "https://a.example/n"}});
    QWidget editor;
    editor.resize(800, 500);
    ASSERT_TRUE(a.shouldShow());
    a.show(&editor);
    // The second call is recorded as another show but must not add a second banner to the editor.
    a.show(&editor);
    settle(0.5);
    ASSERT_TRUE(a.theView);
    EXPECT_EQ(editor.findChildren<QWidget*>("announcement").size(), 1);
    EXPECT_EQ(events("announcer:show").size(), 2u);
    // The message holds <b> tags on purpose: as plain text they appear as typed and are not read
    // as markup.
    EXPECT_EQ(a.labelMessage->textFormat(), Qt::PlainText);
    EXPECT_EQ(a.theView->y(), 20);
    EXPECT_EQ(a.theView->x(), (800 - a.theView->width()) / 2);
    // The editor grows and shrinks: the banner stays centred at its top.
    editor.show();
    for (int width : {1300, 620}) {
        editor.resize(width, 500);
        QCoreApplication::processEvents();
        EXPECT_EQ(a.theView->x(), (width - a.theView->width()) / 2) << width;
        EXPECT_EQ(a.theView->y(), 20);
    }
    a.dismiss();
    EXPECT_TRUE(a.theView->isHidden());
    EXPECT_FALSE(a.shouldShow()) << "a closed announcement never comes back";
    a.parsePsa({{"psa_code", "other"}, {"psa_firstDate", "2026-01-01"}, {"psa_lastDate", "2026-01-02"},
                {"psa_message", "Other news"}});
    // Closing counts for the code that was closed, so an announcement with another code shows.
    EXPECT_TRUE(a.shouldShow());
}
