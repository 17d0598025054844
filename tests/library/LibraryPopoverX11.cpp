// The library popover on the X server, driven by the keyboard as a user drives it.
#include "PopoverFixture.h"

#include "app/StatusMenu.h"
#include "library/GalleryItemView.h"
#include "support/PaintCounter.h"
#include "support/XTestKeyboard.h"
#include "support/XTestPointer.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QLineEdit>

namespace {

// These tests work on the popover that the shared StatusMenu owns, not on the fixture's own
// controller, which stays null here. Keys and clicks pass through the X server and arrive later,
// so a test waits for the effect of its input before it relies on it.
class LibraryPopoverOnX11 : public PopoverFixture {
protected:
    void TearDown() override
    {
        // The menu goes before PopoverFixture::TearDown() resets the LibHost callbacks, which
        // capture this fixture.
        StatusMenu::resetShared();
        StatusMenu::setLibraryViewFactory({});
        PopoverFixture::TearDown();
    }

    LibViewController* showPopover()
    {
        // The popover's view comes from this factory, so it is set before the menu attaches the
        // popover.
        StatusMenu::setLibraryViewFactory([] { return new LibViewController(); });
        StatusMenu& menu = StatusMenu::shared();
        menu.attachLibraryPopover();
        menu.showPopover();
        // The cast gives null when the menu holds no controller or one of another class. The
        // failure is recorded here, and openTrayPopover() passes the null on for the test's
        // ASSERT_TRUE.
        auto* c = qobject_cast<LibViewController*>(menu.libController.data());
        EXPECT_TRUE(c);
        return c;
    }

    static bool thumbnailsShown(LibViewController* c)
    {
        // std::all_of is true for an empty range, so without the check for cells a wait would end
        // before the gallery had laid out anything.
        const auto cells = c->cvGallery->visibleItems();
        return !cells.empty()
            && std::all_of(cells.begin(), cells.end(), [](GalleryItemView* v) { return !v->layer.contents.isNull(); });
    }

    // Passes the character code as the keysym. The two are equal for the Latin letters, digits and
    // spaces typed here, but not for characters outside Latin-1.
    void type(XTestKeyboard& keyboard, const QString& text)
    {
        for (QChar ch : text)
            keyboard.chord({}, ch.unicode());
    }

    // The popover of the tray on the records given, loaded, with its thumbnails.
    LibViewController* openTrayPopover(const std::vector<GrabData::Content>& shots)
    {
        // The records have to be on disk before the library opens the folder. With an empty list
        // no file is written, which is the state the first-run offer needs.
        writeRecordFile(shots);
        lib = ScreenLib::open(folder);
        LibViewController* c = showPopover();
        // shownNames() reads the gallery through this pointer.
        active = c;
        if (!c || !QTest::qWaitForWindowExposed(StatusMenu::shared().libPopover.data()))
            return nullptr;
        // The number of items is compared as well, so that a gallery not yet filled does not pass
        // as loaded. Thumbnails can come later; a test that needs them waits with
        // thumbnailsShown().
        if (!QTest::qWaitFor([&] { return !c->isLoading && c->cvGallery->numberOfItems() == int(shots.size()); }, 10000))
            return nullptr;
        return c;
    }
};

} // namespace

TEST_F(LibraryPopoverOnX11, KeysPreviewOpenSearchAndDeleteTheNewestScreenshots)
{
    LibViewController* c = openTrayPopover({shot("SCR-1.png", 100, {800, 500}, 2048, "meeting notes"),
                                            shot("SCR-2.png", 200, {640, 480}, 2048, "invoice total 4711"),
                                            shot("SCR-3.png", 300, {500, 900}, 2048, "weather")});
    ASSERT_TRUE(c);
    QWidget* popover = StatusMenu::shared().libPopover;
    // The newest comes first: times 300, 200 and 100 put SCR-3 at index 0, SCR-2 at 1 and SCR-1 at
    // 2. The selection checks below count on this order.
    EXPECT_EQ(shownNames(), QStringList({"SCR-3.png", "SCR-2.png", "SCR-1.png"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return thumbnailsShown(c); }, 10000)) << "the thumbnails did not arrive";

    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    keyboard.chord({}, 0xff54); // Down
    // With nothing selected yet, Down takes the first item.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->cvGallery->selectionIndexPaths() == QSet<int>({0}); }, 5000));
    keyboard.chord({}, ' ');
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->panelPreview->isOn && c->panelPreview->window()->isVisible(); }, 5000));
    EXPECT_TRUE(popover->isVisible());
    keyboard.chord({}, 0xff53); // Right: the panel follows the selection
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->cvGallery->selectionIndexPaths() == QSet<int>({1}); }, 5000));
    EXPECT_TRUE(c->panelPreview->isOn);
    keyboard.chord({}, 0xff1b); // Escape closes the panel only
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c->panelPreview->isOn; }, 5000));
    EXPECT_TRUE(popover->isVisible());

    keyboard.chord({}, 0xff0d); // Return: the editor action
    // Only "show" is waited for; the next line reads the calls at once, so openImage has to be
    // recorded by then. Right had moved the selection to index 1, hence SCR-2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.contains("show"); }, 5000));
    EXPECT_TRUE(calls.contains("openImage SCR-2.png"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popover->isVisible(); }, 5000));

    // A search by recognised text, typed into the popover.
    StatusMenu::shared().showPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    // Keys go to the widget with the focus, so typing has to wait until the search field has it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == c->tbSearch; }, 5000));
    type(keyboard, "invoice");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames() == QStringList({"SCR-2.png"}); }, 5000));
    EXPECT_EQ(c->tbSearch->text(), "invoice");
    EXPECT_EQ(c->txStatus->text(), "1 image found");

    // Delete through Ctrl+Backspace (the Command key of the library) on the found item.
    keyboard.chord({}, 0xff54);
    // The index counts in the filtered gallery: SCR-2 was at 1 before the search and is at 0 now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->cvGallery->selectionIndexPaths() == QSet<int>({0}); }, 5000));
    keyboard.chord({XTestKeyboard::kCtrl}, 0xff08);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home.dataDir() + "/Trash/files/SCR-2.png"); }, 5000));
    EXPECT_EQ(lib->liveCount(), 2);
    // The gallery still answers the search in the field, which now finds nothing.
    EXPECT_EQ(c->tbSearch->text(), "invoice");
    // The two records left hold "meeting notes" and "weather", so neither matches the text still
    // in the field.
    EXPECT_TRUE(shownNames().isEmpty()) << shownNames().join(' ').toStdString();
    EXPECT_EQ(c->txMessageLabel->text(), "Nothing found");

    // A refresh (a screenshot saved meanwhile) keeps the gallery and the field in agreement.
    StatusMenu::shared().closePopover();
    StatusMenu::shared().showPopover();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == c->tbSearch; }, 5000));
    // Select all and Backspace empty the field. Waiting for both remaining names proves that the
    // filter is gone before the next word is typed.
    keyboard.chord({XTestKeyboard::kCtrl}, 'a');
    keyboard.chord({}, 0xff08);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames().size() == 2; }, 5000));
    type(keyboard, "weather");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames() == QStringList({"SCR-3.png"}); }, 5000));
    // The refresh runs with "weather" in the field. Once settle() has let the queued work finish,
    // a reload that ignored the field would show two names.
    LibViewController::registered()->refreshGallery();
    settle();
    EXPECT_EQ(shownNames(), QStringList({"SCR-3.png"}));
    EXPECT_EQ(c->tbSearch->text(), "weather");
    StatusMenu::shared().closePopover();
}

TEST_F(LibraryPopoverOnX11, TypingWhileTheFirstRunOfferShowsLeavesTheOffer)
{
    // Four picture files and no record file make the library count 4 in its offer.
    for (const char* name : {"SCR-1.png", "SCR-2.png", "SCR-3.png", "SCR-4.png"})
        writeImage(name);
    LibViewController* c = openTrayPopover({});
    ASSERT_TRUE(c);
    const QString offer = "4 pre-existing screenshots found.\nDo you want to add them to the library?";
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->txMessageLabel->text() == offer; }, 10000));
    ASSERT_TRUE(c->btnMessageAction->isVisible());

    XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.ok());
    type(keyboard, "a4");
    keyboard.chord({}, 0xff08); // Backspace
    keyboard.chord({}, 'x');
    // The keys should change nothing, so there is no condition to wait for. The fixed pause lets
    // the key events arrive, and settle() lets any search they started finish before the offer is
    // checked.
    QTest::qWait(300);
    settle();
    EXPECT_EQ(c->txMessageLabel->text(), offer);
    EXPECT_TRUE(c->btnMessageAction->isVisible());
    EXPECT_EQ(c->btnMessageAction->text(), "Add Screenshots");
    EXPECT_TRUE(c->tbSearch->text().isEmpty());
    StatusMenu::shared().closePopover();
}

TEST_F(LibraryPopoverOnX11, CtrlBackspaceInTheSearchFieldDeletesAWordNotTheSelectedScreenshot)
{
    // Both texts contain "invoice", but only SCR-1 has "invoice total", so the search leaves one
    // item for Down to select.
    LibViewController* c = openTrayPopover({shot("SCR-1.png", 100, {800, 500}, 2048, "invoice total 4711"),
                                            shot("SCR-2.png", 200, {640, 480}, 2048, "invoice draft")});
    ASSERT_TRUE(c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == c->tbSearch; }, 5000));
    XTestKeyboard keyboard;
    XTestPointer pointer;
    ASSERT_TRUE(keyboard.ok() && pointer.ok());
    type(keyboard, "invoice total");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownNames() == QStringList({"SCR-1.png"}); }, 5000));
    keyboard.chord({}, 0xff54); // Down selects the found screenshot
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->cvGallery->selectionIndexPaths() == QSet<int>({0}); }, 5000));

    // Back into the search field by a click; the screenshot stays selected.
    const QPoint field = c->tbSearch->mapToGlobal(c->tbSearch->rect().center());
    // The pointer moves in screen coordinates, hence the mapping of the field's centre.
    pointer.moveTo(field.x(), field.y());
    pointer.click(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == c->tbSearch; }, 5000));
    // The click can leave the caret inside the text. From the end, Ctrl+Backspace removes "total"
    // and leaves "invoice " with its space.
    keyboard.chord({}, 0xff57); // End
    keyboard.chord({XTestKeyboard::kCtrl}, 0xff08);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->tbSearch->text() == "invoice "; }, 5000)) << c->tbSearch->text().toStdString();
    // A deletion started by the same key would be done after this, so the file, the Trash and the
    // count of 2 show that none took place.
    settle();
    EXPECT_TRUE(QFile::exists(folder + "/SCR-1.png"));
    EXPECT_FALSE(QFile::exists(home.dataDir() + "/Trash/files/SCR-1.png"));
    EXPECT_EQ(lib->liveCount(), 2);
    StatusMenu::shared().closePopover();
}

TEST_F(LibraryPopoverOnX11, AnOpenPopoverDrawsNothingWhileNothingChanges)
{
    // The search field has the keyboard: its caret's blinking is left out of the count.
    const int flash = QApplication::cursorFlashTime();
    // Zero turns the blinking off for the whole application. The guard below puts the old value
    // back even when an ASSERT leaves the test early.
    QApplication::setCursorFlashTime(0);
    auto restore = qScopeGuard([flash] { QApplication::setCursorFlashTime(flash); });
    PaintCounter paints;
    LibViewController* c = openTrayPopover({shot("SCR-1.png", 100, {800, 500}, 2048, "meeting notes"),
                                            shot("SCR-2.png", 200, {640, 480}, 2048, "invoice total 4711")});
    ASSERT_TRUE(c);
    ASSERT_TRUE(QTest::qWaitFor([&] { return thumbnailsShown(c); }, 10000)) << "the thumbnails did not arrive";
    // Opening the popover and the arrival of thumbnails cause paints of their own, so both have to
    // be over before idle paints are counted. Up to two are tolerated.
    EXPECT_TRUE(paints.settle()) << paints.report();
    EXPECT_LE(paints.idlePaints(2000), 2) << paints.report();
}
