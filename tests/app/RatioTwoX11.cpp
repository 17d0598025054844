// The editor on a display of ratio 2 (two device pixels to a point), driven with the pointer on
// the X server: every device pixel under the pointer is read, measured, filled and cropped from
// as itself, and the canvas shows every pixel of the picture.
#include "EditorFixture.h"

#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "support/AtRatio2.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QPainter>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// A picture whose pixels name their own place: red the column, green the row (from the top),
// blue the high bits of both.
QImage coded(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8)));
    return img;
}

QString codeOf(int column, int row)
{
    return QString::asprintf("#%02X%02X%02X", column & 0xff, row & 0xff, ((column >> 8) << 4) | (row >> 8));
}

struct AtRatio2 : EditorFixture {
    XTestPointer pointer;
    XTestKeyboard keyboard;

    ShotView* view() const { return window->viewController()->shotView; }

    // Shows the editor at 100 % with the page loaded and its pixel copy made.
    void open(const QImage& page)
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        Framer::shared().setDpr(window->devicePixelRatioF());
        ASSERT_EQ(Framer::shared().dpr(), 2);
        ASSERT_TRUE(logic().loadImage(page, false));
        settle();
        ASSERT_TRUE(logic().pixels);
        ASSERT_EQ(Framer::shared().zoom(), 1.0);
        ASSERT_EQ(Framer::shared().area.height, view()->height() * 2);
        window->activateWindow();
        QTest::qWait(200);
    }

    // Where the window's top-left corner lies on the screen, in device pixels: the window
    // manager may put it on an odd one, which points cannot name.
    QPoint windowOnRoot()
    {
        xcb_connection_t* c = pointer.connection();
        auto* r = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, xcb_window_t(window->winId()), pointer.root(), 0, 0), nullptr);
        const QPoint at = r ? QPoint(r->dst_x, r->dst_y) : QPoint();
        std::free(r);
        return at;
    }

    // The device pixel on the screen that shows a pixel of the page (column and row from the top
    // left), as a position for the pointer.
    QPoint pixelOnRoot(int column, int row)
    {
        const Framer& f = Framer::shared();
        const QPointF corner = f.imageToView(QPointF(column, f.source.height - row));
        const QPoint inView(int(corner.x()), int(f.area.height - corner.y()));
        return windowOnRoot() + view()->mapTo(window.get(), QPoint(0, 0)) * 2 + inView;
    }
    void moveTo(QPoint p)
    {
        pointer.moveTo(p.x(), p.y());
        QTest::qWait(30);
    }
};

std::string text(const Rect& r)
{
    return std::to_string(r.x1) + "," + std::to_string(r.y1) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

} // namespace

TEST_F(AtRatio2, ThePointerNamesEveryDevicePixel)
{
    if (!continueAtRatio2())
        return;
    ASSERT_TRUE(pointer.ok());
    ASSERT_TRUE(keyboard.ok());
    open(coded(512, 512));
    if (HasFatalFailure())
        return;
    const std::pair<int, int> pixels[] = {{100, 100}, {101, 100}, {100, 101}, {255, 255}, {0, 0}, {511, 511}};
    for (const auto& [column, row] : pixels) {
        SCOPED_TRACE(testing::Message() << "column " << column << ", row " << row);
        moveTo(pixelOnRoot(column, row));
        EXPECT_TRUE(QTest::qWaitFor([&] { return logic().colorDisplayString == codeOf(column, row); }, 2000))
            << logic().colorDisplayString.toStdString() << " for " << codeOf(column, row).toStdString();
    }

    // White, one blue row at row 101 from column 51 to 450, a dark box over the columns and rows
    // 151 to 250: all of them start on odd device pixels.
    QImage page = solid(512, 400, Qt::white);
    QPainter painter(&page);
    painter.fillRect(51, 101, 400, 1, QColor(0, 0, 255));
    painter.fillRect(151, 151, 100, 100, QColor(30, 40, 60));
    painter.end();
    open(page);
    if (HasFatalFailure())
        return;
    window->viewController()->giveKeysToCanvas();

    moveTo(pixelOnRoot(301, 101));
    keyboard.press(0xff53); // Right: the horizontal ruler
    Ruler& ruler = Ruler::shared();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ruler.on && ruler.rect == Rect{51, 298, 400, 0}; }, 2000))
        << text(ruler.rect);
    keyboard.release(0xff53);

    // A selection dragged from one odd device pixel to another starts and ends on them.
    CropTool& crop = CropTool::shared();
    moveTo(pixelOnRoot(301, 201));
    pointer.press(1);
    moveTo(pixelOnRoot(351, 251));
    moveTo(pixelOnRoot(401, 301));
    pointer.release(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return crop.on && !crop.mousePressed; }, 3000));
    EXPECT_EQ(crop.selection, (Rect{301, 99, 100, 100})) << text(crop.selection);
    keyboard.press(0xff1b); // Escape
    keyboard.release(0xff1b);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !crop.on; }, 2000));

    // A Ctrl-click on the box's top row selects the box.
    moveTo(pixelOnRoot(201, 151));
    keyboard.press(XTestKeyboard::kCtrl);
    pointer.click(1);
    keyboard.release(XTestKeyboard::kCtrl);
    EXPECT_TRUE(QTest::qWaitFor([&] { return crop.on && crop.selection == Rect{151, 149, 100, 100}; }, 3000))
        << crop.on << " " << text(crop.selection);
}

TEST_F(AtRatio2, TheCanvasShowsEveryPixelOfThePicture)
{
    if (!continueAtRatio2())
        return;
    const QImage page = coded(512, 512);
    open(page);
    if (HasFatalFailure())
        return;
    const Framer& f = Framer::shared();
    const QPoint origin = view()->mapTo(window.get(), QPoint(0, 0)) * 2 +
                          QPoint(int(f.bx()), int(f.area.height - f.by() - page.height()));
    int differ = 0;
    QImage shot;
    // The canvas is drawn once the window system has shown it: until then, every pixel differs.
    QTest::qWaitFor([&] {
        QCoreApplication::processEvents();
        shot = window->screen()->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        differ = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                differ += shot.pixel(origin + QPoint(x, y)) != page.pixel(x, y);
        return differ == 0;
    }, 3000);
    EXPECT_EQ(differ, 0) << "of " << page.width() * page.height() << " pixels";
    // The outermost ring, the first to be covered by a border, is the picture's own.
    for (const QPoint p : {QPoint(0, 0), QPoint(511, 0), QPoint(0, 511), QPoint(511, 511), QPoint(256, 0)})
        EXPECT_EQ(QColor(shot.pixel(origin + p)).name().toStdString(), QColor(page.pixel(p)).name().toStdString())
            << p.x() << "," << p.y();
}
