/*
 * Checks what the library popover shows in each state: which parts are visible, what the status
 * line, the message and the progress strip say, and how scans, indexing, search and tool bar
 * commands change them. The tests open a controller over records they supply, with a fake
 * recognizer that can be made to wait or fail. Indexing and searching finish after the call that
 * starts them, so a test waits for an event or calls settle before it looks. Tests that change a
 * record directly hold lib->recLock while they do so.
 */
#include "PopoverFixture.h"

#include "foundation/Notifier.h"
#include "foundation/Provisioned.h"
#include "foundation/Secrets.h"
#include "platform/keychain/FakeKeychain.h"
#include "library/IndexMachine.h"
#include "support/ManualClock.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using Outcome = LibTextRecognizer::Outcome;

// Asks for the widget's own hidden flag. isVisible() would also be false whenever the window
// around it is not on screen.
bool shown(const QWidget* w)
{
    return !w->isHidden();
}

// How far the lightest or darkest pixel of a part of the picture stands from the background.
int contrastIn(const QImage& picture, const QRect& part, const QColor& background)
{
    int most = 0;
    // QRect's bottom() and right() name the last pixel inside the rectangle, so both loops include
    // them.
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            most = std::max(most, std::abs(picture.pixelColor(x, y).lightness() - background.lightness()));
    return most;
}

} // namespace

class Popover : public PopoverFixture {
protected:
    // An empty library offers the screenshots of the folder; the user presses "Add Screenshots"
    // and the pass runs to its end.
    void addOfferedScreenshots(const QStringList& names)
    {
        for (const QString& name : names)
            writeImage(name);
        // The files must be on disk before this, because it is the opening with no records that
        // finds them and puts up the offer.
        open({});
        ASSERT_EQ(controller->btnMessageAction->text(), "Add Screenshots");
        QTest::mouseClick(controller->btnMessageAction, Qt::LeftButton);
        // A failed ASSERT leaves only this helper, not the test that called it. The wait is needed
        // because the click merely starts the pass.
        ASSERT_TRUE(waitUntil([&] { return lastEvent("lib:indexEnd").has_value(); }));
        settle();
    }
};

// In these rows loading leaves just the spinner, and a disabled library shows nothing. A message
// takes the gallery's place but keeps the search field, unless indexing has been started. Queued
// files bring up the progress strip only beside a live record and without a message.
TEST_F(Popover, ViewsFollowEnabledLoadingMessageRecordsAndIndexerState)
{
    open({shot("a.png", 1)});
    IndexMachine* machine = lib->indexMachine();
    LibViewController& c = *controller;
    // The first six fields are the state put in, the last six the parts expected on screen; the
    // empty comment in each row marks the border.
    struct Row {
        bool enabled, bigMsg, loading, live, initiated, queued;
        bool gallery, search, spinner, message, progress, status;
    } rows[] = {
        {true, false, false, true, false, false, /**/ true, true, false, false, false, true},
        {true, false, true, true, false, false, /**/ false, false, true, false, false, false},
        {true, true, false, true, false, false, /**/ false, true, false, true, false, false},
        {true, false, false, true, false, true, /**/ true, true, false, false, true, true},
        {true, true, false, true, true, true, /**/ false, false, false, true, false, false},
        {true, false, false, false, false, true, /**/ false, false, false, false, false, true},
        {false, false, false, true, false, false, /**/ false, false, false, false, false, false},
    };
    for (const Row& r : rows) {
        Settings::shared().setLibEnabled(r.enabled);
        {
            std::lock_guard lock(lib->recLock);
            // 0 marks the record as present, another value as gone. It is the only record, so once
            // it is gone the gallery has nothing to show.
            lib->records.front()->setGone(r.live ? 0 : 5);
        }
        c.isBigMsgOn = r.bigMsg;
        c.isLoading = r.loading;
        machine->indexInitiated = r.initiated;
        machine->queuedFiles = r.queued ? 3 : 0;
        // Shown beforehand, so that a hidden status line is the work of updateStatusViews and not
        // left over from the row before.
        c.txStatus->show();
        c.updateStatusViews();
        const std::string at = QString("E%1 M%2 L%3 R%4 I%5 Q%6")
                                   .arg(r.enabled).arg(r.bigMsg).arg(r.loading).arg(r.live).arg(r.initiated).arg(r.queued)
                                   .toStdString();
        EXPECT_EQ(shown(c.cvGallery), r.gallery) << at;
        EXPECT_EQ(shown(c.vSearchHolder), r.search) << at;
        EXPECT_EQ(shown(c.vSpinnerHolder), r.spinner) << at;
        EXPECT_EQ(c.spinnerAnimating(), r.spinner) << at;
        EXPECT_EQ(shown(c.vMessageHolder), r.message) << at;
        EXPECT_EQ(shown(c.vProgressHolder), r.progress) << at;
        EXPECT_EQ(shown(c.txStatus), r.status) << at;
    }
    // The pass was only pretended, so its state is taken back before the fixture is torn down.
    machine->indexInitiated = false;
    machine->queuedFiles = 0;
}

TEST_F(Popover, SizeSettingGivesSmallOrTallMediumPopoversAndTheToggleStoresIt)
{
    open({shot("a.png", 1)});
    LibViewController& c = *controller;
    c.viewWillAppear();
    EXPECT_EQ(QSize(c.widthConstraint, c.heightConstraint), QSize(380, 580));
    EXPECT_FALSE(c.btnPopoverSize->isChecked());
    Settings::shared().setLibPopoveerSize("medium");
    // Storing the setting does not resize anything by itself here; the size is worked out when the
    // view is about to appear.
    c.viewWillAppear();
    // As tall as the screen allows, less 100, and never below 580.
    const int room = c.screen()->availableGeometry().height() - 100;
    // On a screen area 1080 high this gives 980. On one 600 high, 500 would be too little and 580
    // stands.
    EXPECT_EQ(QSize(c.widthConstraint, c.heightConstraint), QSize(560, std::max(room, 580)));
    EXPECT_TRUE(c.btnPopoverSize->isChecked());
    c.changePopoverSize(false);
    EXPECT_EQ(Settings::shared().getString("libPopoveerSize", ""), "small");
    // Unlike a change to the setting alone, the toggle both stores the choice and resizes the view
    // at once.
    EXPECT_EQ(c.size(), QSize(380, 580));
    c.changePopoverSize(true);
    EXPECT_EQ(c.widthConstraint, 560);
}

TEST_F(Popover, StatusLineCountsDescribesOneFileAndCountsASelection)
{
    const qint64 ts = QDateTime(QDate(2024, 3, 5), QTime(15, 7)).toSecsSinceEpoch();
    // a.png has one byte more than a mebibyte and so reads as 1.0mb. c.png has size 0, which
    // leaves the size out of its description; its two extra seconds do not change the minute
    // shown.
    open({shot("a.png", ts, {40, 30}, 1048577), shot("b.png", ts + 1), shot("c.png", ts + 2, {40, 30}, 0)});
    LibViewController& c = *controller;
    EXPECT_EQ(c.txStatus->text(), "3 images");
    c.cvGallery->selectItems({0, 1, 2});
    // Without a file named, the text follows the gallery's selection; three selected items are
    // counted, not described.
    c.updateSelectionStatus(std::nullopt);
    EXPECT_EQ(c.txStatus->text(), "3 images selected");
    c.cvGallery->deselectAll();
    c.selectItem("a.png");
    EXPECT_EQ(c.txStatus->text(), QString::fromUtf8("Mar 5, 2024 at 3:07pm  \u2219  1.0mb"));
    c.selectItem("c.png");
    EXPECT_EQ(c.txStatus->text(), "Mar 5, 2024 at 3:07pm");
    EXPECT_TRUE(shown(c.stackStatusIcons));
}

TEST_F(Popover, OneRecordReadsAsOneImage)
{
    open({shot("a.png", 1)});
    EXPECT_EQ(controller->txStatus->text(), "1 image");
    // With nothing selected, the line goes back to the total.
    controller->updateSelectionStatus(std::nullopt);
    EXPECT_EQ(controller->txStatus->text(), "1 image");
}

TEST_F(Popover, WithoutAFolderTheMessageAsksForOne)
{
    // The folder is taken away before the controller is built, because the constructor already
    // decides on the message.
    Settings::shared().setDefaultFolderURL(std::nullopt);
    controller = std::make_unique<LibViewController>();
    EXPECT_TRUE(controller->isBigMsgOn);
    EXPECT_EQ(controller->messageIconName, "lib-148-folder");
    EXPECT_EQ(controller->btnMessageAction->text(), "Select Folder");
    // Answers at once, as if the user had picked a folder. The controller has to pass a callback
    // that brings the popover back, which is the second call expected below.
    LibHost::shared().selectDefaultFolder = [this](std::function<void()> done) {
        calls << "choose";
        done();
    };
    controller->clickMessageAction();
    EXPECT_EQ(calls, QStringList({"choose", "showPopover"}));
}

TEST_F(Popover, AttachingAgainKeepsOneRescanTimer)
{
    open({shot("a.png", 1)});
    controller->attachLibrary();
    controller->attachLibrary();
    EXPECT_EQ(controller->findChildren<QTimer*>().count(controller->rescanTimer()), 1);
    int rescanTimers = 0;
    // Looking for the interval of 1200 * 1000 ms, 20 minutes, also finds a timer left by an
    // earlier attachment that rescanTimer() no longer names.
    for (QTimer* t : controller->findChildren<QTimer*>())
        rescanTimers += t->interval() == 1200 * 1000;
    EXPECT_EQ(rescanTimers, 1);
    settle();
}

TEST_F(Popover, NewFilesAreOfferedInTheStripOrAsAMessage)
{
    open({shot("a.png", 1)});
    for (const char* name : {"SCR-1.png", "SCR-2.png", "SCR-3.png"})
        writeImage(name);
    controller->rescan();
    settle();
    LibViewController& c = *controller;
    // A live record is still in the gallery, so the offer goes to the strip and does not cover the
    // pictures.
    EXPECT_EQ(c.txProgressLabel->text(), "3 new images found. Do you want\nto add them to the library?");
    EXPECT_EQ(c.btnProgressAction->text(), "Add Files");
    EXPECT_TRUE(shown(c.vProgressHolder));
    EXPECT_FALSE(shown(c.vProgressBar));

    c.offerNewFiles(1234);
    EXPECT_TRUE(c.txProgressLabel->text().startsWith("1,234 new images"));
    {
        std::lock_guard lock(lib->recLock);
        // With the only record gone the library is empty, and the same offer must now come as the
        // big message.
        lib->records.front()->setGone(5);
    }
    c.offerNewFiles(3);
    EXPECT_EQ(c.txMessageLabel->text(), "3 pre-existing screenshots found.\nDo you want to add them to the library?");
    EXPECT_EQ(c.btnMessageAction->text(), "Add Screenshots");
    EXPECT_EQ(c.messageIconName, "lib-148-images");
}

TEST_F(Popover, ProgressReportsFillTheStripAndTheMessage)
{
    open({shot("a.png", 1)});
    LibViewController& c = *controller;
    c.showIndexingStarted();
    EXPECT_EQ(c.txMessageLabel->text(), "Preparing to index your files...");
    EXPECT_EQ(c.btnMessageAction->text(), "Stop");
    // Search is locked from the start of indexing until the report without a total, checked at the
    // end.
    EXPECT_FALSE(c.tbSearch->isEnabled());
    c.showIndexingProgress(51, 200, "3m", false);
    EXPECT_EQ(c.txProgressLabel->text(), "Indexing: 51 of 200");
    // 51 of 200 is 25.5 percent; the strip and the message each have a bar, and both must show it.
    EXPECT_DOUBLE_EQ(LibViewController::progressValue(c.vProgressBar), 25.5);
    EXPECT_DOUBLE_EQ(LibViewController::progressValue(c.vProgressInMsg), 25.5);
    EXPECT_EQ(c.txMessageLabel->text(), "\n\nIndexing: 51 of 200\n3m left");
    // An empty time text drops the "left" line altogether. 1234 of 2000 sets the bars to 61.7, the
    // value they must still have after the final report.
    c.showIndexingProgress(1234, 2000, "", false);
    EXPECT_EQ(c.txMessageLabel->text(), "\n\nIndexing: 1,234 of 2,000");
    // The final report has no total: the bars keep their values.
    c.showIndexingProgress(2000, 0, "", false);
    EXPECT_DOUBLE_EQ(LibViewController::progressValue(c.vProgressBar), 61.7);
    EXPECT_TRUE(c.tbSearch->isEnabled());
}

TEST_F(Popover, StopFinishesTheFileUnderWayAndOffersTheRestAgain)
{
    open({shot("a.png", 1)});
    for (const char* name : {"SCR-1.png", "SCR-2.png", "SCR-3.png"})
        writeImage(name, {40, 30});
    controller->rescan();
    settle();
    // Atomic because the recognizer sets one and reads the other on a work thread while the test
    // does the opposite here.
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    // Holds the first file in recognition until the test releases it, which makes "a file under
    // way" a state the test can count on.
    recognizer->answer = [&](const QImage&) {
        started = true;
        while (!released)
            QThread::msleep(1);
        return FakeRecognizer::lines({"words"});
    };
    LibViewController& c = *controller;
    c.progressAction(); // "Add Files"
    EXPECT_EQ(c.txMessageLabel->text(), "Preparing to index your files...");
    // Stop must come while a file is being read; pressed earlier, it could end the pass before any
    // file was done.
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    c.clickMessageAction(); // "Stop"
    EXPECT_EQ(c.txProgressLabel->text(), "Finishing indexing");
    EXPECT_EQ(c.txMessageLabel->text(), "Finishing indexing");
    // A report that arrives after Stop must not put the count back over the "Finishing indexing"
    // text.
    c.showIndexingProgress(60, 200, "", true);
    EXPECT_EQ(c.txProgressLabel->text(), "Finishing indexing");
    // Needed for the pass to end: the recognizer loops until it sees this.
    released = true;
    ASSERT_TRUE(waitUntil([&] { return lastEvent("lib:indexEnd").has_value(); }));
    EXPECT_EQ((*lastEvent("lib:indexEnd"))["canceled"], true);
    settle();
    // Three files were found and the one under way was finished, so two are left to offer. The
    // gallery then has that one beside a.png.
    EXPECT_EQ(c.txProgressLabel->text(), "2 new images found. Do you want\nto add them to the library?");
    EXPECT_EQ(shownNames().size(), 2);
    EXPECT_FALSE(c.isBigMsgOn);
}

TEST_F(Popover, FilesWhoseRecognitionFailedAreIndexedOnceAndNotOfferedAgain)
{
    recognizer->answer = [](const QImage&) { return Outcome{Outcome::Kind::Failed, {}, "no language data"}; };
    addOfferedScreenshots({"SCR-1.png", "SCR-2.png"});
    LibViewController& c = *controller;
    // One call for each file: a failure is not tried again within the pass.
    EXPECT_EQ(recognizer->calls, 2);
    EXPECT_EQ(shownNames().size(), 2);
    EXPECT_FALSE(c.isBigMsgOn);
    EXPECT_FALSE(shown(c.vProgressHolder)) << c.txProgressLabel->text().toStdString();
    ASSERT_TRUE(lib->record("SCR-1.png"));
    // The failed file still gets a record, with this mark in place of its text. The scan below
    // shows that such a file is no longer queued.
    EXPECT_EQ(lib->record("SCR-1.png")->value("ocr"), "~");
    // Later scans find nothing left to analyse.
    c.rescan();
    settle();
    EXPECT_EQ(lib->indexMachine()->queuedFiles, 0);
    EXPECT_EQ(recognizer->calls, 2);
    EXPECT_FALSE(shown(c.vProgressHolder));
}

TEST_F(Popover, AScanRefusedAfterAddScreenshotsEndsTheIndexingOnScreen)
{
    for (const char* name : {"SCR-1.png", "SCR-2.png"})
        writeImage(name);
    open({});
    LibViewController& c = *controller;
    ASSERT_EQ(c.btnMessageAction->text(), "Add Screenshots");
    const QString moved = folder + "-away";
    for (bool stopFirst : {false, true}) {
        // The folder disappears after the offer was made, so the scan that the button starts has
        // nothing to read. The pass must still end and release the interface.
        ASSERT_TRUE(QDir().rename(folder, moved)); // the folder is gone
        // The second round already has the event of the first, so the wait looks for a higher
        // count and not just for the event.
        const qsizetype ends = eventTypes().count("lib:indexEnd");
        QTest::mouseClick(c.btnMessageAction, Qt::LeftButton);
        if (stopFirst) {
            ASSERT_EQ(c.btnMessageAction->text(), "Stop");
            QTest::mouseClick(c.btnMessageAction, Qt::LeftButton);
            EXPECT_EQ(c.txMessageLabel->text(), "Finishing indexing");
        }
        ASSERT_TRUE(waitUntil([&] { return eventTypes().count("lib:indexEnd") > ends; })) << stopFirst;
        settle();
        // The event says whether the user stopped the pass; a refused scan alone does not count as
        // canceled.
        EXPECT_EQ((*lastEvent("lib:indexEnd"))["canceled"], stopFirst);
        EXPECT_FALSE(lib->indexMachine()->indexInitiated);
        EXPECT_NE(c.txMessageLabel->text(), "Preparing to index your files...");
        EXPECT_NE(c.txMessageLabel->text(), "Finishing indexing");
        EXPECT_TRUE(c.tbSearch->isEnabled());
        // The folder is back: the next scan offers its files again.
        ASSERT_TRUE(QDir().rename(moved, folder));
        c.rescan();
        settle();
        EXPECT_EQ(c.btnMessageAction->text(), "Add Screenshots") << stopFirst;
    }
}

TEST_F(Popover, WithoutAKeyringWhatIsIndexedIsKeptForTheRunAndTheUserIsTold)
{
    std::vector<QString> alerts;
    Secrets::setAlertHook([&](const QString& title, const QString& message) { alerts.push_back(title + " / " + message); });
    auto keyring = std::make_shared<platform::FakeKeychain>();
    // Reading and writing are both refused, so a key can neither be found nor newly stored.
    keyring->refuseReads(platform::keychain::kNotAvailable);
    keyring->refuseWrites(platform::keychain::kNotAvailable);
    platform::Keychain::setBackend(keyring);
    // Emptied so that a value kept from an earlier keychain cannot stand in for the one that
    // refuses.
    Provisioned::resetCache();
    addOfferedScreenshots({"SCR-1.png", "SCR-2.png"});
    LibViewController& c = *controller;
    EXPECT_EQ(shownNames().size(), 2);
    EXPECT_FALSE(c.isBigMsgOn);
    EXPECT_FALSE(shown(c.vProgressHolder)) << "the same files are offered again";
    EXPECT_EQ(recognizer->calls, 2);
    EXPECT_FALSE(QFile::exists(recordFile())) << "nothing unsealed reaches the disk";
    // Two files were indexed, yet the user is told once.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].contains("screenshot library")) << alerts[0].toStdString();
    // The hook refers to the local list of alerts, so it has to go before that list does.
    Secrets::setAlertHook({});
}

TEST_F(Popover, MoreButtonAndGearStandOutFromTheToolbarInLightAndDarkAppearance)
{
    open({shot("a.png", 1)});
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::Button, QColor(240, 240, 240));
    light.setColor(QPalette::ButtonText, Qt::black);
    for (const auto& [name, palette] : {std::pair{"light", light}, std::pair{"dark", dark}}) {
        QApplication::setPalette(palette);
        // Built after the palette is set, so that the buttons are made for the appearance being
        // tested.
        auto c = std::make_unique<LibViewController>();
        c->show();
        settle();
        // On a dense screen the grabbed picture has more pixels than the widget has units. Scaling
        // it to the widget's size lets the positions from mapTo be used as pixel positions.
        const QImage picture = c->grab().toImage().scaled(c->size());
        const QColor bar = c->boxToolbar->palette().color(QPalette::Window);
        for (QWidget* button : {static_cast<QWidget*>(c->btnToolbarMore), static_cast<QWidget*>(c->btnSettings)}) {
            const QRect at(button->mapTo(c.get(), QPoint(0, 0)), button->size());
            // Lightness runs from 0 to 255, so the strongest pixel of each button must differ from
            // the bar by well over a third of the range.
            EXPECT_GT(contrastIn(picture, at, bar), 110) << name << " " << button->objectName().toStdString();
        }
        c.reset();
    }
    // The palette belongs to the whole application and would otherwise carry over into later
    // tests.
    QApplication::setPalette(original);
}

TEST_F(Popover, StatusLineDescribesAFileWhileItIsIndexedAgain)
{
    const qint64 ts = QDateTime(QDate(2024, 3, 5), QTime(15, 7)).toSecsSinceEpoch();
    open({shot("a.png", ts, {40, 30}, 2048)});
    LibViewController& c = *controller;
    // A work thread merges new analyses into the record the status line reads.
    std::thread writer([&] {
        for (int i = 1; i <= 200; ++i) {
            auto again = std::make_shared<GrabData>(GrabData::Content{{"filename", "a.png"}, {"ts", QString::number(ts)},
                                                                     {"bytes", QString::number(2048 + i * 1024)}});
            // The filename is the same each time, so this updates the one record and adds no
            // second item to the gallery.
            lib->add(again);
        }
    });
    // The text is not checked in this loop, as it depends on how far the writer has come. The loop
    // is there to make reads and merges overlap.
    for (int i = 0; i < 200; ++i) {
        c.cvGallery->deselectAll();
        c.selectItem("a.png");
    }
    writer.join();
    c.cvGallery->deselectAll();
    c.selectItem("a.png");
    // The last write gives 2048 + 200 * 1024 = 206848 bytes, which is 202kb. It is certain to be
    // in place once the writer has been joined.
    EXPECT_EQ(c.txStatus->text(), QString::fromUtf8("Mar 5, 2024 at 3:07pm  \u2219  202kb"));
}

TEST_F(Popover, ARefreshDoesNotWaitForRecordsThatAWorkThreadHolds)
{
    open({shot("a.png", 1)});
    GrabData::Content b = shot("b.png", 2);
    // Added behind the gallery's back, so its appearance at the end proves that the refresh really
    // read the records.
    lib->add(std::make_shared<GrabData>(b));
    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    bool held = false;
    bool waitedOut = false;
    // A pass or a save's analysis holds the records for a while.
    std::thread worker([&] {
        std::lock_guard records(lib->recLock);
        std::unique_lock lock(m);
        held = true;
        cv.notify_all();
        // Waiting gives up m but keeps lib->recLock, so the records stay held while refreshGallery
        // runs. If the refresh blocks on them, the worker lets go after five seconds and the test
        // fails instead of hanging.
        waitedOut = !cv.wait_for(lock, std::chrono::seconds(5), [&] { return returned; });
    });
    {
        std::unique_lock lock(m);
        // Makes sure the worker has the records before the refresh is called; otherwise the
        // refresh could slip in first and prove nothing.
        cv.wait(lock, [&] { return held; });
    }
    controller->refreshGallery();
    {
        std::lock_guard lock(m);
        returned = true;
    }
    cv.notify_all();
    worker.join();
    EXPECT_FALSE(waitedOut) << "the interface waited for the records";
    // The list is shown once it is ready.
    ASSERT_TRUE(waitUntil([&] { return shownNames() == QStringList({"b.png", "a.png"}); }));
}

TEST_F(Popover, SearchShowsMatchesNothingFoundOrEverythingAgain)
{
    open({shot("a.png", 1, {40, 30}, 2048, "hello world"), shot("b.png", 2, {40, 30}, 2048, "Hello there"),
          shot("c.png", 3, {40, 30}, 2048, "other")});
    LibViewController& c = *controller;
    // Capitals on purpose: the search has to find both "hello world" and "Hello there".
    c.tbSearch->setText("HELLO");
    c.applySearch(c.tbSearch);
    settle();
    EXPECT_EQ(shownNames(), QStringList({"b.png", "a.png"}));
    EXPECT_EQ(c.txStatus->text(), "2 images found");
    c.tbSearch->setText("there");
    c.applySearch(c.tbSearch);
    settle();
    EXPECT_EQ(c.txStatus->text(), "1 image found");
    c.tbSearch->setText("nowhere");
    c.applySearch(c.tbSearch);
    settle();
    EXPECT_TRUE(c.isBigMsgOn);
    EXPECT_EQ(c.txMessageLabel->text(), "Nothing found");
    // Nothing found offers no action, so the message appears without its button.
    EXPECT_FALSE(shown(c.btnMessageAction));
    EXPECT_FALSE(shown(c.txStatus));
    EXPECT_FALSE(shown(c.cvGallery));
    // A search of blanks only counts as no search and brings all three records back.
    c.tbSearch->setText(" \t ");
    c.applySearch(c.tbSearch);
    settle();
    EXPECT_EQ(shownNames().size(), 3);
    EXPECT_FALSE(c.isBigMsgOn);
    // An answer to an earlier search arrives late: it is not shown.
    c.showSearchResults({}, c.searchSequence() - 1);
    EXPECT_FALSE(c.isBigMsgOn);
    EXPECT_EQ(shownNames().size(), 3);
}

TEST_F(Popover, LayoutChoiceStoresTheLayoutAndThePopUpShowsIt)
{
    open({shot("a.png", 1)});
    LibViewController& c = *controller;
    const std::pair<int, const char*> choices[] = {{0, "list"}, {1, "square80"}, {3, "large"}, {2, "medium"}};
    for (const auto& [index, layout] : choices) {
        c.ddlLayout->setCurrentIndex(index);
        c.applyLayout(c.ddlLayout);
        EXPECT_EQ(Settings::shared().getString("libLayout", ""), layout);
    }
    // There are more layout names than this test has entries for: "small" is shown by entry 2, the
    // one that stores "medium" when chosen.
    Settings::shared().setLibLayout("small");
    c.viewWillAppear();
    EXPECT_EQ(c.ddlLayout->currentIndex(), 2);
}

TEST_F(Popover, ToolbarTitlesRunTheirCommandsAndTooltipsNameTheirShortcuts)
{
    open({shot("a.png", 1)});
    auto clock = ManualClock::install();
    LibViewController& c = *controller;
    // The blank at the end of "Load From Clipboard " is part of the title. The last title is
    // unknown and must do nothing, so nine titles give eight calls.
    for (const char* title : {"Show Glimra", "Area Capture", "Repeat Area Capture", "Window Capture", "Scrolling Capture",
                              "Scrolling Capture (Up)", "Text/QR Recognition", "Load From Clipboard ", "Nothing Here"})
        c.runToolbarCommand(title);
    // The popover turns transient whenever the desktop takes its focus away, which a busy
    // desktop may do at any moment; that is not a command of the tool bar.
    calls.removeAll("transient 1");
    EXPECT_EQ(calls, QStringList({"show", "grab interactive menu", "grab interactive-repeat menu",
                                  "grab interactive-window menu", "scrolling -1 menu", "scrolling 1 menu", "ocr menu",
                                  "clipboard menu"}));
    calls.clear();
    c.runToolbarCommand("Fullscreen Screenshot");
    // The fullscreen capture does not start within the call like the others; it comes after a
    // short delay, here within 0.02 s.
    EXPECT_TRUE(calls.isEmpty());
    clock->advance(0.02);
    EXPECT_EQ(calls, QStringList({"grab fullscreen menu"}));
    EXPECT_EQ(LibViewController::toolbarShortcutName("Window Capture"), "anyWindow");
    // A title without a shortcut name gives an empty text, which later leaves the tooltip's hotkey
    // blank.
    EXPECT_EQ(LibViewController::toolbarShortcutName("Scrolling Capture (Up)"), "");
    c.showToolbarTooltip("Area Capture");
    // The first tooltip waits a moment, here less than 0.03 s, before it appears.
    EXPECT_TRUE(c.boxTooltip->isHidden());
    clock->advance(0.03);
    EXPECT_FALSE(c.boxTooltip->isHidden());
    EXPECT_EQ(c.txTooltip->text(), "Area Capture");
    c.showToolbarTooltip("Scrolling Capture (Up)"); // while shown: at once
    EXPECT_EQ(c.txTooltip->text(), "Scrolling Capture (Up)");
    EXPECT_EQ(c.txTooltipHotkey->text(), "");
    c.hideToolbarTooltip();
    EXPECT_TRUE(c.boxTooltip->isHidden());
}
