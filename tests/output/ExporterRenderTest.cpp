/*
 * Renders a scene with Exporter::compileImage and checks the size and single pixels of the result,
 * along with the helpers for output size, scaling and resolution. The fixture tests load a
 * gradient, change the shared backdrop or add objects, and then compile, so the scene must be
 * complete before that call. upPixel counts rows from the bottom while QImage counts them from the
 * top, which is why expected values are looked up at height - 1 - y. The plain tests call static
 * functions and need no scene.
 */
#include "RenderFixture.h"

#include "editor/CropTool.h"
#include "foundation/Stopwatch.h"

#include <cmath>

TEST_F(RenderFixture, WithNothingToAddTheImageItselfComesBack)
{
    // This has to run before load(), while there is still no picture.
    EXPECT_FALSE(Exporter::compileImage(false)) << "no image";
    ASSERT_FALSE(events("oops").empty());
    EXPECT_EQ(events("oops").back()["message"], "No image to compile");

    load(gradient(300, 200));
    // Images that share the same pixel data have the same cache key, so an equal key afterwards
    // proves that the picture was handed on without a copy.
    const qint64 key = logic().imgPrecompiled->cacheKey();
    for (bool ignoreBg : {false, true}) {
        auto out = Exporter::compileImage(ignoreBg);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->cacheKey(), key) << "no copy is made";
    }
    // The backdrop on but left out: its margins stay, transparent, around the untouched image.
    Backdrop::shared().c.isOn = 1;
    Backdrop::shared().c.padding = 40;
    setBackdropPaddings(40, 40, 40, 40);
    auto margins = Exporter::compileImage(true);
    ASSERT_TRUE(margins);
    EXPECT_EQ(margins->size(), QSize(380, 280));
    EXPECT_EQ(upPixel(*margins, 5, 5).alpha(), 0);
    // QImage's comparison also looks at the format, so the cut-out is converted before it is
    // compared.
    EXPECT_EQ(margins->copy(40, 40, 300, 200).convertToFormat(QImage::Format_ARGB32_Premultiplied),
              *logic().imgPrecompiled);
}

TEST_F(RenderFixture, TheBackdropGrowsThePictureByItsPaddings)
{
    const QImage img = gradient(1000, 800);
    load(img);
    Backdrop& b = Backdrop::shared();
    b.c.isOn = 1;
    b.c.padding = 40;
    // Noise and shadow would change the colours in the margins, and the checks below expect the
    // exact fill colour there.
    b.c.noise = 0;
    b.c.shadowIntensity = 0;
    setBackdropPaddings(40, 40, 40, 40);
    {
        layers::Transaction::Scope still;
        QImage fill(8, 8, QImage::Format_ARGB32_Premultiplied);
        fill.fill(QColor(255, 0, 255));
        b.lbackdrop->setContents(fill);
    }
    b.layout();
    // Read after layout() and before the export, so a later difference can come only from changes
    // the export left behind.
    const QTransform onScreen = b.lbackdrop->transform();
    const QPointF place = b.lbackdrop->position();
    auto out = Exporter::compileImage(false);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), QSize(1080, 880));
    EXPECT_EQ(b.lbackdrop->transform(), onScreen) << "the on-screen scale comes back";
    EXPECT_EQ(b.lbackdrop->position(), place);
    // The image's bottom-left pixel lands at (40, 40) from the bottom left, and every pixel keeps
    // its value.
    EXPECT_EQ(upPixel(*out, 40, 40), img.pixelColor(0, 799));
    // The opposite corner: 40 + 999 = 1039 and 40 + 799 = 839, which is the top right pixel of the
    // image.
    EXPECT_EQ(upPixel(*out, 1039, 839), img.pixelColor(999, 0));
    EXPECT_EQ(out->copy(40, 40, 1000, 800).convertToFormat(img.format()), img);
    EXPECT_EQ(upPixel(*out, 5, 5), QColor(255, 0, 255)) << "the backdrop fills the margins";
    EXPECT_EQ(upPixel(*out, 1075, 875), QColor(255, 0, 255));
}

TEST_F(RenderFixture, AnnotationsAreDrawnAndTheEditorsOwnLayersAreNot)
{
    const QImage img = gradient(400, 300);
    load(img);
    addBox(QRectF(10, 20, 30, 40), QColor(0, 200, 0));
    {
        // Handles, the crop selection and its curtain belong to the editor only.
        layers::Transaction::Scope still;
        auto handle = layers::Layer::create();
        // The handle is larger than the picture, so if it were drawn, yellow would show at the
        // sampled points.
        handle->setFrame(QRectF(0, 0, 4000, 4000));
        handle->setBackgroundColor(Qt::yellow);
        ObjectHandlers::shared().lcontrol->addSublayer(handle);
    }
    // The samples below lie on both sides of this selection: (120, 120) is inside it and (300,
    // 250) outside, so a curtain over either part would be noticed.
    CropTool::shared().setSelection(Rect{100, 100, 50, 50});
    auto out = Exporter::compileImage(false);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), img.size());
    EXPECT_EQ(upPixel(*out, 15, 25), QColor(0, 200, 0)) << "the box, counted from the bottom left";
    // The box covers x from 10 to 39 and y from 20 to 59, so this is its last corner pixel, and x
    // = 41 in the next check is already beside it.
    EXPECT_EQ(upPixel(*out, 39, 59), QColor(0, 200, 0));
    EXPECT_EQ(upPixel(*out, 41, 25), img.pixelColor(41, 299 - 25)) << "beside it the capture, untouched";
    EXPECT_EQ(upPixel(*out, 120, 120), img.pixelColor(120, 299 - 120)) << "no crop curtain";
    EXPECT_EQ(upPixel(*out, 300, 250), img.pixelColor(300, 299 - 250)) << "no handles";
    EXPECT_FALSE(ObjectHandlers::shared().active) << "the export deselects";
}

TEST_F(RenderFixture, ObjectsOutsideTheImageShowOnTheGrownCanvas)
{
    const QImage img = gradient(200, 100);
    load(img);
    Backdrop& b = Backdrop::shared();
    // The canvas grows by the overhang and a 20-point margin on every side; the backdrop off.
    addBox(QRectF(-20, 10, 10, 10), QColor(0, 0, 200));
    auto out = Exporter::compileImage(false);
    ASSERT_TRUE(out);
    // Width is 200 + 20 for the overhang + 2 × 20 for the margins = 260, and height is 100 + 2 ×
    // 20 = 140. The image therefore starts at (40, 20), and the box at -20 + 40 = 20 across and 10
    // + 20 = 30 up.
    EXPECT_EQ(out->size(), QSize(260, 140));
    EXPECT_EQ(upPixel(*out, 25, 35), QColor(0, 0, 200));
    EXPECT_EQ(upPixel(*out, 40, 20), img.pixelColor(0, 99));

    // With the backdrop on but left out, the margins stay transparent at full size.
    b.c.isOn = 1;
    b.c.padding = 10;
    out = Exporter::compileImage(true);
    ASSERT_TRUE(out);
    // The padding of 10 adds 20 to both sizes of the grown canvas and moves the box by 10 each
    // way, from (20, 30) to (30, 40).
    EXPECT_EQ(out->size(), QSize(280, 160));
    EXPECT_EQ(upPixel(*out, 2, 2).alpha(), 0);
    EXPECT_EQ(upPixel(*out, 35, 45), QColor(0, 0, 200));
}

TEST(Render, OutputSizeTruncatesThePaddingSums)
{
    struct Case {
        double bl, br, bt, bb, cl, cr, ct, cb;
        QSize size;
    } cases[] = {
        {40, 40, 40, 40, 0, 0, 0, 0, {1080, 880}},
        {10.5, 10.5, 0, 0, 0.25, 0.25, 0, 0, {1021, 800}},
        {0, 0, 0.9, 0, 0, 0, 0, 0, {1000, 800}},
        {0, 0, 0, 0, 0, 0, 0, 0, {1000, 800}},
    };
    // The fractions are summed first and cut off once: 1000 + 10.5 + 10.5 + 0.25 + 0.25 = 1021.5
    // becomes 1021. Cutting each padding separately would give 1020, and rounding the sum 1022.
    for (const Case& c : cases)
        EXPECT_EQ(Exporter::outputSize({1000, 800}, c.bl, c.br, c.bt, c.bb, c.cl, c.cr, c.ct, c.cb), c.size);
    // Converting a NaN to an integer is undefined in C++, so it has to end in an empty size before
    // any such conversion.
    EXPECT_TRUE(Exporter::outputSize({1000, 800}, std::nan(""), 0, 0, 0, 0, 0, 0, 0).isEmpty());
}

TEST_F(RenderFixture, ARenderThatCannotBeMadeIsAFailureNotThePlainImage)
{
    load(gradient(100, 100));
    addBox(QRectF(1, 1, 5, 5), Qt::red);
    Backdrop::shared().c.isOn = 1;
    Backdrop::shared().c.padding = 1e9; // margins no picture can hold
    // An empty result lets the caller tell a failed render from a finished one; the bare image
    // would silently lose the box and the margins.
    EXPECT_FALSE(Exporter::compileImage(false));
    EXPECT_EQ(events("oops").back()["message"], "Can't create context");
}

TEST_F(RenderFixture, SlowRendersAreReported)
{
    load(gradient(10, 10));
    // The limit is exclusive: exactly 40 ms stays quiet, and 40.02 ms is reported.
    for (auto [ms, reported] : {std::pair{40.0, false}, std::pair{40.02, true}}) {
        // Events pile up over the rounds, so the growth is compared and not the total.
        const size_t before = events("timer").size();
        Stopwatch::start(QStringLiteral("Precompile Image"));
        // The clock counts in seconds. Moving it by hand between start and report fixes the
        // elapsed time without any real waiting.
        clock->advance(ms / 1000.0);
        Exporter::reportCompileTime();
        const auto timers = events("timer");
        ASSERT_EQ(timers.size() - before, reported ? 1u : 0u) << ms;
        if (reported) {
            EXPECT_EQ(timers.back()["timername"], "compileImage");
            EXPECT_NEAR(timers.back()["timer"].get<double>(), ms, 0.011);
            EXPECT_EQ(timers.back()["width"], 10);
        }
    }
}

TEST(Render, ResizeKeepsWholeNumberEnlargementsSharp)
{
    QImage img(2000, 1001, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    // A height of 0 means that it follows from the width: 1001 × 1000 / 2000 = 500.5, cut to 500.
    // The next call gives both sizes, and the proportions are then ignored.
    EXPECT_EQ(Exporter::resize(img, 1000, 0).size(), QSize(1000, 500));
    EXPECT_EQ(Exporter::resize(img, 3000, 20).size(), QSize(3000, 20));
    const QImage doubled = Exporter::resize(img, 4000, 2002);
    EXPECT_EQ(doubled.pixel(0, 0), doubled.pixel(1, 1)) << "each pixel becomes a 2 × 2 block";
    // Output column 2 is the first one taken from source column 1. Neighbours in the checkerboard
    // are black and white, so smoothing would show up as grey.
    EXPECT_EQ(doubled.pixel(2, 0), img.pixel(1, 0));
    for (auto [factor, sharp] : {std::pair{0.5, false}, {1.0, true}, {2.0, true}, {1.5, false}, {3.0, true}})
        EXPECT_EQ(Exporter::sharpScale(factor), sharp) << factor;
    EXPECT_EQ(Exporter::resize(img, 0, 0).cacheKey(), img.cacheKey()) << "what cannot be scaled is kept";
}

TEST(Render, ThePictureDeclaresPointsByTheDevicePixelRatio)
{
    EXPECT_EQ(Exporter::dotsPerInch({3024, 1964}, 2), 144);
    // 3025 pixels do not divide by 2 into whole points, so the picture falls back to 72. A ratio
    // of 0 does the same below.
    EXPECT_EQ(Exporter::dotsPerInch({3025, 1964}, 2), 72);
    EXPECT_EQ(Exporter::dotsPerInch({3024, 1964}, 1), 72);
    EXPECT_EQ(Exporter::dotsPerInch({300, 200}, 0), 72);
}
