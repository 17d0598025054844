// The popover's keys and the commands on library files.
#include "library/LibViewController.h"

#include "foundation/KeyLabel.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "library/GalleryDelegate.h"
#include "library/GalleryView.h"
#include "library/LibHost.h"
#include "library/QuickLookWinController.h"
#include "library/ScreenLib.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

namespace keys = platform::keys;

namespace {

// The local key monitor: every key-down of the application passes the library's key handler
// first, once, at its window; a handled key goes no further.
class LibKeyMonitor : public QObject {
public:
    explicit LibKeyMonitor(LibViewController* controller) : controller_(controller) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // An application filter sees one key press several times, at the window and again at the
        // widget it is passed on to. isWindowType() is true for QWindow objects alone, which keeps
        // the handler from running twice for one key.
        if (event->type() != QEvent::KeyPress || !watched->isWindowType() || !controller_)
            return false;
        return controller_->libraryKeyDown(LibKeyEvent::from(*static_cast<QKeyEvent*>(event)));
    }

private:
    // Turns null when the controller is destroyed. The filter then lets the events through.
    QPointer<LibViewController> controller_;
};

// The functions in LibHost may be unset, and calling an empty std::function throws, hence the test
// here and before the other host calls.
void beep()
{
    if (LibHost::shared().beep)
        LibHost::shared().beep();
}

} // namespace

// The filter acts on the whole application, so keys pressed in its other windows reach
// libraryKeyDown() as well. The monitor has no parent, and keyMonitor is a QPointer that does not
// delete it, so it lives until it is deleted explicitly.
void LibViewController::installKeyMonitor()
{
    auto* monitor = new LibKeyMonitor(this);
    qApp->installEventFilter(monitor);
    keyMonitor = monitor;
}

// Tells text from commands by the characters the key gives. They must all be of one kind: "a",
// "7", "," and a blank pass, while "a," mixes two kinds and "+" is a symbol and not punctuation,
// so both fail.
bool LibViewController::isTypingKey(const LibKeyEvent& event)
{
    const QString& chars = event.characters;
    // std::all_of is true for an empty range, so without this test a key that gives no text would
    // count as typing.
    if (chars.isEmpty())
        return false;
    auto all = [&](auto test) { return std::all_of(chars.begin(), chars.end(), test); };
    return all([](QChar c) { return c.isLetterOrNumber(); }) || all([](QChar c) { return c.isPunct(); })
        || all([](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

bool LibViewController::searchHasFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    return focus && focus == tbSearch;
}

// isVisibleTo(this) asks whether the field would show if the popover did. The answer therefore
// depends on the field and its holders being hidden, not on the popover being open.
bool LibViewController::searchIsShown() const
{
    return tbSearch->isVisibleTo(this) && tbSearch->isEnabled();
}

// Returns true for a handled key, which the monitor then stops, and false to let it travel on to
// the focused widget. The order of the steps is the order of priority: moving in the gallery,
// typing into the search, rescan and closing the preview, and last the commands that need a
// focused item.
bool LibViewController::libraryKeyDown(const LibKeyEvent& event)
{
    const keys::Modifiers mods = event.modifiers;
    const int code = event.keyCode;
    const std::optional<int> focused = focusedIndexPath();
    const int focusedItem = focused.value_or(-1);
    bool searchFocused = searchHasFocus();
    if (searchFocused && !searchIsShown()) {
        // A hidden field takes no typing: the message and its button stay as they are.
        tbSearch->clearFocus();
        // The flag was read before the focus was taken away, so it has to be corrected by hand for
        // the tests below.
        searchFocused = false;
    }
    const int count = cvGallery->numberOfItems();
    const qsizetype selected = cvGallery->selectionIndexPaths().size();

    // With nothing selected, the down arrow enters the gallery at its first item, also from the
    // search field. That is the way from a typed query to its results. A count above 0 makes index
    // 0 valid.
    if (code == keys::DownArrow && selected == 0 && count > 0) {
        cvGallery->deselectAll();
        cvGallery->selectItems({0}, GalleryView::ScrollPosition::NearestEdge);
        if (gallery)
            gallery->setFocus(0);
        cvGallery->setFocus(Qt::OtherFocusReason);
        updateSelectionStatus(std::nullopt);
        return true;
    }
    // Has to come before the next test, which hands keys to the delegate only while the gallery
    // has the focus. An arrow pressed in the search field thus moves the selection with the same
    // key press.
    if ((code == keys::DownArrow || code == keys::UpArrow) && selected > 0 && count > 0)
        cvGallery->setFocus(Qt::OtherFocusReason);
    if (QApplication::focusWidget() == cvGallery && gallery && gallery->handleKey(event))
        return true;
    // Moves the focus and does not return. The key is still on its way, so when the steps below
    // leave it alone the character lands in the search field. Space is left out because it opens
    // the preview.
    if (!searchFocused && searchIsShown() && isTypingKey(event) && !mods.control && code != keys::Space)
        tbSearch->setFocus(Qt::OtherFocusReason);
    // Stands before the test for a focused item, so it also works in an empty gallery.
    if (code == keys::R && mods.command && mods.shift) {
        rescan();
        return true;
    }
    // Escape is taken only while the preview is open; otherwise it goes on to whatever else closes
    // on it.
    if (code == keys::Escape && panelPreview->isOn) {
        panelPreview->closePreview();
        return true;
    }
    if (focusedItem < 0 || !gallery)
        return false;
    // While the search field has the focus, its editing keys are its own: Ctrl+Backspace deletes
    // the word before the cursor, Ctrl+C copies the text chosen in it.
    if (searchFocused
        && (code == keys::Backspace || code == keys::ForwardDelete
            || (code == keys::C && mods.command && tbSearch->hasSelectedText())))
        return false;
    const std::optional<QString> url = gallery->itemURL(focusedItem);
    if (!url)
        return false;
    // Tells the telemetry that the command came from a key, and from which one.
    const QString method = QStringLiteral("hotkey:") + keyLabel(code, mods.shift, mods.command);
    switch (code) {
    // Space switches the preview: it closes an open one, or opens the focused item's with the
    // gallery's window as sender.
    case keys::Space:
        if (panelPreview->isOn)
            panelPreview->closePreview();
        else
            performItemAction(QStringLiteral("quicklook"), *url, method, cvGallery->window());
        return true;
    case keys::C:
    case keys::P:
    case keys::I:
        // Without the command key these are plain letters. The search field may have just been
        // given the focus for them, and returning false lets them reach it.
        if (!mods.command)
            return false;
        performItemAction(code == keys::C ? QStringLiteral("copy") : code == keys::P ? QStringLiteral("pin") : QStringLiteral("info"),
                          *url, method, nullptr);
        return true;
    case keys::Backspace:
        if (!mods.command)
            return false;
        // Works on the whole selection, unlike the other commands here, which take the focused
        // item.
        deleteSelectedItems(method);
        return true;
    case keys::Return:
        // The default value matches no named branch in performItemAction(), so it ends in the last
        // one, which opens the image through the host.
        performItemAction(Settings::shared().getString(QStringLiteral("libAction"), QStringLiteral("glimra")), *url, method,
                          nullptr);
        return true;
    default:
        return false;
    }
}

// Runs one command on one file, chosen by its name. The sender matters to "quicklook" alone.
void LibViewController::performItemAction(const QString& action, const QString& url, const QString& method,
                                          QWidget* sender)
{
    LibHost& host = LibHost::shared();
    const QString name = QFileInfo(url).fileName();
    // Checked before anything else, as the file may have been moved or removed since the list was
    // made. In that case no action is counted and the popover stays open.
    if (!QFileInfo::exists(url)) {
        Notifier::shared().showNotification(QStringLiteral("File doesn't exist"),
                                            QStringLiteral("File ") + name + QStringLiteral(" doesn't seem to exist anymore"),
                                            std::nullopt, std::nullopt, true, 5.0);
        beep();
        return;
    }
    Telemetry::shared().trackCollapsing(QStringLiteral("lib:action-") + action, {{"method", method.toStdString()}});
    // Titles and setting values both fit: " Copy " becomes "copy". The telemetry above gets the
    // action as it was passed.
    const QString name2 = action.trimmed().toLower();
    // The preview belongs to the gallery, so the popover stays for it. For the other actions it is
    // hidden before the work starts.
    if (name2 != QLatin1String("quicklook") && popover)
        popover->hide();
    if (name2 == QLatin1String("finder")) {
        if (host.reveal)
            host.reveal({url});
    } else if (name2 == QLatin1String("open")) {
        if (host.openFile)
            host.openFile(url);
    } else if (name2 == QLatin1String("pin")) {
        if (host.pinImage)
            host.pinImage(url);
    } else if (name2 == QLatin1String("copy")) {
        // The answer may come later, when the popover is gone. The callback captures nothing, so
        // it does not depend on this controller.
        if (host.copyImageFile)
            host.copyImageFile(url, [](bool copied) {
                // Told only once the picture is really on the clipboard.
                if (!copied)
                    return;
                Notifier& notifier = Notifier::shared();
                // Clears what an earlier notification left, so that a click on this one does not
                // run it.
                notifier.notificationAction = nullptr;
                // A value other than "custom" or "system" shows no notification at all.
                const QString type = Settings::shared().getString(QStringLiteral("notificationType"), QStringLiteral("custom"));
                if (type == QLatin1String("custom"))
                    notifier.showNotification(QStringLiteral("Copied to the clipboard"), QStringLiteral("As an image"));
                else if (type == QLatin1String("system"))
                    notifier.notify(QStringLiteral("Copied to the clipboard"), QStringLiteral("As an image"));
            });
    } else if (name2 == QLatin1String("info")) {
        // Only the event and the closing of the popover.
    } else if (name2 == QLatin1String("quicklook")) {
        if (Settings::shared().getBool(QStringLiteral("libQLCurtain"), false) && host.setPopoverTransient)
            host.setPopoverTransient(false);
        panelPreview->loadImage(url, sender && sender->isWindow() ? sender : nullptr);
        panelPreview->showWindow();
    } else {
        // Every name without a branch of its own comes here. A host without openImage counts as a
        // failure, just like one that returns false, and the user is told.
        const bool opened = host.openImage && host.openImage(url);
        if (opened) {
            if (host.show)
                host.show();
        } else {
            Notifier::shared().showNotification(QStringLiteral("Can't open file"),
                                                QStringLiteral("Can't open ") + name + QStringLiteral(", not even sure why."),
                                                std::nullopt, std::nullopt, true, 5.0);
            beep();
        }
    }
}

// Paths of the selected items in gallery order. An index for which the delegate has no path is
// skipped, so the list can be shorter than the selection.
QStringList LibViewController::selectedItemURLs() const
{
    QStringList urls;
    if (!gallery)
        return urls;
    QList<int> items = cvGallery->selectionIndexPaths().values();
    // The selection comes as a collection without a promised order. Sorting the indexes gives the
    // order seen on screen.
    std::sort(items.begin(), items.end());
    for (int i : items)
        if (const std::optional<QString> url = gallery->itemURL(i))
            urls << *url;
    return urls;
}

// Reveals the whole selection in a single call, where the "finder" action reveals one file.
void LibViewController::showSelectionInFinder(const QString& method)
{
    const QStringList urls = selectedItemURLs();
    if (LibHost::shared().reveal)
        LibHost::shared().reveal(urls);
    Telemetry::shared().track(QStringLiteral("lib:action-finder"),
                              {{"method", method.toStdString()}, {"count", qint64(urls.size())}});
    if (popover)
        popover->hide();
}

// Puts the files themselves on the clipboard, as local file URLs, for pasting into a folder. The
// "copy" action instead puts one file's picture there.
void LibViewController::copySelectionAsFiles(const QString& method)
{
    const QStringList urls = selectedItemURLs();
    auto* data = new QMimeData();
    QList<QUrl> list;
    for (const QString& url : urls)
        list << QUrl::fromLocalFile(url);
    data->setUrls(list);
    // The clipboard takes ownership of data, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(data);
    Telemetry::shared().track(QStringLiteral("lib:copyFiles"),
                              {{"method", method.toStdString()}, {"count", qint64(urls.size())}});
}

void LibViewController::deleteSelectedItems(const QString& method)
{
    // Paths, focus and selection size are read before the deletion, because showWithoutDeleted()
    // replaces the list they refer to.
    const QStringList urls = selectedItemURLs();
    const std::optional<int> focused = focusedIndexPath();
    const int k = int(cvGallery->selectionIndexPaths().size());
    if (std::shared_ptr<ScreenLib> lib = ScreenLib::shared())
        lib->deleteURLs(urls);
    Telemetry::shared().track(QStringLiteral("lib:delete"), {{"method", method.toStdString()}, {"count", qint64(urls.size())}});
    showWithoutDeleted(urls);
    if (focused) {
        const int n = cvGallery->numberOfItems();
        if (n > 0) {
            // Picks the item that moves into the gap. With items 3, 4 and 5 of 10 deleted and the
            // focus on 5, 5 - 3 + 1 gives 3, the first one after them. Deleting the last of 10
            // gives 9, cut to 8 as 9 items remain. With the focus on 0 and three selected, -2 is
            // raised to 0.
            const int i = std::min(std::max(*focused - k + 1, 0), n - 1);
            cvGallery->selectItems({i}, GalleryView::ScrollPosition::NearestEdge);
            if (gallery)
                gallery->setFocus(i);
        }
    }
    updateSelectionStatus(std::nullopt);
}

void LibViewController::showWithoutDeleted(const QStringList& urls)
{
    // The gallery drops what left the library at once, and keeps showing what it showed: all
    // screenshots, or the results of the search in the field. A file that could not be moved to
    // the Trash keeps its record and its place.
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    std::vector<LibObject> kept;
    for (const LibObject& item : gallery->records) {
        // Being asked for is not enough: the library must also have dropped its record, which it
        // finds by file name. Without a library the path alone decides.
        const bool deleted = urls.contains(item.fileURL) && (!lib || !lib->record(QFileInfo(item.fileURL).fileName()));
        if (!deleted)
            kept.push_back(item);
    }
    ++searchSequence_; // a list asked for before the deletion is out of date
    if (searchIsActive())
        showFoundItems(kept);
    else
        showItems(kept);
}
