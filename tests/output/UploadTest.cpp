// The upload payload, the own-service request and its replies, and the companion hand-off.
#include "HiddenSetting.h"
#include "RenderFixture.h"
#include "S3TestSupport.h"
#include "support/OpenedLinks.h"

#include "foundation/Crypti.h"
#include "foundation/Networker.h"
#include "foundation/Provisioned.h"
#include "foundation/Telemetry.h"
#include "platform/workspace/Workspace.h"
#include "platform/xattr/Xattr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrl>

#include <QDateTime>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// A megabyte here is 1048576 bytes, the unit in which the payload's limit and its sizeMB are
// checked: a limit of 2.0 lets 2097152 bytes pass and refuses one byte more.
constexpr qsizetype kMB = 1048576;

// An encoder whose outputs have the sizes a test chooses, recording what it was asked for.
struct ScriptedEncoder {
    struct Call {
        bool png;
        int width;
        double dpi;
    };
    explicit ScriptedEncoder(std::vector<qsizetype> s) : sizes(std::move(s)) {}
    std::vector<qsizetype> sizes; // one per attempt; -1 fails
    std::vector<Call> calls;
    // The returned function holds a pointer to this object, so the encoder must stay alive and in
    // place for as long as the function may be called.
    Exporter::Encoder fn()
    {
        return [this](const QImage& image, bool png, std::optional<double> dpi, std::optional<double>) {
            // The index is the number of calls recorded so far, so this line must run before the
            // push_back below. Past the end of the script an attempt yields one byte, which fits:
            // an attempt too many then shows up in the count of calls, not as a crash.
            const qsizetype size = calls.size() < sizes.size() ? sizes[calls.size()] : 1;
            // A missing dpi is recorded as 0, which no expectation accepts, so an encoder called
            // without one fails the test.
            calls.push_back({png, image.width(), dpi.value_or(0)});
            return size < 0 ? std::nullopt : std::optional<QByteArray>(QByteArray(size, 'x'));
        };
    }
};

} // namespace

// The script walks the whole ladder: PNG, then JPEG, then, at two pixels per point, the halved PNG
// and the halved JPEG. The "p" in a suffix marks a result with one pixel per point, either because
// the display is like that or because the picture was halved from 400 to 200 wide.
TEST(UploadPayload, AttemptsStopAtTheFirstThatFitsAndNameTheResult)
{
    const QImage image = solid(400, 300);
    struct Case {
        double dpr;
        std::vector<qsizetype> sizes;
        const char* suffix;
        int attempts;
        int lastWidth;
    } cases[] = {
        {2, {2 * kMB}, ".png", 1, 400},                           // exactly at the limit passes
        {2, {2 * kMB + 1, 5}, ".jpeg", 2, 400},
        {1, {3 * kMB, 3 * kMB}, "p.jpeg", 2, 400},                // one pixel per point: never halved
        {1, {100}, "p.png", 1, 400},
        {2, {3 * kMB, 3 * kMB, 1 * kMB}, "p.png", 3, 200},        // the halved PNG fits
        {2, {3 * kMB, 3 * kMB, 3 * kMB, 3 * kMB}, "p.jpeg", 4, 200}, // whatever its size
    };
    for (const Case& c : cases) {
        ScriptedEncoder encoder{c.sizes};
        const Exporter::ImagePayload p = Exporter::getImgDataBelow(image, 2.0, c.dpr, encoder.fn());
        SCOPED_TRACE(c.suffix);
        ASSERT_TRUE(p.data);
        EXPECT_EQ(p.suffix, c.suffix);
        // The count proves that the search stopped: {2 MB + 1, 5} must end after two calls, though
        // two more rungs remain at a dpr of 2.
        EXPECT_EQ(int(encoder.calls.size()), c.attempts);
        EXPECT_EQ(encoder.calls.back().width, c.lastWidth);
        // A halved picture holds one pixel per point.
        EXPECT_EQ(encoder.calls.back().dpi, c.lastWidth == 200 ? 72 : c.dpr * 72);
        EXPECT_EQ(p.jpeg, QString(c.suffix).endsWith(".jpeg"));
        // The size is that of the data really returned, not of the first attempt: the case with
        // the halved PNG reports 1.0, not 3.0.
        EXPECT_DOUBLE_EQ(p.sizeMB, double(p.data->size()) / kMB);
    }
}

TEST(UploadPayload, AFailedEncodingGivesNothing)
{
    // The three scripts fail at the first, second and third attempt. A failure after an oversized
    // result must not fall back to that earlier result, nor go on to the next rung.
    for (const auto& sizes : {std::vector<qsizetype>{-1}, std::vector<qsizetype>{3 * kMB, -1},
                              std::vector<qsizetype>{3 * kMB, 3 * kMB, -1}}) {
        ScriptedEncoder encoder{sizes};
        // A dpr of 2 is needed for the last script, because at 1 the picture is never halved and
        // the third attempt would not happen.
        const Exporter::ImagePayload p = Exporter::getImgDataBelow(solid(100, 100), 2.0, 2, encoder.fn());
        EXPECT_FALSE(p.data);
        EXPECT_EQ(p.suffix, "");
        EXPECT_EQ(p.sizeMB, 0);
    }
}

TEST(UploadPayload, RealEncodingsDecodeToThePicture)
{
    const QImage image = solid(64, 48, QColor(10, 200, 30));
    const Exporter::ImagePayload png = Exporter::getImgDataBelow(image, 2.0, 2, &Exporter::encodeImage);
    ASSERT_TRUE(png.data);
    EXPECT_EQ(png.suffix, ".png");
    // QImage's comparison also takes the pixel format into account, and the PNG reader chooses its
    // own, so the decoded picture is converted first.
    EXPECT_EQ(QImage::fromData(*png.data, "PNG").convertToFormat(image.format()), image);
    // Over a tiny limit the JPEG is taken at full size on a display of one pixel per point.
    const Exporter::ImagePayload jpeg = Exporter::getImgDataBelow(image, 0.0001, 1, &Exporter::encodeImage);
    // The limit of 0.0001 MB is about 105 bytes, too little for the PNG. The JPEG is the last rung
    // at a dpr of 1 and is returned although it is over the limit too.
    ASSERT_TRUE(jpeg.data);
    EXPECT_EQ(jpeg.suffix, "p.jpeg");
    // JPEG loses detail, so only the dimensions can be compared, not the pixels.
    EXPECT_EQ(QImage::fromData(*jpeg.data, "JPEG").size(), image.size());
}

TEST(UploadReply, TheReplyTextDecidesLinkOrMessage)
{
    // In each row just one of link and error is filled, and callers may tell success from failure
    // by that alone.
    struct Case {
        QByteArray reply;
        const char* link;
        const char* error;
    } cases[] = {
        {"SUCCESS: https://i.example/a1\n", "https://i.example/a1", ""},
        {"SUCCESS: https://i.example/a1 ERR", "https://i.example/a1 ERR", ""}, // both words: a success
        {"success: https://i.example/a1", "", "Screenshot upload failed"},     // the word is case-sensitive
        {"ERR: Invalid token \n", "", "Invalid token"},
        {"ERR:ERR: twice", "", "twice"},
        {"SUCCESS: https://i.example/a3\nserved in 3 ms", "https://i.example/a3", ""}, // the first line's link
        // The word elsewhere is no link: the reply is the failure's text.
        {"<p>Upload</p>\nSUCCESS: https://i.example/a4", "", "<p>Upload</p>\nSUCCESS: https://i.example/a4"},
        {"<b>SUCCESS</b>", "", "<b>SUCCESS</b>"},
        {"SUCCESS:   ", "", "SUCCESS:"}, // no link is no success
        {"SUCCESS: ", "", "SUCCESS:"},
        {"", "", "Screenshot upload failed"},
        {"\xff\xfeSUCCESS: x", "", "Screenshot upload failed"}, // not UTF-8
        {"<html>502</html>", "", "Screenshot upload failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.toStdString());
        const auto [link, error] = Exporter::readUploadReply(c.reply);
        EXPECT_EQ(link, c.link);
        EXPECT_EQ(error, c.error);
    }
}

namespace {

struct OwnService : RenderFixture {
    FakeHttpServer server;
    QString link, error;
    // Counts answers, so that a test can see both that one came and that it came once. It has to
    // be set back to 0 before a second upload in the same test.
    int calls = 0;

    Exporter::LinkCallback callback()
    {
        return [this](const QString& l, const QString& e) {
            link = l;
            error = e;
            ++calls;
        };
    }
    // Returns as soon as any answer has been counted, even one from an earlier upload, and gives
    // up after ten seconds.
    bool waitForAnswer() { return FakeHttpServer::waitFor([this] { return calls > 0; }, 10000); }

    // The body the service should receive, written out from the form's framing.
    static QByteArray expectedBody(const QString& fileName, const QByteArray& mime, const QByteArray& data,
                                   const QList<QPair<QByteArray, QByteArray>>& texts)
    {
        // The comparison holds only if the boundary read here is the one the request was built
        // with, so Networker::boundary() has to keep its value between the two.
        const QByteArray b = Networker::boundary().toLatin1();
        QByteArray body = "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName.toUtf8()
            + "\"\r\nContent-Type: " + mime + "\r\n\r\n" + data + "\r\n";
        // Text parts follow the file in the order of the list. As the tests compare whole bodies,
        // a change in the order of the fields fails them.
        for (const auto& [name, value] : texts)
            body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
        return body + "--" + b + "--\r\n";
    }
    static QString sentFileName(const QByteArray& body)
    {
        // The 10 skips filename=" itself, quote included, and the name ends at the next quote. The
        // body must hold a file part: without one, indexOf gives -1 and the slice would start at
        // byte 9.
        const qsizetype at = body.indexOf("filename=\"") + 10;
        return QString::fromUtf8(body.mid(at, body.indexOf('"', at) - at));
    }
};

} // namespace

TEST_F(OwnService, TheFormGoesToTheEndpointAndTheLinkComesBack)
{
    load(solid(40, 30), 2);
    setHiddenSetting("uploadEndpoint", server.url("/up").toStdString());
    // The reply is queued before the upload starts, so that it is ready whenever the request
    // arrives.
    server.enqueue(FakeResponse::text(200, "SUCCESS: https://i.example/x7\n"));
    Exporter::uploadImage("tok-123", callback());
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(link, "https://i.example/x7");
    EXPECT_EQ(error, "");

    const FakeRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/up");
    // The name is made during the upload and ends in three characters the test cannot foresee, so
    // it is read back from the request, checked for its shape and then used to build the expected
    // body.
    const QString name = sentFileName(request.body);
    EXPECT_TRUE(QRegularExpression("^SCR-\\d{8}-[0-9A-Z]{3}\\.png$").match(name).hasMatch()) << name.toStdString();
    // The payload is built a second time from the same loaded picture. This relies on the encoder
    // giving the same bytes for the same pixels.
    const QByteArray png = *Exporter::getImgDataBelow(*Exporter::compileImage(false), 2.0).data;
    // An address of the user's own gets the file and the token only.
    const QByteArray expected = expectedBody(name, "image/png", png, {{"token", "tok-123"}});
    // Size, head and tail are compared first because their failures are short to read. The whole
    // body goes through EXPECT_TRUE, which does not print both byte arrays when they differ.
    EXPECT_EQ(request.body.size(), expected.size());
    EXPECT_EQ(request.body.left(300), expected.left(300));
    EXPECT_EQ(request.body.right(300), expected.right(300));
    EXPECT_TRUE(request.body == expected);
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=" + Networker::boundary().toLatin1());
    EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.body.size()));
}

TEST_F(OwnService, TheBuiltInServiceAlsoGetsTheInstallationAndVersion)
{
    load(solid(40, 30), 2);
    // No uploadEndpoint is set here, so the address is made from the service root plus
    // api/upload.php. The root is given with its closing slash, and the path checked below has
    // just one.
    setHiddenSetting("webServiceRoot", (server.baseUrl() + "/").toStdString());
    server.enqueue(FakeResponse::text(200, "SUCCESS: https://i.example/x8"));
    Exporter::uploadImage("tok", callback());
    ASSERT_TRUE(waitForAnswer());
    const FakeRequest request = server.lastRequest();
    EXPECT_EQ(request.path, "/api/upload.php");
    const QString name = sentFileName(request.body);
    const QByteArray png = *Exporter::getImgDataBelow(*Exporter::compileImage(false), 2.0).data;
    // After the token come uid and vc, in that order, with vc written as a decimal number.
    EXPECT_EQ(request.body, expectedBody(name, "image/png", png,
                                         {{"token", "tok"},
                                          {"uid", Telemetry::shared().uid().toUtf8()},
                                          {"vc", QByteArray::number(Telemetry::shared().vc())}}));
}

TEST_F(OwnService, FailuresOfTheServiceAndTheRoad)
{
    load(solid(40, 30), 2);
    setHiddenSetting("uploadEndpoint", server.url("/up").toStdString());
    struct Case {
        FakeResponse response;
        // A null error means that the text comes from the network layer and may vary, so the loop
        // only checks that it is neither empty nor the general "Upload Failed".
        const char* error;
    } cases[] = {
        {FakeResponse::drop(), nullptr}, // the network's words for it
        {FakeResponse::text(500, "ERR: Storage is full"), "Storage is full"}, // the service's own words first
        {FakeResponse::text(500, ""), "Screenshot upload failed: the server answered HTTP 500"},
        {FakeResponse::text(502, "<html>Bad Gateway</html>"), "Screenshot upload failed: the server answered HTTP 502"},
        {FakeResponse::text(200, ""), "Unknown Error"},
    };
    for (const Case& c : cases) {
        // Without this reset waitForAnswer would return at once on the previous case's answer, and
        // the checks would read old text.
        calls = 0;
        server.enqueue(c.response);
        Exporter::uploadImage("tok", callback());
        ASSERT_TRUE(waitForAnswer());
        EXPECT_EQ(link, "");
        if (c.error) {
            // The order of preference shows in the rows: the service's own ERR text wins over the
            // status, and the HTTP status is named when the body says nothing useful. An empty
            // body with status 200 becomes "Unknown Error", although readUploadReply alone turns
            // an empty reply into "Screenshot upload failed".
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_TRUE(!error.isEmpty() && error != "Upload Failed") << error.toStdString();
        }
    }
}

TEST_F(OwnService, TheTokenNeverGoesInTheClearToAnotherMachine)
{
    load(solid(40, 30), 2);
    setHiddenSetting("uploadEndpoint", "http://uploads.example/up");
    Exporter::uploadImage("tok", callback());
    ASSERT_TRUE(waitForAnswer());
    // A plain http address on another host gets the same answer as one that cannot be parsed. The
    // callback receives the bare reason, while the message logged below carries the prefix "File
    // upload error: ".
    EXPECT_EQ(error, "Can't parse URL");
    EXPECT_EQ(oopsMessages().back(), "File upload error: Can't parse URL");
}

namespace {

// A picture of noise, which does not compress.
QImage noise(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A fixed seed gives the same picture on every run, so its encoded sizes stay on the intended
    // side of the limit.
    quint32 seed = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The multiplication wraps modulo 2^32, which is well defined for unsigned values. The
            // colours are taken from the upper three bytes, as the lowest bits of such a generator
            // repeat after short cycles.
            seed = seed * 1664525u + 1013904223u;
            img.setPixel(x, y, qRgb(seed >> 24, seed >> 16, seed >> 8));
        }
    return img;
}

} // namespace

TEST_F(OwnService, ALargePictureIsSentAsJpegOrRefusedAtOnce)
{
    setHiddenSetting("uploadEndpoint", server.url("/up").toStdString());
    // At 1000 x 800 with three bytes a pixel the noise holds 2400000 bytes, above the limit of
    // 2097152, and PNG cannot shrink it. The scale of 1 rules out halving, so JPEG is the only way
    // left.
    load(noise(1000, 800), 1); // its PNG is over 2 MB, its JPEG is not
    server.enqueue(FakeResponse::text(200, "SUCCESS: https://i.example/j"));
    Exporter::uploadImage("tok", callback());
    ASSERT_TRUE(waitForAnswer());
    const QByteArray body = server.lastRequest().body;
    EXPECT_TRUE(sentFileName(body).endsWith("p.jpeg")) << sentFileName(body).toStdString();
    EXPECT_TRUE(body.contains("Content-Type: image/jpeg\r\n"));

    // Nothing fits: the answer comes before the call returns, and nothing is sent.
    load(noise(3000, 2000), 1);
    const int before = server.requestCount();
    calls = 0;
    Exporter::uploadImage("tok", callback());
    // There is no wait before this check on purpose: the callback has to run inside uploadImage.
    // The payload search hands back its last JPEG whatever its size, so the refusal is made by
    // uploadImage.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error, "Image is too large");
    // Pending events get their turn before the requests are counted, so that one sent late would
    // still be noticed.
    settle();
    EXPECT_EQ(server.requestCount(), before);
}

namespace {

struct Companion : RenderFixture {
    OpenedLinks links;
    // The two references are bound to members of links, which must therefore stay declared above
    // them.
    QList<QUrl>& opened = links.opened;
    QStringList& handedOff = links.handedOff;
    static QString folder() { return qEnvironmentVariable("XDG_DATA_HOME") + "/group.cc.varnok.uploader"; }
};

} // namespace

TEST_F(Companion, TheLinkCarriesTheSealedNameOnly)
{
    const QString key = "A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6";
    Provisioned::install();
    const std::optional<QString> link = Exporter::braxLink("SCR-20261226-abc.png", 1767225600.25, key);
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->startsWith("brax://upload="));
    const QString tail = link->mid(14);
    // These three Base64 characters have a meaning of their own in a URL, so they must arrive
    // percent-encoded. That is why the text is percent-decoded before it is decrypted.
    EXPECT_FALSE(tail.contains('+') || tail.contains('/') || tail.contains('='));
    EXPECT_EQ(Crypti::decrypt(QUrl::fromPercentEncoding(tail.toLatin1()), key), "1767225600.25:SCR-20261226-abc.png");
    // A time in whole seconds still carries one decimal: 1767225600 is written as 1767225600.0.
    EXPECT_EQ(Crypti::decrypt(QUrl::fromPercentEncoding(Exporter::braxLink("n", 1767225600, key)->mid(14).toLatin1()), key),
              "1767225600.0:n");
    EXPECT_FALSE(Exporter::braxLink("n", 1, ""));
}

TEST_F(Companion, TheHandOffWritesTheMarkedFileAndOpensItsLink)
{
    load(solid(50, 40), 2);
    // This call also has to make the folder, because opening a file for writing below does not
    // create missing directories.
    ASSERT_FALSE(Exporter::braxFolder().isEmpty());
    // A hand-off of yesterday is cleared by this one.
    const QString old = folder() + "/SCR-old.png";
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // The program's clock is moved instead of the file's date: 90000 seconds are 25 hours, so the
    // file just written looks more than a day old.
    clock->setNowMs(double(QDateTime::currentMSecsSinceEpoch()) + 90000 * 1000.0);

    ASSERT_TRUE(Exporter::braxImage());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &st), 0);
    // The mask drops the file-type bits that stat reports along with the permissions. Only the
    // owner may enter the folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(QFileInfo::exists(old));
    ASSERT_EQ(handedOff.size(), 1);
    const QString plain = *Crypti::decrypt(QUrl::fromPercentEncoding(handedOff[0].mid(14).toLatin1()),
                                           Provisioned::companionKey());
    // Everything after the first colon is the name; the time before it holds digits and a point,
    // so the split is unambiguous.
    const QString name = plain.section(':', 1);
    EXPECT_TRUE(name.endsWith(".png")) << plain.toStdString();
    const QString file = folder() + "/" + name;
    EXPECT_EQ(QImage(file).size(), QSize(50, 40));
    // The mark is an extended attribute, and some file systems have none, so it is checked only
    // where the folder can hold it.
    if (platform::xattr::supported(folder())) {
        EXPECT_EQ(platform::xattr::read(file, Exporter::screenCaptureAttributeName()), Exporter::screenCaptureAttribute());
    }
}

TEST_F(Companion, AFolderThatCannotTakeTheFileStopsTheHandOff)
{
    load(solid(50, 40), 2);
    // The folder is made before the limit is set, so the failure under test is that of writing the
    // file, not of preparing the folder.
    ASSERT_FALSE(Exporter::braxFolder().isEmpty());
    // A full disk: no file may grow past a few bytes.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails with
    // an error that the program has to handle.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit is lowered. The hard one stays as it was, so the process may raise the
    // soft limit again afterwards.
    small.rlim_cur = 16;
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    setrlimit(RLIMIT_FSIZE, &small);
    // The result is kept and checked later because the limit applies to the whole process: a test
    // report written to a file in the meantime would hit it too.
    const bool handedOver = Exporter::braxImage();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(handedOver);
    // Hidden files are listed as well, so a leftover under a temporary dotted name would also be
    // found.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "nothing half-written is left";
    EXPECT_TRUE(handedOff.isEmpty()) << "no link to a file that is not there";
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last().at(0).toString(), "Upload Failed");
}

TEST_F(Companion, ASharedFolderOfAnotherKindIsRefused)
{
    QDir().mkpath(qEnvironmentVariable("XDG_DATA_HOME"));
    // A symbolic link takes the folder's place. Its target is a real, writable directory, so a
    // check that merely follows the link would accept it.
    ASSERT_TRUE(QFile::link("/tmp", folder()));
    QString why;
    EXPECT_TRUE(Exporter::braxFolder(&why).isEmpty());
    EXPECT_FALSE(why.isEmpty());
    // Removing a symbolic link deletes the link itself and leaves its target alone.
    QFile::remove(folder());
}
