/*
 * Runs the library popover, keeping its gallery, search field and status area in step with the
 * shared ScreenLib. attachLibrary() hooks the load callbacks; a finished load goes through
 * onLibraryLoaded() and refreshGallery() to showItems(), which then runs the waiting actions.
 * Without a search, the list is gathered on a pool thread and shown on the main thread, where a
 * sequence number drops outdated results. updateStatusViews() decides what is visible from
 * isLoading, isBigMsgOn, the live count and the state of the index machine.
 */
#include "library/LibViewController.h"

#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlButtonHover.h"
#include "foundation/controls/ImageAssets.h"
#include "library/GalleryDelegate.h"
#include "library/GalleryView.h"
#include "library/IndexMachine.h"
#include "library/LibHost.h"
#include "library/LibTexts.h"
#include "library/QuickLookWinController.h"
#include "library/ScreenLib.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace {

bool libEnabled()
{
    // Read from the settings at each call, so a change counts from the next check on.
    return Settings::shared().getBool(QStringLiteral("libEnabled"), false);
}

} // namespace

LibViewController::LibViewController(QWidget* parent) : CtrlColoredPopoverView(parent)
{
    // The order matters: viewDidLoad() uses the widgets, and its status update already reads
    // panelPreview->isOn.
    panelPreview = std::make_unique<QuickLookWinController>();
    buildViews();
    viewDidLoad();
}

LibViewController::~LibViewController()
{
    if (keyMonitor)
        delete keyMonitor.data();
    // Detaches only while this controller is the registered one, so that another that took its
    // place keeps its callbacks. They become functions that do nothing, because calling an empty
    // std::function throws.
    if (std::shared_ptr<ScreenLib> lib = ScreenLib::shared(); lib && lib->libController == this) {
        lib->libController = nullptr;
        lib->onLoadStart = [] {};
        lib->onLoadEnd = [] {};
        if (IndexMachine* machine = lib->indexMachine())
            machine->statusUpdate = [](qint64, qint64, const QString&, bool) {};
    }
    // The cells go before the delegate they ask.
    delete cvGallery;
    cvGallery = nullptr;
}

LibViewController* LibViewController::registered()
{
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    return lib ? qobject_cast<LibViewController*>(lib->libController) : nullptr;
}

double LibViewController::progressValue(const QProgressBar* bar)
{
    return bar ? bar->value() / 10.0 : 0.0;
}

// The bar counts in tenths: 45.67 is set as 457, which progressValue() turns back into 45.7.
// Values outside 0 to 100 are clamped, and a null bar is ignored.
void LibViewController::setProgressValue(QProgressBar* bar, double value)
{
    if (bar)
        bar->setValue(int(std::lround(std::clamp(value, 0.0, 100.0) * 10.0)));
}

void LibViewController::viewDidLoad()
{
    vProgressHolder->hide();
    gallery = std::make_unique<GalleryDelegate>(cvGallery);
    setupToolbar();
    updateSelectionStatus(QString());
    btnToolbarMore->normalImage = ImageAssets::image(QStringLiteral("lib-tool-28-more"));
    btnToolbarMore->hoverImage = ImageAssets::image(QStringLiteral("lib-tool-28-more-hl"));
    btnToolbarMore->setIcon(btnToolbarMore->normalImage); // shown before the pointer comes near
    updateStatusViews();
    // Without a library the prompt to pick a folder appears only when no folder is set; with a
    // folder set, nothing more happens here.
    if (ScreenLib::shared()) {
        attachLibrary();
    } else if (!Settings::shared().defaultFolderURL()) {
        updateSelectionStatus(std::nullopt);
        updateEmptyState();
    }
}

void LibViewController::showEvent(QShowEvent* event)
{
    CtrlColoredPopoverView::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored, and do not count as opening the popover. appeared_ pairs each appearance with one
    // disappearance.
    if (event->spontaneous() || appeared_)
        return;
    appeared_ = true;
    viewWillAppear();
    viewDidAppear();
}

void LibViewController::hideEvent(QHideEvent* event)
{
    CtrlColoredPopoverView::hideEvent(event);
    if (event->spontaneous() || !appeared_)
        return;
    appeared_ = false;
    viewDidDisappear();
}

void LibViewController::viewWillAppear()
{
    applyAppearanceColors();
    hideToolbarTooltip();
    // 380 is the small width set by setPopoverSize(), so the resize runs only when the view is
    // still small and the setting asks for another size.
    if (widthConstraint == 380
        && Settings::shared().getString(QStringLiteral("libPopoveerSize"), QStringLiteral("small")) != QLatin1String("small"))
        setPopoverSize();
    syncLayoutControls();
    // The keyring gave the library no key at its last load (a dismissed prompt): opening the
    // library asks again.
    if (std::shared_ptr<ScreenLib> lib = ScreenLib::shared(); lib && libEnabled() && lib->loaded() && lib->keyMissing())
        lib->load();
}

void LibViewController::viewDidAppear()
{
    panelPreview->caller = window();
    // The monitor is deleted when the popover disappears and made again here; the check prevents a
    // second one.
    if (!keyMonitor)
        installKeyMonitor();
    if (searchIsShown())
        tbSearch->setFocus(Qt::OtherFocusReason);
}

void LibViewController::viewDidDisappear()
{
    Telemetry::shared().track(QStringLiteral("lib:hide"), Telemetry::Value::object());
    hideToolbarTooltip();
    panelPreview->closePreview();
    if (keyMonitor) {
        delete keyMonitor.data();
        keyMonitor = nullptr;
    }
}

void LibViewController::attachLibrary()
{
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    if (!lib)
        return;
    lib->libController = this;
    QPointer<LibViewController> self(this);
    // The library keeps this callback and may call it after the controller is gone, hence the
    // QPointer check. The flags change before updateStatusViews(), which reads them to swap a
    // message or the gallery for the spinner.
    lib->onLoadStart = [self] {
        if (!self)
            return;
        self->isLoading = true;
        self->isBigMsgOn = false;
        self->updateStatusViews();
        Stopwatch::start(QStringLiteral("lib:load"));
    };
    // The callback is stored in the library itself, so a shared pointer captured here would form a
    // cycle and keep the library alive for good.
    std::weak_ptr<ScreenLib> weak = lib;
    lib->onLoadEnd = [self, weak] {
        if (self && weak.lock())
            self->onLibraryLoaded();
    };
    // One timer for the life of the controller, however often the library attaches.
    if (!rescanTimer_) {
        rescanTimer_ = new QTimer(this);
        // 1,200,000 ms is 20 minutes. Each tick checks the setting again, so switching the library
        // off stops the rescans while the timer runs on.
        rescanTimer_->setInterval(1200 * 1000);
        connect(rescanTimer_, &QTimer::timeout, this, [this] {
            if (libEnabled())
                rescan();
        });
        rescanTimer_->start();
    }
    // For a library that is already loaded the end callback is called by hand, so its records are
    // shown without waiting for the load that follows.
    if (lib->loaded())
        lib->onLoadEnd();
    lib->load();
}

void LibViewController::onLibraryLoaded()
{
    qint64 count = 0;
    if (std::shared_ptr<ScreenLib> lib = ScreenLib::shared()) {
        // Work threads also use the records, so the size is read under the lock, which is released
        // before the telemetry and the view updates.
        std::lock_guard lock(lib->recLock);
        count = qint64(lib->records.size());
    }
    Telemetry::shared().track(QStringLiteral("lib:load"),
                              {{"timer", Stopwatch::elapsedText(QStringLiteral("lib:load")).toStdString()}, {"count", count}});
    isLoading = false;
    // The offer of the rescan comes after the gallery (and its empty state) is on screen.
    whenGalleryShown([this] { rescan(); });
    // Comes after the rescan is queued, so that the action is already waiting when showItems()
    // runs.
    refreshGallery();
}

void LibViewController::whenGalleryShown(std::function<void()> action)
{
    galleryShownActions_.push_back(std::move(action));
}

void LibViewController::runGalleryShownActions()
{
    std::vector<std::function<void()>> actions;
    // The list is emptied before anything runs, so an action that queues another neither disturbs
    // this loop nor runs in it; the new one waits for the next showing.
    actions.swap(galleryShownActions_);
    for (const auto& action : actions)
        action();
}

// Empty text is blank too, as all_of is true for an empty range. Only spaces and tabs count as
// blank; a line break makes the query active.
bool LibViewController::isBlankQuery(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
}

bool LibViewController::searchIsActive() const
{
    return !isBlankQuery(tbSearch->text());
}

void LibViewController::refreshGallery()
{
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    if (!lib)
        return;
    QPointer<LibViewController> self(this);
    // Widgets may be touched only on their own thread, so a call from another thread is posted
    // there and starts over.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [self] {
                if (self)
                    self->refreshGallery();
            },
            Qt::QueuedConnection);
        return;
    }
    // The gallery shows what the search field asks for.
    if (searchIsActive()) {
        applySearch(tbSearch);
        return;
    }
    // The list is made on the work queue, where it may wait for the records while a pass or a
    // save holds them, and shown when it is ready; a later refresh or search replaces it.
    const quint64 sequence = ++searchSequence_;
    // The task holds the library by shared pointer, so the records outlive the wait in the queue.
    // The controller is only carried along and not used until the result is back on the main
    // thread.
    QThreadPool::globalInstance()->start(
        [lib, self, sequence] {
            std::vector<ScreenLib::Record> newest;
            {
                // Only the wanted part is copied under the lock; the slower conversion runs after
                // it is released.
                std::lock_guard lock(lib->recLock);
                const size_t limit =
                    size_t(std::max<qint64>(0, Settings::shared().getInt(QStringLiteral("libLimit"), 10000)));
                // Takes the end of the list: with 12,345 records and a limit of 10,000 it starts
                // at index 2,345. A limit of 0 or less gives an empty gallery.
                const size_t first = lib->records.size() > limit ? lib->records.size() - limit : 0;
                newest.assign(lib->records.begin() + qsizetype(first), lib->records.end());
            }
            std::vector<LibObject> items = lib->convertToLibObjects(newest);
            // Posted to qApp because the controller may be destroyed at any moment as seen from
            // this thread. On the main thread the pointer can be checked reliably, and a changed
            // sequence means that a later request has replaced this list.
            QMetaObject::invokeMethod(
                qApp, [self, items = std::move(items), sequence] {
                    if (self && sequence == self->searchSequence_)
                        self->showItems(items);
                },
                Qt::QueuedConnection);
        },
        2);
}

void LibViewController::showItems(const std::vector<LibObject>& items)
{
    // The records go in before the reload, so that the view does not rebuild itself from the old
    // list.
    gallery->records = items;
    gallery->applyLayout();
    cvGallery->reloadData();
    // An index kept from the previous list could point at a different image now, so the focus is
    // cleared.
    gallery->setFocus(-1);
    updateEmptyState();
    runGalleryShownActions();
}

// Files are matched by name without their folder, and the first match wins. An unknown name leaves
// the selection as it was.
void LibViewController::selectItem(const QString& fileName)
{
    const auto& records = gallery->records;
    auto it = std::find_if(records.begin(), records.end(),
                           [&](const LibObject& o) { return QFileInfo(o.fileURL).fileName() == fileName; });
    if (it == records.end())
        return;
    const int index = int(it - records.begin());
    // Only a single selected item is replaced; when two or more are selected, the file is added to
    // them.
    if (cvGallery->selectionIndexPaths().size() == 1)
        cvGallery->deselectAll();
    cvGallery->selectItems({index}, GalleryView::ScrollPosition::NearestEdge);
    gallery->setFocus(index);
    updateSelectionStatus(std::nullopt);
}

std::optional<int> LibViewController::focusedIndexPath()
{
    const QSet<int> selected = cvGallery->selectionIndexPaths();
    if (selected.isEmpty())
        return std::nullopt;
    // The last selected item wins while it is still part of the selection. Otherwise the highest
    // index is taken: {2, 5, 9} gives 9.
    if (gallery && gallery->lastSelectedItem >= 0 && selected.contains(gallery->lastSelectedItem))
        return gallery->lastSelectedItem;
    return *std::max_element(selected.begin(), selected.end());
}

void LibViewController::setPopoverSize()
{
    QScreen* screen = window() && window()->windowHandle() ? window()->windowHandle()->screen() : this->screen();
    // Leaves 100 units of the available height free, so 1080 gives 980. Without a screen the value
    // is negative, and the lower bound of 580 below takes over.
    const int H = screen ? screen->availableGeometry().height() - 100 : -100;
    const bool small =
        Settings::shared().getString(QStringLiteral("libPopoveerSize"), QStringLiteral("small")) == QLatin1String("small");
    widthConstraint = small ? 380 : 560;
    heightConstraint = small ? 580 : std::max(H, 580);
    setFixedSize(widthConstraint, heightConstraint);
    // When the view is its own window, setFixedSize() has already sized it.
    if (window() != this)
        window()->resize(widthConstraint, heightConstraint);
    relayoutTimer_.start(0.01, [this] { relayoutGallery(); });
}

void LibViewController::relayoutGallery()
{
    // Another size keeps what was selected.
    const QSet<int> kept = cvGallery->selectionIndexPaths();
    gallery->applyLayout();
    cvGallery->reloadData();
    // The records have not changed, so the saved indexes still mean the same images.
    cvGallery->selectItems(kept, GalleryView::ScrollPosition::NearestEdge);
}

void LibViewController::updateStatusViews()
{
    const bool E = libEnabled();
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    const qint64 L = lib ? lib->liveCount() : 0;
    IndexMachine* machine = lib ? lib->indexMachine() : nullptr;
    const bool I = machine && machine->indexInitiated;
    const bool Q = machine && machine->queuedFiles > 0;
    // Example: enabled, 12 live images, no message, no load, indexInitiated false and 3 queued
    // files show gallery, search and progress together. Once indexInitiated is true, search and
    // progress go and the gallery stays.
    vGalleryHolder->setVisible(E && !isBigMsgOn && !isLoading && L > 0);
    cvGallery->setVisible(E && !isBigMsgOn && !isLoading && L > 0);
    vSearchHolder->setVisible(E && !isLoading && L > 0 && !I);
    // isHidden() is true only for a field hidden explicitly, not for one whose window is not on
    // screen yet, so the focus is not dropped just because the popover is still closed.
    if (vSearchHolder->isHidden() && tbSearch->hasFocus()) {
        tbSearch->clearFocus();
    } else if (appeared_ && searchIsShown() && !window()->focusWidget()) {
        // The field that was hidden when the popover opened takes the focus once it is there.
        tbSearch->setFocus(Qt::OtherFocusReason);
    }
    const bool spinner = E && isLoading;
    vSpinnerHolder->setVisible(spinner);
    spinnerAnimating_ = spinner;
    // A range of 0 to 0 puts QProgressBar in its busy animation; 0 to 1 ends it.
    vSpinner->setRange(0, spinner ? 0 : 1);
    setMessageVisible(isBigMsgOn);
    vProgressHolder->setVisible(E && !I && Q && L > 0);
    // This only hides the status line. Showing it again is left to updateSelectionStatus().
    if (!(E && !isBigMsgOn && !isLoading && !I))
        txStatus->hide();
}

void LibViewController::showMessage(const QString& icon, const QString& text, const QString& button,
                                    std::function<void()> action)
{
    messageIconName = icon;
    // Drawn at 74 by 74 logical units, which is 148 pixels on a screen with a ratio of 2.
    imgMessageIcon->setPixmap(ImageAssets::image(icon).pixmap(QSize(148, 148) / 2, devicePixelRatioF()));
    txMessageLabel->setText(text);
    btnMessageAction->setText(button);
    btnMessageAction->setVisible(!button.isEmpty());
    messageAction = std::move(action);
    vProgressInMsg->hide();
    // Set before updateStatusViews(), which hides the gallery because of it.
    isBigMsgOn = true;
    updateStatusViews();
}

void LibViewController::updateEmptyState()
{
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    IndexMachine* machine = lib ? lib->indexMachine() : nullptr;
    // With blindIndexing and indexInitiated both set, the message and status on screen stay as
    // they are.
    if (lib && machine && blindIndexing && machine->indexInitiated)
        return;
    const qint64 live = lib ? lib->liveCount() : 0;
    if (live >= 1) {
        // The status is set first and updateStatusViews() comes last, so that it can hide the line
        // again during a load or while indexInitiated is set.
        updateSelectionStatus(LibTexts::imageCount(live));
        isBigMsgOn = false;
        updateStatusViews();
        return;
    }
    if (!Settings::shared().defaultFolderURL()) {
        showMessage(QStringLiteral("lib-148-folder"),
                    QStringLiteral("Pick a folder for your screenshots.\nEvery time you save a screenshot with Glimra, it "
                                   "will appear here."),
                    QStringLiteral("Select Folder"), [this] { chooseFolder(); });
        return;
    }
    updateSelectionStatus(std::nullopt);
    showMessage(QStringLiteral("lib-148-pinned"), QStringLiteral("Screenshots that you save\nwith Glimra will appear here"),
                QString(), nullptr);
}

void LibViewController::chooseFolder()
{
    QPointer<LibViewController> self(this);
    // Calling an empty std::function throws, so the command is checked first. The callback may
    // come after the controller is gone, so it goes through the QPointer.
    if (LibHost::shared().selectDefaultFolder)
        LibHost::shared().selectDefaultFolder([self] {
            if (self)
                self->onFolderChosen();
        });
}

void LibViewController::onFolderChosen()
{
    Telemetry::shared().setPreset(QStringLiteral("lib:show"), {{"method", "folderPicker"}});
    if (LibHost::shared().showPopover)
        LibHost::shared().showPopover(this);
}

// The argument has three meanings: a non-empty text is shown as given, an empty one hides the line
// and its icons, and nullopt works the text out from the selection or, without one, from the live
// count. Three selected images give "3 images selected"; a single one gives its date and size, or
// "selected" when no record is found.
void LibViewController::updateSelectionStatus(const std::optional<QString>& text)
{
    const int n = int(cvGallery->selectionIndexPaths().size());
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    auto showStatus = [this](const QString& status) {
        txStatus->setText(status);
        txStatus->show();
        stackStatusIcons->show();
    };
    if (text && !text->isEmpty()) {
        showStatus(*text);
    } else if (text) {
        txStatus->hide();
        stackStatusIcons->hide();
    } else if (n >= 1) {
        QString status = QString::number(n) + QStringLiteral(" images selected");
        if (n == 1) {
            const std::optional<int> item = focusedIndexPath();
            const QString name = item ? QFileInfo(gallery->itemURL(*item).value_or(QString())).fileName() : QString();
            const ScreenLib::Record record = lib && !name.isEmpty() ? lib->record(name) : nullptr;
            if (record) {
                qint64 ts = 0;
                qint64 bytes = 0;
                {
                    // A work thread may be writing the record (a file indexed again).
                    std::lock_guard lock(lib->recLock);
                    ts = record->intValue(QStringLiteral("ts"));
                    bytes = record->intValue(QStringLiteral("bytes"));
                }
                status = LibTexts::fileDescription(ts, bytes);
            } else {
                status = QStringLiteral("selected");
            }
        }
        showStatus(status);
    } else {
        const qint64 live = lib ? lib->liveCount() : 0;
        if (lib && live >= 1)
            showStatus(LibTexts::imageCount(live));
        else
            txStatus->hide();
    }
    // Any pending close is cancelled first, so a selection that is empty only for a moment, as
    // when moving from one image to another, does not close the preview.
    debounceUnselect.stop();
    // An open preview follows the selection: the focused item is sent to it through the quicklook
    // action.
    if (panelPreview->isOn && n >= 1) {
        if (const std::optional<int> item = focusedIndexPath())
            if (const std::optional<QString> url = gallery->itemURL(*item))
                performItemAction(QStringLiteral("quicklook"), *url, QStringLiteral("selection"), window());
        return;
    }
    if (n == 0)
        debounceUnselect.start(0.04, [this] { panelPreview->closePreview(); });
}

void LibViewController::clickMessageAction()
{
    // Messages without a button come with a null action, hence the check.
    if (messageAction)
        messageAction();
}
