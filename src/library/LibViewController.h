#pragma once

#include "canvas/OneShotTimer.h"
#include "foundation/controls/CtrlColoredPopoverView.h"
#include "library/GrabData.h"
#include "library/LibKeyEvent.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CtrlButton;
class CtrlButtonHover;
class CtrlToolbar;
class GalleryDelegate;
class GalleryView;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QuickLookWinController;
class ScreenLib;

// The screenshot-library popover: gallery, search, capture tool bar, indexing prompts and
// progress, messages and the status line. The records are the library's; this decides what
// the popover shows and runs the user's commands on the files.
class LibViewController : public CtrlColoredPopoverView {
    Q_OBJECT
public:
    explicit LibViewController(QWidget* parent = nullptr);
    ~LibViewController() override;

    // The controller the shared library points to, when one has attached itself.
    static LibViewController* registered();

    std::unique_ptr<GalleryDelegate> gallery;
    std::unique_ptr<QuickLookWinController> panelPreview;
    bool blindIndexing = true;
    QPointer<QWidget> popover;
    OneShotTimer tmTooltip;
    QPointer<QObject> keyMonitor;
    OneShotTimer debounceUnselect;
    std::function<void()> messageAction;
    bool isLoading = false;
    bool isBigMsgOn = false;

    QWidget* stackHousing = nullptr;
    QFrame* boxToolbar = nullptr;
    QLineEdit* tbSearch = nullptr;
    QWidget* vSearchHolder = nullptr;
    QWidget* vGalleryHolder = nullptr;
    GalleryView* cvGallery = nullptr;
    CtrlToolbar* toolbarActions = nullptr;
    CtrlButtonHover* btnToolbarMore = nullptr;
    QFrame* boxTooltip = nullptr;
    QLabel* txTooltip = nullptr;
    QLabel* txTooltipHotkey = nullptr;
    QWidget* vSpinnerHolder = nullptr;
    QProgressBar* vSpinner = nullptr;
    QFrame* vProgressHolder = nullptr;
    QProgressBar* vProgressBar = nullptr;
    QProgressBar* vProgressInMsg = nullptr;
    QLabel* txProgressLabel = nullptr;
    QLabel* txProgressLeft = nullptr;
    CtrlButton* btnProgressAction = nullptr;
    QLabel* txStatus = nullptr;
    QLabel* imgMessageIcon = nullptr;
    QWidget* vMessageHolder = nullptr;
    QLabel* txMessageLabel = nullptr;
    CtrlButton* btnMessageAction = nullptr;
    QWidget* stackStatusIcons = nullptr;
    QComboBox* ddlLayout = nullptr;
    QPushButton* btnPopoverSize = nullptr;
    QPushButton* btnSettings = nullptr;

    // The size the popover's content asks for (its width and height constraints).
    int widthConstraint = 380;
    int heightConstraint = 580;
    // The image the message view shows, by name.
    QString messageIconName;
    // Whether the loading spinner turns.
    bool spinnerAnimating() const { return spinnerAnimating_; }
    // A progress bar's value, 0 to 100 with a fraction.
    static double progressValue(const QProgressBar* bar);
    static void setProgressValue(QProgressBar* bar, double value);

    // Part of the life of the popover.
    void viewDidLoad();
    void viewWillAppear();
    void viewDidAppear();
    void viewDidDisappear();

    // Indexing prompts and progress.
    virtual void initIndex();
    virtual void rescan();
    virtual void offerNewFiles(qint64 n);
    virtual void showIndexingStarted();
    virtual void showIndexingProgress(qint64 done, qint64 total, const QString& timeLeft, bool stopped);
    virtual void showIndexingStopping();
    virtual void progressAction();
    void onIndexStatus(qint64 done, qint64 total, const QString& timeLeft, bool stopped);

    // Library, gallery and status.
    virtual void attachLibrary();
    void onLibraryLoaded();
    virtual void refreshGallery();
    virtual void showItems(const std::vector<LibObject>& items);
    virtual void selectItem(const QString& fileName);
    virtual std::optional<int> focusedIndexPath();
    virtual void setPopoverSize();
    void relayoutGallery();
    // Runs action once the next gallery list is on screen (lists are made on the work queue).
    void whenGalleryShown(std::function<void()> action);
    virtual void updateSelectionStatus(const std::optional<QString>& text);
    virtual void updateEmptyState();
    virtual void updateStatusViews();
    void chooseFolder();
    void onFolderChosen();
    void clickMessageAction();
    void clickProgressAction();
    // Puts up the large message: icon, text, button title and what the button runs.
    void showMessage(const QString& icon, const QString& text, const QString& button, std::function<void()> action);

    // Keys and item actions.
    virtual bool libraryKeyDown(const LibKeyEvent& event);
    virtual void performItemAction(const QString& action, const QString& url, const QString& method, QWidget* sender);
    virtual void showSelectionInFinder(const QString& method);
    virtual void copySelectionAsFiles(const QString& method);
    virtual void deleteSelectedItems(const QString& method);
    QStringList selectedItemURLs() const;
    // Shows the gallery's list without the files of urls that have left the library.
    void showWithoutDeleted(const QStringList& urls);
    static bool isTypingKey(const LibKeyEvent& event);

    // Tool bar, search and layout.
    virtual void setupToolbar();
    void runToolbarCommand(const QString& title);
    void showToolbarTooltip(const QString& title);
    void hideToolbarTooltip();
    void fillToolbarTooltip(const QString& title);
    virtual void applySearch(QLineEdit* field);
    void showSearchResults(const std::vector<LibObject>& results, quint64 sequence);
    // The gallery with the items a search found, or "Nothing found".
    void showFoundItems(const std::vector<LibObject>& results);
    virtual void openSettings();
    virtual void applyLayout(QComboBox* popup);
    void changePopoverSize(bool on);
    void clickMore(QPushButton* sender);
    // The gallery lists asked for so far (searches and refreshes); one is shown only when it
    // answers the latest.
    quint64 searchSequence() const { return searchSequence_; }
    // The timer that rescans the folder every 1200 s (one, however often the library attaches).
    QTimer* rescanTimer() const { return rescanTimer_; }

    // The key that a tool-bar title runs ("Scrolling Capture (Up)" gives "scrolling  (up)").
    static QString toolbarCommandKey(const QString& title);
    // The global shortcut a tool-bar title's tooltip names; empty for none.
    static QString toolbarShortcutName(const QString& title);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildViews();
    void installKeyMonitor();
    void setMessageVisible(bool shown);
    void applyAppearanceColors();
    void syncLayoutControls();
    bool searchHasFocus() const;
    // The search field is on screen and takes typing.
    bool searchIsShown() const;
    // The search field holds a query (not only blanks and tabs).
    bool searchIsActive() const;
    static bool isBlankQuery(const QString& text);

    void runGalleryShownActions();

    std::vector<std::function<void()>> galleryShownActions_;
    bool spinnerAnimating_ = false;
    bool appeared_ = false;
    quint64 searchSequence_ = 0;
    OneShotTimer relayoutTimer_;
    QTimer* rescanTimer_ = nullptr;
};
