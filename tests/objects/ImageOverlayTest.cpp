/*
 * Exercises picture overlays from paste to export: placement, resizing, look, undo, copying and
 * the two-frame GIF. Most tests paste a picture through the real clipboard into a 400 by 300
 * screenshot and then drive the resulting ObjImage directly. Changes to an overlay's fields show
 * on its layer after updateCurtain, so that call comes before the layer is checked. Copying and
 * alerts finish through the event loop, and those tests have to keep it running.
 */
#include "KindsFixture.h"

#include "foundation/AlertDialog.h"
#include "objects/kinds/ObjImage.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QThreadPool>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

using namespace kinds_test;
namespace keys = platform::keys;

namespace {

QImage picture(int w, int h, QColor c)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(c);
    return img;
}

// An overlay pasted from the clipboard, as Command-V does.
ObjImage* paste(const QImage& img)
{
    QGuiApplication::clipboard()->setImage(img);
    Kinds::objects().pasteFromClipboard();
    auto& list = Kinds::objects().objects;
    // The newest object is last in the list. The result is null when the list is empty or that
    // object is not a picture, so callers assert it first.
    return list.empty() ? nullptr : dynamic_cast<ObjImage*>(list.back().get());
}

// The texts of the next alert, which is then dismissed.
struct AlertCatcher {
    QStringList texts;
    QTimer timer;
    AlertCatcher()
    {
        // A timer is driven by the event loop, so it can find and close a modal dialog while the
        // test itself is waiting.
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            for (QLabel* label : dialog->findChildren<QLabel*>())
                texts << label->text();
            // The timer stops before the dialog is dismissed, so one catcher handles one alert.
            // The texts were copied beforehand and remain available afterwards.
            timer.stop();
            dialog->reject();
        });
        timer.start();
    }
};

} // namespace

TEST(ImageOverlay, APastedPictureIsCentredOrPlacedNearTheEdge)
{
    struct Case {
        QSize size;
        Rect placed;
    } cases[] = {
        {{100, 50}, Rect{150, 125, 100, 50}},  // centred in the visible canvas, one pixel per pixel
        {{500, 100}, Rect{100, 100, 500, 100}}, // wider than the screenshot: 100 from the left
        {{150, 400}, Rect{125, 100, 150, 400}}, // taller: 100 from the bottom
    };
    for (const Case& c : cases) {
        Kinds k;
        ObjImage* o = paste(picture(c.size.width(), c.size.height(), Qt::green));
        ASSERT_TRUE(o);
        // For 100 by 50 the centre gives (400 - 100) / 2 = 150 and (300 - 50) / 2 = 125. A side
        // longer than the screenshot starts at 100 instead, while the other side is still centred.
        EXPECT_EQ(o->rect, c.placed);
        EXPECT_EQ(o->imageHash.size(), 24);
        EXPECT_EQ(o->state, "selected");
        Kinds::objects().updateCurtain();
        // Annotations of other kinds count up from 1, so -30 keeps a picture beneath them.
        EXPECT_EQ(o->layer->zPosition(), -30);
    }
}

TEST(ImageOverlay, CornersKeepThePicturesProportionsAndSidesDoNot)
{
    Kinds k;
    ObjImage* o = paste(picture(400, 200, Qt::green));
    ASSERT_TRUE(o);
    const auto dragAs = [o](const QString& state, const QPointF& from, const QPointF& to) {
        o->state = state;
        o->mouseDown(Kinds::view(from.x(), from.y()).x(), Kinds::view(from.x(), from.y()).y(),
                     Kinds::mouse(from.x(), from.y()), 0);
        // The state is set again because the press may pick one of its own, and the drag must run
        // with the handle under test.
        o->state = state;
        o->mouseDrag(Kinds::view(to.x(), to.y()).x(), Kinds::view(to.x(), to.y()).y(), Kinds::mouse(to.x(), to.y()), 0);
    };
    o->rect = Rect{0, 0, 400, 200};
    dragAs("tr-resize", QPointF(400, 200), QPointF(300, 190));
    // The pointer asks for 300 by 190. At 2:1 a height of 190 needs a width of 380, which is more
    // than 300, so the height decides.
    EXPECT_EQ(o->rect, (Rect{0, 0, 380, 190})) << "the narrower side grows to match";
    o->rect = Rect{0, 0, 400, 200};
    dragAs("bl-resize", QPointF(0, 0), QPointF(10, 50));
    // The top-right corner stays at 400, 200. The pointer gives 390 by 150, the width decides this
    // time, the height becomes 195 and the bottom edge 200 - 195 = 5.
    EXPECT_EQ(o->rect, (Rect{10, 5, 390, 195}));
    o->rect = Rect{0, 0, 400, 200};
    dragAs("t-resize", QPointF(200, 200), QPointF(200, 260));
    EXPECT_EQ(o->rect, (Rect{0, 0, 400, 260}));
}

TEST(ImageOverlay, TransparencyBorderAndSmoothing)
{
    Kinds k;
    ObjImage* o = paste(picture(100, 50, Qt::green));
    ASSERT_TRUE(o);
    ObjectHandlers& m = Kinds::objects();
    // Only the exact text "true" turns transparency on; "yes" reads back as "false". The values
    // alternate so that each step has to change the opacity.
    for (const auto& [value, opacity, read] :
         {std::tuple{"true", 0.5, "true"}, {"yes", 1.0, "false"}, {"true", 0.5, "true"}, {"false", 1.0, "false"}}) {
        o->setParam("transparency", value);
        m.updateCurtain();
        EXPECT_DOUBLE_EQ(o->layer->opacity(), opacity) << value;
        EXPECT_EQ(o->getParam("transparency"), read);
    }
    o->size = 0;
    m.updateCurtain();
    EXPECT_EQ(o->layer->borderWidth(), 0);
    EXPECT_EQ(o->layer->cornerRadius(), 0) << "size 0: square corners and no border";
    o->size = 3;
    m.updateCurtain();
    // The radius grows with size and ratio but is capped at a quarter of the shorter side: 12
    // against 12.5 here, so the cap is not reached.
    EXPECT_EQ(o->layer->cornerRadius(), std::min(2 * 3 * 2.0, 50 / 4.0));
    EXPECT_EQ(o->layer->minificationFilter(), layers::SamplingFilter::Nearest) << "one to one";
    o->rect.width = 60;
    m.updateCurtain();
    EXPECT_EQ(o->layer->minificationFilter(), layers::SamplingFilter::Linear) << "reduced";

    // The exported picture shows the overlay over the screenshot.
    o->rect = Rect{10, 10, 100, 50};
    o->setParam("transparency", "false");
    const QImage out = k.exported();
    // The overlay covers 10 to 110 across and 10 to 60 up, so this is its middle, away from border
    // and corners. It is opaque, so no red or white of the screenshot may mix in.
    EXPECT_EQ(Kinds::upPixel(out, 60, 35), QColor(Qt::green));
}

TEST(ImageOverlay, UndoAfterDeletingGivesThePixelsBack)
{
    Kinds k;
    ObjImage* o = paste(picture(80, 40, Qt::blue));
    ASSERT_TRUE(o);
    Undo::shared().snapshot(QString());
    Kinds::objects().deleteActive("test");
    Undo::shared().snapshot(QString());
    ASSERT_TRUE(Kinds::objects().objects.empty());
    Undo::shared().undo();
    ASSERT_EQ(Kinds::objects().objects.size(), 1u);
    auto* back = dynamic_cast<ObjImage*>(Kinds::objects().objects[0].get());
    ASSERT_TRUE(back && back->image);
    // The saved form names the picture by its hash, and the pixels are looked up from that when
    // the object is rebuilt.
    EXPECT_EQ(back->image->pixelColor(5, 5), QColor(Qt::blue));

    back->restore(QString(back->dump()).replace(back->imageHash, "NOTKNOWN"));
    EXPECT_FALSE(back->image) << "a hash missing from the table restores no pixels";
    // The unknown hash costs only the pixels; the rect is still restored, centred at (400 - 80) /
    // 2 and (300 - 40) / 2.
    EXPECT_EQ(back->rect, (Rect{160, 130, 80, 40}));
}

TEST(ImageOverlay, CopyingAPictureOverlayPutsItsPixelsOnTheClipboard)
{
    Kinds k;
    ObjImage* o = paste(picture(80, 40, Qt::blue));
    ASSERT_TRUE(o);
    // The paste left the same picture on the clipboard, which would pass for the copy if it
    // stayed.
    QGuiApplication::clipboard()->clear();
    Kinds::objects().copyActive("test");
    // The picture is encoded in the background and handed to the clipboard on the main thread.
    QImage copied;
    for (int i = 0; i < 200 && copied.isNull(); ++i) {
        // Waiting lets the encoding finish, and processing events then delivers its result to this
        // thread. One round may not be enough, hence the bounded retries.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData())
            copied = QImage::fromData(mime->data(QStringLiteral("image/png")), "PNG");
    }
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.size(), QSize(80, 40));
    EXPECT_EQ(copied.pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_FALSE(Kinds::objects().copiedString) << "a picture is not copied as an object";
}

TEST(ImageOverlay, GIsTheTwoFrameGifOfTheOverlayAndTheScreenshotUnderIt)
{
    Kinds k(picture(400, 300, QColor(200, 0, 0)));
    ObjImage* o = paste(picture(100, 50, Qt::green));
    ASSERT_TRUE(o);
    // Half of the overlay over the right edge of the screenshot.
    o->rect = Rect{350, 100, 100, 50};
    o->keyDown(nullptr, key(keys::G));
    ASSERT_EQ(k.kh.gifs.size(), 1u);
    EXPECT_EQ(k.kh.gifDelays[0], 0.4);
    const auto& [first, second] = k.kh.gifs[0];
    // The overlay spans 350 to 450 and the screenshot ends at 400, so both frames are cut to the
    // shared 50 by 50.
    EXPECT_EQ(first.size(), QSize(50, 50)) << "the visible part of the overlay";
    EXPECT_EQ(first.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(second.size(), QSize(50, 50)) << "the screenshot under it";
    EXPECT_EQ(second.pixelColor(0, 0), QColor(200, 0, 0));

    // Outside the screenshot there is nothing to alternate with.
    AlertCatcher alert;
    o->rect = Rect{-300, -200, 100, 50};
    // The parameter works as a command here and needs no value.
    o->setParam("saveGIF", "");
    QTRY_VERIFY(!alert.texts.isEmpty());
    EXPECT_TRUE(alert.texts.contains("The images should overlap")) << alert.texts.join("|").toStdString();
    EXPECT_EQ(k.kh.gifs.size(), 1u);

    // A rect without width is refused with a logged message, and no GIF is requested.
    o->rect = Rect{10, 10, 0, 50};
    o->saveGIF();
    EXPECT_EQ(k.kh.gifs.size(), 1u);
    bool said = false;
    for (const auto& e : Kinds::events("oops"))
        said |= e.value("message", std::string()).rfind("Zero pixels selected: ", 0) == 0;
    EXPECT_TRUE(said);
}
