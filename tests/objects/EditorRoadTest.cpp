// The whole road of an annotation in the editor: Qt's pointer events on the canvas view, the
// input router, the annotation layer, the undo history and the main menu.
#include "ObjectsFixture.h"

#include "app/MainMenu.h"
#include "editor/Handlers.h"
#include "editor/ShotView.h"
#include "foundation/Settings.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace objects_test;
namespace keys = platform::keys;

namespace {

struct ViewDoc : Doc {
    ShotView view;

    void send(QEvent::Type type, const QPointF& imagePoint, Qt::MouseButtons held, Qt::KeyboardModifiers mods = {})
    {
        const QPointF w = canvas_test::Canvas::at(Doc::view(imagePoint.x(), imagePoint.y()));
        QMouseEvent e(type, w, w, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, mods);
        QCoreApplication::sendEvent(&view, &e);
    }
    // A press at one image point, a drag to another and the release.
    void dragImage(const QPointF& from, const QPointF& to, Qt::KeyboardModifiers mods = {})
    {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
        send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton, mods);
        send(QEvent::MouseMove, to, Qt::LeftButton, mods);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton, mods);
        Painter::shared().repaint(false);
    }
    static void key(const KeyEvt& k)
    {
        Handlers::shared().keyDown(nullptr, k);
        Handlers::shared().keyUp(nullptr, k);
    }
};

} // namespace

TEST(EditorRoad, DrawEditCopyReorderDeleteThenUndoAndRedoWalkEveryChange)
{
    ViewDoc d;
    ObjectHandlers& m = Doc::objects();
    Undo& u = Undo::shared();
    std::vector<QString> documents{m.objectList()};
    const auto changed = [&] {
        const QString now = m.objectList();
        ASSERT_NE(now, documents.back());
        documents.push_back(now);
    };

    // Create with the armed tool; the tool stays armed for the next one.
    m.createOnClick = "ObjRectangle";
    d.dragImage({50, 50}, {150, 120});
    ASSERT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(m.objects[0]->rect, (Rect{50, 50, 100, 70}));
    changed();
    d.dragImage({200, 60}, {260, 100});
    ASSERT_EQ(m.objects.size(), 2u);
    changed();
    m.deactivate();

    // Select and move the first; it comes to the top, and to the end of the list, which keeps the
    // drawing order; its bottom snapped onto the other's (y 60).
    d.dragImage({80, 80}, {90, 85});
    ASSERT_EQ(m.objects.size(), 2u);
    EXPECT_EQ(m.objects[1]->rect, (Rect{60, 60, 100, 70}));
    EXPECT_GT(m.objects[1]->layer->zPosition(), m.objects[0]->layer->zPosition());
    changed();

    // Resize by its top-right handle, the top snapping onto the other object's top (y 100).
    d.dragImage({160, 128}, {170, 103});
    EXPECT_EQ(m.objects[1]->rect, (Rect{60, 60, 110, 40}));
    changed();

    // Copy and paste, duplicate, delete.
    d.key(canvas_test::key(keys::C, false, true));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Glimra Rectangle");
    d.key(canvas_test::key(keys::V, false, true));
    ASSERT_EQ(m.objects.size(), 3u);
    changed();
    d.key(canvas_test::key(keys::D, false, true));
    ASSERT_EQ(m.objects.size(), 4u);
    changed();
    d.key(canvas_test::key(keys::ForwardDelete));
    ASSERT_EQ(m.objects.size(), 3u);
    changed();

    // The document survives its JSON text.
    const QString saved = m.objectList();
    m.restore(saved, std::nullopt);
    EXPECT_EQ(m.objectList(), saved);

    // Undo walks back through every change, redo forward again, through the menu.
    MainMenu menu;
    ASSERT_EQ(u.states.size(), documents.size());
    for (int i = int(documents.size()) - 2; i >= 0; --i) {
        menu.action("menuUndo:")->trigger();
        EXPECT_EQ(m.objectList(), documents[size_t(i)]) << i;
    }
    EXPECT_FALSE(u.canUndo());
    for (size_t i = 1; i < documents.size(); ++i) {
        menu.action("menuRedo:")->trigger();
        EXPECT_EQ(m.objectList(), documents[i]) << i;
    }
    EXPECT_FALSE(u.canRedo());
}

TEST(EditorRoad, TheMenuCopiesPastesAndDeletesTheActiveObject)
{
    ViewDoc d;
    ObjectHandlers& m = Doc::objects();
    MainMenu menu;
    Doc::add("ObjArrow", Rect{100, 100, 20, 20});
    menu.action("menuCopy:")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Glimra Arrow");
    EXPECT_EQ(Doc::events("copyObject").back()["method"], "menu");
    EXPECT_TRUE(d.host.calls.filter("copyImage").isEmpty());
    menu.action("menuPaste:")->trigger();
    ASSERT_EQ(m.objects.size(), 2u);
    EXPECT_EQ(m.active, 1);

    MainMenu::State state = menu.currentState();
    EXPECT_TRUE(state.objectActive);
    EXPECT_TRUE(MainMenu::validateUserInterfaceItem(menu.action("menuDelete:"), state));
    menu.action("menuDelete:")->trigger();
    EXPECT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(Doc::events("delete").back()["method"], "menu");
    state = menu.currentState();
    EXPECT_FALSE(MainMenu::validateUserInterfaceItem(menu.action("menuDelete:"), state));
    EXPECT_TRUE(MainMenu::validateUserInterfaceItem(menu.action("menuUndo:"), state));
    EXPECT_FALSE(MainMenu::validateUserInterfaceItem(menu.action("menuRedo:"), state));

    EXPECT_TRUE(MainMenu::validateUserInterfaceItem(menu.action("menuSelectAll:"), state));
    const size_t entries = Undo::shared().states.size();
    menu.action("menuSelectAll:")->trigger();
    EXPECT_EQ(Undo::shared().states.size(), entries + 1);
    EXPECT_TRUE(CropTool::shared().on);
    EXPECT_EQ(CropTool::shared().selection, Framer::shared().source);
    EXPECT_FALSE(m.active);

    // Without an image there is nothing to paste into or select.
    d.host.image = false;
    CropTool::shared().setSelection(std::nullopt);
    state = menu.currentState();
    EXPECT_FALSE(MainMenu::validateUserInterfaceItem(menu.action("menuPaste:"), state));
    menu.action("menuSelectAll:")->trigger();
    menu.action("menuPaste:")->trigger();
    EXPECT_FALSE(CropTool::shared().on);
    EXPECT_EQ(m.objects.size(), 1u);
}

TEST(EditorRoad, EveryPasteFromTheMenuIsOneUndoStep)
{
    ViewDoc d;
    ObjectHandlers& m = Doc::objects();
    Undo& u = Undo::shared();
    MainMenu menu;
    Doc::add("ObjArrow", Rect{100, 100, 40, 40});
    u.snapshot(QString());
    const QString drawn = m.objectList();

    // A copied annotation pasted from the menu: undo takes back the paste alone, redo brings it.
    menu.action("menuCopy:")->trigger();
    menu.action("menuPaste:")->trigger();
    ASSERT_EQ(m.objects.size(), 2u);
    const QString pasted = m.objectList();
    menu.action("menuUndo:")->trigger();
    EXPECT_EQ(m.objectList().toStdString(), drawn.toStdString());
    menu.action("menuRedo:")->trigger();
    EXPECT_EQ(m.objectList().toStdString(), pasted.toStdString());

    // A picture pasted from the menu stays when a later move of another object is undone.
    QImage picture(30, 20, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::green);
    QGuiApplication::clipboard()->setImage(picture);
    menu.action("menuPaste:")->trigger();
    ASSERT_EQ(m.objects.size(), 3u);
    const QString withPicture = m.objectList();
    m.deactivate();
    d.dragImage({120, 120}, {150, 130}); // the first arrow, by its middle
    ASSERT_NE(m.objectList(), withPicture);
    menu.action("menuUndo:")->trigger();
    EXPECT_EQ(m.objectList().toStdString(), withPicture.toStdString());
    menu.action("menuUndo:")->trigger();
    EXPECT_EQ(m.objectList().toStdString(), pasted.toStdString());
}
