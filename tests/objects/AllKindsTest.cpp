// Every annotation kind of the program, through one table: its saved form reads back to the same
// text, and undo walks a draw, a move, a resize and a delete back to the exact document.
#include "KindsFixture.h"

#include "objects/SavedForm.h"

#include <gtest/gtest.h>

using namespace kinds_test;

namespace {

// An object of a kind, finished as the user leaves it.
std::shared_ptr<ProtoObject> make(const QString& kind)
{
    ObjectHandlers& m = Kinds::objects();
    if (kind == "ObjImage") {
        QImage picture(40, 30, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(200, 80, 20));
        return m.addImage(picture, Rect{120, 90, 40, 30});
    }
    if (kind == "ObjRuler")
        return m.addObject(kind, Rect{150, 60, 0, 120});
    if (kind == "ObjText") {
        // A typed text, as its saved form keeps it.
        auto o = m.createObject(kind);
        std::optional<nlohmann::json> record = parseSavedForm(o->dump());
        if (!record)
            return nullptr;
        (*record)["text"] = "Note 21";
        (*record)["rect"] = Rect{120, 90, 120, 40}.toJson();
        o->restore(QString::fromStdString(record->dump()));
        m.select(int(m.objects.size()) - 1);
        return o;
    }
    m.createOnClick = kind;
    Kinds::gesture(QPointF(100, 80), QPointF(220, 170));
    ProtoObject* active = m.activeObj();
    const std::optional<int> at = active ? m.indexOf(active) : std::nullopt;
    return at ? m.objects[size_t(*at)] : nullptr;
}

} // namespace

TEST(AllKinds, SavedFormsReadBackAndUndoRestoresEveryStepExactly)
{
    const char* kinds[] = {"ObjArrow",     "ObjLine",      "ObjText",   "ObjCounter", "ObjOval",
                           "ObjRectangle", "ObjSpotlight", "ObjMagnifier", "ObjConceal", "ObjRuler",
                           "ObjFreehand",  "ObjHighlighter", "ObjImage"};
    for (const char* kind : kinds) {
        Kinds k(solidImage(400, 300, QColor(90, 140, 60)));
        ObjectHandlers& m = Kinds::objects();
        Undo& undo = Undo::shared();
        std::vector<QString> steps{m.objectList()};

        const std::shared_ptr<ProtoObject> o = make(kind);
        ASSERT_TRUE(o) << kind;
        ASSERT_EQ(o->kindName(), kind);
        undo.snapshot(QString());
        steps.push_back(m.objectList());

        const QString saved = o->dump();
        auto fresh = m.createObject(kind);
        ASSERT_TRUE(fresh) << kind;
        fresh->restore(saved);
        EXPECT_EQ(fresh->dump().toStdString(), saved.toStdString()) << kind;
        m.deleteObject(int(m.objects.size()) - 1);
        ASSERT_EQ(m.objectList(), steps.back()) << kind;

        o->move(12, -7);
        undo.snapshot(QString());
        steps.push_back(m.objectList());
        m.select(int(*m.indexOf(o.get())));
        // Along its length for the ruler, whose cross dimension is always 0.
        o->keyDown(nullptr, key(platform::keys::UpArrow, false, true));
        // Texts and counters take their size from their size index, not from a frame.
        if (m.objectList() == steps.back())
            o->stepSize(1);
        undo.snapshot(QString());
        steps.push_back(m.objectList());
        m.deleteObject(int(*m.indexOf(o.get())));
        undo.snapshot(QString());
        steps.push_back(m.objectList());
        ASSERT_EQ(steps.size(), 5u);
        for (size_t i = 1; i + 1 < steps.size(); ++i)
            EXPECT_NE(steps[i], steps[i + 1]) << kind << ": step " << i << " changed the document";

        for (size_t i = steps.size() - 1; i > 0; --i) {
            undo.undo();
            EXPECT_EQ(m.objectList().toStdString(), steps[i - 1].toStdString()) << kind << ": undo to step " << i - 1;
        }
        for (size_t i = 1; i < steps.size(); ++i) {
            undo.redo();
            EXPECT_EQ(m.objectList().toStdString(), steps[i].toStdString()) << kind << ": redo to step " << i;
        }
    }
}
