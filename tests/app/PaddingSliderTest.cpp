#include "EditorFixture.h"

#include "app/AppLogic.h"
#include "backdrop/Backdrop.h"
#include "backdrop/pane/BackdropSliders.h"
#include "backdrop/pane/BackdropViewController.h"
#include "capture/PixelMagic.h"
#include "editor/MainWindowController.h"
#include "editor/ViewController.h"
#include "objects/ObjectHandlers.h"

#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QSlider>

#include <atomic>
#include <memory>

// The canvas around the capture keeps the colour found for its crop while the padding slider
// moves in the editor's pane: no step asks for the capture's pixels again (each ask may copy the
// whole picture with its concealed areas).
TEST_F(EditorFixture, ThePaddingSliderLeavesTheCapturesPixelsAlone)
{
    ASSERT_TRUE(logic().loadImage(solid(320, 200, QColor(10, 120, 200)), false));
    logic().show();
    Backdrop::shared().enable(QStringLiteral("test"));
    settle();
    BackdropViewController* pane = window->viewController()->backdropViewController;
    ASSERT_TRUE(pane && pane->sliderPadding);
    pane->updateControls();
    pane->sliderPadding->setValue(1000);
    const QColor canvas = ObjectHandlers::shared().lcanvas->backgroundColor();
    EXPECT_EQ(canvas, QColor(10, 120, 200)) << "the capture's edge colour";

    const auto asked = std::make_shared<std::atomic<int>>(0);
    PixelMagic::setImageSource([asked] {
        ++*asked;
        return AppLogic::shared().currentImage();
    });
    const auto restored = qScopeGuard([] { PixelMagic::setImageSource([] { return AppLogic::shared().currentImage(); }); });
    for (const int position : {1050, 1100, 1050})
        pane->sliderPadding->setValue(position);
    EXPECT_EQ(Backdrop::shared().c.padding, BackdropSliders::paddingValue(10.5));
    EXPECT_EQ(*asked, 0);
    EXPECT_EQ(ObjectHandlers::shared().lcanvas->backgroundColor(), canvas);
}
