/*
 * Sends hand-made key events to the library controller and checks what follows: the selection, the
 * keyboard focus, the recorded calls and events, the notices, and whether the popover stays open.
 * LibKeys gives the controller a plain widget as its popover, so a test can see if an action hid
 * it. A key test opens the library with openShown, picks an item with focus and then calls press.
 * The gallery lists the newest record first, so index 0 has the highest timestamp.
 */
#include "PopoverFixture.h"

#include "foundation/Notifier.h"
#include "platform/defaults/UserDefaults.h"
#include "library/ClickableViews.h"
#include "support/ManualClock.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>

namespace keys = platform::keys;

namespace {

LibKeyEvent keyEvent(int code, bool command = false, bool shift = false, const QString& chars = {})
{
    LibKeyEvent e;
    e.keyCode = code;
    e.modifiers.command = command;
    e.modifiers.shift = shift;
    e.characters = chars;
    return e;
}

} // namespace

class LibKeys : public PopoverFixture {
protected:
    // QApplication::focusWidget() answers only for the active window, so the window must be shown
    // and activated before a test checks the focus. The popover is visible from the start, which
    // lets a later isVisible() tell whether an action hid it.
    void openShown(const std::vector<GrabData::Content>& contents)
    {
        open(contents);
        controller->resize(380, 580);
        controller->show();
        QApplication::setActiveWindow(controller.get());
        popover.show();
        controller->popover = &popover;
    }
    // The old selection goes first, so that exactly this item ends up selected. gallery->setFocus
    // moves the gallery's own focused index; it is not the keyboard focus that
    // cvGallery->setFocus() takes.
    void focus(int item)
    {
        controller->cvGallery->deselectAll();
        controller->cvGallery->selectItems({item});
        controller->gallery->setFocus(item);
    }
    // Returns what libraryKeyDown answers: true if the key was used, false if it was not, even
    // where it moved the focus.
    bool press(int code, bool command = false, bool shift = false, const QString& chars = {})
    {
        return controller->libraryKeyDown(keyEvent(code, command, shift, chars));
    }
    void TearDown() override
    {
        // The controller holds the address of a widget that belongs to this fixture, so the link
        // is cut before the base class tears the rest down.
        if (controller)
            controller->popover = nullptr;
        PopoverFixture::TearDown();
    }
    QWidget popover;
};

TEST_F(LibKeys, DownSelectsTheFirstItemAndTypingGoesToTheSearchField)
{
    openShown({shot("a.png", 1), shot("b.png", 2)});
    LibViewController& c = *controller;
    EXPECT_TRUE(press(keys::DownArrow));
    EXPECT_EQ(c.cvGallery->selectionIndexPaths(), QSet<int>({0}));
    EXPECT_EQ(c.gallery->lastSelectedItem, 0);
    EXPECT_EQ(QApplication::focusWidget(), c.cvGallery);
    EXPECT_TRUE(press(keys::RightArrow)); // the gallery moves on
    EXPECT_EQ(c.cvGallery->selectionIndexPaths(), QSet<int>({1}));
    EXPECT_TRUE(press(keys::DownArrow)); // no row below: used, unchanged
    EXPECT_EQ(c.cvGallery->selectionIndexPaths(), QSet<int>({1}));
    // With no Quick Look panel open, Escape is reported as unused and the focus stays where it is.
    EXPECT_FALSE(press(keys::Escape));
    EXPECT_EQ(QApplication::focusWidget(), c.cvGallery);
    EXPECT_FALSE(press(keys::A, false, false, "a"));
    EXPECT_EQ(QApplication::focusWidget(), c.tbSearch);
}

TEST_F(LibKeys, SpaceOpensAndClosesQuickLookAndOnlyOpeningIsCounted)
{
    openShown({shot("a.png", 1)});
    focus(0);
    EXPECT_TRUE(press(keys::Space));
    EXPECT_TRUE(controller->panelPreview->isOn);
    EXPECT_TRUE(popover.isVisible());
    EXPECT_TRUE(press(keys::Space));
    EXPECT_FALSE(controller->panelPreview->isOn);
    // Two presses so far but one event, because closing is not counted.
    EXPECT_EQ(eventTypes().count("lib:action-quicklook"), 1);
    EXPECT_EQ((*lastEvent("lib:action-quicklook"))["method"], "hotkey:Spacebar");
    press(keys::Space);
    EXPECT_TRUE(press(keys::Escape));
    EXPECT_FALSE(controller->panelPreview->isOn);
}

TEST_F(LibKeys, ItemKeysRunTheirActionsWithTheKeyInTheMethod)
{
    openShown({shot("a.png", 1)});
    struct Case {
        int code;
        bool command, shift;
        QStringList calls;
        const char* event;
        const char* method;
    } cases[] = {
        {keys::Return, false, false, {"openImage a.png", "show"}, "lib:action-glimra", "hotkey:Enter"},
        {keys::Return, false, true, {"openImage a.png", "show"}, "lib:action-glimra", "hotkey:Shift+Enter"},
        {keys::C, true, false, {"copy a.png"}, "lib:action-copy", "hotkey:Cmd+C"},
        {keys::C, true, true, {"copy a.png"}, "lib:action-copy", "hotkey:Cmd+Shift+C"},
        {keys::P, true, false, {"pin a.png"}, "lib:action-pin", "hotkey:Cmd+P"},
        {keys::I, true, false, {}, "lib:action-info", "hotkey:Cmd+I"},
    };
    for (const Case& k : cases) {
        // Each action hides the popover, so every round shows it again, selects the item anew and
        // empties the call list.
        focus(0);
        popover.show();
        calls.clear();
        EXPECT_TRUE(press(k.code, k.command, k.shift)) << k.method;
        EXPECT_EQ(calls, k.calls) << k.method;
        EXPECT_EQ((*lastEvent(k.event))["method"], k.method);
        EXPECT_FALSE(popover.isVisible()) << k.method;
    }
    focus(0);
    EXPECT_FALSE(press(keys::C)); // without Command not an item key
    EXPECT_FALSE(press(keys::R, true));
    EXPECT_TRUE(press(keys::R, true, true));
}

TEST_F(LibKeys, TheLibraryActionSettingChoosesWhatReturnDoes)
{
    openShown({shot("a.png", 1)});
    // Set after the library was opened and still obeyed, so a change needs no reopening. The value
    // also becomes the end of the event's name.
    platform::UserDefaults::standard().set("libAction", std::string("Finder"));
    focus(0);
    press(keys::Return);
    EXPECT_EQ(calls, QStringList({"reveal 1"}));
    EXPECT_TRUE(lastEvent("lib:action-Finder").has_value());
}

TEST_F(LibKeys, CopyIsConfirmedOnlyOnceThePictureIsOnTheClipboard)
{
    openShown({shot("a.png", 1)});
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    // The same request is made twice and only the outcome of the copy differs; the notice must
    // depend on the copy having worked.
    copySucceeds = false;
    controller->performItemAction("copy", folder + "/a.png", "hotkey:Cmd+C", nullptr);
    EXPECT_EQ(notices.count(), 0);
    copySucceeds = true;
    controller->performItemAction("copy", folder + "/a.png", "hotkey:Cmd+C", nullptr);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0].toString(), "Copied to the clipboard");
    EXPECT_EQ(notices[0][1].toString(), "As an image");
}

TEST_F(LibKeys, AMissingFileIsReportedWithoutAnEventAndThePopoverStays)
{
    openShown({shot("a.png", 1)});
    // Removed only after opening, so the gallery still lists a file that is gone.
    QFile::remove(folder + "/a.png");
    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    focus(0);
    press(keys::Return);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0].toString(), "File doesn't exist");
    EXPECT_EQ(notices[0][1].toString(), "File a.png doesn't seem to exist anymore");
    EXPECT_EQ(calls, QStringList({"beep"}));
    EXPECT_TRUE(popover.isVisible());
    EXPECT_FALSE(lastEvent("lib:action-glimra").has_value());

    openSucceeds = false;
    writeImage("a.png");
    press(keys::Return);
    EXPECT_EQ(notices.last()[0].toString(), "Can't open file");
    EXPECT_EQ(notices.last()[1].toString(), "Can't open a.png, not even sure why.");
}

TEST_F(LibKeys, DeleteSelectsTheNeighbourOfWhatWentAndCopyAsFilesTakesTheSelection)
{
    openShown({shot("a.png", 1), shot("b.png", 2), shot("c.png", 3), shot("d.png", 4), shot("e.png", 5)});
    LibViewController& c = *controller;
    focus(4); // the last: a.png
    c.cvGallery->setFocus(); // the gallery's key, not the search field's
    EXPECT_TRUE(press(keys::Backspace, true));
    EXPECT_EQ(shownNames(), QStringList({"e.png", "d.png", "c.png", "b.png"}));
    // Index 4 went and four items are left, so the selection falls back to the new last index, 3,
    // which is b.png.
    EXPECT_EQ(c.cvGallery->selectionIndexPaths(), QSet<int>({3}));
    EXPECT_EQ((*lastEvent("lib:delete"))["method"], "hotkey:Cmd+Backspace");
    EXPECT_TRUE(QFile::exists(home.dataDir() + "/Trash/files/a.png"));

    c.cvGallery->deselectAll();
    c.cvGallery->selectItems({1, 2});
    c.gallery->setFocus(2);
    c.copySelectionAsFiles("contextMenu");
    EXPECT_EQ(QApplication::clipboard()->mimeData()->urls().size(), 2);
    EXPECT_EQ((*lastEvent("lib:copyFiles"))["count"], 2);
    EXPECT_TRUE(popover.isVisible());
    // Removes d.png and c.png at 1 and 2. What followed them, b.png, moves up to index 1 and is
    // selected.
    c.deleteSelectedItems("contextMenu");
    EXPECT_EQ(shownNames(), QStringList({"e.png", "b.png"}));
    EXPECT_EQ(c.cvGallery->selectionIndexPaths(), QSet<int>({1}));

    c.cvGallery->selectAll();
    c.gallery->setFocus(1);
    c.deleteSelectedItems("contextMenu");
    EXPECT_TRUE(c.cvGallery->selectionIndexPaths().isEmpty());
    EXPECT_TRUE(c.isBigMsgOn);
}

TEST_F(LibKeys, TypingKeysAreLettersDigitsPunctuationOrBlanks)
{
    const std::pair<const char*, bool> cases[] = {{"a", true}, {"7", true}, {".", true}, {" ", true},
                                                  {"\t", true}, {"", false}, {"\r", false}, {"a.", false}};
    // The key code is A throughout, so the verdict must come from the text: it has to be a single
    // character, which "a." is not, and a tab counts as a blank where a carriage return does not.
    for (const auto& [chars, typing] : cases)
        EXPECT_EQ(LibViewController::isTypingKey(keyEvent(keys::A, false, false, chars)), typing) << chars;
}

TEST_F(LibKeys, QuickLookFollowsTheSelectionAndClosesShortlyAfterItEmpties)
{
    openShown({shot("a.png", 1), shot("b.png", 2)});
    auto clock = ManualClock::install();
    LibViewController& c = *controller;
    focus(0);
    press(keys::Space);
    ASSERT_TRUE(c.panelPreview->isOn);
    EXPECT_EQ(c.panelPreview->imageView->image().size(), QSize(40, 30));
    c.cvGallery->deselectAll();
    c.updateSelectionStatus(std::nullopt);
    clock->advance(0.02);
    focus(1); // a new selection within 0.04 s keeps the panel, now on the other file
    c.updateSelectionStatus(std::nullopt);
    // Now 0.07 s have passed since the selection emptied. Had the new selection not called off the
    // pending close, the panel would be off by now.
    clock->advance(0.05);
    EXPECT_TRUE(c.panelPreview->isOn);
    EXPECT_EQ((*lastEvent("lib:action-quicklook"))["method"], "selection");
    c.cvGallery->deselectAll();
    c.updateSelectionStatus(std::nullopt);
    clock->advance(0.05);
    EXPECT_FALSE(c.panelPreview->isOn);
}
