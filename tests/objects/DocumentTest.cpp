/*
 * Checks how the shared ObjectHandlers creates, selects, deletes, writes and restores annotation
 * objects, and how Undo turns the same document into a history. Tests begin by making a Doc and
 * then work on the singletons directly, so an object's rect or state can be set without any
 * pointer events. Deactivation runs inside creation and selection and removes empty objects, which
 * is why a test gives an object a size before it goes on. Adding an object through Doc::add
 * records nothing; an entry appears only after a snapshot call. Failures are read back from the
 * logged messages and events.
 */
#include "ObjectsFixture.h"

#include "editor/CropTool.h"
#include "foundation/Settings.h"
#include "objects/SavedForm.h"

#include <gtest/gtest.h>

using namespace objects_test;

TEST(Manager, CreatesByKindNameWithTheNextZPosition)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    struct Case {
        const char* type;
        const char* made;
    } cases[] = {{"Glimra.ObjHighlighter", "Glimra.ObjHighlighter"},
                 {"ObjRectangleBasic", "Glimra.ObjRectangle"},
                 {"ObjArrow", "Glimra.ObjArrow"}};
    for (const Case& c : cases) {
        auto o = m.createObject(c.type);
        ASSERT_TRUE(o) << c.type;
        EXPECT_EQ(o->typeName(), c.made);
        EXPECT_EQ(o->state, "creating");
        // The next createObject deactivates first, and deactivation deletes an object with an
        // empty rect. Without a size here the earlier objects would be gone before the list is
        // checked.
        o->rect = Rect{0, 0, 5, 5};
    }
    EXPECT_EQ(m.objects[0]->layer->zPosition(), 1);
    // The next position is the highest one in use plus one, not a count: the three objects stand
    // at 1, 5 and 3, so the line gets 6 and not 4.
    m.objects[1]->layer->setZPosition(5);
    EXPECT_EQ(m.createObject("ObjLine")->layer->zPosition(), 6);

    BoxKind* a = Doc::add("ObjArrow", Rect{1, 1, 5, 5});
    ASSERT_TRUE(a);
    // The unknown name is rejected only after the deactivation, so the caller gets a null result
    // and also loses the selection.
    EXPECT_FALSE(m.createObject("Nothing"));
    EXPECT_EQ(a->state, "unselected") << "a failed creation still deactivates";
}

TEST(Manager, DeactivationDeletesEmptyObjectsFromTheLast)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    for (int i = 0; i < 4; ++i)
        Doc::add("ObjOval", Rect{0, 0, 5, 5})->label = QString::number(i);
    // Objects 1 and 3 become empty.
    Doc::box(1)->rect = Rect{};
    Doc::box(3)->rect = Rect{};
    // The log is static and shared by all boxes, so it is emptied to leave just the removals made
    // by the call below.
    BoxKind::removedLabels().clear();
    m.deactivate();
    // Going from the last index down means a removal never shifts an index still to be visited: 3
    // goes first, then 1, and 0 and 2 close up to places 0 and 1.
    EXPECT_EQ(BoxKind::removedLabels(), (std::vector<QString>{"3", "1"}));
    ASSERT_EQ(m.objects.size(), 2u);
    EXPECT_EQ(Doc::box(0)->label, "0");
    EXPECT_EQ(Doc::box(1)->label, "2");
}

TEST(Manager, SelectingAfterAnEmptyObjectIsRemovedFindsTheChosenObjectAgain)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    Doc::add("ObjOval", Rect{0, 0, 5, 5});
    auto chosen = m.createObject("ObjArrow");
    chosen->rect = Rect{0, 0, 5, 5};
    Doc::box(0)->rect = Rect{}; // now empty
    // Selecting deactivates first, which deletes object 0 and moves the chosen one from index 1 to
    // 0. The index passed in is stale by then, so the manager has to find the object itself again.
    m.select(1);
    ASSERT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(m.active, 0);
    EXPECT_EQ(chosen->state, "selected");

    // An empty object chosen itself is gone: the note, nothing selected.
    auto empty = m.createObject("ObjOval");
    m.select(1);
    EXPECT_FALSE(m.active);
    EXPECT_EQ(Doc::oopsMessages().back(), "select(index:) / NOTE: Object was empty, removed during deactivation");
    // One object is left, so 7 is beyond the list; this is reported with a different message from
    // an object that vanished during deactivation.
    m.select(7);
    EXPECT_EQ(Doc::oopsMessages().back(), "select(index:) / Attempting to select an index out of range");
}

TEST(Manager, DeletingMovesTheActiveIndex)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    for (int i = 0; i < 3; ++i)
        Doc::add("ObjArrow", Rect{double(i), 0, 5, 5});
    m.select(2);
    // Removing an object below the active one shifts the active index down with the list, from 2
    // to 1, so it still means the same object.
    m.deleteObject(0);
    EXPECT_EQ(m.active, 1);
    // This deletes the active object itself, so both indices become empty instead of passing to a
    // neighbour.
    m.deleteObject(1);
    EXPECT_FALSE(m.active);
    EXPECT_FALSE(m.selectedIndex);
}

TEST(Manager, SummariesOfTheDocument)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    EXPECT_EQ(m.objectLetters(), "");
    EXPECT_EQ(m.textLabels(), "");
    for (const char* kind : {"ObjArrow", "ObjText", "ObjArrow", "ObjRuler", "ObjImage", "ObjConceal"})
        Doc::add(kind, Rect{0, 0, 5, 5});
    // One letter per object, sorted and with repeats kept: six objects give six letters, whatever
    // order they were added in.
    EXPECT_EQ(m.objectLetters(), "AABIPT");
    Doc::box(1)->label = "a";
    Doc::add("ObjText", Rect{0, 0, 5, 5})->label = "b";
    // Only text objects contribute, in list order, with a blank line between two labels.
    EXPECT_EQ(m.textLabels(), "a\n\nb");

    Doc::add("ObjCounter", Rect{0, 0, 5, 5})->number = 3;
    Doc::add("ObjCounter", Rect{0, 0, 5, 5})->number = 7;
    m.deleteObject(int(m.objects.size()) - 1);
    // The count follows the numbers the counters carry, not how many there are: with number 7
    // deleted, one counter remains and the count is its number, 3.
    m.updateCounters();
    EXPECT_EQ(m.counterCount, 3);
}

TEST(Manager, GeometryQueriesAndStackingOrder)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    Framer::shared().source = Rect{0, 0, 100, 100};
    // With nothing active the query still returns a usable rect, the whole source, but logs a
    // message as well.
    EXPECT_EQ(m.getRect(), Framer::shared().source);
    EXPECT_EQ(Doc::oopsMessages().back(), "getRect() / ObjectHandlers: no active layer");
    m.createObject("ObjArrow");
    m.active = 0;
    EXPECT_EQ(m.getRect(), Framer::shared().source) << "an empty object stands for the whole image";
    m.clearObjects();

    Doc::add("ObjArrow", Rect{30, 10, -50, 30});
    // A negative width reaches to the left: x 30 with width -50 covers -20 to 30. Joined with the
    // source, 0 to 100, that gives x -20 and width 120.
    EXPECT_EQ(m.objectsBounds(), (Rect{-20, 0, 120, 100}));
    // Only image overlays enlarge this rect, so the arrow that sticks out on the left leaves it at
    // the source. The image added next ends at 160 and stretches it to 160 by 160.
    EXPECT_EQ(m.imageOverlayRect(), (Rect{0, 0, 100, 100}));
    Doc::add("ObjImage", Rect{150, 150, 10, 10});
    EXPECT_EQ(m.imageOverlayRect(), (Rect{0, 0, 160, 160}));

    // Equal z-positions keep their order.
    m.objects[0]->layer->setZPosition(9);
    m.objects[1]->layer->setZPosition(2);
    m.reorderLayers();
    std::vector<double> zs;
    for (const auto& l : m.layer->sublayers())
        zs.push_back(l->zPosition());
    EXPECT_TRUE(std::is_sorted(zs.begin(), zs.end()));
    // Sublayers are sorted by rising z-position and the last is drawn on top, so the first object,
    // at 9, ends up above the second, at 2.
    EXPECT_EQ(m.layer->sublayers().back(), m.objects[0]->layer);

    // An image placed by the controller keeps the given place.
    const QImage picture = canvas_test::solidImage(20, 10);
    auto overlay = m.addImage(picture, Rect{5, 6, 40, 20});
    ASSERT_TRUE(overlay);
    // The given rect wins over the picture's own 20 by 10 pixels.
    EXPECT_EQ(overlay->rect, (Rect{5, 6, 40, 20}));
}

TEST(ObjectList, WritesEveryFinishedObjectAndRestoresThem)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    Doc::add("ObjArrow", Rect{10, 10, 20, 20});
    Doc::add("ObjText", Rect{40, 10, 20, 20});
    m.createObject("ObjOval"); // still being drawn
    const QString list = m.objectList();
    const auto parsed = parseSavedForm(list);
    ASSERT_TRUE(parsed && parsed->is_array());
    // An object still in the creating state is not part of the saved document, so two of the three
    // are written. An entry is an array of the full type name and the saved form as a string.
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0][0], "Glimra.ObjArrow");

    m.restore(list, std::nullopt);
    ASSERT_EQ(m.objects.size(), 2u);
    // Positions are given out afresh in list order, so the list alone carries the stacking.
    EXPECT_EQ(m.objects[0]->layer->zPosition(), 1);
    EXPECT_EQ(m.objects[1]->layer->zPosition(), 2);
    EXPECT_EQ(m.objects[0]->state, "unselected");
    EXPECT_FALSE(m.active);
    EXPECT_EQ(m.objectList(), list);
    m.restore(list, 1);
    EXPECT_EQ(m.active, 1);
    EXPECT_EQ(m.objects[1]->state, "selected");

    // A bare kind name works; an entry with a bad saved form is dropped, the others stay.
    m.restore(R"([["ObjArrow","{\"color\":\"#FF0C01\",\"rect\":{\"height\":1,\"width\":1,\"x1\":1,\"y1\":1},\"size\":2}"],["ObjLine","{}"],["ObjLine"]])",
              std::nullopt);
    // Of the three entries, the second has a form without the needed fields and the third has no
    // form at all. Both are dropped one by one, without failing the whole list.
    ASSERT_EQ(m.objects.size(), 1u);
    EXPECT_EQ(m.objects[0]->typeName(), "Glimra.ObjArrow");
    // An empty array is a valid document and clears the objects, unlike the unreadable texts of
    // the next test.
    m.restore("[]", std::nullopt);
    EXPECT_TRUE(m.objects.empty());
}

TEST(ObjectList, AListThatCannotBeReadKeepsTheDocument)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    Doc::add("ObjArrow", Rect{10, 10, 20, 20});
    const QString before = m.objectList();
    for (const char* bad : {"{}", "[[1,2]]", "nonsense", "[\"a\"]"}) {
        // The texts fail in different ways: no array at the top, numbers in place of a name and
        // form, no JSON, an entry that is no array. The shape is checked before the current
        // objects are touched, so the document stays as it was.
        m.restore(bad, std::nullopt);
        EXPECT_EQ(Doc::oopsMessages().back(), "restore(json:active:) / Cannot decode JSON");
        EXPECT_EQ(m.objectList(), before) << bad;
    }
}

TEST(ObjectList, PasteAndDuplicateOffsetTheCopyAndSendTheirEvent)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    BoxKind* o = Doc::add("ObjArrow", Rect{100, 100, 20, 20});
    m.duplicate(10);
    ASSERT_EQ(m.objects.size(), 2u);
    // With real pixels off, a shift of 10 moves the copy by 20, to the right and down; y grows
    // upwards, so 100 becomes 80.
    EXPECT_EQ(m.objects[1]->rect, (Rect{120, 80, 20, 20}));
    EXPECT_EQ(m.active, 1);
    EXPECT_EQ(o->state, "unselected");
    EXPECT_EQ(Doc::events("duplicate").back()["object"], "ObjArrow");
    Settings::shared().setRealPixels(true);
    m.duplicate(10);
    // With real pixels on, the same shift counts as 10 pixels. The source is the active first copy
    // at 120, 80, hence 130, 70.
    EXPECT_EQ(m.objects[2]->rect, (Rect{130, 70, 20, 20}));

    // Far from the visible part: centred in it; overlapping it by a pixel: left where it is.
    const Framer& f = Framer::shared();
    const QPointF lo = f.viewToImage(QPointF(0, 0)), hi = f.viewToImage(QPointF(f.area.width, f.area.height));
    // The replacement hits both x1 and y1, as both are written as 100.0, and so puts the copy far
    // outside the view on both axes. A shift of 0 keeps the offset out of the result.
    m.pasteObject("ObjArrow", o->dump().replace("100.0", "9000.0"), "paste", 0);
    const Rect& far = m.objects.back()->rect;
    EXPECT_DOUBLE_EQ(far.x1 + far.width / 2, (lo.x() + hi.x()) / 2);
    EXPECT_DOUBLE_EQ(far.y1 + far.height / 2, (lo.y() + hi.y()) / 2);
    // The left edge lies one pixel inside the right end of the visible part, the smallest overlap
    // tried here that still counts as visible.
    Rect edge{hi.x() - 1, 100, 20, 20};
    nlohmann::json form = nlohmann::json::parse(o->dump().toStdString());
    form["rect"] = edge.toJson();
    m.pasteObject("ObjArrow", encode(form), "paste", 0);
    EXPECT_EQ(m.objects.back()->rect, edge);
    EXPECT_EQ(Doc::events("paste").size(), 2u);

    // A saved form that makes nothing sends no event.
    m.pasteObject("ObjArrow", "{}", "paste", 10);
    EXPECT_EQ(Doc::events("paste").size(), 2u);
    m.deactivate();
    m.duplicate(10);
    EXPECT_EQ(Doc::oopsMessages().back(), "duplicate(shift:) / ObjectHandlers: no active layer");
}

TEST(UndoHistory, StartsWithOneEntryAndRecordsOnlyChanges)
{
    Doc d;
    Undo& u = Undo::shared();
    ASSERT_EQ(u.states.size(), 1u);
    EXPECT_EQ(u.position, 0);
    EXPECT_FALSE(u.canUndo());
    // There is nothing before position 0, so the call changes nothing and reports the position and
    // the number of entries in a fail event.
    u.undo();
    const auto fail = Doc::events("undo:fail");
    ASSERT_EQ(fail.size(), 1u);
    EXPECT_EQ(fail[0]["position"], 0);
    EXPECT_EQ(fail[0]["count"], 1);
    u.snapshot("");
    EXPECT_EQ(u.states.size(), 1u);

    BoxKind* o = Doc::add("ObjArrow", Rect{10, 10, 20, 20});
    u.snapshot("");
    EXPECT_EQ(u.states.size(), 2u);
    // The selected index is part of the state.
    Doc::objects().deactivate();
    // The objects are the same as in the last entry, but the arrow is no longer selected, and that
    // alone makes a new one.
    u.snapshot("");
    EXPECT_EQ(u.states.size(), 3u);
    // An object being drawn is left out.
    Doc::objects().createObject("ObjOval");
    u.snapshot("");
    EXPECT_EQ(u.states.size(), 3u);
    (void)o;
}

TEST(UndoHistory, UndoAndRedoWalkTheChangesAndANewChangeDropsTheRedoBranch)
{
    Doc d;
    Undo& u = Undo::shared();
    const QString empty = Doc::objects().objectList();
    Doc::add("ObjArrow", Rect{10, 10, 20, 20});
    u.snapshot("");
    const QString one = Doc::objects().objectList();
    Doc::add("ObjLine", Rect{50, 10, 20, 20});
    u.snapshot("");
    u.undo();
    EXPECT_EQ(Doc::objects().objectList(), one);
    EXPECT_EQ(Doc::objects().active, 0) << "selected as it was";
    u.undo();
    EXPECT_EQ(Doc::objects().objectList(), empty);
    EXPECT_EQ(u.states.size(), 3u) << "restoring records nothing";
    EXPECT_TRUE(u.canRedo());
    u.redo();
    EXPECT_EQ(Doc::objects().objectList(), one);
    // Three entries exist and two undos led to position 0, so one redo lands on 1.
    EXPECT_EQ(Doc::events("redo").back()["position"], 1);

    u.undo();
    Doc::add("ObjOval", Rect{5, 5, 5, 5});
    u.snapshot("");
    EXPECT_FALSE(u.canRedo());
    // From position 0 the new change drops entries 1 and 2 and adds its own, which leaves two.
    EXPECT_EQ(u.states.size(), 2u);
}

TEST(UndoHistory, RestoreAppliesCropSelectionAndCounterAndIgnoresBadStates)
{
    Doc d;
    Undo& u = Undo::shared();
    Doc::objects().counterCount = 4;
    CropTool::shared().setSelection(Rect{1, 2, 30, 40});
    u.snapshot("");
    const QString withSelection = u.states.back().full;
    CropTool::shared().setSelection(std::nullopt);
    Doc::objects().counterCount = 0;
    // Selection and counter were both reset above, so the values checked next can only come from
    // the restored text.
    u.restore(withSelection);
    EXPECT_EQ(Doc::objects().counterCount, 4);
    EXPECT_TRUE(CropTool::shared().on);
    EXPECT_EQ(CropTool::shared().selection, (Rect{1, 2, 30, 40}));

    Doc::add("ObjArrow", Rect{10, 10, 20, 20});
    const QString before = Doc::objects().objectList();
    for (const char* bad : {"", "{}", R"({"objects":"[]","cropRect":{"x1":0},"counterCount":0,"backdropConfig":"{}"})",
                            R"({"objects":"[]","cropRect":{"x1":0,"y1":0,"width":1,"height":1},"counterCount":0.5,"backdropConfig":"{}"})"}) {
        // The last two texts hold a readable empty object list beside a broken crop rect or a
        // fractional counter. The arrow survives them, so a state is checked as a whole before any
        // part is applied.
        u.restore(bad);
        EXPECT_EQ(Doc::objects().objectList(), before) << bad;
    }
}

TEST(UndoHistory, ADebouncedSnapshotComesOnce033SecondsAfterTheLastCall)
{
    Doc d;
    Undo& u = Undo::shared();
    Doc::add("ObjArrow", Rect{10, 10, 20, 20});
    for (int i = 0; i < 10; ++i) {
        u.snapshotDebounced();
        d.clock->advance(0.1);
    }
    // Each call restarts the wait. The last came at 0.9 seconds and the clock stands at 1.0, so
    // only 0.1 has passed; the next steps make it 0.3, then 0.34, which is past 0.33.
    EXPECT_EQ(u.states.size(), 1u);
    d.clock->advance(0.2);
    EXPECT_EQ(u.states.size(), 1u);
    d.clock->advance(0.04);
    EXPECT_EQ(u.states.size(), 2u);
    d.clock->advance(5);
    EXPECT_EQ(u.states.size(), 2u);
}

TEST(UndoHistory, AnEditInProgressIsCommittedFirstAndASnapshotNeverReentersItself)
{
    Doc d;
    Undo& u = Undo::shared();
    BoxKind* o = Doc::add("ObjText", Rect{10, 10, 20, 20});
    // Committing this box asks for a snapshot of its own, which arrives while the outer snapshot
    // is still running. It must neither recurse nor add a second entry.
    o->snapshotOnCommit = true;
    const QString dumped = o->dump();
    EXPECT_EQ(o->commits, 0) << "writing the saved form has no side effects";
    EXPECT_EQ(o->dump(), dumped);
    u.snapshot("");
    EXPECT_EQ(o->commits, 1);
    EXPECT_EQ(u.states.size(), 2u);
}

TEST(UndoHistory, RestoringAnEntryRecordsNothingSoTheRedoBranchSurvives)
{
    Doc d;
    Undo& u = Undo::shared();
    Doc::add("ObjArrow", Rect{10, 10, 20, 20});
    u.snapshot("");
    Doc::add("ObjLine", Rect{50, 10, 20, 20});
    u.snapshot("");
    // Objects that ask for a snapshot while they are being restored get none.
    BoxKind::snapshotInRestore() = true;
    u.undo();
    u.undo();
    EXPECT_EQ(u.states.size(), 3u);
    EXPECT_EQ(u.position, 0);
    u.redo();
    u.redo();
    EXPECT_EQ(Doc::objects().objects.size(), 2u);
    // The flag is static and would otherwise stay on for the tests that follow.
    BoxKind::snapshotInRestore() = false;
    // The document equals the newest entry after both redos, so even an explicit snapshot adds
    // nothing.
    u.snapshot("");
    EXPECT_EQ(u.states.size(), 3u);
}

TEST(Curtain, LaysOutEveryObjectAndFollowsTheViewAndTheSpotlights)
{
    Doc d;
    ObjectHandlers& m = Doc::objects();
    Framer& f = Framer::shared();
    f.setZoom(2);
    f.setDpr(2);
    f.placeOrigin(100, 50);
    BoxKind* plain = Doc::add("ObjRectangle", Rect{10, 10, 20, 20});
    m.updateCurtain();
    EXPECT_EQ(m.layer->transform().map(QPointF(0, 0)), QPointF(50, 25));
    // An image point is multiplied by the zoom, moved by the origin in device pixels and divided
    // by the ratio: (100 + 10 × 2) / 2 is 60 and (50 + 10 × 2) / 2 is 35.
    EXPECT_EQ(m.layer->transform().map(QPointF(10, 10)), QPointF(60, 35));
    EXPECT_GT(plain->layouts, 0);
    EXPECT_TRUE(m.lcurtain->isHidden());
    EXPECT_FALSE(plain->lcontrol->isHidden()) << "handles show while selected";
    m.deactivate();
    m.updateCurtain();
    EXPECT_TRUE(plain->lcontrol->isHidden());

    // A spotlight without its shape yet: the curtain is already there and cuts nothing.
    BoxKind* spot = Doc::add("ObjSpotlight", Rect{100, 100, 50, 50});
    spot->wantsSpotlight = true;
    m.updateCurtain();
    EXPECT_FALSE(m.lcurtain->isHidden());
    EXPECT_TRUE(m.lcurtain->path().contains(QPointF(120, 120)));
    QPainterPath hole;
    hole.addRect(QRectF(100, 100, 50, 50));
    spot->cut = hole;
    m.updateCurtain();
    // The cut is taken out of the curtain's path, so a point within 100 to 150 is no longer
    // covered while one at 20 still is.
    EXPECT_FALSE(m.lcurtain->path().contains(QPointF(120, 120)));
    EXPECT_TRUE(m.lcurtain->path().contains(QPointF(20, 20)));
    m.clearObjects();
    m.updateCurtain();
    EXPECT_TRUE(m.lcurtain->isHidden());
}
