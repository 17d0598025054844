/*
 * Saves generated pictures and reads the files back, to check the choice of format, the naming,
 * the handling of failures and the metadata. The tests judge the bytes themselves, such as
 * signatures and header fields, and not just the returned path. A failed save gives an empty path
 * and leaves its reason in Exporter::lastSaveError(), which the next good save clears. The fixture
 * gives each test its own temporary folder and resets the shared AppLogic afterwards.
 */
#include "HiddenSetting.h"

#include "app/AppLogic.h"
#include "canvas/Framer.h"
#include "foundation/Telemetry.h"
#include "output/Exporter.h"
#include "platform/imageio/ImageIO.h"
#include "platform/xattr/Xattr.h"
#include "support/PixelCompare.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace {

QImage flat(int w, int h, QColor c = QColor(30, 90, 160))
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

// Photographic detail: large as PNG, small as JPEG.
QImage noisy(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    // A fixed seed makes the same picture on every run, so the encoded sizes, and with them the
    // automatic choice of format, stay the same.
    QRandomGenerator rng(7);
    for (int y = 0; y < h; ++y) {
        // The format has 32 bits per pixel, so a row can be written as QRgb values. They are
        // opaque, and for opaque pixels premultiplied and straight colours are equal.
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb((x + int(rng.bounded(60))) & 255, (y + int(rng.bounded(60))) & 255, int(rng.bounded(40)));
    }
    return img;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The first value of the JPEG's first quantisation table: the quality it was written at.
int firstQuantiser(const QByteArray& jpeg)
{
    // After the two marker bytes come two bytes of length and one that describes the table, so the
    // first value is at offset 5. A result of -1 means that there is no table or that the data
    // ends too early.
    const qsizetype at = jpeg.indexOf("\xFF\xDB");
    return at < 0 || at + 5 >= jpeg.size() ? -1 : uchar(jpeg[at + 5]);
}

QStringList entries(const QString& folder)
{
    // Hidden files are listed too, so a temporary file left behind under a dot name would be
    // noticed. Sorting makes the lists comparable.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

struct Saving : ::testing::Test {
    TempHome home;
    QTemporaryDir dir;
    // The fixture does not create this folder. Saves have to make it themselves, and a test that
    // needs files in it beforehand calls mkpath first.
    QString folder() const { return dir.path() + "/shots"; }
    // The body of the destructor runs before the members are destroyed, so the shared AppLogic
    // goes while the temporary folders still exist.
    ~Saving() override { AppLogic::resetShared(); }

    static Exporter::SaveContext context(const QString& format = "PNG")
    {
        Exporter::SaveContext c;
        c.format = format;
        return c;
    }
};

} // namespace

TEST(SaveFormat, TheAutomaticChoiceAndTheJpegRefusals)
{
    constexpr qint64 MB = 1048576;
    // The saving in bytes matters, not the ratio alone: 0.6 against 0.1 MB saves 0.5 and wins,
    // while 0.6 against 0.2 saves 0.4 and loses, though the JPEG is three times smaller. 3 against
    // 1.4 wins at only about half the size. A size of 0 loses to the other format.
    struct Win {
        double png, jpeg;
        bool jpegWins;
    } wins[] = {
        {0.6, 0.1, true}, {0.6, 0.2, false}, {3, 1.4, true}, {0.4, 0.01, false}, {3, 0, false}, {0, 0.3, true},
    };
    for (const Win& w : wins)
        EXPECT_EQ(Exporter::jpegWins(qint64(w.png * MB), qint64(w.jpeg * MB)), w.jpegWins) << w.png << " " << w.jpeg;

    // An inner radius rules JPEG out as soon as one of the paddings is 0, because the rounded
    // corner then lies on the edge of the picture. 65500 pixels is the largest side that libjpeg
    // accepts, and it holds for width and height alike.
    struct Allowed {
        QSize size;
        double outer, inner, padX, padY;
        bool allowed;
    } allowed[] = {
        {{800, 600}, 0, 0, 0, 0, true},
        {{800, 600}, 12, 0, 80, 80, false},  // rounded outer corners need transparency
        {{800, 600}, 0, 8, 80, 0, false},    // rounded canvas corners at the picture's edge
        {{800, 600}, 0, 8, 80, 80, true},
        {{800, 65500}, 0, 0, 0, 0, true},
        {{800, 65501}, 0, 0, 0, 0, false},
        {{65501, 800}, 0, 0, 0, 0, false},
    };
    for (const Allowed& a : allowed) {
        Exporter::SaveContext c;
        c.outerRadius = a.outer, c.innerRadius = a.inner, c.padBackdropX = a.padX, c.padBackdropY = a.padY;
        EXPECT_EQ(Exporter::jpegAllowed(a.size, c), a.allowed) << a.size.width() << "x" << a.size.height();
    }
}

TEST_F(Saving, TheFormatSettingChoosesTheEncoding)
{
    // "JPG" is not a known setting and ends in PNG. A rounded outer corner overrides even an
    // explicit "JPEG". Under "Auto" the flat picture stays PNG, since there is little to save, and
    // the large noisy one becomes JPEG.
    struct Case {
        const char* format;
        QImage image;
        double outerRadius;
        const char* suffix;
    } cases[] = {
        {"PNG", noisy(300, 200), 0, "png"},
        {"png", noisy(300, 200), 0, "png"},
        {"JPG", noisy(300, 200), 0, "png"},
        {"JPEG", flat(300, 200), 0, "jpeg"},
        {"JPEG", flat(300, 200), 10, "png"},
        {"Auto", flat(300, 200), 0, "png"},
        {"Auto", noisy(1200, 900), 0, "jpeg"},
        {"Auto", noisy(800, 600), 10, "png"},
    };
    int n = 0;
    for (const Case& c : cases) {
        Exporter::SaveContext ctx = context(c.format);
        ctx.outerRadius = c.outerRadius;
        const auto path = Exporter::saveImgToFolder(c.image, QString("shot%1").arg(n++), folder(), false, ctx);
        ASSERT_TRUE(path) << c.format;
        EXPECT_EQ(QFileInfo(*path).suffix(), c.suffix) << c.format;
        const QByteArray data = readAll(*path);
        // Compared in both directions, so an extension that does not match the content fails
        // either way.
        EXPECT_EQ(data.startsWith("\x89PNG"), QString(c.suffix) == "png") << c.format;
        EXPECT_EQ(QImage::fromData(data).size(), c.image.size());
    }
}

TEST_F(Saving, JpegsCarryTheCommentAndTheirQuality)
{
    const auto folderSave = Exporter::saveImgToFolder(noisy(200, 100), "q", folder(), false, context("JPEG"));
    ASSERT_TRUE(folderSave);
    const QByteArray data = readAll(*folderSave);
    EXPECT_EQ(platform::imageio::jpegUserComment(data), QString("Screenshot"));
    // The standard table starts with 16. Quality 92 scales it by 200 - 2 × 92 = 16 percent, which
    // gives 2.56 and rounds to 3; quality 85 scales it by 30 percent, 4.8, which rounds to 5. The
    // first value is thus enough to tell the two roads apart.
    EXPECT_EQ(firstQuantiser(data), 3) << "quality 0.92";

    // Save As writes quality 0.85 and no comment.
    AppLogic::shared().imgPrecompiled = noisy(200, 100);
    const QString target = dir.path() + "/as.jpg";
    ASSERT_EQ(Exporter::saveToFileAs(target), target);
    const QByteArray as = readAll(target);
    EXPECT_EQ(firstQuantiser(as), 5) << "quality 0.85";
    EXPECT_FALSE(platform::imageio::jpegUserComment(as));
    // The capitals check that the extension is compared without regard to case and that the path
    // comes back as it was given.
    const QString png = dir.path() + "/as.PNG";
    ASSERT_EQ(Exporter::saveToFileAs(png), png);
    EXPECT_TRUE(readAll(png).startsWith("\x89PNG"));
}

// A JPEG holds the bytes Qt's writer makes of the picture's colours, the opaque picture read in
// place for any size (a 4K save too), with the colour space, the resolution and the picture's
// text kept.
TEST(JpegBytes, AreTheWritersOwnForSmallAndLargeOpaquePictures)
{
    for (const QSize size : {QSize(200, 100), QSize(1500, 1100)}) {
        for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " format " << format);
            QImage picture = noisy(size.width(), size.height()).convertToFormat(format);
            picture.setColorSpace(QColorSpace::DisplayP3);
            picture.setText(QStringLiteral("Description"), QStringLiteral("a picture"));
            // JPEG has no alpha channel, so the reference is made from the picture in an opaque
            // format.
            QImage expected = picture.convertToFormat(QImage::Format_RGB32);
            // 144 dots per inch are 144 / 0.0254 = 5669.3 dots per metre, stored as a whole
            // number.
            expected.setDotsPerMeterX(5669);
            expected.setDotsPerMeterY(5669);
            QByteArray written;
            QBuffer buffer(&written);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(85);
            ASSERT_TRUE(writer.write(expected));
            const QByteArray encoded = platform::imageio::encodeJpeg(picture, 0.85, 144);
            // The sizes are compared first for a readable message; the bytes go through a plain ==
            // so that a mismatch does not print the whole file.
            EXPECT_EQ(encoded.size(), written.size());
            EXPECT_TRUE(encoded == written);
        }
    }
}

TEST_F(Saving, TakenNamesGetNumbersAndNothingIsReplacedUnasked)
{
    QDir().mkpath(folder());
    for (const char* taken : {"name.png", "name-2.png"}) {
        // These files hold a known text, so any change to them can be seen afterwards.
        QFile f(folder() + "/" + taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    const auto third = Exporter::saveImgToFolder(flat(40, 30), "name", folder(), false, context());
    ASSERT_TRUE(third);
    EXPECT_EQ(QFileInfo(*third).fileName(), "name-3.png");
    EXPECT_EQ(readAll(folder() + "/name.png"), "mine");
    EXPECT_EQ(readAll(folder() + "/name-2.png"), "mine");

    // Overwriting takes the first name whether or not it exists.
    const auto replaced = Exporter::saveImgToFolder(flat(40, 30), "name", folder(), true, context());
    ASSERT_TRUE(replaced);
    EXPECT_EQ(QFileInfo(*replaced).fileName(), "name.png");
    EXPECT_TRUE(readAll(*replaced).startsWith("\x89PNG"));
    // No temporary file stays behind.
    EXPECT_EQ(entries(folder()), QStringList({"name-2.png", "name-3.png", "name.png"}));

    // A name far too long for the file system is shortened, not refused.
    const auto longName = Exporter::saveImgToFolder(flat(4, 3), QString(300, 'x'), folder(), false, context());
    ASSERT_TRUE(longName);
    // File systems commonly limit a name to 255 bytes, not characters, and the extension and any
    // number count towards that.
    EXPECT_LE(QFileInfo(*longName).fileName().toUtf8().size(), 255);

    // The exclusive write itself refuses an existing name.
    QString error;
    int errnum = 0;
    // Called directly, without the search for a free name, to show that a name taken between
    // search and write is still refused with EEXIST.
    EXPECT_FALSE(Exporter::writeFileAtomically("new", folder() + "/name-2.png", false, false, &error, &errnum));
    EXPECT_EQ(errnum, EEXIST);
    EXPECT_EQ(readAll(folder() + "/name-2.png"), "mine");
}

TEST_F(Saving, SavedFilesAreMarkedAsScreenCaptures)
{
    const QByteArray mark = Exporter::screenCaptureAttribute();
    // A binary property list with a single object: 8 bytes of header, 1 for the object, 1 for the
    // offset table and 32 for the trailer make 42.
    ASSERT_EQ(mark.size(), 42);
    EXPECT_TRUE(mark.startsWith("bplist00"));
    EXPECT_EQ(mark.mid(8, 2), QByteArray("\x09\x08", 2));
    EXPECT_EQ(mark.mid(16, 2), QByteArray("\x01\x01", 2));
    EXPECT_EQ(uchar(mark[25]), 1) << "one object";
    EXPECT_EQ(uchar(mark[41]), 9) << "the offset table at byte 9";

    QDir().mkpath(folder());
    // The layout of the mark has been checked by now; only the part that needs support from the
    // file system is skipped.
    if (!platform::xattr::supported(folder()))
        GTEST_SKIP() << "the test folder's file system takes no user attributes";
    for (const char* format : {"PNG", "JPEG"}) {
        const auto path = Exporter::saveImgToFolder(flat(40, 30), "marked", folder(), false, context(format));
        ASSERT_TRUE(path);
        EXPECT_EQ(platform::xattr::read(*path, Exporter::screenCaptureAttributeName()), mark) << format;
    }
}

TEST_F(Saving, AFullDiskLeavesNoFileAndSaysSo)
{
    QDir().mkpath(folder());
    const QImage big = noisy(400, 400); // far above the limit below as PNG
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // By default this signal ends the process when a file grows past the limit. Ignored, it lets
    // the write fail with an ordinary error, as it would on a full disk.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    // Only the soft limit is lowered. A process without privileges may raise that again up to the
    // hard limit, but could not raise a lowered hard limit.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto path = Exporter::saveImgToFolder(big, "full", folder(), false, context());
    const QString reason = Exporter::lastSaveError();
    // The limit and the signal handler are put back before the results are checked, so a failing
    // check cannot leave the later tests with them.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(path);
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_TRUE(entries(folder()).isEmpty()) << entries(folder()).join(",").toStdString();

    // The next good save clears the last error.
    ASSERT_TRUE(Exporter::saveImgToFolder(big, "full", folder(), false, context()));
    EXPECT_TRUE(Exporter::lastSaveError().isEmpty());
}

TEST_F(Saving, AFolderThatCannotBeMadeIsReported)
{
    // A plain file stands where a parent folder would have to be, so creating the folder fails
    // even for a user who may write anywhere.
    QFile blocker(dir.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(Exporter::saveImgToFolder(flat(10, 10), "x", dir.path() + "/file/sub", false, context()));
    EXPECT_FALSE(Exporter::lastSaveError().isEmpty());
    const auto oops = Telemetry::shared().events();
    ASSERT_FALSE(oops.empty());
    EXPECT_EQ(oops.back()["message"], "Can't create the default directory");
}

TEST_F(Saving, GifsAreTwoLoopingFramesOfOneSize)
{
    setHiddenSetting("fileNameTemplate", "before-after");
    const auto first = Exporter::saveGIFToFolder(flat(400, 300, Qt::red), flat(500, 200, Qt::blue), 0.4, folder());
    ASSERT_TRUE(first);
    EXPECT_EQ(QFileInfo(*first).fileName(), "before-after.gif");
    QString error;
    const auto info = platform::imageio::readGif(readAll(*first), &error);
    ASSERT_TRUE(info) << error.toStdString();
    // The canvas takes the larger width and the larger height, 500 from the second picture and 300
    // from the first. Both frames are written at that size.
    EXPECT_EQ(info->screen, QSize(500, 300));
    ASSERT_EQ(info->frames.size(), 2u);
    EXPECT_EQ(info->frames[0], QSize(500, 300));
    EXPECT_EQ(info->frames[1], QSize(500, 300));
    // GIF delays count hundredths of a second, so 0.4 seconds become 40.
    EXPECT_EQ(info->delays, std::vector<int>({40, 40}));
    EXPECT_EQ(info->loopCount, 0) << "endless";

    // Another program reads the frames with their colours.
    QImageReader reader(*first);
    const QImage frame1 = reader.read();
    // A second read() on the same reader moves on to the next frame.
    const QImage frame2 = reader.read();
    EXPECT_EQ(frame1.pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(frame2.pixelColor(10, 10), QColor(Qt::blue));

    const auto second = Exporter::saveGIFToFolder(flat(10, 10), flat(10, 10), 0.4, folder());
    ASSERT_TRUE(second);
    EXPECT_EQ(QFileInfo(*second).fileName(), "before-after-2.gif");
    // A frame that cannot be encoded writes nothing.
    EXPECT_FALSE(Exporter::saveGIFToFolder(QImage(), QImage(), 0.4, folder()));
    // The two good saves are still alone in the folder, so the failed one left neither a GIF nor a
    // temporary file.
    EXPECT_EQ(entries(folder()).size(), 2);
}

TEST_F(Saving, PngsDeclareTheirPointSize)
{
    Exporter::SaveContext ctx = context();
    // At a ratio of 2, 300 pixels are 150 whole points and the file declares 144 dots per inch.
    // 301 pixels would be 150.5 points, so that file falls back to 72.
    ctx.dpr = 2;
    const auto even = Exporter::saveImgToFolder(flat(300, 200), "even", folder(), false, ctx);
    const auto odd = Exporter::saveImgToFolder(flat(301, 200), "odd", folder(), false, ctx);
    ASSERT_TRUE(even && odd);
    EXPECT_NEAR(QImage(*even).dotsPerMeterX() * 0.0254, 144, 0.1);
    EXPECT_NEAR(QImage(*odd).dotsPerMeterX() * 0.0254, 72, 0.1);
}

namespace {

// Premultiplied pixels from straight colours: a pattern with every alpha from clear to opaque.
QImage seeThrough(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator rng(11);
    // The alpha rises by 3 from row to row. As 3 and 256 share no factor, any 256 rows in
    // succession meet all the alpha values, so even the picture with one column covers them.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixelColor(x, y, QColor(int(rng.bounded(256)), (x * 7) & 255, (y * 5) & 255, (x + y * 3) & 255));
    return img;
}

} // namespace

// The PNG that every road writes (a save, a copy, an upload) holds the very pixels, in RGB when
// the picture is opaque, with the picture's resolution, colour profile and texts.
TEST_F(Saving, EveryPngRoadKeepsThePixelsAndTheMetadata)
{
    QImage described = noisy(1200, 900);
    described.setColorSpace(QColorSpace::SRgb);
    described.setText(QStringLiteral("Title"), QStringLiteral("Quarterly report"));
    described.setText(QStringLiteral("Description"), QString(60, QLatin1Char('d')));
    // The snowman lies outside Latin-1, the character set of PNG's simplest text chunk, so this
    // text survives only if it is stored as Unicode.
    described.setText(QStringLiteral("Author"), QString::fromUtf8("Zoë ☃"));
    const struct {
        const char* name;
        QImage image;
        int colourType;
    } cases[] = {
        {"opaque, in many bands", described, 2},
        {"see-through, in many bands", seeThrough(1100, 700), 6},
        {"odd sizes", seeThrough(333, 17), 6},
        {"one row", noisy(1537, 1), 2},
        {"one column", seeThrough(1, 700), 6},
    };
    Exporter::SaveContext ctx = context();
    ctx.dpr = 1;
    // The save takes its ratio from the context. The other two roads are called without one, so
    // the shared Framer is set to the same value.
    Framer::shared().setDpr(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto saved = Exporter::saveImgToFolder(c.image, c.name, folder(), false, ctx);
        ASSERT_TRUE(saved);
        const auto upload = Exporter::getImgDataBelow(c.image, 100);
        ASSERT_TRUE(upload.data);
        const std::pair<const char*, QByteArray> roads[] = {
            {"save", readAll(*saved)}, {"copy", Exporter::pngData(c.image)}, {"upload", *upload.data}};
        for (const auto& [road, bytes] : roads) {
            SCOPED_TRACE(road);
            ASSERT_GT(bytes.size(), 26);
            // The colour type follows 8 bytes of signature, 8 of chunk header, 4 each for width
            // and height and 1 for the bit depth, which puts it at offset 25. Type 2 is RGB and 6
            // is RGB with alpha.
            EXPECT_EQ(int(uchar(bytes[25])), c.colourType);
            const QImage back = QImage::fromData(bytes, "PNG");
            EXPECT_EQ(firstDifference(back, c.image), "");
            EXPECT_NEAR(back.dotsPerMeterX() * 0.0254, 72, 0.1);
            for (const QString& key : c.image.textKeys())
                EXPECT_EQ(back.text(key), c.image.text(key)) << key.toStdString();
            // Some of the pictures have no colour space, and their files must not gain one on the
            // way.
            EXPECT_EQ(back.colorSpace().isValid(), c.image.colorSpace().isValid());
            if (c.image.colorSpace().isValid()) {
                EXPECT_EQ(back.colorSpace(), c.image.colorSpace());
            }
        }
    }
}
