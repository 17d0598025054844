/*
 * Checks a toolbar that sets its buttons at a fixed pitch and moves those that do not fit into a
 * menu behind a More tools button. A test gives the bar a width and a list of items, then reads
 * which buttons are hidden. Clicks and menu choices both end in the host's callback, and hovering
 * ends in its tooltip callbacks. Most bars here are not shown, so the tests ask isHidden, which
 * tells of an explicit hide, where isVisible would be false for each button.
 */
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlToolbar.h"
#include "foundation/controls/ImageAssets.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

namespace {

// Gives the first n names of the table, so n may be at most 22. With fifteen items the last one,
// at index 14, is Backdrop. All share one picture, as these tests tell items apart by title.
std::vector<CtrlToolbar::Item> items(int n)
{
    std::vector<CtrlToolbar::Item> list;
    const char* names[] = {"Crop/Select (V)", "Arrow (A)", "Text (T)", "Counter (N)", "Line (L)", "Rectangle (R)",
                           "Oval (O)", "Spotlight (S)", "Magnifier (M)", "Conceal (H)", "Ruler (U)", "Pen (P)",
                           "Highlighter (I)", "Image (G)", "Backdrop (B)", "Extra 1", "Extra 2", "Extra 3",
                           "Extra 4", "Extra 5", "Extra 6", "Extra 7"};
    for (int i = 0; i < n; ++i)
        list.push_back({QStringLiteral("id%1").arg(i), QString::fromUtf8(names[i]), QStringLiteral("20-more")});
    return list;
}

int shownItems(const CtrlToolbar& bar)
{
    int n = 0;
    for (auto* b : bar.itemButtons())
        n += b->isHidden() ? 0 : 1;
    return n;
}

// Skips entries that are in the menu but not visible, so the result can be compared with the
// hidden buttons, in the same order.
QStringList hiddenEntries(const CtrlToolbar& bar)
{
    QStringList list;
    for (QAction* a : bar.backupMenu.actions()) {
        if (a->isVisible())
            list << a->text();
    }
    return list;
}

} // namespace

TEST(CtrlToolbar, OverflowFollowsTheWidth)
{
    struct Case {
        int width;
        int maxCapacity;
        int shown;
        bool more;
        double moreAt;
    };
    // Items are 30 wide at a pitch of 32, so fifteen need 15 * 32 - 2 = 478. One point less leaves
    // fourteen slots: thirteen items, then More tools at 13 * 32 = 416. At 30 points only More
    // tools fits. A capacity of 10 includes More tools, so nine items show and it sits at 9 * 32 =
    // 288 although there is room for more.
    for (const Case& c : {Case{478, 999, 15, false, 0}, Case{477, 999, 13, true, 416}, Case{30, 999, 0, true, 0},
                          Case{900, 10, 9, true, 288}}) {
        SCOPED_TRACE(c.width);
        CtrlToolbar bar;
        bar.maxCapacity = c.maxCapacity;
        bar.resize(c.width, 26);
        bar.setItems(items(15));
        EXPECT_EQ(shownItems(bar), c.shown);
        EXPECT_EQ(!bar.btnMore->isHidden(), c.more);
        if (c.more) {
            EXPECT_DOUBLE_EQ(bar.leadingOffset(bar.btnMore), c.moreAt);
        }
        // The overflow menu lists exactly the hidden items.
        QStringList hidden;
        // Menu entries have no shortcut part, so the button titles are shortened the same way
        // before the two lists are compared.
        for (auto* b : bar.itemButtons()) {
            if (b->isHidden())
                hidden << CtrlToolbar::menuTitle(b->text());
        }
        EXPECT_EQ(hiddenEntries(bar), hidden);
    }
}

TEST(CtrlToolbar, LaysOutItemsAtAFixedPitch)
{
    CtrlToolbar bar;
    bar.resize(600, 40);
    EXPECT_TRUE(bar.children().isEmpty()) << "no items before setItems";
    // Has to cope with a bar that has no buttons yet; More tools, too, joins the bar only with
    // setItems.
    bar.layoutItems();
    bar.setItems(items(3));
    EXPECT_EQ(bar.sizeHint(), QSize(3 * 32 + 32 - 30, 26)) << "the total width without one item";
    const auto buttons = bar.itemButtons();
    ASSERT_EQ(buttons.size(), 3);
    // One pitch from the left, and centred in the bar's height: (40 - 26) / 2 = 7.
    EXPECT_EQ(buttons[1]->geometry(), QRect(32, 7, 30, 26));
    EXPECT_EQ(bar.children().last(), bar.btnMore) << "More tools comes last";
    EXPECT_EQ(bar.btnMore->text(), "More tools");
}

TEST(CtrlToolbar, TheSelectionFollowsItsItemIntoTheOverflow)
{
    CtrlToolbar bar;
    bar.resize(478, 26);
    bar.setItems(items(15));
    bar.show(); // laid out on every resize from here
    // The full title is "Backdrop (B)", so a name matches without the shortcut part as well.
    bar.select(QStringLiteral("BACKDROP"));
    auto buttons = bar.itemButtons();
    EXPECT_TRUE(buttons[14]->isChecked()) << "names match in any case";
    EXPECT_FALSE(bar.btnMore->isChecked());

    // One point less pushes items 13 and 14 into the overflow. Their buttons are hidden and not
    // replaced, so the list taken above still holds.
    bar.resize(477, 26);
    EXPECT_TRUE(buttons[14]->isHidden());
    EXPECT_TRUE(bar.btnMore->isChecked()) << "More tools stands in for the overflowed selection";
    EXPECT_TRUE(ImageAssets::isTemplate(bar.btnMore->icon()));
    EXPECT_EQ(bar.btnMore->icon().availableSizes().first(), QSize(24, 20)) << "the badge";

    bar.resize(478, 26);
    EXPECT_FALSE(bar.btnMore->isChecked());
    EXPECT_EQ(bar.btnMore->icon().availableSizes().first(), QSize(20, 20));

    // A name that matches no item clears the selection; the old one does not stay.
    bar.select(QStringLiteral("nothing"));
    for (auto* b : bar.itemButtons())
        EXPECT_FALSE(b->isChecked());
}

TEST(CtrlToolbar, ClicksAndMenuChoicesReachTheHost)
{
    CtrlToolbar bar;
    // 200 points hold six slots, five items and More tools. Arrow and Text can be clicked, while
    // Conceal, at index 9, is reached only through the menu.
    bar.resize(200, 26);
    bar.setItems(items(10));
    QStringList reported;
    bar.callback = [&](QObject*, const QString& title) { reported << title; };
    auto buttons = bar.itemButtons();
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    EXPECT_EQ(reported, QStringList({"Arrow (A)", "Text (T)"}));
    EXPECT_FALSE(buttons[1]->isChecked()) << "one selection at a time";
    EXPECT_TRUE(buttons[2]->isChecked());

    bar.theClick(static_cast<QAbstractButton*>(bar.btnMore));
    EXPECT_EQ(reported.size(), 2) << "More tools only opens the menu";
    bar.backupMenu.hide();

    // The entry is looked up by the item's full title, but the host is told the shortened one.
    bar.menuEntry(QStringLiteral("Conceal (H)"))->trigger();
    EXPECT_EQ(reported.last(), "Conceal") << "the entry's title has no shortcut part";
    for (auto* b : bar.itemButtons())
        EXPECT_FALSE(b->isChecked()) << "a menu choice clears the selection";

    // With selectable off, a click leaves the button unchecked.
    CtrlToolbar momentary;
    momentary.selectable = false;
    momentary.setItems(items(2));
    QTest::mouseClick(momentary.itemButtons()[0], Qt::LeftButton);
    EXPECT_FALSE(momentary.itemButtons()[0]->isChecked());
}

TEST(CtrlToolbar, MenuEntriesCarryTheKeyOfTheTitle)
{
    struct Case {
        const char* title;
        const char* menuTitle;
        const char* key;
        bool command;
    };
    // A single character in the closing parentheses is the key and is given in lower case. A
    // command sign before it sets the flag and is left out of the key. "(x y)" is not a shortcut,
    // so that title stays whole and has no key.
    for (const Case& c : {Case{"Crop/Select (V)", "Crop/Select", "v", false},
                          Case{"Undo (\u2318Z)", "Undo", "z", true}, Case{"Plain", "Plain", "", false},
                          Case{"Two words (x y)", "Two words (x y)", "", false}}) {
        SCOPED_TRACE(c.title);
        // Starts as false for each case, so the flag from the case before cannot carry over.
        bool command = false;
        const QString title = QString::fromUtf8(c.title);
        EXPECT_EQ(CtrlToolbar::menuTitle(title), QString::fromUtf8(c.menuTitle));
        EXPECT_EQ(CtrlToolbar::keyEquivalent(title, &command), QString::fromUtf8(c.key));
        EXPECT_EQ(command, c.command);
    }
    CtrlToolbar bar;
    bar.setItems({{QStringLiteral("crop"), QStringLiteral("Crop/Select (V)"), QStringLiteral("20-more")}});
    QAction* entry = bar.menuEntry(QStringLiteral("Crop/Select (V)"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->shortcut(), QKeySequence(QStringLiteral("V")));
}

TEST(CtrlToolbar, HoverReportsTheItemUnderThePointer)
{
    QWidget window;
    window.resize(400, 60);
    CtrlToolbar bar(&window);
    bar.setGeometry(50, 10, 300, 26);
    bar.setItems(items(4));
    window.show();
    QString title;
    int x = -1;
    bool hidden = false;
    bar.tooltipCallback = [&](const QString& t, int at) {
        title = t;
        x = at;
    };
    bar.tooltipCallbackHide = [&] { hidden = true; };
    // x = 40 is in the second slot, whose button spans 32 to 61.
    QTest::mouseMove(&bar, QPoint(40, 13));
    EXPECT_EQ(title, "Arrow (A)");
    EXPECT_EQ(x, 50 + 32 + 15) << "the item's centre in window coordinates";
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&bar, &leave);
    EXPECT_TRUE(hidden);
}

TEST(CtrlToolbar, TintFollowsTheWindowState)
{
    QWidget window;
    CtrlToolbar bar(&window);
    bar.setItems(items(2));
    auto* item = qobject_cast<CtrlButton*>(bar.itemButtons()[0]);
    ASSERT_TRUE(item);
    // The window is not shown yet, so this gives the tint for an inactive window. The colour is
    // copied, so the second updateTint cannot change the value it is compared with.
    bar.updateTint();
    const QColor inactive = item->contentTintColor.light;
    window.show();
    window.activateWindow();
    // Activation is up to the window system and may not come, for example without a window
    // manager. Then there is no active tint to compare, so the test is skipped and does not fail.
    if (!QTest::qWaitForWindowActive(&window) || QGuiApplication::applicationState() != Qt::ApplicationActive)
        GTEST_SKIP() << "the window did not become active here";
    bar.updateTint();
    EXPECT_GT(item->contentTintColor.light.alphaF(), inactive.alphaF()) << "stronger in the front window";
}
