/*
 * Drives text objects through the object handlers with presses, drags, releases and key events,
 * and follows them from creation through typing, commit, restyling, saving and restoring. Every
 * test first builds a Kinds fixture, then usually gets its text from clickText, which leaves it in
 * editing, or typedText, which also commits it. Outcomes are read from the object's fields, the
 * recorded events, the undo states and the stored defaults. The pixel ratio is 2 here, so knob
 * positions and editor sizes are doubled to reach view or image pixels.
 */
#include "KindsFixture.h"

#include "foundation/Settings.h"
#include "objects/SavedForm.h"
#include "objects/kinds/ObjText.h"
#include "objects/kinds/TextEditorView.h"

#include <QTextBlock>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace kinds_test;
namespace keys = platform::keys;

namespace {

// A text created by a click at an image point, being edited.
ObjText* clickText(Kinds& k, const QPointF& at)
{
    ObjectHandlers& m = Kinds::objects();
    // Arms the tool; the press that follows creates the object, so this has to be set first.
    m.createOnClick = "ObjText";
    const QPointF v = Kinds::view(at.x(), at.y());
    m.mouseDown(k.mouse(v), v, 0);
    m.mouseUp(k.mouse(v), v, 0);
    // Null when nothing is active or the active object is of another kind, so callers check it
    // before use.
    return dynamic_cast<ObjText*>(m.activeObj());
}

// A committed text, selected.
ObjText* typedText(Kinds& k, const QString& typed, const QPointF& at = QPointF(100, 150))
{
    ObjText* t = clickText(k, at);
    if (!t)
        return nullptr;
    t->editor->setPlainText(typed);
    // Committing an empty string removes the object, so `typed` needs at least one character for
    // the returned pointer to be usable. Spaces count as characters.
    t->stopEditing();
    return t;
}

} // namespace

TEST(TextObject, CreationPlacesTheBoxAndZoomsAboutTheClickedPoint)
{
    Kinds k;
    Framer& f = Framer::shared();
    f.setZoom(0.5);
    f.center();
    // Computed after the zoom and centring, because the image-to-view mapping depends on them.
    const QPointF click = Kinds::view(120, 80);
    ObjectHandlers& m = Kinds::objects();
    m.createOnClick = "ObjText";
    // There is no release in this test: creation, the return to zoom 1 and the start of editing
    // all happen on the press.
    m.mouseDown(k.mouse(click), click, 0);
    auto* t = dynamic_cast<ObjText*>(m.activeObj());
    ASSERT_TRUE(t);
    EXPECT_EQ(f.zoom(), 1);
    const QPointF back = f.viewToImage(click);
    EXPECT_NEAR(back.x(), 120, 0.5) << "the clicked image point stays under the pointer";
    EXPECT_NEAR(back.y(), 80, 0.5);
    EXPECT_EQ(t->state, "editing");
    EXPECT_FALSE(t->editor->isHidden());
    EXPECT_FALSE(t->isEmpty()) << "a text being typed is kept";
    // Its top-left corner is where the click put it (size 2: 17 points at a ratio of 2).
    EXPECT_EQ(t->rect.x1, 120);
    // y grows upward, so the top edge is y1 + height: 80 + 0.9 × 34 = 110.6, rounded up to 111.
    EXPECT_EQ(t->rect.y1 + t->rect.height, std::ceil(80 + 0.9 * 17 * 2));
    EXPECT_EQ(t->maxWidth, 17 * 8 + 188);
    EXPECT_EQ(t->textMode, "editor");
    // Holds only while typing; the commit lifts it again, as the next test checks.
    EXPECT_TRUE(Painter::shared().animationForbidden);
}

TEST(TextObject, CommittingSendsDrawOnceThenEditAndDropsAnEmptyText)
{
    Kinds k;
    // Blanks are content: the two spaces survive the commit and are reported with length 2.
    ObjText* t = typedText(k, "  ");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, "  ");
    EXPECT_EQ(t->state, "selected");
    EXPECT_TRUE(t->editor->isHidden());
    EXPECT_FALSE(Painter::shared().animationForbidden);
    ASSERT_EQ(k.events("draw").size(), 1u);
    EXPECT_EQ(k.events("draw")[0]["object"], "ObjText");
    EXPECT_EQ(k.events("draw")[0]["length"], 2);
    EXPECT_EQ(k.events("draw")[0]["color"], "#FF0C01");
    EXPECT_EQ(Undo::shared().states.back().label, "Text edit");

    // The same object committed a second time reports an edit, and the number of draw events stays
    // at one.
    t->startEditing();
    t->editor->setPlainText("Hello");
    t->stopEditing();
    EXPECT_EQ(k.events("draw").size(), 1u);
    ASSERT_EQ(k.events("edit").size(), 1u);
    EXPECT_EQ(k.events("edit")[0]["editType"], "text");
    EXPECT_EQ(k.events("edit")[0]["length"], 5);

    // A restored text is a new object: its first commit is a drawing again.
    ObjText* copy = dynamic_cast<ObjText*>(Kinds::objects().createObject("ObjText").get());
    copy->restore(t->dump());
    copy->startEditing();
    copy->stopEditing();
    EXPECT_EQ(k.events("draw").size(), 2u);

    // Counted before the click, so an equal count afterwards means the empty text came and went.
    // It sends no draw event either.
    const size_t before = Kinds::objects().objects.size();
    ObjText* empty = clickText(k, QPointF(300, 200));
    ASSERT_TRUE(empty);
    empty->stopEditing();
    EXPECT_EQ(Kinds::objects().objects.size(), before) << "an empty text is removed";
    EXPECT_EQ(k.events("draw").size(), 2u);

    // A text that held something and is emptied is removed as a step of its own.
    const size_t steps = Undo::shared().states.size();
    copy->startEditing();
    copy->editor->setPlainText(QString());
    copy->stopEditing();
    // createObject had already put the copy in the list, so it is part of `before` and its removal
    // leaves one fewer.
    EXPECT_EQ(Kinds::objects().objects.size(), before - 1);
    EXPECT_EQ(Undo::shared().states.size(), steps + 1);
}

TEST(TextObject, TypingIsCommittedBeforeASnapshotAndSavedWithoutStoppingIt)
{
    Kinds k;
    ObjText* t = clickText(k, QPointF(100, 150));
    ASSERT_TRUE(t);
    t->editor->setPlainText("<b>bold</b> café");
    // Writing the saved form leaves the typing alone but holds what was typed.
    const auto saved = parseSavedForm(t->dump());
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["text"], "<b>bold</b> café");
    EXPECT_EQ(t->state, "editing");
    // Taking a snapshot ends the typing first, so the recorded state holds the committed text and
    // not a half-edited object.
    Undo::shared().snapshot(QString());
    EXPECT_EQ(t->state, "selected");
    EXPECT_EQ(t->text, "<b>bold</b> café") << "typed markup stays plain text";
    EXPECT_EQ(Undo::shared().states.size(), 2u) << "one snapshot for the commit";
    // The accented letter is stored as itself, not as an escape, so a plain search finds it.
    EXPECT_NE(Undo::shared().states.back().full.indexOf("café"), -1);
}

TEST(TextObject, AShortClickOnASelectedTextEditsIt)
{
    Kinds k;
    ObjText* t = typedText(k, "Note");
    ASSERT_TRUE(t);
    ObjectHandlers& m = Kinds::objects();
    const Rect box = t->rect;
    const QPointF in = Kinds::view(box.x1 + box.width / 2, box.y1 + box.height / 2);
    // Both limits are tried: 0.25 s is too long a press, 12 is too long a move, and a quick press
    // that wanders by 3 still counts as a click.
    struct Case {
        double seconds;
        double moved;
        bool edits;
    } cases[] = {{0.25, 0, false}, {0.1, 3, true}, {0.1, 12, false}};
    for (const Case& c : cases) {
        // Puts back the state and box for each case, since the drag of the case before may have
        // moved them.
        t->state = "selected";
        t->rect = box;
        m.mouseDown(k.mouse(in), in, 0);
        // The fixture's clock is advanced between press and release, which makes the length of the
        // click exact without real waiting.
        k.clock->advance(c.seconds);
        const QPointF to = in + QPointF(c.moved * 2, 0);
        m.mouseDrag(k.mouse(to), to, 0);
        m.mouseUp(k.mouse(to), to, 0);
        EXPECT_EQ(t->state == "editing", c.edits) << c.seconds << " s, " << c.moved;
        if (c.edits) {
            EXPECT_EQ(t->rect.x1, box.x1) << "the box goes back where it was";
        }
        // Ends the editing so that the next case presses on a text that is not being typed in.
        if (t->state == "editing")
            t->stopEditing();
    }
}

TEST(TextObject, WrapWidthFollowsHandlesAndCommandArrowsButNeverBelowForty)
{
    Kinds k;
    ObjText* t = typedText(k, "A few words to wrap");
    ASSERT_TRUE(t);
    const double dpr = 2;
    // Much wider than the text needs. Narrowing has to start from the actual box, since a step
    // from 900 to 898 would not change the wrapping.
    t->maxWidth = 900;
    const double box = t->rect.width;
    t->keyDown(nullptr, key(keys::LeftArrow, false, true));
    // The box is in image pixels, so it is divided by the ratio before the step of 2 is taken off.
    EXPECT_DOUBLE_EQ(t->maxWidth, box / dpr - dpr) << "from the box, one step narrower";
    const double was = t->maxWidth;
    // With the second argument true the step is ten times as large, 20 instead of 2.
    t->keyDown(nullptr, key(keys::RightArrow, true, true));
    EXPECT_DOUBLE_EQ(t->maxWidth, was + 10 * dpr);

    ObjectHandlers& m = Kinds::objects();
    t->state = "selected";
    // Places the knobs for the current box; the handle's position is read from them next.
    t->layout();
    const QPointF handle(t->knobs[1]->dx * dpr, t->knobs[1]->dy * dpr);
    m.mouseDown(k.mouse(handle), handle, 0);
    EXPECT_EQ(t->state, "l-resize");
    // Dragging the left handle 1000 to the right would take the width far below zero, so the
    // result shows the lower limit of 40.
    const QPointF far = handle + QPointF(1000, 0);
    m.mouseDrag(k.mouse(far), far, 0);
    EXPECT_EQ(t->maxWidth, 40);
    m.mouseUp(k.mouse(far), far, 0);
    EXPECT_EQ(t->state, "selected");
    EXPECT_EQ(t->textMode, "layer");
}

TEST(TextObject, ColourOfTheTextFollowsTheBoxBrightness)
{
    Kinds k;
    ObjText* t = typedText(k, "Colours");
    ASSERT_TRUE(t);
    // On a box the ink is black for the light colour and white for the dark one; without a box the
    // text takes the colour itself. The weight stays Medium for the dark colour either way.
    struct Case {
        const char* box;
        bool nobg;
        QColor ink;
        QFont::Weight weight;
    } cases[] = {
        {"#FFDC2C", false, Qt::black, QFont::Normal},
        {"#1C2B41", false, Qt::white, QFont::Medium},
        {"#1C2B41", true, QColor("#1C2B41"), QFont::Medium},
    };
    for (const Case& c : cases) {
        t->setParam("color", c.box);
        t->nobg = c.nobg;
        EXPECT_EQ(t->textColor(), c.ink) << c.box;
        EXPECT_EQ(t->textFont().weight(), c.weight) << c.box;
    }
    // The user's typeface replaces the plain face when it exists.
    Kinds::setDefault("typeface", "DejaVu Serif");
    EXPECT_EQ(t->textFont().family(), "DejaVu Serif");
    // The name is stored although there is no such font, so textFont has to ignore the setting and
    // fall back.
    Kinds::setDefault("typeface", "No Such Face");
    EXPECT_NE(t->textFont().family(), "No Such Face");
}

TEST(TextObject, LineHeightsInsetsAndTheirCache)
{
    Kinds k;
    ObjText* t = typedText(k, "x");
    ASSERT_TRUE(t);
    struct Case {
        int size;
        bool goofy;
        double height;
    } heights[] = {{3, false, 23}, {0, false, 14}, {3, true, 32}, {9, false, 173}};
    for (const Case& c : heights) {
        // Size and style are set as plain fields, so this checks lineHeight's own calculation
        // without restyling the editor.
        t->size = c.size;
        t->style = c.goofy ? ObjText::AnnotationStyles::goofy : ObjText::AnnotationStyles::pointy;
        EXPECT_EQ(t->lineHeight(), c.height) << c.size << c.goofy;
    }
    t->style = ObjText::AnnotationStyles::pointy;
    // Padding grows with the length of the text, with a step right after 40 characters: (8, 5) at
    // 40 and (10, 6) at 41. The case without a box gets just (4, 1).
    struct Inset {
        int size;
        int length;
        bool nobg;
        QPointF inset;
    } insets[] = {
        {3, 40, false, {8, 5}}, {3, 41, false, {10, 6}}, {3, 161, false, {17, 10}}, {0, 5, true, {4, 1}},
    };
    for (const Inset& c : insets) {
        t->size = c.size;
        t->nobg = c.nobg;
        t->text = QString(c.length, QLatin1Char('a'));
        EXPECT_EQ(t->textInsets(), c.inset) << c.size << " " << c.length;
    }
    // The paragraph style is applied once per height.
    t->text = "x";
    t->nobg = false;
    t->size = 3;
    t->loadEditorHeadless();
    EXPECT_EQ(ObjText::cachedLineHeight(), 23);
    // Reads the height from the first paragraph itself, not from the cache, so the two can be told
    // apart when they disagree.
    const auto blockHeight = [&] { return t->editor->document()->begin().blockFormat().lineHeight(); };
    EXPECT_EQ(blockHeight(), 23);
    // Mark the paragraph: restyling with the same height leaves it alone.
    QTextCursor c(t->editor->document());
    QTextBlockFormat marked;
    marked.setLineHeight(5, QTextBlockFormat::FixedHeight);
    // Changes the paragraph without touching the cached height, which stays 23. If the style were
    // applied again, the 5 would turn back into 23.
    c.mergeBlockFormat(marked);
    t->applyEditorStyle();
    EXPECT_EQ(blockHeight(), 5) << "nothing to change, nothing applied";
    // A new size changes the height, so the cached value no longer matches and the paragraph is
    // restyled: 28 × 1.15 = 32.2, rounded to 32.
    t->setParam("size", "4");
    EXPECT_EQ(blockHeight(), 32);
    EXPECT_EQ(ObjText::cachedLineHeight(), std::round(28 * 1.15));
}

TEST(TextObject, StyleAndBoxSwitches)
{
    Kinds k;
    ObjText* t = typedText(k, "Hi there");
    ASSERT_TRUE(t);
    // Parameters travel as strings holding the index. Style 1 also takes the box away, and going
    // back to style 0 restores it.
    t->setParam("style", "1");
    EXPECT_TRUE(t->nobg);
    EXPECT_EQ(*t->getParam("style"), "1");
    EXPECT_EQ(t->textFont().family(), "Comic Neue");
    t->setParam("style", "0");
    EXPECT_FALSE(t->nobg);
    EXPECT_EQ(Kinds::storedDefault("Glimra.ObjText: style"), "0");

    // Command-click takes the box away and brings it back.
    ObjectHandlers& m = Kinds::objects();
    t->state = "selected";
    // Near the top-left corner, which stays where it is when the box changes.
    const QPointF in = Kinds::view(t->rect.x1 + 4, t->rect.y1 + t->rect.height - 4);
    m.mouseDown(k.mouse(in, keys::CommandFlag), in, 0);
    // The switch happens on the press, before any release, and the event's value is the new state
    // of nobg.
    EXPECT_TRUE(t->nobg);
    ASSERT_FALSE(k.events("edit").empty());
    EXPECT_EQ(k.events("edit").back()["editType"], "transparency");
    EXPECT_EQ(k.events("edit").back()["value"], true);
    m.mouseUp(k.mouse(in), in, 0);
    // Set by hand so that the second command-click again meets a selected text.
    t->state = "selected";
    m.mouseDown(k.mouse(in, keys::CommandFlag), in, 0);
    EXPECT_FALSE(t->nobg);
    m.mouseUp(k.mouse(in), in, 0);

    // A size that is no number gives size 1; the wrap width scales with the font.
    t->maxWidth = 170;
    t->size = 2;
    t->setParam("size", "x");
    // Neither the old size 2 nor 0 is used for unreadable input. The font goes from 17 to 14
    // points, so the wrap width becomes 170 × 14 / 17 = 140.
    EXPECT_EQ(t->size, 1);
    EXPECT_DOUBLE_EQ(t->maxWidth, 170.0 * 14 / 17);
}

TEST(TextObject, PointerGesturesAreRemembered)
{
    Kinds k;
    ObjText* t = typedText(k, "Look here");
    ASSERT_TRUE(t);
    ObjectHandlers& m = Kinds::objects();
    t->state = "selected";
    t->layout();
    // Drag the tip into the box: no pointer, and the next text starts without one.
    const QPointF tip(t->knobs[0]->dx * 2, t->knobs[0]->dy * 2);
    m.mouseDown(k.mouse(tip), tip, 0);
    EXPECT_EQ(t->state, "point-pointer");
    const QPointF inside = Kinds::view(t->rect.x1 + t->rect.width / 2, t->rect.y1 + t->rect.height / 2);
    m.mouseDrag(k.mouse(inside), inside, 0);
    m.mouseUp(k.mouse(inside), inside, 0);
    // A distance of 0 is how a text without a pointer is represented.
    EXPECT_EQ(t->pDist, 0);
    EXPECT_EQ(Kinds::storedDefault("Glimra.ObjText: pointerPresent"), "false");
    // Made after the pointer was dropped, so it starts without one, on the top side and at the
    // middle of that edge.
    ObjText* next = typedText(k, "No tail", QPointF(300, 60));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->pDist, 0);
    EXPECT_EQ(next->pSide, "t");
    EXPECT_EQ(next->pPerc, 0.5);

    // Pulled out again from the preview: remembered as present.
    next->state = "selected";
    next->layout();
    const QPointF preview(next->knobs[0]->dx * 2, next->knobs[0]->dy * 2);
    m.mouseDown(k.mouse(preview), preview, 0);
    // Even without a pointer, knob 0 can be grabbed as a preview. The press alone gives the
    // pointer a distance of 12, before any drag.
    EXPECT_EQ(next->pDist, 12);
    // 60 px above the top edge and within the box's width, so the pointer leaves through the top
    // with a distance over 50.
    const QPointF above = Kinds::view(next->rect.x1 + 10, next->rect.y1 + next->rect.height + 60);
    m.mouseDrag(k.mouse(above), above, 0);
    m.mouseUp(k.mouse(above), above, 0);
    EXPECT_EQ(next->pSide, "t");
    EXPECT_GT(next->pDist, 50);
    EXPECT_EQ(Kinds::storedDefault("Glimra.ObjText: pointerPresent"), "true");
}

TEST(TextObject, SavedFormNeedsEveryKeyAndKeepsIndexesInTheTable)
{
    Kinds k;
    ObjText* t = typedText(k, "Saved");
    ASSERT_TRUE(t);
    const auto record = parseSavedForm(t->dump());
    ASSERT_TRUE(record);
    for (const char* name : {"color", "maxWidth", "nobg", "pDist", "pPerc", "pSide", "rect", "size", "style", "text"})
        EXPECT_TRUE(record->contains(name)) << name;
    // Together with the names checked above, the count shows that the record holds these ten keys
    // and nothing else.
    EXPECT_EQ(record->size(), 10u);

    ObjText* other = dynamic_cast<ObjText*>(Kinds::objects().createObject("ObjText").get());
    nlohmann::json odd = *record;
    // Out-of-range indexes are handled differently: size 55 is brought down to the last entry, 9,
    // while style 7 falls back to pointy.
    odd["size"] = 55;
    odd["style"] = 7;
    odd["text"] = "Other";
    other->restore(encode(odd));
    EXPECT_EQ(other->size, 9);
    EXPECT_EQ(other->style, ObjText::AnnotationStyles::pointy);
    EXPECT_EQ(other->text, "Other");
    for (const char* missing : {"pSide", "text", "maxWidth"}) {
        nlohmann::json bad = *record;
        // A different text makes a partial restore visible: with a key missing the whole record
        // must be refused and "Other" must stay.
        bad["text"] = "Changed";
        bad.erase(missing);
        other->restore(encode(bad));
        EXPECT_EQ(other->text, "Other") << missing;
    }
}

TEST(TextObject, WithoutHeadlessRenderingTheShotIsTheEditorViewItself)
{
    Kinds k;
    platform::UserDefaults::standard().set("headlessTextRendering", false);
    // The default is written before the shared settings are reset, and both come before the text
    // is made, so that it is drawn under the new value.
    Settings::resetShared();
    ObjText* t = typedText(k, "Drawn by the view");
    ASSERT_TRUE(t);
    const QImage& shot = t->ltshot->contents();
    ASSERT_FALSE(shot.isNull());
    const QSize frame = t->editor->size();
    // The editor's frame is in points, while the box and the shot are in pixels, twice as many in
    // each direction.
    EXPECT_EQ(t->rect.width, frame.width() * 2);
    EXPECT_EQ(t->rect.height, frame.height() * 2);
    EXPECT_EQ(shot.size(), frame * 2);
    // The box's own colour fills the middle of its left edge, the text is drawn in white.
    EXPECT_EQ(shot.pixelColor(2, shot.height() / 2), QColor("#FF0C01"));
    // One pixel of exact white is enough, and the search stops there; blended glyph edges do not
    // count.
    bool white = false;
    for (int x = 0; x < shot.width() && !white; ++x)
        for (int y = 0; y < shot.height() && !white; ++y)
            white = shot.pixelColor(x, y) == QColor(Qt::white);
    EXPECT_TRUE(white);
    EXPECT_TRUE(t->editor->isHidden());
}
