// The crop tool's selection turned into objects: erased, measured or imprinted.
#include "EditorFixture.h"

#include "canvas/KeyEvt.h"
#include "objects/kinds/BuiltinKinds.h"
#include "objects/kinds/ObjConceal.h"
#include "objects/kinds/ObjRuler.h"

namespace {

// Drives the commands that turn the crop selection into drawn objects, without mouse input. The
// fixture loads a 400 by 300 image at ratio 2, select() writes the selection straight into the
// shared CropTool, and the commands append to the shared ObjectHandlers list. The steps build on
// each other, since each one finds its objects by index after those already there.
struct SelectionCommands : EditorFixture {
    SelectionCommands()
    {
        kinds::registerBuiltinKinds();
        Framer::shared().setDpr(2);
        EXPECT_TRUE(logic().loadImage(solid(400, 300), false));
    }
    static void select(const Rect& r)
    {
        CropTool& crop = CropTool::shared();
        crop.on = true;
        crop.selection = r;
    }
};

} // namespace

TEST_F(SelectionCommands, EraseMeasureAndImprint)
{
    ObjectHandlers& objects = ObjectHandlers::shared();
    logic().eraseSelection();
    EXPECT_TRUE(objects.objects.empty()) << "nothing without a selection";

    select(Rect{20, 30, 100, 50});
    logic().eraseSelection();
    ASSERT_EQ(objects.objects.size(), 1u);
    auto* conceal = dynamic_cast<ObjConceal*>(objects.objects[0].get());
    ASSERT_TRUE(conceal);
    EXPECT_EQ(conceal->fillMode, "erase");
    EXPECT_FALSE(CropTool::shared().on) << "the selection ends";

    // Normalised, this covers x 20 to 120 and y 30 to 80. At ratio 2 the vertical ruler lands at
    // 120 + 3 × 2 = 126 and the horizontal one at 30 − 4 × 2 = 22. Measuring from the raw origin
    // and negative size would fail the lengths of 50 and 100.
    select(Rect{120, 80, -100, -50}); // dragged up and left: the same area
    logic().imprintSelectionSize();
    ASSERT_EQ(objects.objects.size(), 3u);
    auto* vertical = dynamic_cast<ObjRuler*>(objects.objects[1].get());
    auto* horizontal = dynamic_cast<ObjRuler*>(objects.objects[2].get());
    ASSERT_TRUE(vertical && horizontal);
    EXPECT_DOUBLE_EQ(vertical->rect.x1, 126);   // right edge + 3 × ratio
    EXPECT_DOUBLE_EQ(vertical->rect.height, 50);
    EXPECT_DOUBLE_EQ(horizontal->rect.y1, 22);  // bottom − 4 × ratio
    EXPECT_DOUBLE_EQ(horizontal->rect.width, 100);
    EXPECT_EQ(vertical->dpr, 2);
    EXPECT_FALSE(objects.active) << "no object stays selected";

    select(Rect{10, 10, 60, 40});
    KeyEvt key;
    key.code = 46; // M
    logic().imprintSelection("ObjMagnifier", key);
    ASSERT_EQ(objects.objects.size(), 4u);
    EXPECT_EQ(objects.objects[3]->kindName(), "ObjMagnifier");
    EXPECT_EQ(events("draw").back()["method"], "imprint:M");
}
