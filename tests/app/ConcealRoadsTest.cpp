// What a concealed area hides stays hidden on every road that hands out the picture's text or
// pixels: recognition, the cut-out, the two-frame GIF and the colour read-outs, each taken as the
// user takes it (keys into the editor window, the crop toolbar's buttons).
#include "EditorFixture.h"

#include "editor/MainWindowController.h"
#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "foundation/controls/CtrlTooltippedSegments.h"
#include "foundation/Settings.h"
#include "objects/kinds/BuiltinKinds.h"
#include "objects/kinds/ObjConceal.h"
#include "objects/kinds/ObjImage.h"
#include "output/Exporter.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TextImages.h"

#include <QClipboard>
#include <QDir>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

struct ConcealRoads : EditorFixture {
    ConcealRoads() { kinds::registerBuiltinKinds(); }

    // An image in a shown, active editor at a ratio of 1 and zoom 1.
    void open(const QImage& image)
    {
        window->resize(1000, 700);
        Framer::shared().setDpr(1);
        ASSERT_TRUE(logic().loadImage(image, false));
        logic().show();
        settle();
        ASSERT_TRUE(logic().pixels);
        QApplication::setActiveWindow(window.get());
        window->viewController()->giveKeysToCanvas();
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QKeyEvent down(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(to, &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(to, &up);
        settle();
    }
    ShotView* view() const { return window->viewController()->shotView; }
    QPoint at(double x, double y) const
    {
        const Framer& f = Framer::shared();
        return f.viewToWidget(f.imageToView(QPointF(x, y))).toPoint();
    }
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButtons held)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(p), QPointF(view()->mapToGlobal(p)), button, held, Qt::NoModifier);
        QApplication::sendEvent(view(), &e);
        clock->advance(0.05);
    }
    void pointAt(double x, double y)
    {
        mouse(QEvent::MouseMove, at(x, y), Qt::NoButton);
        settle();
    }
    // A drag with the crop tool from one image point to another.
    void select(const Rect& r)
    {
        mouse(QEvent::MouseButtonPress, at(r.x1, r.y1), Qt::LeftButton);
        mouse(QEvent::MouseMove, at(r.x1 + r.width / 2, r.y1 + r.height / 2), Qt::LeftButton);
        mouse(QEvent::MouseMove, at(r.x1 + r.width, r.y1 + r.height), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at(r.x1 + r.width, r.y1 + r.height), Qt::NoButton);
        settle(0.5);
        ASSERT_TRUE(CropTool::shared().on) << "no selection from " << r.x1 << ", " << r.y1;
    }
    // A selection concealed by its key: B pixelates it, Delete erases it; a text mode is then
    // chosen as in the tool-settings strip.
    ObjConceal* conceal(const Rect& r, const QString& mode)
    {
        select(r);
        if (mode.startsWith("pixelate"))
            press(Qt::Key_B, Qt::NoModifier, "b");
        else
            press(Qt::Key_Delete);
        auto& objects = ObjectHandlers::shared().objects;
        auto* area = objects.empty() ? nullptr : dynamic_cast<ObjConceal*>(objects.back().get());
        if (area && mode.contains("text")) {
            area->setParam("concealType", mode);
            area->finishPendingRecognition();
        }
        EXPECT_TRUE(area && area->isRendered()) << mode.toStdString();
        return area;
    }
    void clickSelectionButton(int segment)
    {
        CtrlTooltippedSegments* buttons = window->scSelectionButtons;
        const QPointF p = buttons->segmentRect(segment).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
            QMouseEvent e(type, p, buttons->mapToGlobal(p), Qt::LeftButton, held, Qt::NoModifier);
            QApplication::sendEvent(buttons, &e);
        }
        settle();
    }
    // What a command puts on the clipboard, once it is there.
    static QString clipboardAfter(const std::function<void()>& command)
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        command();
        QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() != QLatin1String("before"); }, 120000);
        return QGuiApplication::clipboard()->text();
    }
};

QString recognised(const QImage& img)
{
    QString text;
    PixelMagic::ocr(img, [&text](const QString& t) { text = t; });
    return text;
}

// A heading that stays readable, and a line with a password and a PIN to hide.
QImage secretPage()
{
    return textimages::render({"Quarterly report summary", "Password swordfish PIN 48213"}, 28, {760, 0})
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
// The secret line in image space (rows counted from the bottom) and the whole page.
const Rect kSecretLine{20, 32, 720, 52};
const Rect kWholePage{5, 5, 750, 162};

// Grey, with a red square to hide in the middle of the area (image space 100..180, 100..160).
QImage redSecret()
{
    QImage img = solid(400, 300, QColor(128, 128, 128));
    QPainter(&img).fillRect(QRect(120, 300 - 150, 40, 40), Qt::red);
    return img;
}
const Rect kRedArea{100, 100, 80, 60};

} // namespace

TEST_F(ConcealRoads, RecognitionReadsThePictureWithItsAreasConcealed)
{
    const QString clean = recognised(secretPage());
    ASSERT_TRUE(clean.contains("swordfish") && clean.contains("48213")) << clean.toStdString();

    struct Road {
        const char* name;
        std::function<void(ConcealRoads&)> recognise;
    };
    const Road roads[] = {
        {"Ctrl+O on the whole image", [](ConcealRoads& t) { t.press(Qt::Key_O, Qt::ControlModifier, "o"); }},
        {"Ctrl+O on a selection",
         [](ConcealRoads& t) {
             t.select(kWholePage);
             t.press(Qt::Key_O, Qt::ControlModifier, "o");
         }},
        {"the crop toolbar's Recognize Text",
         [](ConcealRoads& t) {
             t.select(kWholePage);
             t.clickSelectionButton(2);
         }},
        {"the thumbnail's Ctrl+O",
         [](ConcealRoads& t) {
             logic().showPreview(*logic().imgSource, 300, 300, 300, 200);
             t.settle();
             QWidget* thumbnail = logic().wcPreview;
             ASSERT_TRUE(thumbnail && thumbnail->isVisible());
             QKeyEvent down(QEvent::KeyPress, Qt::Key_O, Qt::ControlModifier, "o");
             QApplication::sendEvent(thumbnail, &down);
         }},
    };
    for (const char* mode : {"pixelate", "erase", "pixelate-text", "erase-text"}) {
        for (const Road& road : roads) {
            SCOPED_TRACE(std::string(mode) + ", " + road.name);
            open(secretPage());
            if (HasFatalFailure())
                return;
            ASSERT_TRUE(conceal(kSecretLine, mode));
            const QString text = clipboardAfter([&] { road.recognise(*this); });
            EXPECT_TRUE(text.contains("Quarterly")) << "what is not concealed is read: " << text.toStdString();
            EXPECT_FALSE(text.contains("swordfish")) << text.toStdString();
            EXPECT_FALSE(text.contains("48213")) << text.toStdString();
        }
    }
}

TEST_F(ConcealRoads, ACutOutOfAConcealedAreaStaysConcealed)
{
    for (const char* mode : {"pixelate", "erase"}) {
        SCOPED_TRACE(mode);
        open(secretPage());
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(conceal(kSecretLine, mode));
        // Dragged from beside the area (away from its handles), over it.
        select(Rect{2, 4, 754, 164});
        clickSelectionButton(5);
        const auto& objects = ObjectHandlers::shared().objects;
        ASSERT_TRUE(std::any_of(objects.begin(), objects.end(),
                                [](const auto& o) { return dynamic_cast<ObjImage*>(o.get()) != nullptr; }))
            << "the selection became a picture over the page";
        const std::optional<QImage> out = Exporter::compileImage(false);
        ASSERT_TRUE(out);
        const QString text = recognised(*out);
        EXPECT_FALSE(text.contains("swordfish")) << text.toStdString();
        EXPECT_FALSE(text.contains("48213")) << text.toStdString();
        EXPECT_TRUE(text.contains("Quarterly")) << text.toStdString();
    }
}

TEST_F(ConcealRoads, TheGifsSecondFrameShowsTheAreaConcealedAndTheOtherAnnotations)
{
    QTemporaryDir folder;
    Settings::shared().setDefaultFolderURL(folder.path());
    Settings::shared().storage().set(QStringLiteral("everCreatedGIF"), true);
    QImage page = solid(400, 300, QColor(128, 128, 128));
    // Fine black and white detail: no average of two pixels or more is either.
    for (int y = 100; y < 160; ++y)
        for (int x = 100; x < 200; ++x)
            page.setPixelColor(x, y, (x + y) % 2 ? Qt::black : Qt::white);
    open(page);
    if (HasFatalFailure())
        return;
    // The secret is image space 100..200 × 140..200.
    ASSERT_TRUE(conceal(Rect{95, 135, 110, 70}, "pixelate"));
    ObjectHandlers& objects = ObjectHandlers::shared();
    auto box = objects.addObject("ObjRectangle", Rect{60, 60, 40, 40});
    ASSERT_TRUE(box);
    box->setParam("color", "#00FF00");
    objects.deactivate();

    // An overlay pasted and placed over both, then G.
    QGuiApplication::clipboard()->setImage(solid(200, 180, Qt::blue));
    press(Qt::Key_V, Qt::ControlModifier, "v");
    auto* overlay = dynamic_cast<ObjImage*>(objects.activeObj());
    ASSERT_TRUE(overlay) << "Ctrl+V pastes the picture as an overlay";
    overlay->rect = Rect{50, 50, 200, 180};
    Painter::shared().repaintNow(false);
    press(Qt::Key_G, Qt::NoModifier, "g");
    EXPECT_EQ(objects.activeObj(), overlay) << "the overlay stays selected";

    const QStringList gifs = QDir(folder.path()).entryList({"*.gif"}, QDir::Files);
    ASSERT_EQ(gifs.size(), 1) << "the GIF goes into the save folder";
    QImageReader reader(folder.filePath(gifs[0]));
    ASSERT_EQ(reader.imageCount(), 2);
    const QImage first = reader.read();
    const QImage second = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(first.isNull());
    ASSERT_EQ(second.size(), QSize(200, 180));
    EXPECT_EQ(first.pixelColor(10, 10), QColor(Qt::blue));
    int secret = 0, green = 0;
    for (int y = 0; y < second.height(); ++y)
        for (int x = 0; x < second.width(); ++x) {
            const QColor c = second.pixelColor(x, y);
            secret += c == QColor(Qt::black) || c == QColor(Qt::white);
            green += c.green() > 200 && c.red() < 60 && c.blue() < 60;
        }
    EXPECT_EQ(secret, 0) << "the concealed area is concealed under the overlay too";
    EXPECT_GT(green, 40) << "the other annotations under the overlay are in the frame";
}

TEST_F(ConcealRoads, ColourUnderThePointerIsTheConcealedOne)
{
    open(redSecret());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(conceal(kRedArea, "erase"));
    // The pointer over the hidden square.
    pointAt(140, 130);
    EXPECT_EQ(logic().colorDisplayString, "#808080") << "the read-out under the pointer";
    EXPECT_EQ(clipboardAfter([&] { press(Qt::Key_I, Qt::NoModifier, "i"); }), "#808080");
    EXPECT_EQ(clipboardAfter([&] { press(Qt::Key_I, Qt::ShiftModifier, "I"); }), "#808080") << "the darkest colour";
}

TEST_F(ConcealRoads, SelectionReadOutsReadTheConcealedPicture)
{
    open(redSecret());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(conceal(kRedArea, "erase"));
    // Dragged from away from the area's handles.
    select(Rect{70, 70, 140, 120});
    EXPECT_EQ(clipboardAfter([&] { press(Qt::Key_C, Qt::NoModifier, "c"); }), "#808080") << "the average colour";
    // Smart adjust finds no edge where the square is hidden.
    open(redSecret());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(conceal(kRedArea, "erase"));
    select(Rect{70, 70, 140, 120});
    press(Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_NE(CropTool::shared().selection, (Rect{120, 110, 40, 40})) << "the edges of the hidden square are not found";
}
