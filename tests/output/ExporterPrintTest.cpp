/*
 * Sends pictures through the exporter's printing and clipboard roads and reads back what arrived.
 * A lambda put in place of the print dialog turns the printer into a PDF writer, and the page size
 * is then read from the PDF's text. The clipboard test runs the event loop until the completion
 * callback has fired and decodes the PNG it finds. The dialog hook and the Framer are shared, so
 * the tests that change them put them back at their end.
 */
#include "HiddenSetting.h"

#include "canvas/Framer.h"
#include "output/Exporter.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QImage flat(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(200, 40, 40));
    return img;
}

// The page size of the first page of a PDF, in points.
QSizeF mediaBox(const QString& pdf)
{
    QFile f(pdf);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Latin-1 turns each byte into one character, so the binary parts of the PDF cannot upset the
    // decoding. An unreadable file or a page box that is not found gives an invalid size, which
    // isEmpty() reports as true.
    const QString text = QString::fromLatin1(f.readAll());
    const auto m = QRegularExpression(R"(/MediaBox \[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\])").match(text);
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

} // namespace

TEST(Printing, OrientationFollowsTheShapeUnlessTheSettingSays)
{
    TempHome home;
    // A square counts as landscape under "auto", "land" is accepted for landscape, and the unknown
    // word "sideways" leaves a tall picture in portrait.
    struct Case {
        QSize image;
        const char* setting;
        QPageLayout::Orientation orientation;
    } cases[] = {
        {{1000, 1000}, "auto", QPageLayout::Landscape},
        {{800, 1200}, "auto", QPageLayout::Portrait},
        {{1200, 800}, "Portrait", QPageLayout::Portrait},
        {{800, 1200}, "land", QPageLayout::Landscape},
        {{800, 1200}, "sideways", QPageLayout::Portrait},
    };
    for (const Case& c : cases) {
        setHiddenSetting("printOrientation", c.setting);
        QPrinter printer;
        Exporter::orientPrinter(printer, c.image);
        EXPECT_EQ(printer.pageLayout().orientation(), c.orientation) << c.setting;
        EXPECT_EQ(printer.pageLayout().margins(QPageLayout::Point), QMarginsF(0, 0, 0, 0));
    }
    // The smaller of the two ratios wins, so the whole picture fits: 720/100 = 7.2 against 540/50
    // = 10.8, then 720/10000 = 0.072 against 540/1000 = 0.54.
    EXPECT_DOUBLE_EQ(Exporter::printScale({720, 540}, {100, 50}), 7.2);
    EXPECT_DOUBLE_EQ(Exporter::printScale({720, 540}, {10000, 1000}), 0.072);
}

TEST(Printing, ThePictureGoesOnOnePageOfTheChosenPrinter)
{
    TempHome home;
    QTemporaryDir dir;
    const QString pdf = dir.path() + "/print.pdf";
    int asked = 0;
    // Returning true stands for an accepted dialog. The lambda holds references to locals of this
    // test, so it must not stay installed after the test returns.
    Exporter::setPrintDialog([&](QPrinter& printer) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return true;
    });
    EXPECT_TRUE(Exporter::print(flat(1200, 800)));
    EXPECT_EQ(asked, 1);
    const QSizeF page = mediaBox(pdf);
    ASSERT_FALSE(page.isEmpty());
    EXPECT_GT(page.width(), page.height()) << "a wide picture prints landscape";

    // A cancelled dialog prints nothing.
    QFile::remove(pdf);
    Exporter::setPrintDialog([&](QPrinter&) { return false; });
    EXPECT_FALSE(Exporter::print(flat(100, 100)));
    EXPECT_FALSE(QFile::exists(pdf));
    Exporter::setPrintDialog(nullptr);
}

TEST(Clipboard, CopiesPngThatDeclaresItsPoints)
{
    TempHome home;
    Framer::shared().setDpr(2);
    bool done = false, copied = false;
    Exporter::copyToClipboard(flat(3024, 1964), [&](bool ok) {
        done = true;
        copied = ok;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    EXPECT_TRUE(copied);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->formats(), QStringList({"image/png"}));
    QByteArray data = mime->data("image/png");
    // The buffer works on the byte array by pointer, so the array has to outlive the reader.
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "png");
    const QImage back = reader.read();
    EXPECT_EQ(back.size(), QSize(3024, 1964));
    EXPECT_NEAR(back.dotsPerMeterX() * 0.0254, 144, 0.1) << "1512 × 982 points";

    // A picture that cannot be encoded leaves the clipboard as it was.
    QGuiApplication::clipboard()->setText("kept");
    // The flag is still true from the first copy; left so, the wait would end at once and the
    // checks would see the old result.
    done = false;
    Exporter::copyToClipboard(QImage(), [&](bool ok) {
        done = true;
        copied = ok;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_FALSE(copied);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    Framer::resetShared();
}
