// The road from a folder scan to indexed files as the popover shows it.
#include "library/LibViewController.h"

#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "foundation/controls/CtrlButton.h"
#include "library/IndexMachine.h"
#include "library/LibTexts.h"
#include "library/QuickLookWinController.h"
#include "library/ScreenLib.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <cstdio>

namespace {

// Flushes after the line, so that it shows at once even when stdout goes to a file or a pipe and
// is buffered.
void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A null machine counts as not busy. Callers that cannot go on without one have to test for it
// themselves, as rescan() does before it asks.
bool busy(const IndexMachine* machine)
{
    return machine && (machine->indexInProgress || machine->scanInProgress);
}

} // namespace

// Looks for files the library does not have yet, without indexing them. The scan answers through
// the callback below, while initIndex() gets its reports through statusUpdate.
void LibViewController::rescan()
{
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    IndexMachine* machine = lib ? lib->indexMachine() : nullptr;
    if (!machine)
        return;
    if (busy(machine)) {
        say("! ! ! rescan() while the indexMachine is busy");
        return;
    }
    // The callback holds a guarded pointer and not a bare this, so an answer that comes after the
    // popover's end is dropped.
    QPointer<LibViewController> self(this);
    machine->scan(false, [self](qint64 found, bool changed) {
        if (!self)
            return;
        // The two results are independent: with found 0 and changed true the gallery is refreshed
        // and nothing is offered.
        if (found >= 1)
            self->offerNewFiles(found);
        if (changed)
            self->refreshGallery();
    });
}

void LibViewController::offerNewFiles(qint64 n)
{
    if (!Settings::shared().getBool(QStringLiteral("libAllowPreexisting"), true))
        return;
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    // A library that has records keeps its gallery on screen, so the offer goes into the progress
    // strip. An empty one has room for the large message. Both buttons lead to initIndex(), the
    // strip's by way of progressAction().
    if (lib && lib->liveCount() >= 1) {
        // An offer has no progress to show. showIndexingStarted() brings the bar back.
        vProgressBar->hide();
        btnProgressAction->setText(QStringLiteral("Add Files"));
        btnProgressAction->show();
        txProgressLeft->clear();
        txProgressLabel->setText(formattedCount(n)
                                 + QStringLiteral(" new images found. Do you want\nto add them to the library?"));
        updateStatusViews();
        return;
    }
    showMessage(QStringLiteral("lib-148-images"),
                formattedCount(n) + QStringLiteral(" pre-existing screenshots found.\nDo you want to add them to the library?"),
                QStringLiteral("Add Screenshots"), [this] { initIndex(); });
}

// Starts an indexing run, from either offer or from the strip's button. The library must be
// switched on: libEnabled counts as off until it is set.
void LibViewController::initIndex()
{
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    if (!lib || !Settings::shared().getBool(QStringLiteral("libEnabled"), false))
        return;
    IndexMachine* machine = lib->indexMachine();
    if (busy(machine)) {
        say("! ! ! initIndex() while the indexMachine is busy");
        return;
    }
    panelPreview->closePreview();
    Telemetry::shared().track(QStringLiteral("lib:indexStart"),
                              {{"queuedFiles", machine ? qint64(machine->queuedFiles) : 0},
                               {"availableFiles", machine ? qint64(machine->availableFiles) : 0}});
    // onIndexStatus() reads the elapsed time under this same name, so the two strings must stay
    // equal.
    Stopwatch::start(QStringLiteral("lib:index"));
    if (machine) {
        QPointer<LibViewController> self(this);
        // Set before scan(true), so that the run's first report already finds its receiver.
        machine->statusUpdate = [self](qint64 done, qint64 total, const QString& left, bool stopped) {
            if (self)
                self->onIndexStatus(done, total, left, stopped);
        };
        machine->scan(true);
    }
    showIndexingStarted();
}

void LibViewController::showIndexingStarted()
{
    txProgressLeft->clear();
    txProgressLabel->setText(QStringLiteral("Preparing to index"));
    setProgressValue(vProgressBar, 0);
    setProgressValue(vProgressInMsg, 0);
    vProgressBar->show();
    // The title is set while the button is hidden. The first progress report shows it; until then
    // the message's Stop button is the way to end the run.
    btnProgressAction->setText(QStringLiteral("Cancel"));
    btnProgressAction->hide();
    // No search during the run. The final report opens the field again, or showIndexingStopping()
    // does so earlier.
    tbSearch->setEnabled(false);
    tbSearch->clear();
    showMessage(QStringLiteral("lib-148-folder"), QStringLiteral("Preparing to index your files..."), QStringLiteral("Stop"),
                [this] {
                    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
                    // pleaseStop is a request: the machine ends the run in its own time, and the
                    // views say "Finishing indexing" meanwhile.
                    if (IndexMachine* machine = lib ? lib->indexMachine() : nullptr)
                        machine->pleaseStop = true;
                    showIndexingStopping();
                });
}

// Receives the reports of a run started by initIndex(). A total of 0 marks the last one, which
// also ends the timing and looks for files that are left.
void LibViewController::onIndexStatus(qint64 done, qint64 total, const QString& timeLeft, bool stopped)
{
    // Must come first: on the last report it asks for the refreshed gallery that
    // whenGalleryShown() below waits for.
    showIndexingProgress(done, total, timeLeft, stopped);
    if (total != 0)
        return;
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    IndexMachine* machine = lib ? lib->indexMachine() : nullptr;
    Telemetry::shared().track(QStringLiteral("lib:indexEnd"),
                              {{"queuedFiles", done},
                               {"availableFiles", machine ? qint64(machine->availableFiles) : 0},
                               {"timer", Stopwatch::elapsedText(QStringLiteral("lib:index")).toStdString()},
                               {"canceled", stopped}});
    // After the refreshed gallery, so that the offer of what is left is not replaced by it.
    whenGalleryShown([this] { rescan(); });
}

void LibViewController::showIndexingProgress(qint64 done, qint64 total, const QString& timeLeft, bool stopped)
{
    // A report that arrives after a stop request, but before the end, would overwrite "Finishing
    // indexing".
    if (stopped && total > 0)
        return;
    txProgressLabel->setText(QStringLiteral("Indexing: ") + formattedCount(done) + QStringLiteral(" of ")
                             + formattedCount(total));
    txProgressLeft->setText(timeLeft);
    // The final report (total 0) leaves the bars where the run ended.
    const bool final = total <= 0;
    // For 30 files of 120 this gives 25, and for 1 of 8 it gives 12.5, as 100.0 keeps the
    // fraction. The final report has no total to divide by, so the bar's own value is kept.
    const double p = final ? progressValue(vProgressBar) : double(done) * 100.0 / double(total);
    setProgressValue(vProgressBar, p);
    vProgressBar->show();
    QString text = QStringLiteral("\n\n") + txProgressLabel->text();
    if (!timeLeft.isEmpty())
        text += QStringLiteral("\n") + timeLeft + QStringLiteral(" left");
    txMessageLabel->setText(text);
    if (!final)
        setProgressValue(vProgressInMsg, p);
    vProgressInMsg->show();
    btnProgressAction->show();
    vProgressBar->setWindowOpacity(1.0);
    // Undoes the fading by showIndexingStopping(), which would otherwise last into the next run.
    vProgressBar->setEnabled(true);
    if (!final)
        return;
    refreshGallery();
    updateEmptyState();
    tbSearch->setEnabled(true);
}

// Changes the views and nothing else: both callers set pleaseStop before or along with it.
void LibViewController::showIndexingStopping()
{
    btnProgressAction->hide();
    txProgressLeft->clear();
    txProgressLabel->setText(QStringLiteral("Finishing indexing"));
    // Half-faded while the current file finishes.
    vProgressBar->setEnabled(false);
    txMessageLabel->setText(txProgressLabel->text());
    vProgressInMsg->hide();
    tbSearch->setEnabled(true);
}

// One button does two jobs, "Cancel" and "Add Files". The machine's state decides which, not the
// title, so a click that comes just after a run has ended starts a new one.
void LibViewController::progressAction()
{
    std::shared_ptr<ScreenLib> lib = ScreenLib::shared();
    IndexMachine* machine = lib ? lib->indexMachine() : nullptr;
    if (machine && busy(machine)) {
        machine->pleaseStop = true;
        showIndexingStopping();
        return;
    }
    initIndex();
}

// Clicks go through the virtual progressAction(), so an override of it takes effect for them too.
void LibViewController::clickProgressAction()
{
    progressAction();
}
