// The picture a text annotation leaves in the rendered image: its box, its pointer and, without a
// box, the outline in the colour behind it.
#include "KindsFixture.h"

#include "app/EditorFixture.h"
#include "objects/kinds/ObjText.h"
#include "objects/kinds/OTHelper.h"
#include "objects/kinds/TextEditorView.h"
#include "output/Exporter.h"

#include <gtest/gtest.h>

namespace {

ObjText* typeText(const QPointF& at, const QString& typed)
{
    ObjectHandlers& m = ObjectHandlers::shared();
    m.createOnClick = "ObjText";
    const QPointF v = Framer::shared().imageToView(at);
    MouseEvt e;
    m.mouseDown(e, v, 0);
    m.mouseUp(e, v, 0);
    auto* t = dynamic_cast<ObjText*>(m.activeObj());
    if (!t)
        return nullptr;
    t->editor->setPlainText(typed);
    t->stopEditing();
    return t;
}

// The bounds (bottom-left origin) of the pixels close to a colour.
QRect extentOf(const QImage& img, const QColor& c)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) < 8 && std::abs(p.green() - c.green()) < 8 && std::abs(p.blue() - c.blue()) < 8)
                r |= QRect(x, img.height() - 1 - y, 1, 1);
        }
    return r;
}

// Pixels of the shot that carry a colour near another one.
int pixelsNear(const QImage& img, const QColor& c)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            if (p.alpha() > 100 && std::abs(p.red() - c.red()) < 24 && std::abs(p.green() - c.green()) < 24
                && std::abs(p.blue() - c.blue()) < 24)
                ++n;
        }
    return n;
}

struct TextRender : EditorFixture {};

} // namespace

TEST_F(TextRender, BoxAndBubbleFillTheirExtentInTheSavedPicture)
{
    Framer::shared().setDpr(2);
    ASSERT_TRUE(logic().loadImage(solid(400, 300, QColor(230, 230, 230)), false));
    kinds::registerBuiltinKinds();
    ObjText* t = typeText(QPointF(100, 200), "Look at this");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->pSide, "b");
    const Rect box = t->rect;
    EXPECT_GT(box.width, 12 * 2 * 17 / 3) << "wide enough for its words";
    EXPECT_EQ(box.y1 + box.height, std::ceil(200 + 0.9 * 17 * 2)) << "the top edge stays where it was placed";

    const std::optional<QImage> out = Exporter::compileImage(true);
    ASSERT_TRUE(out);
    const QRect red = extentOf(*out, QColor(0xFF, 0x0C, 0x01));
    ASSERT_FALSE(red.isEmpty());
    EXPECT_NEAR(red.left(), box.x1, 1.5);
    EXPECT_NEAR(red.right() + 1, box.x1 + box.width, 1.5);
    EXPECT_NEAR(red.bottom() + 1, box.y1 + box.height, 1.5);
    // Below the box the bubble's pointer reaches down to about its tip, 30 pixels lower.
    EXPECT_LT(red.top(), box.y1 - 20);
    EXPECT_GT(red.top(), box.y1 - 30 - 0.33 * 2 * std::sqrt(17.0) - 1) << "the tip's rounding";
    // Text in white is drawn inside the box.
    const QRect white = extentOf(*out, Qt::white);
    ASSERT_FALSE(white.isEmpty());
    EXPECT_TRUE(QRectF(box.x1, box.y1, box.width, box.height).contains(QRectF(white)));
    OTHelper::resetSharedTextEditorView();
}

TEST(TextOutline, BoxlessTextGetsAnOutlineOnlyAgainstAContrastingBackground)
{
    struct Case {
        QColor behind;
        bool outlined;
    } cases[] = {{QColor(235, 235, 235), true}, {QColor(20, 20, 70), false}};
    for (const Case& c : cases) {
        kinds_test::Kinds k(canvas_test::solidImage(400, 300, c.behind));
        kinds_test::Kinds::setDefault("Glimra.ObjText: style", "1");
        ObjText* t = typeText(QPointF(100, 150), "Outlined words");
        ASSERT_TRUE(t);
        t->setParam("color", "#000000");
        ASSERT_TRUE(t->nobg);
        const QImage& shot = t->ltshot->contents();
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(pixelsNear(shot, c.behind) > 0, c.outlined) << c.behind.name().toStdString();
        EXPECT_GT(pixelsNear(shot, Qt::black), 0);
        // Under a spotlight's curtain no outline is drawn.
        k.objects().lcurtain->setHidden(false);
        t->setParam("color", "#000001");
        EXPECT_EQ(pixelsNear(t->ltshot->contents(), c.behind), 0) << t->ltshot->contents().size().width();
    }
}
