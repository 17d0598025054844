#include "platform/layers/LayerPainter.h"
#include "platform/layers/LayerView.h"
#include "platform/layers/ShapeLayer.h"
#include "platform/layers/Transaction.h"
#include "support/PixelCompare.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScopeGuard>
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

// A window of 240 × 160 points (or of the size given) in one background colour, holding a layer
// view at the given place.
struct ViewWindow {
    ViewWindow(const QColor& background, const QRect& viewPlace, QSize size = QSize(240, 160))
    {
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, background);
        window.setPalette(palette);
        window.resize(size);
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

// A part of the view repaints by drawing what can reach it: the groups and shadows drawn off screen
// hold that part and what their blurs read around it, and what lies far from it is not drawn; the
// screen shows the tree's pixels there as after a whole paint.
TEST(LayerView, APartRepaintsFromWhatReachesItAndShowsTheTreesPixels)
{
    const QColor background(255, 0, 255);
    ViewWindow scene(background, QRect(0, 0, 480, 320), QSize(480, 320));
    QWidget& window = scene.window;
    layers::LayerView& view = scene.view;
    QImage grain(32, 32, QImage::Format_ARGB32_Premultiplied);
    quint32 seed = 7;
    for (int y = 0; y < grain.height(); ++y)
        for (int x = 0; x < grain.width(); ++x) {
            seed = seed * 1103515245u + 12345u;
            const int v = int((seed >> 16) & 255);
            grain.setPixel(x, y, qRgba(v, v, v, 255));
        }
    const auto box = [](const QRectF& frame, const QColor& color) {
        auto l = Layer::create();
        l->setFrame(frame);
        l->setBackgroundColor(color);
        return l;
    };
    {
        Transaction::Scope still;
        view.rootLayer()->addSublayer(box(QRectF(0, 0, 480, 320), QColor(230, 230, 230)));
        // A card with grain overlaid and a group of shadows under a grain mask.
        auto card = box(QRectF(10.5, 10.25, 440, 280), QColor(60, 90, 200));
        card->setCornerRadius(14);
        card->setMasksToBounds(true);
        auto noise = Layer::create();
        noise->setFrame(QRectF(0, 0, 440, 280));
        noise->setBackgroundBrush(QBrush(grain));
        noise->setCompositingMode(QPainter::CompositionMode_Overlay);
        noise->setOpacity(0.14);
        card->addSublayer(noise);
        auto shadows = Layer::create();
        shadows->setFrame(QRectF(0, 0, 440, 280));
        for (int k = 1; k <= 3; ++k) {
            auto cast = box(QRectF(20, 20, 400, 240), Qt::black);
            cast->setCornerRadius(8);
            cast->setShadowOpacity(0.3);
            cast->setShadowRadius(3.0 * k);
            cast->setShadowOffset(QPointF(0, 2.0 * k));
            shadows->addSublayer(cast);
        }
        auto shadowMask = Layer::create();
        shadowMask->setFrame(QRectF(0, 0, 440, 280));
        shadowMask->setBackgroundBrush(QBrush(grain));
        shadows->setMask(shadowMask);
        card->addSublayer(shadows);
        card->addSublayer(box(QRectF(20, 20, 400, 240), QColor(240, 240, 240)));
        view.rootLayer()->addSublayer(card);
        // A shadowed note and, far from it, a shadowed stamp.
        auto note = box(QRectF(40, 40, 70, 30), QColor(255, 230, 120));
        note->setCornerRadius(6);
        note->setShadowOpacity(0.6);
        note->setShadowRadius(5);
        note->setShadowOffset(QPointF(2, 3));
        view.rootLayer()->addSublayer(note);
        auto stamp = box(QRectF(170, 110, 30, 20), QColor(0, 160, 90));
        stamp->setShadowOpacity(0.6);
        stamp->setShadowRadius(4);
        view.rootLayer()->addSublayer(stamp);
        // Two marks apart from each other, each a holder with a stroke in it (drawn at the same time).
        for (const QPointF at : {QPointF(112, 92), QPointF(142, 102)}) {
            auto mark = Layer::create();
            mark->setFrame(QRectF(at, QSizeF(12, 10)));
            auto line = layers::ShapeLayer::create();
            QPainterPath path;
            path.moveTo(1, 9);
            path.lineTo(11, 1);
            line->setPath(path);
            line->setFillColor(QColor());
            line->setStrokeColor(QColor(20, 20, 20));
            line->setLineWidth(3);
            mark->addSublayer(line);
            view.rootLayer()->addSublayer(mark);
        }
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    layers::LayerPainter::setPicturesKept(false);
    const auto keptAgain = qScopeGuard([] { layers::LayerPainter::setPicturesKept(true); });

    qint64 before = layers::LayerPainter::offScreenPixels();
    view.repaint();
    const qint64 wholeCost = layers::LayerPainter::offScreenPixels() - before;
    const QImage whole = shown(window, view);
    ASSERT_FALSE(whole.isNull());
    const double dpr = whole.width() / double(view.width());
    const QImage tree = layers::LayerPainter::renderImage(*view.rootLayer(), whole.size(), dpr, false, background)
                            .convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(whole, tree) << "the whole paint shows the tree";
    ASSERT_GT(wholeCost, 0);

    // At the note's shadow, across the card's corner, its grain and its masked shadows, inside the
    // card away from both notes, and over both marks: a widget over the part hides it, and once it
    // goes, the view repaints the part.
    Paints paints;
    view.installEventFilter(&paints);
    for (const QRect& part : {QRect(100, 55, 20, 25), QRect(2, 2, 40, 40), QRect(120, 60, 25, 25), QRect(105, 88, 60, 30)}) {
        QWidget over(&window);
        over.setAutoFillBackground(true);
        QPalette red = over.palette();
        red.setColor(QPalette::Window, Qt::red);
        over.setPalette(red);
        over.setGeometry(part);
        over.show();
        QTest::qWait(50);
        const int viewPaints = paints.of[&view];
        before = layers::LayerPainter::offScreenPixels();
        over.hide();
        ASSERT_TRUE(QTest::qWaitFor([&] { return paints.of[&view] > viewPaints; }, 5000));
        const qint64 cost = layers::LayerPainter::offScreenPixels() - before;
        EXPECT_LT(cost * 4, wholeCost) << "part at " << part.x() << "," << part.y();
        // A stroke drawn under the part's clip may round its edge's pixels by one the other way.
        EXPECT_LE(largestDifference(shown(window, view), tree), 1) << "part at " << part.x() << "," << part.y();
    }
}
