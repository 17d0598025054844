/*
 * Drives the editor window's tool bars, settings strip, colour picker and resize panel from test
 * code, then checks what the user would see and what is stored. The Toolbar fixture registers
 * table-backed annotation kinds and loads a 400 × 300 image before each test, so a change can be
 * followed from a widget through ViewController into an annotation's parameters. Settings,
 * ObjectHandlers and CropTool are shared instances, so later steps of a test build on what earlier
 * ones left there. Many steps come in pairs: a widget or setting is changed, then the handler that
 * reads it is called by hand.
 */
#include "EditorFixture.h"

#include "app/MainMenu.h"

#include "editor/ColorPicker.h"
#include "editor/ViewController.h"
#include "editor/cellSliderSize.h"
#include "foundation/Settings.h"
#include "foundation/controls/CtrlColorButton.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/controls/CtrlToolbar.h"
#include "foundation/controls/CtrlTooltippedSegments.h"
#include "platform/defaults/UserDefaults.h"
#include "preferences/PrefUploadViewController.h"
#include "preferences/PrefWindowController.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTabWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// An annotation whose parameters are a plain table.
struct Params : ProtoObject {
    Params(ObjectHandlers* o, const layers::Layer::Ptr& c, const layers::Layer::Ptr& l, QString kind)
        : ProtoObject(o, c, l), kind_(std::move(kind))
    {
    }
    QString typeName() const override { return "Glimra." + kind_; }
    // A name that was never set gives nullopt, while one set to an empty string gives that string,
    // so a missing parameter stays distinct from an empty one.
    std::optional<QString> getParam(const QString& name) const override
    {
        auto it = values.find(name);
        return it == values.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void setParam(const QString& name, const QString& value) override { values[name] = value; }
    // Public so that tests can seed parameters before a refresh and read back what a control
    // wrote.
    std::map<QString, QString> values;
    QString kind_;
};

struct Toolbar : EditorFixture {
    Toolbar()
    {
        // The factories run later, from add(). Capturing the bare kind pointer works because it
        // points to a string literal, which lives as long as the program.
        for (const char* kind : {"ObjArrow", "ObjCounter", "ObjConceal", "ObjRuler", "ObjRectangle", "ObjHighlighter"})
            ObjectHandlers::registerKind(kind, [kind](ObjectHandlers* o, const layers::Layer::Ptr& c,
                                                      const layers::Layer::Ptr& l) {
                return std::make_shared<Params>(o, c, l, kind);
            });
        // The ASSERT macros cannot be used in a constructor, so a failed load is recorded here and
        // the test body still runs.
        EXPECT_TRUE(logic().loadImage(solid(400, 300), false));
    }
    ViewController* vc() const { return window->viewController(); }
    // The returned pointer does not own the annotation: the local handle ends with this call, so
    // the pointer is usable only while something else holds the object. It is null if the created
    // object is not a Params.
    Params* add(const char* kind, std::map<QString, QString> values = {})
    {
        auto o = ObjectHandlers::shared().addObject(kind, Rect{10, 10, 50, 50});
        auto* p = dynamic_cast<Params*>(o.get());
        if (p)
            p->values = std::move(values);
        return p;
    }
    // The tips come in segment order, so comparing the list checks both which buttons exist and
    // how they are arranged.
    QStringList exportTips() const
    {
        QStringList tips;
        for (int i = 0; i < window->scExportButtons->segmentCount(); ++i)
            tips << window->scExportButtons->toolTip(i);
        return tips;
    }
};

} // namespace

TEST_F(Toolbar, OrderComesFromTheSettingThenTheTable)
{
    // The setting is untidy on purpose: " Line" needs trimming and lower case, the blank entry and
    // "foo" name no tool, and the second "line" is a duplicate. What remains is line, arrow.
    const auto rows = MainWindowController::orderedInstruments(" Line, ,arrow,line,foo");
    QStringList ids;
    for (const auto& r : rows)
        ids << r[0];
    // Crop leads although the setting does not name it, then come line and arrow, and the tools
    // left over follow without repeats, 16 in all.
    EXPECT_EQ(ids, (QStringList{"crop", "line", "arrow", "text", "ruler", "rectangle", "backdrop", "freehand",
                                "magnifier", "append", "blur", "highlighter", "spotlight", "counter", "oval", "image"}));
    EXPECT_EQ(window->toolbarInstruments->itemButtons().size(), 16);
    EXPECT_EQ(window->toolbarInstruments->maxCapacity, 20);
}

TEST_F(Toolbar, ExportButtonsFollowTheSettings)
{
    EXPECT_EQ(exportTips(), (QStringList{"Copy (Esc or Ctrl+Shift+C)", "Save (Ctrl+S)", "Floating Pin (Ctrl+P)"}));
    // (uploadMode "none")
    EXPECT_EQ(window->exportToolbarStamp, "true true true false");
    Settings& s = Settings::shared();
    s.setUploadMode("s3");
    // Changing the setting does not by itself bring the fourth button here; this call compares the
    // settings with the stamp and rebuilds.
    window->setupExportButtons();
    EXPECT_EQ(exportTips().size(), 4);
    // The same settings again: nothing is rebuilt.
    window->scExportButtons->setToolTip(0, "kept");
    window->setupExportButtons();
    // The marker text survives only if the segments were left alone, as a rebuild would write the
    // ordinary tip over it.
    EXPECT_EQ(window->scExportButtons->toolTip(0), "kept");
    // These writes go straight to the store, past the Settings setters, which is why the shared
    // instance is dropped afterwards.
    for (const char* key : {"showExportCopy", "showExportSave", "showExportPin", "showExportUpload"})
        Settings::shared().storage().set(key, false);
    Settings::resetShared(); // read again from the store
    window->setupExportButtons();
    EXPECT_EQ(window->scExportButtons->segmentCount(), 0);
}

TEST_F(Toolbar, ChoosingAnUploadModeInPreferencesRebuildsTheExportButtonsAtOnce)
{
    PrefWindowController prefs;
    prefs.show();
    PrefUploadViewController* up = prefs.upload();
    prefs.tabs()->setCurrentWidget(up);
    // The ASSERT leaves only this lambda, not the test. It catches a mode the list lacks, for
    // which findData gives -1. Setting the index alone does not send activated, because Qt keeps
    // that signal for picks by the user.
    auto choose = [&](const QString& mode) {
        const int index = up->ddlUploadMode->findData(mode);
        ASSERT_GE(index, 0) << mode.toStdString();
        up->ddlUploadMode->setCurrentIndex(index);
        emit up->ddlUploadMode->activated(index); // what a pick from the pop-up sends
    };
    // The starting point matters: three buttons without upload, so that a fourth can only come
    // from the choice made next.
    ASSERT_EQ(exportTips().size(), 3);
    choose("s3");
    EXPECT_EQ(exportTips().size(), 4);
    EXPECT_TRUE(exportTips().last().contains("Upload")) << exportTips().join(", ").toStdString();
    choose("none");
    EXPECT_EQ(exportTips().size(), 3);
    choose("cloud");
    EXPECT_EQ(exportTips().size(), 4);
}

TEST_F(Toolbar, ClickingAnArmedToolDisarmsIt)
{
    ObjectHandlers& objects = ObjectHandlers::shared();
    // Tools are picked by their tooltip text, key included, as the tool bar reports them.
    window->instrumentPicked("Arrow (A)");
    EXPECT_EQ(objects.createOnClick, "ObjArrow");
    EXPECT_EQ(events("draw").empty(), true); // the event comes with the drawing; the preset now
    window->instrumentPicked("Arrow (A)");
    EXPECT_TRUE(objects.createOnClick.isEmpty());

    // While the crop tool is on a tool click changes nothing.
    CropTool::shared().setSelection(Rect{0, 0, 40, 40});
    // The tool was already disarmed above, so an empty createOnClick here shows that Oval was not
    // armed either.
    window->instrumentPicked("Oval (O)");
    EXPECT_TRUE(objects.createOnClick.isEmpty());
}

TEST_F(Toolbar, TooltipSplitsTheKeyOff)
{
    vc()->showTooltip("Save (Ctrl+S)", 300);
    EXPECT_EQ(vc()->labelTooltip->text(), "Save");
    EXPECT_EQ(vc()->labelTooltipKey->text(), "(Ctrl+S)");
    // The widths depend on the font of the machine, so the expected value is built from the
    // labels' own size hints. With a key the box adds 40 to both labels; without one it adds 32 to
    // the text alone.
    const int natural = vc()->labelTooltip->sizeHint().width() + vc()->labelTooltipKey->sizeHint().width();
    EXPECT_EQ(vc()->ctrlHelperTooltip->width(), 40 + natural);
    vc()->showTooltip("Crop", 300);
    EXPECT_TRUE(vc()->labelTooltipKey->text().isEmpty());
    EXPECT_EQ(vc()->ctrlHelperTooltip->width(), 32 + vc()->labelTooltip->sizeHint().width());
}

TEST_F(Toolbar, StripShowsTheControlsOfTheKind)
{
    ViewController* v = vc();
    // No arrow has been added yet, so the strip falls back to its defaults: first segment, size 0
    // and black.
    v->updateToolSettings("ObjArrow");
    EXPECT_FALSE(v->scArrowType->isHidden());
    EXPECT_EQ(v->scArrowType->selectedSegment(), 0);
    EXPECT_FALSE(v->btnArrowStyle->isHidden());
    EXPECT_FALSE(v->btnArrowStyle->isEnabled());
    EXPECT_EQ(v->sliderSize->value(), 0);
    EXPECT_EQ(v->btnColor->backgroundColor, QColor(Qt::black));

    add("ObjArrow", {{"arrowType", "1"}, {"size", "3"}, {"color", "#00AFEE"}});
    v->updateToolSettings("ObjArrow");
    // The stored code is not the segment's index. In the table 0, 4, 1, 2 the code "1" stands at
    // index 2, so segment 2 is selected.
    EXPECT_EQ(v->scArrowType->selectedSegment(), 2);
    EXPECT_FALSE(v->btnArrowStyle->isEnabled());
    EXPECT_EQ(v->sliderSize->value(), 3);
    v->scArrowType->setSelectedSegment(1);
    // This goes the other way: segment 1 is looked up in the codes and "4" is written to the
    // arrow. The refresh that follows reads it back, and that type enables the style button.
    v->setSegValue(v->scArrowType, "arrowType", {"0", "4", "1", "2"});
    v->updateToolSettings("ObjArrow");
    EXPECT_TRUE(v->btnArrowStyle->isEnabled());

    add("ObjCounter");
    v->updateToolSettings("ObjCounter");
    EXPECT_TRUE(v->btnArrowStyle->isEnabled());
    add("ObjConceal");
    v->updateToolSettings("ObjConceal");
    EXPECT_TRUE(v->btnColor->isHidden());
    EXPECT_FALSE(v->scConcealType->isHidden());
    add("ObjRuler");
    v->updateToolSettings("ObjRuler");
    EXPECT_TRUE(v->sliderSize->isHidden());
    EXPECT_FALSE(v->btnColor->isHidden());
    // A fill of "70" belongs to the first segment.
    add("ObjRectangle", {{"fill", "70"}});
    v->updateToolSettings("ObjRectangle");
    EXPECT_EQ(v->scFill->selectedSegment(), 0);

    // A segment with no code writes the error line and nothing else.
    v->scFill->setSelectedSegment(3);
    // Two codes cover segments 0 and 1, so segment 3 has nothing to write and the message names
    // the index.
    v->setSegValue(v->scFill, "fill", {"-1", "0"});
    EXPECT_EQ(oopsMessages().back(), "codes[] doesn't have element #3");
}

TEST_F(Toolbar, PickedColourBecomesTheDefaultExceptForTheHighlighter)
{
    Settings& s = Settings::shared();
    Params* arrow = add("ObjArrow");
    // One pick goes two ways: into the annotation and into the default for later drawings, in both
    // cases as upper-case #RRGGBB.
    vc()->colorPicked(QColor(0, 0xAF, 0xEE));
    EXPECT_EQ(s.getString("defaultColor", "#FF0C01"), "#00AFEE");
    EXPECT_EQ(arrow->values["color"], "#00AFEE");
    Params* marker = add("ObjHighlighter");
    vc()->colorPicked(QColor(0xFF, 0xDC, 0x2C));
    // The default still holds the arrow's colour; the highlighter's pick reached only the marker
    // itself.
    EXPECT_EQ(s.getString("defaultColor", "#FF0C01"), "#00AFEE");
    EXPECT_EQ(marker->values["color"], "#FFDC2C");
}

TEST_F(Toolbar, ColourPickerLaysOutItsSwatches)
{
    // Four swatches go to a row at a pitch of 32, so eight need two rows: 64 plus 44 gives 108.
    EXPECT_EQ(ColorPicker::contentSize(8), QSize(140, 32 * 2 + 44));
    EXPECT_EQ(ColorPicker::swatchOrigin(0), QPointF(10, 42));
    // Index 5 is the second column of the second row: 10 + 32 across and 42 + 32 down.
    EXPECT_EQ(ColorPicker::swatchOrigin(5), QPointF(42, 74));
    ColorPicker picker;
    ASSERT_EQ(picker.swatches.size(), 8u);
    EXPECT_EQ(picker.controller->size(), QSize(140, 108));

    picker.setColors(ColorPicker::palette(), "ObjArrow");
    EXPECT_EQ(picker.swatches[3]->backgroundColor, QColor("#F6F4E7")); // the custom colour, not #F7F4E7
    picker.setColors(ColorPicker::palette(), "ObjHighlighter");
    EXPECT_EQ(picker.swatches[3]->backgroundColor, QColor("#FFDAEF"));
    // A list shorter than the swatches repaints only as many as it has colours.
    picker.setColors({"#111111", "#222222"}, "");
    EXPECT_EQ(picker.swatches[1]->backgroundColor, QColor("#222222"));
    EXPECT_EQ(picker.swatches[2]->backgroundColor, QColor("#1C2B41")); // kept

    // The swatch of the launcher's colour shows the ring.
    CtrlColorButton launcher;
    launcher.backgroundColor = QColor("#222222");
    QColor chosen;
    picker.show(&launcher, "", false, [&chosen](const QColor& c) { chosen = c; });
    EXPECT_TRUE(picker.swatches[1]->look().ringsShown);
    EXPECT_FALSE(picker.swatches[0]->look().ringsShown);
    EXPECT_EQ(picker.swatches[0]->look().borderWidth, 0.5);
    // A click must update both the callback's colour and the launching button.
    picker.swatchClicked(picker.swatches[0]);
    EXPECT_EQ(chosen, QColor("#111111"));
    EXPECT_EQ(launcher.backgroundColor, QColor("#111111"));

    // Panel changes reach the callback and the custom colour each time.
    picker.colorPanelChanged(QColor(1, 2, 3));
    EXPECT_EQ(chosen, QColor(1, 2, 3));
    EXPECT_EQ(Settings::shared().getString("customDrawingColor", ""), "#010203");
}

TEST_F(Toolbar, SizeSliderDrawsAWedge)
{
    const QPainterPath w = cellSliderSize::wedge(QRectF(0, 0, 100, 20));
    // The wedge keeps 4.5 clear at either end, leaving 91 of 100, and its 11 of height is centred
    // on the middle line at 10.
    EXPECT_EQ(w.boundingRect(), QRectF(4.5, 10 - 5.5, 91, 11));
    EXPECT_EQ(cellSliderSize::strokeColor(true), QColor::fromRgbF(1, 1, 1, 0.25f));
    EXPECT_EQ(cellSliderSize::fillColor(false), QColor::fromRgbF(0, 0, 0, 0.04f));
}

TEST_F(Toolbar, ResizePanelKeepsTheAspectAndRefusesBadSizes)
{
    ASSERT_TRUE(logic().loadImage(solid(2560, 1600), false));
    ViewController* v = vc();
    v->refreshResizeFields();
    EXPECT_EQ(v->txtWidth->text(), "2560");
    EXPECT_EQ(v->scSizes->selectedSegment(), 3);
    // The grouping comma must be accepted. Setting the text from code does not stand for typing,
    // so the change handler is called next; it works out 1280 × 1600 / 2560 = 800 for the height.
    v->txtWidth->setText("1,280");
    v->controlTextDidChange(v->txtWidth);
    EXPECT_EQ(v->txtHeight->text(), "800");
    EXPECT_EQ(v->scSizes->selectedSegment(), 2);
    // A width that matches no preset clears the selection instead of keeping the last one.
    v->markSizePreset(1000);
    EXPECT_EQ(v->scSizes->selectedSegment(), -1);

    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    // Zero and empty fields count as too small, and 22001 is over the limit for a side. In the
    // last case both sides are within that limit, yet the size is refused for the two together.
    struct Case {
        const char* width;
        const char* height;
        const char* message;
    } cases[] = {
        {"0", "10", "New size is too small"},
        {"10", "", "New size is too small"},
        {"22001", "10", "New size is too large"},
        {"100", "22001", "New size is too large"},
        {"20000", "20000", "New size is too large"},
    };
    for (const Case& k : cases) {
        v->txtWidth->setText(k.width);
        v->txtHeight->setText(k.height);
        v->resizeImage();
        // Reading from an empty spy would be invalid, so this has to stop the test. takeLast then
        // removes the notice, and the next case cannot pass on this one.
        ASSERT_FALSE(notices.isEmpty()) << k.width;
        EXPECT_EQ(notices.takeLast()[1].toString(), k.message) << k.width << "x" << k.height;
    }
    EXPECT_EQ(logic().imgPrecompiled->width(), 2560);
}

TEST_F(Toolbar, ResizeScalesTheRenderedImage)
{
    ASSERT_TRUE(logic().loadImage(solid(1000, 10), false));
    ViewController* v = vc();
    v->txtWidth->setText("1000");
    v->txtHeight->setText("10");
    v->resizeImage(); // unchanged width: only closes
    EXPECT_TRUE(events("resizeImage").empty());
    v->txtWidth->setText("333");
    v->txtHeight->setText("3");
    v->resizeImage();
    ASSERT_EQ(events("resizeImage").size(), 1u);
    // 333 / 1000 is 0.333, and the event carries it with two decimals.
    EXPECT_EQ(events("resizeImage")[0].value("scale", 0.0), 0.33);
    EXPECT_EQ(logic().imgPrecompiled->size(), QSize(333, 3));
    // 22000 is the largest side accepted; one more is refused as too large.
    v->txtWidth->setText("22000");
    v->txtHeight->setText("66");
    v->resizeImage();
    EXPECT_EQ(logic().imgPrecompiled->width(), 22000);
}

TEST_F(Toolbar, TheKeyATooltipNamesRunsItsCommandAndTheMenuShowsTheSameKey)
{
    MainMenu menu;
    window->setMenuBar(menu.menuBar());
    const QString folder = home.path() + "/shots";
    ASSERT_TRUE(QDir().mkpath(folder));
    logic().folderWithAccessURL = folder;
    const QStringList tips = exportTips();
    ASSERT_EQ(tips.size(), 3);
    const QString ocrTip = window->scSelectionButtons->toolTip(2);
    struct Case {
        QString tip;
        const char* menuItem; // the item that shows the same key, if any
        // Runs after the window is shown and active, just before the key is sent, to set up what
        // the command works on.
        std::function<void()> before;
        std::function<bool()> ran;
    } cases[] = {
        {tips[0], nullptr, [] {}, [&] { return !events("copyImage").empty(); }},
        {tips[1], "menuSave:", [] {}, [&] { return !QDir(folder).entryList(QDir::Files).isEmpty(); }},
        {tips[2], "menuPin:", [] {}, [&] { return logic().pins.size() == 1; }},
        {ocrTip, nullptr, [] { CropTool::shared().setSelection(Rect{10, 10, 60, 40}); },
         [&] { return !events("hide").empty() && !window->isVisible(); }},
    };
    for (const Case& c : cases) {
        // U+2318 and U+21E7 are the Mac's Command and Shift signs, which must not appear in these
        // tips.
        EXPECT_FALSE(c.tip.contains(QChar(0x2318)) || c.tip.contains(QChar(0x21E7))) << c.tip.toStdString();
        // Shown again for each case, since the command before may have hidden the editor.
        logic().show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        c.before();
        // The key is the tooltip's last one: "Copy (Esc or Ctrl+Shift+C)" names Ctrl+Shift+C.
        const QString named = c.tip.section('(', 1).chopped(1).section(QStringLiteral(" or "), -1);
        // For "Save (Ctrl+S)" the text after the bracket, less its closing one, is "Ctrl+S". It is
        // read as native text, the form shown to users.
        const QKeySequence keys = QKeySequence::fromString(named, QKeySequence::NativeText);
        ASSERT_EQ(keys.count(), 1) << c.tip.toStdString();
        if (c.menuItem)
            EXPECT_EQ(menu.action(c.menuItem)->shortcut(), keys) << c.menuItem;
        // The key goes to the window as a key press, so the test covers the whole way from
        // keyboard to command rather than the command alone.
        QTest::keyClick(window.get(), keys[0].key(), keys[0].keyboardModifiers());
        settle();
        EXPECT_TRUE(c.ran()) << c.tip.toStdString();
    }
    for (auto& [key, pin] : logic().pins)
        delete pin;
}
