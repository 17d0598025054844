#include "platform/layers/LayerPainter.h"
#include "platform/layers/LayerView.h"
#include "platform/layers/Transaction.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <map>

namespace {

using layers::Layer;
namespace Transaction = layers::Transaction;

// The pixels of the view as the X server shows them, one per device pixel.
QImage shown(const QWidget& window, const QWidget& view)
{
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QPoint at = view.mapTo(&window, QPoint(0, 0));
    return screen->grabWindow(window.winId(), at.x(), at.y(), view.width(), view.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// A window of 240 × 160 points in one background colour, holding a layer view at the given place.
struct ViewWindow {
    ViewWindow(const QColor& background, const QRect& viewPlace)
    {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, background);
        window.setPalette(palette);
        window.resize(240, 160);
        view.setGeometry(viewPlace);
    }
    QWidget window;
    layers::LayerView view {&window};
};

} // namespace

// A view whose layers cover it opaquely (the editor's checkerboard over the canvas) is painted
// without the window's background under it, and shows what its layers draw; once they no longer
// cover it, the window's background shows through again at the very next paint, and the view
// goes back to the window's background painting.
TEST(LayerView, AViewItsLayersCoverPaintsNoBackgroundUnderThemAndShowsItOnceUncovered)
{
    const QColor background(255, 0, 255);
    ViewWindow scene(background, QRect(0, 40, 240, 120));
    QWidget& window = scene.window;
    layers::LayerView& view = scene.view;

    QImage tile(16, 16, QImage::Format_RGB32);
    tile.fill(QColor(250, 250, 250));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tile.setPixelColor(x, y, QColor(205, 205, 205)), tile.setPixelColor(x + 8, y + 8, QColor(205, 205, 205));
    const Layer::Ptr checkers = Layer::create();
    const Layer::Ptr note = Layer::create();
    {
        Transaction::Scope still;
        checkers->setFrame(QRectF(0, 0, 240, 120));
        checkers->setBackgroundBrush(QBrush(tile));
        note->setFrame(QRectF(20.5, 20.5, 60, 40));
        note->setBackgroundColor(QColor(200, 0, 0, 128));
    }
    view.rootLayer()->addSublayer(checkers);
    view.rootLayer()->addSublayer(note);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    view.repaint();
    view.repaint();
    EXPECT_TRUE(view.testAttribute(Qt::WA_OpaquePaintEvent)) << "the covered view is painted as opaque";
    const QImage covered = shown(window, view);
    ASSERT_FALSE(covered.isNull());
    const double dpr = covered.width() / double(view.width());
    const QImage expected = layers::LayerPainter::renderImage(*view.rootLayer(), covered.size(), dpr, false, background)
                                .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(covered, expected) << "the screen shows what the layers draw";

    // Uncovered: the window's background under the note, at the first paint and after.
    {
        Transaction::Scope still;
        checkers->setHidden(true);
    }
    for (int paint = 0; paint < 2; ++paint) {
        view.repaint();
        const QImage open = shown(window, view);
        EXPECT_EQ(open.pixelColor(int(5 * dpr), int(5 * dpr)), background) << "paint " << paint;
        EXPECT_EQ(open.pixelColor(int(230 * dpr), int(110 * dpr)), background) << "paint " << paint;
        const QImage reference = layers::LayerPainter::renderImage(*view.rootLayer(), open.size(), dpr, false, background)
                                     .convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(open, reference) << "paint " << paint;
    }
    EXPECT_FALSE(view.testAttribute(Qt::WA_OpaquePaintEvent));

    // Covered again: no background shows.
    {
        Transaction::Scope still;
        checkers->setHidden(false);
    }
    view.repaint();
    view.repaint();
    EXPECT_EQ(shown(window, view), expected);
}

namespace {

// Counts the paints of the widgets it watches.
struct Paints : QObject {
    std::map<const QObject*, int> of;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++of[watched];
        return false;
    }
};

} // namespace

// A change repaints what the layer it lies in could touch before and after it: a layer that moves
// leaves nothing of itself behind, and a widget over the view where only unchanged layers draw
// (the editor's pane over the checkerboard) is not painted again; once the layer moves under it,
// it is.
TEST(LayerView, AChangeRepaintsWhatItsLayerTouchesBeforeAndAfterItAndNothingElse)
{
    const QColor background(255, 0, 255);
    ViewWindow scene(background, QRect(0, 0, 240, 160));
    QWidget& window = scene.window;
    layers::LayerView& view = scene.view;
    QWidget pane(&window);
    pane.setGeometry(170, 10, 60, 50);
    pane.setAttribute(Qt::WA_TranslucentBackground);
    Paints paints;
    view.installEventFilter(&paints);
    pane.installEventFilter(&paints);

    const Layer::Ptr ground = Layer::create();
    const Layer::Ptr note = Layer::create();
    {
        Transaction::Scope still;
        ground->setFrame(QRectF(0, 0, 240, 160));
        ground->setBackgroundColor(QColor(230, 230, 230));
        note->setFrame(QRectF(20, 20, 60, 40));
        note->setBackgroundColor(QColor(200, 0, 0));
        note->setShadowOpacity(0.5);
        note->setShadowRadius(3);
    }
    view.rootLayer()->addSublayer(ground);
    view.rootLayer()->addSublayer(note);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints.of[&view] > 0 && paints.of[&pane] > 0; }, 5000));
    QTest::qWait(50);

    const auto movedTo = [&](QPointF at) {
        const int viewPaints = paints.of[&view];
        {
            Transaction::Scope still;
            note->setPosition(at);
        }
        return QTest::qWaitFor([&] { return paints.of[&view] > viewPaints; }, 5000);
    };
    const auto screenIsTheTree = [&] {
        const QImage screen = shown(window, view);
        const double dpr = screen.width() / double(view.width());
        QImage expected = layers::LayerPainter::renderImage(*view.rootLayer(), screen.size(), dpr, false, background)
                              .convertToFormat(QImage::Format_RGB32);
        // The pane paints nothing of its own.
        return screen == expected;
    };

    const int panePaints = paints.of[&pane];
    ASSERT_TRUE(movedTo(QPointF(70, 100)));
    QTest::qWait(50);
    EXPECT_EQ(paints.of[&pane], panePaints) << "the widget over an untouched part is not painted again";
    EXPECT_TRUE(screenIsTheTree()) << "the layer's old place shows what lies under it again";

    ASSERT_TRUE(movedTo(QPointF(200, 40)));
    QTest::qWait(50);
    EXPECT_GT(paints.of[&pane], panePaints) << "the widget over the layer's new place is painted over it";
    EXPECT_TRUE(screenIsTheTree());
}
