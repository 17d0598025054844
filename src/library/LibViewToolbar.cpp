// The popover's capture tool bar with its tooltip, the search, the layout choice and the size toggle.
#include "library/LibViewController.h"

#include "foundation/Clock.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "foundation/controls/CtrlButtonHover.h"
#include "foundation/controls/CtrlToolbar.h"
#include "library/GalleryDelegate.h"
#include "library/GalleryView.h"
#include "library/LibHost.h"
#include "library/LibTexts.h"
#include "library/ScreenLib.h"
#include "platform/hotkeys/KeyboardShortcuts.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QThreadPool>

#include <map>

namespace {

// Built once on first use and returned by reference. The titles serve as more than labels:
// runToolbarCommand derives its command key from them and toolbarShortcutName looks them up letter
// for letter, so a changed title needs the same change in those tables.
const std::vector<CtrlToolbar::Item>& toolbarItems()
{
    static const std::vector<CtrlToolbar::Item> items{
        {"show", "Show Glimra", "lib-tool-28-glimra"},
        {"fullscreen", "Fullscreen Screenshot", "lib-tool-28-fullscreen"},
        {"area", "Area Capture", "lib-tool-28-area"},
        {"repeat", "Repeat Area Capture", "lib-tool-28-repeat"},
        {"window", "Window Capture", "lib-tool-28-window"},
        {"scrolling", "Scrolling Capture", "lib-tool-28-scrolldown"},
        {"scrollingup", "Scrolling Capture (Up)", "lib-tool-28-scrollup"},
        {"ocr", "Text/QR Recognition", "lib-tool-28-ocr"},
        {"clipboard", "Load From Clipboard ", "lib-tool-28-clipboard"},
    };
    return items;
}

} // namespace

void LibViewController::setupToolbar()
{
    toolbarActions->itemWidth = 32;
    toolbarActions->itemHeight = 32;
    toolbarActions->isHoverStyle = true;
    toolbarActions->setItems(toolbarItems());
    toolbarActions->callback = [this](QObject*, const QString& title) { runToolbarCommand(title); };
    toolbarActions->tooltipCallback = [this](const QString& title, int) { showToolbarTooltip(title); };
    toolbarActions->tooltipCallbackHide = [this] { hideToolbarTooltip(); };
    boxTooltip->hide();
}

// Lowers the title, cuts out the word "capture" and trims the ends. "Repeat Area Capture" becomes
// "repeat area" and "Load From Clipboard " loses its last space. A word cut from the middle leaves
// the spaces on both sides: "Scrolling Capture (Up)" becomes "scrolling  (up)" with two spaces,
// which is how the command list has to spell it.
QString LibViewController::toolbarCommandKey(const QString& title)
{
    return title.toLower().remove(QStringLiteral("capture")).trimmed();
}

void LibViewController::runToolbarCommand(const QString& title)
{
    static const QStringList known{"show glimra", "fullscreen screenshot", "area",           "repeat area",
                                   "window",      "scrolling",             "scrolling  (up)", "text/qr recognition",
                                   "load from clipboard"};
    const QString key = toolbarCommandKey(title);
    // Tested before the popover is hidden, so a title that maps to no command leaves the popover
    // open.
    if (!known.contains(key))
        return;
    if (popover)
        popover->hide();
    // Each hook of the host is tested before its call. A command whose hook is not set does
    // nothing more, though the popover is hidden by then.
    LibHost& host = LibHost::shared();
    const QString method = QStringLiteral("menu");
    auto grab = [&host, method](const char* mode) {
        if (host.grabScreenshot)
            host.grabScreenshot(QString::fromLatin1(mode), method);
    };
    if (key == QLatin1String("show glimra")) {
        if (host.show)
            host.show();
    } else if (key == QLatin1String("fullscreen screenshot")) {
        // After the popover has gone from the screen.
        Clock::schedule(0.02, nullptr, [method] {
            // The hook is looked up when the delayed call runs, not when it is scheduled, so one
            // that was replaced or cleared in between is treated correctly.
            if (LibHost::shared().grabScreenshot)
                LibHost::shared().grabScreenshot(QStringLiteral("fullscreen"), method);
        });
    } else if (key == QLatin1String("area")) {
        grab("interactive");
    } else if (key == QLatin1String("repeat area")) {
        grab("interactive-repeat");
    } else if (key == QLatin1String("window")) {
        grab("interactive-window");
    } else if (key == QLatin1String("scrolling") || key == QLatin1String("scrolling  (up)")) {
        // One hook serves both directions: -1 for the plain scrolling command, 1 for the "(up)"
        // one.
        if (host.grabScrolling)
            host.grabScrolling(key == QLatin1String("scrolling") ? -1 : 1, method);
    } else if (key == QLatin1String("text/qr recognition")) {
        if (host.instantOCR)
            host.instantOCR(method);
    } else if (host.loadFromClipboard) {
        // Only "load from clipboard" is left here: the list at the top let no other unhandled key
        // through.
        host.loadFromClipboard(method);
    }
}

// The first tooltip waits a moment; once the box is up, moving to another button swaps its text at
// once. isHidden() reads the box's own flag, as hide() and show() set it, not whether its parent
// is on screen.
void LibViewController::showToolbarTooltip(const QString& title)
{
    // A fill still waiting for the previous button would otherwise replace the new text with the
    // old title.
    tmTooltip.stop();
    if (!boxTooltip->isHidden()) {
        fillToolbarTooltip(title);
        return;
    }
    tmTooltip.start(0.03, [this, title] { fillToolbarTooltip(title); });
}

// Finds the shortcut's name by the exact title, case included. "Scrolling Capture (Up)" and "Load
// From Clipboard " have no entry, so they give an empty name and their tooltip shows no shortcut.
QString LibViewController::toolbarShortcutName(const QString& title)
{
    static const std::map<QString, QString> names{
        {"Show Glimra", "reopen"},       {"Fullscreen Screenshot", "fullscreen"}, {"Area Capture", "area"},
        {"Repeat Area Capture", "repeatArea"}, {"Window Capture", "anyWindow"},  {"Scrolling Capture", "scrolling"},
        {"Text/QR Recognition", "ocr"},
    };
    auto it = names.find(title);
    return it == names.end() ? QString() : it->second;
}

void LibViewController::fillToolbarTooltip(const QString& title)
{
    const QString name = toolbarShortcutName(title);
    txTooltip->setText(title);
    txTooltipHotkey->setText(name.isEmpty() ? QString() : platform::KeyboardShortcuts::shared().displayText(name));
    // The box has to take its new size before the move, which uses its width for centring. With a
    // view 400 wide and a box 120 wide, x is (400 - 120) / 2 = 140.
    boxTooltip->adjustSize();
    const QPoint under = boxToolbar->geometry().bottomLeft();
    boxTooltip->move((width() - boxTooltip->width()) / 2, under.y() + 4);
    boxTooltip->raise();
    boxTooltip->show();
}

void LibViewController::hideToolbarTooltip()
{
    // Hiding alone is not enough: a fill that is still waiting would show the box again after the
    // pointer has left.
    tmTooltip.stop();
    boxTooltip->hide();
}

void LibViewController::clickMore(QPushButton* sender)
{
    if (!sender)
        return;
    // The menu is built on the first click and found again by its object name. That works as long
    // as the builder makes it a descendant of the button; otherwise each click would build
    // another.
    QMenu* menu = sender->findChild<QMenu*>(QStringLiteral("libraryShortMenu"));
    if (!menu && LibHost::shared().buildShortMenu) {
        menu = LibHost::shared().buildShortMenu(sender);
        if (menu)
            menu->setObjectName(QStringLiteral("libraryShortMenu"));
    }
    if (menu)
        menu->popup(sender->mapToGlobal(QPoint(0, sender->height())));
}

void LibViewController::openSettings()
{
    if (LibHost::shared().showPreferences)
        LibHost::shared().showPreferences(cvGallery);
}

void LibViewController::applySearch(QLineEdit* field)
{
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    // The local shared pointer is also copied into the worker, so the library outlives a search
    // even if the shared one is reset meanwhile.
    if (!lib || !field)
        return;
    const QString text = field->text();
    if (isBlankQuery(text)) {
        refreshGallery();
        return;
    }
    // Every search takes a new number; showSearchResults compares it with the latest, so results
    // that arrive out of order are dropped.
    const quint64 sequence = ++searchSequence_;
    updateStatusViews();
    QPointer<LibViewController> self(this);
    QThreadPool::globalInstance()->start([lib, text, self, sequence] {
        Stopwatch::start(QStringLiteral("Search"));
        std::vector<LibObject> results = lib->search(text);
        Stopwatch::print(QStringLiteral("Search"));
        // Posted to the application object rather than to the view, because the view may be
        // destroyed while the search runs. The guarded pointer is tested on the main thread, just
        // before it is used.
        QMetaObject::invokeMethod(
            qApp, [self, results = std::move(results), sequence] {
                if (self)
                    self->showSearchResults(results, sequence);
            },
            Qt::QueuedConnection);
    });
}

void LibViewController::showSearchResults(const std::vector<LibObject>& results, quint64 sequence)
{
    // A search that a later one (or a cleared field) replaced shows nothing.
    if (sequence != searchSequence_)
        return;
    Telemetry::shared().trackCollapsing(QStringLiteral("lib:search"),
                                        {{"count", qint64(results.size())},
                                         {"timer", Stopwatch::elapsedText(QStringLiteral("Search")).toStdString()}});
    showFoundItems(results);
}

void LibViewController::showFoundItems(const std::vector<LibObject>& results)
{
    if (results.empty()) {
        // The hidden gallery holds nothing either, so that no key acts on what was shown before.
        gallery->records.clear();
        gallery->applyLayout();
        cvGallery->reloadData();
        gallery->setFocus(-1);
        showMessage(QStringLiteral("lib-148-notfound"), QStringLiteral("Nothing found"), QString(), nullptr);
        updateSelectionStatus(QString());
        runGalleryShownActions();
        return;
    }
    showItems(results);
    updateSelectionStatus(LibTexts::foundCount(qint64(results.size())));
}

void LibViewController::applyLayout(QComboBox* popup)
{
    // The first letter of the entry picks the layout: "Medium" gives M and so "medium". Without a
    // combo box or a chosen entry the letter is S, which gives "square80".
    const QString title = popup && popup->currentIndex() >= 0 ? popup->currentText() : QString();
    const QChar letter = title.isEmpty() ? QLatin1Char('S') : title.front().toUpper();
    static const std::map<QChar, QString> layouts{
        {'F', "list"}, {'S', "square80"}, {'M', "medium"}, {'L', "large"}};
    // A letter without a layout leaves the stored setting as it was. The gallery's applyLayout
    // takes no argument, so the setting is stored before that call.
    if (auto it = layouts.find(letter); it != layouts.end())
        Settings::shared().setLibLayout(it->second);
    gallery->applyLayout();
    // Read before the reload and given back after it, so that changing the layout does not cost
    // the user the selection.
    const QSet<int> kept = cvGallery->selectionIndexPaths();
    cvGallery->reloadData();
    cvGallery->selectItems(kept, GalleryView::ScrollPosition::Top);
    updateSelectionStatus(std::nullopt);
}

void LibViewController::changePopoverSize(bool on)
{
    Settings::shared().setLibPopoveerSize(on ? QStringLiteral("medium") : QStringLiteral("small"));
    setPopoverSize();
}
