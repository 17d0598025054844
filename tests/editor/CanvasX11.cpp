/*
 * Runs the canvas in a real window on an X display and judges it by the pixels on screen. The
 * view's root layer is given to Painter before the image is loaded, and the Framer is then fitted
 * to the view's actual size. Real pointer events follow, each awaited by polling because the X
 * server delivers and paints asynchronously.
 */
#include "CanvasFixture.h"

#include "editor/ShotView.h"
#include "support/XTestPointer.h"

#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace canvas_test;

namespace {

QImage grab(QWidget& window)
{
    // Lets pending paint events run first, or the grab could show an older frame.
    QCoreApplication::processEvents();
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_ARGB32);
}

bool isChecker(const QColor& c)
{
    // Accepts only neutral tones from 240 up, so pure red and pure blue both fail.
    return c.red() == c.green() && c.green() == c.blue() && c.red() >= 240;
}

} // namespace

TEST(CanvasOnScreen, ShowsTheCaptureAndZoomsWithTheWheel)
{
    // Left half red, right half blue.
    QImage img = solidImage(400, 300, Qt::red);
    {
        QPainter p(&img);
        p.fillRect(200, 0, 200, 300, Qt::blue);
    }
    Canvas c;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ShotView(&window);
    layout->addWidget(view);
    window.resize(800, 500);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Drops the Painter that the fixture gave a detached layer; otherwise the image would never
    // reach this window.
    Painter::resetShared();
    Painter::shared().parent = view->rootLayer();
    const double dpr = view->devicePixelRatioF();
    c.load(img, dpr);
    Framer& f = Framer::shared();
    // load() assumed 800 × 500 points, so the view's measured size replaces that before fitting.
    f.area = Rect{0, 0, view->width() * dpr, view->height() * dpr};
    FrameHandlers::shared().zoomToFit(true);
    ASSERT_EQ(f.zoom(), 1);
    const QPoint origin = view->mapTo(&window, QPoint(0, 0));
    auto at = [&](const QImage& shot, double wx, double wy) {
        return shot.pixelColor(QPoint(int(wx), int(wy)) + origin);
    };
    // The image is centred: widget x 200..600, y 100..400.
    const QPointF leftHalf = f.viewToWidget(f.imageToView(QPointF(100, 150)));
    const QPointF rightHalf = f.viewToWidget(f.imageToView(QPointF(300, 150)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return at(grab(window), leftHalf.x(), leftHalf.y()) == QColor(Qt::red); }, 3000));
    QImage shot = grab(window);
    EXPECT_EQ(at(shot, rightHalf.x(), rightHalf.y()), QColor(Qt::blue));
    EXPECT_TRUE(isChecker(at(shot, 20, 20))) << at(shot, 20, 20).name().toStdString();
    EXPECT_TRUE(isChecker(at(shot, 150, 250)));

    // The wheel turned up over the image's middle zooms in about it.
    XTestPointer pointer;
    ASSERT_TRUE(pointer.ok());
    const QPoint middle = view->mapToGlobal(f.viewToWidget(f.imageToView(QPointF(200, 150))).toPoint());
    // The click must wait until the motion has reached Handlers, or the zoom could be centred on
    // an old position.
    const double before = Handlers::shared().mouseDX;
    pointer.moveTo(middle.x(), middle.y());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Handlers::shared().mouseDX != before; }, 3000));
    // X reports one wheel notch upwards as a click of button 4.
    pointer.click(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.zoom() == 2; }, 3000)) << f.zoom();
    // At zoom 2 the image is 800 wide and spans x 0 to 800, so x 150, background before, is now in
    // the red half.
    ASSERT_TRUE(QTest::qWaitFor([&] { return at(grab(window), 150, 250) == QColor(Qt::red); }, 3000));
    shot = grab(window);
    EXPECT_EQ(at(shot, 650, 250), QColor(Qt::blue));
}
