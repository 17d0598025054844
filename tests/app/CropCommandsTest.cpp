#include "EditorFixture.h"

#include "app/MainMenu.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlToolbar.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QTest>

namespace {

// Every pixel tells where it is: red the column, green the row (of the image as loaded).
QImage positions(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, 7));
    return img;
}

struct Marker : ProtoObject {
    Marker(ObjectHandlers* o, const layers::Layer::Ptr& c, const layers::Layer::Ptr& l) : ProtoObject(o, c, l) {}
    QString typeName() const override { return QStringLiteral("Glimra.ObjLine"); }
};

struct CropCommands : EditorFixture {
    CropCommands()
    {
        ObjectHandlers::registerKind("ObjLine", [](ObjectHandlers* o, const layers::Layer::Ptr& c,
                                                   const layers::Layer::Ptr& l) {
            return std::make_shared<Marker>(o, c, l);
        });
        EXPECT_TRUE(logic().loadImage(positions(400, 300), false));
    }
    static void select(const Rect& r) { CropTool::shared().setSelection(r); }
    static QRgb working(int x, int y) { return logic().imgPrecompiled->pixel(x, y); }
};

} // namespace

TEST_F(CropCommands, SelectionMapsIntoTheLoadedImage)
{
    Framer& f = Framer::shared();
    EXPECT_EQ(AppLogic::selectionInLoadedImage(Rect{10, 20, 100, 50}), (Rect{10, 230, 100, 50}));
    f.crop = Rect{30, 40, 200, 100};
    f.source = Rect{0, 0, 200, 100};
    EXPECT_EQ(AppLogic::selectionInLoadedImage(Rect{5, 5, 20, 10}), (Rect{35, 125, 20, 10}));
}

TEST_F(CropCommands, CropTwiceThenUncropGivesTheWholeImageBack)
{
    ObjectHandlers& objects = ObjectHandlers::shared();
    auto marker = objects.addObject("ObjLine", Rect{50, 60, 10, 10});
    ASSERT_TRUE(marker);
    // Drawn from the top right to the bottom left: the same area, left normalised.
    select(Rect{10, 20, 100, 50});
    CropTool::shared().selection = Rect{110, 70, -100, -50};
    logic().cropToSelection(false);
    EXPECT_EQ(logic().imgPrecompiled->size(), QSize(100, 50));
    EXPECT_EQ(working(0, 0), qRgb(10, 230, 7));
    EXPECT_FALSE(CropTool::shared().on);
    EXPECT_EQ(marker->rect, (Rect{40, 40, 10, 10})); // on the same pixels
    EXPECT_EQ(events("crop").back().value("width", 0), 100);

    select(Rect{5, 5, 20, 10});
    logic().cropToSelection(false);
    EXPECT_EQ(Framer::shared().crop, (Rect{15, 265, 20, 10}));
    EXPECT_EQ(working(0, 0), qRgb(15, 265 % 256, 7));

    EXPECT_TRUE(logic().uncrop());
    EXPECT_EQ(logic().imgPrecompiled->size(), QSize(400, 300));
    EXPECT_EQ(Framer::shared().crop, (Rect{0, 0, 400, 300}));
    EXPECT_TRUE(CropTool::shared().on);
    EXPECT_EQ(CropTool::shared().selection, (Rect{15, 25, 20, 10}));
    EXPECT_EQ(marker->rect, (Rect{50, 60, 10, 10}));
    EXPECT_FALSE(logic().uncrop()); // nothing left to undo
}

TEST_F(CropCommands, AFailedCropChangesNothing)
{
    ObjectHandlers& objects = ObjectHandlers::shared();
    auto marker = objects.addObject("ObjLine", Rect{50, 60, 10, 10});
    CropTool::shared().on = true;
    CropTool::shared().selection = Rect{500, 400, 40, 40}; // beyond the image
    logic().cropToSelection(false);
    EXPECT_EQ(logic().imgPrecompiled->size(), QSize(400, 300));
    EXPECT_EQ(Framer::shared().crop, (Rect{0, 0, 400, 300}));
    EXPECT_EQ(marker->rect, (Rect{50, 60, 10, 10}));
    EXPECT_FALSE(oopsMessages().empty());
    EXPECT_EQ(oopsMessages().back(), "Crop failed");

    CropTool::shared().selection = Rect{10, 10, 0, 30};
    logic().cropToSelection(false);
    EXPECT_EQ(oopsMessages().back().rfind("Selection is empty: ", 0), 0u);
}

TEST_F(CropCommands, CropButtonAndEnterKeyCrop)
{
    select(Rect{0, 0, 200, 100});
    window->btnCrop->click();
    EXPECT_EQ(logic().imgPrecompiled->size(), QSize(200, 100));
    EXPECT_EQ(events("crop").back().value("method", std::string()), "toolbar");

    select(Rect{0, 0, 50, 40});
    Handlers::shared().keyDown(nullptr, KeyEvt{platform::keys::Return, {}, std::nullopt});
    EXPECT_EQ(logic().imgPrecompiled->size(), QSize(50, 40));
}

TEST_F(CropCommands, ToolsArmAndHighlightTheirItem)
{
    logic().selectTool("ObjConceal", "menu");
    EXPECT_EQ(ObjectHandlers::shared().createOnClick, "ObjConceal");
    QString checked;
    for (QAbstractButton* b : window->toolbarInstruments->itemButtons())
        if (b->isChecked())
            checked = b->text();
    EXPECT_EQ(checked, "Blur/Erase (B)");
    EXPECT_EQ(AppLogic::toolbarItemName("ObjArrow"), "arrow");

    // Not while the crop tool is on.
    ObjectHandlers::shared().createOnClick.clear();
    select(Rect{0, 0, 50, 40});
    logic().selectTool("ObjArrow", "menu");
    EXPECT_TRUE(ObjectHandlers::shared().createOnClick.isEmpty());
}

TEST_F(CropCommands, MenuItemsReachTheCommands)
{
    MainMenu menu;
    for (const char* name : {"menuUncrop:", "menuRasterize:", "menuAddCapture:", "menuArrow:", "menuBlur:"})
        EXPECT_TRUE(menu.action(name)->property("built").toBool()) << name;
    menu.action("menuText:")->trigger();
    EXPECT_EQ(ObjectHandlers::shared().createOnClick, "ObjText");

    select(Rect{0, 0, 50, 40});
    logic().cropToSelection(false);
    menu.validateAll();
    menu.action("menuUncrop:")->trigger();
    EXPECT_EQ(logic().imgPrecompiled->size(), QSize(400, 300));
    EXPECT_EQ(events("uncrop").back().value("method", std::string()), "menu");
}

TEST_F(CropCommands, UncropsKeyFollowsTheCropAfterTheMenuWasOpened)
{
    MainMenu menu;
    window->setMenuBar(menu.menuBar());
    logic().show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QAction* uncrop = menu.action("menuUncrop:");
    const auto editMenu = [&] {
        for (QAction* a : menu.menuBar()->actions())
            if (a->text() == "Edit")
                return a->menu();
        return static_cast<QMenu*>(nullptr);
    }();
    ASSERT_TRUE(editMenu);
    const auto openAndClose = [&] {
        editMenu->popup(window->mapToGlobal(QPoint(10, 10)));
        QTest::qWait(10);
        editMenu->close();
        QTest::qWait(10);
    };
    // Opened once on the whole image: nothing to uncrop.
    openAndClose();
    EXPECT_FALSE(uncrop->isEnabled());

    // Cropped with the Return key: the item and its key follow.
    select(Rect{0, 0, 50, 40});
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_EQ(logic().imgPrecompiled->size(), QSize(50, 40));
    QTest::qWait(10);
    EXPECT_TRUE(uncrop->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(logic().imgPrecompiled->size(), QSize(400, 300));
    EXPECT_EQ(events("uncrop").back().value("method", std::string()), "shortcut:keyEquivalent");
    EXPECT_TRUE(events("redo:fail").empty());

    // Uncropped, the same key is the canvas's redo again.
    QTest::qWait(10);
    EXPECT_FALSE(uncrop->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(events("uncrop").size(), 1u);
    openAndClose();
    EXPECT_FALSE(uncrop->isEnabled());
}
