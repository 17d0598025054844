/*
 * Finds pictures in the library folder whose records are missing or incomplete and indexes them
 * one after another in the background. A scan checks its preconditions on the caller's thread,
 * lists and filters the folder on a pool thread, and leaves the chosen paths in a queue guarded by
 * queueLock. If indexing was asked for, a second pool task drains that queue through indexFile,
 * while progress and the closing cleanup are posted to the main thread. Atomic flags keep scans
 * and passes from overlapping, and the library must have finished loading before a scan can start.
 */
#include "library/IndexMachine.h"

#include "foundation/Clock.h"
#include "foundation/Settings.h"
#include "foundation/Stopwatch.h"
#include "foundation/Telemetry.h"
#include "library/ScreenLib.h"
#include "platform/xattr/Xattr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <vector>

namespace {

// A picture with this attribute is queued even when its name matches none of the screenshot words.
constexpr const char* kScreenCaptureAttribute = "user.com.apple.metadata:kMDItemIsScreenCapture";
// Bounds the record lookups, lstat calls and attribute reads of one scan. The listing is unsorted,
// so which names fall past the bound is not defined.
constexpr int kMaxExaminedNames = 20000;

bool libEnabled()
{
    return Settings::shared().getBool(QStringLiteral("libEnabled"), false);
}

// Queues fn even when the caller is already on the main thread, so it runs after the current
// handler returns. Without an application object fn is dropped.
void onMainThread(std::function<void()> fn)
{
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

qint64 nowSeconds()
{
    return static_cast<qint64>(Clock::nowMs() / 1000.0);
}

// Rounds halves away from zero.
double roundHalfAway(double v)
{
    return std::round(v);
}

// The capture keys a record keeps when its file is indexed again.
const QStringList& captureKeys()
{
    static const QStringList keys{"mode", "app", "window", "dpr", "labels", "objects"};
    return keys;
}

} // namespace

IndexMachine::IndexMachine(ScreenLib* lib) : lib_(lib) {}

IndexMachine::~IndexMachine() = default;

namespace {
// Process-wide, unlike pleaseStop, and not reset once set.
std::atomic<bool> programEnding{false};
}

void IndexMachine::stopForExit()
{
    programEnding = true;
}

void IndexMachine::clearQueue()
{
    std::lock_guard lock(queueLock);
    filesQueue.clear();
    queuedFiles = 0;
}

QStringList IndexMachine::queuedURLs()
{
    std::lock_guard lock(queueLock);
    return QStringList(filesQueue.begin(), filesQueue.end());
}

// Leaves queuedFiles alone: that count stays the total of the pass, against which progress is
// measured.
std::optional<QString> IndexMachine::popFile()
{
    std::lock_guard lock(queueLock);
    if (filesQueue.empty())
        return std::nullopt;
    QString url = filesQueue.front();
    filesQueue.pop_front();
    return url;
}

// The listed words count only at the start of the name: "Screenshot 1.png" matches, "my
// screenshot.png" does not. Stems such as "captur" cover several endings.
bool IndexMachine::isScreenshotName(const QString& name)
{
    static const QStringList words{QStringLiteral("scr-"),
                                   QStringLiteral("screenshot"),
                                   QStringLiteral("captur"),
                                   QStringLiteral("bildschirmfoto"),
                                   QStringLiteral("schermata"),
                                   QString::fromUtf8("скріншот"),
                                   QString::fromUtf8("снимок"),
                                   QString::fromUtf8("لقطة ")};
    const QString lowered = name.toLower();
    for (const QString& word : words)
        if (lowered.startsWith(word))
            return true;
    // Two more words stand elsewhere in the name, before the date that follows them.
    return lowered.contains(QString::fromUtf8("ンショット")) || lowered.contains(QString::fromUtf8("的屏幕截图"));
}

// onReady gets (0, false) when a scan or pass is underway or the library is off. A scan that goes
// on to index reports through statusUpdate instead.
void IndexMachine::scan(bool indexToo, OnReady onReady)
{
    auto ready = [onReady](qint64 count, bool changed) {
        if (onReady)
            onMainThread([onReady, count, changed] { onReady(count, changed); });
    };
    if (indexInProgress || scanInProgress) {
        Telemetry::shared().oops("scan(indexToo:onReady:)", "scan() attempt when scanning or indexing is underway!");
        ready(0, false);
        return;
    }
    if (!libEnabled()) {
        ready(0, false);
        return;
    }
    // Raised before the folder is read, so the flag covers the scanning phase too; indexInProgress
    // follows only in indexQueue. The refusals below lower it again through endRefusedPass.
    if (indexToo)
        indexInitiated = true;
    if (!lib_->loaded()) {
        Telemetry::shared().oops("scan(indexToo:onReady:)", "Scaning before load complete, not cool");
        if (indexToo)
            endRefusedPass();
        return;
    }
    const auto folder = Settings::shared().defaultFolderURL();
    if (!folder) {
        Telemetry::shared().oops("scan(indexToo:onReady:)", "No Valid Folder URL");
        if (indexToo)
            endRefusedPass();
        return;
    }
    // The task uses lib_ after this call has returned, so it holds a shared pointer that keeps the
    // library alive.
    auto keep = lib_->shared_from_this();
    const QString path = *folder;
    QThreadPool::globalInstance()->start([this, keep, path, indexToo, onReady] { scanBody(path, indexToo, onReady); });
}

void IndexMachine::scanBody(const QString& folder, bool indexToo, OnReady onReady)
{
    // scanInProgress is raised only here, on the pool thread, so two quick calls can both pass the
    // check in scan. The lock makes the second body wait for the first.
    std::lock_guard scanGuard(scanLock);
    scanInProgress = true;
    {
        std::lock_guard lock(queueLock);
        filesQueue.clear();
    }

    Stopwatch::start(QStringLiteral("contentsOfDirectory"));
    QDir dir(folder);
    // entryList returns an empty list for an unreadable folder just as for an empty one. Probing
    // first keeps a read error from reaching syncWithDisk as an empty set of names.
    if (DIR* probe = ::opendir(QFile::encodeName(folder).constData())) {
        ::closedir(probe);
    } else {
        // Copied at once, before another call can overwrite errno.
        const int error = errno;
        Telemetry::shared().oops("scan(indexToo:onReady:)",
                                 "Error reading directory " + QString::fromLocal8Bit(std::strerror(error)));
        // Nothing of the folder can be queued.
        queuedFiles = 0;
        scanInProgress = false;
        if (indexToo)
            endRefusedPass();
        return;
    }
    const QStringList listing =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    Stopwatch::print(QStringLiteral("contentsOfDirectory"));

    Stopwatch::start(QStringLiteral("search through records"));
    const bool allowOCR = Settings::shared().getBool(QStringLiteral("libAllowOCR"), true);
    const bool nonShots = Settings::shared().getBool(QStringLiteral("libIndexNonshots"), false);
    std::vector<QString> found;
    const qsizetype examined = std::min<qsizetype>(listing.size(), kMaxExaminedNames);
    for (qsizetype i = 0; i < examined; ++i) {
        const QString& name = listing[i];
        const QString lowered = name.toLower();
        if (!lowered.endsWith(QLatin1String(".jpg")) && !lowered.endsWith(QLatin1String(".jpeg"))
            && !lowered.endsWith(QLatin1String(".png")))
            continue;
        bool complete = false;
        {
            // Held across both the lookup and the read, because the index is a position in records
            // and endOfPass sorts them under this lock.
            std::lock_guard lock(lib_->recLock);
            auto index = lib_->getIndByFilename(lowered);
            if (index && *index < lib_->records.size()) {
                const auto& r = lib_->records[*index];
                // A record with colours but no text is incomplete while recognition is allowed,
                // and complete once libAllowOCR is off.
                complete = !r->value(QStringLiteral("colors")).isEmpty()
                    && (!r->value(QStringLiteral("ocr")).isEmpty() || !allowOCR);
            }
        }
        if (complete)
            continue;
        const QString path = folder + '/' + name;
        // Only plain files are pictures: reading a FIFO or a device named like one would wait
        // for ever, and a link may lead anywhere.
        struct stat st {};
        // lstat describes a link itself, not its target, so a link to a regular picture fails
        // S_ISREG.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // The attribute is read last, only for files that neither the setting nor the name has let
        // through.
        if (!nonShots && !isScreenshotName(lowered) && !platform::xattr::read(path, QString::fromLatin1(kScreenCaptureAttribute)))
            continue;
        found.push_back(path);
    }
    Stopwatch::print(QStringLiteral("search through records"));

    // Built from the whole listing, not just the examined pictures, so files past the bound still
    // count as present.
    QSet<QString> names(listing.begin(), listing.end());
    const bool changed = lib_->syncWithDisk(names);

    // Newest first for names made from the date template: descending by the name's scalars.
    std::vector<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(found.size());
    for (const QString& path : found)
        keyed.emplace_back(QFileInfo(path).fileName().normalized(QString::NormalizationForm_D).toUcs4(), path);
    // With equal prefixes, "scr-20240310" comes before "scr-20240309". The keys are built once per
    // file rather than at each comparison.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = 0; i < keyed.size(); ++i)
        found[i] = keyed[i].second;
    const qint64 limit = Settings::shared().getInt(QStringLiteral("libLimit"), 10000);
    // With a limit of 10000 and 9990 live records, 25 found files are cut to the first 10. Cutting
    // after the sort drops the names that sort last; a library over its limit gets no room rather
    // than a negative one.
    const qint64 room = std::max<qint64>(limit - lib_->liveCount(), 0);
    if (static_cast<qint64>(found.size()) > room)
        found.resize(static_cast<size_t>(room));
    {
        std::lock_guard lock(queueLock);
        filesQueue.assign(found.begin(), found.end());
    }
    queuedFiles = static_cast<qint64>(found.size());
    availableFiles = listing.size();
    // Must be lowered before indexQueue is called below, which refuses to start while it is set.
    scanInProgress = false;

    if (queuedFiles >= 1 || changed)
        Telemetry::shared().trackCollapsing("lib:scan", {{"availableFiles", availableFiles.load()},
                                                         {"queuedFiles", queuedFiles.load()},
                                                         {"nonShots", nonShots},
                                                         {"displayChange", changed}});
    if (indexToo) {
        indexQueue();
    } else if (onReady) {
        const qint64 count = queuedFiles;
        onMainThread([onReady, count, changed] { onReady(count, changed); });
    }
}

void IndexMachine::endRefusedPass()
{
    // The pass that was asked for cannot start: the popover gets the final report of a pass
    // that did nothing, after whatever it shows for the start, and may start another.
    indexInitiated = false;
    auto keep = lib_->shared_from_this();
    onMainThread([this, keep] {
        // Reads and clears the stop request in one step, so it is reported here and does not stop
        // the next pass.
        const bool stopped = pleaseStop.exchange(false);
        statusUpdate(0, 0, QString(), stopped);
    });
}

void IndexMachine::indexQueue()
{
    auto keep = lib_->shared_from_this();
    // The status callback drives the popover: from a scan's work queue it hops to the main thread.
    auto reportIdle = [this, keep] {
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            statusUpdate(0, 0, QString(), false);
        else
            onMainThread([this, keep] { statusUpdate(0, 0, QString(), false); });
    };
    if (indexInProgress || scanInProgress) {
        reportIdle();
        Telemetry::shared().oops("indexQueue()", "indexQueue() attempt when scanning or indexing is underway!");
        return;
    }
    if (!libEnabled()) {
        indexInitiated = false;
        indexInProgress = false;
        reportIdle();
        onMainThread([this, keep] { statusUpdate(0, 0, QString(), false); });
        return;
    }
    if (pleaseStop) {
        // Stop was asked for while the scan prepared the pass: the pass does not start.
        pleaseStop = false;
        indexInitiated = false;
        auto reportStopped = [this] { statusUpdate(0, 0, QString(), true); };
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            reportStopped();
        else
            onMainThread([reportStopped, keep] { reportStopped(); });
        return;
    }
    indexInitiated = true;
    // Raised before the task is queued, so further scans and passes are refused even while this
    // one waits for a pool thread.
    indexInProgress = true;
    QThreadPool::globalInstance()->start([this, keep] { pass(); });
}

void IndexMachine::pass()
{
    Stopwatch::start(QStringLiteral("rescan"));
    indexStarted = nowSeconds();
    auto keep = lib_->shared_from_this();
    // Both flags are looked at between files, so the file being indexed is finished first.
    while (!pleaseStop && !programEnding) {
        const auto url = popFile();
        if (!url)
            break;
        Dict dict{{QStringLiteral("mode"), QStringLiteral("file")}};
        // A file the library knows in part keeps the capture keys of its record.
        if (auto known = lib_->record(QFileInfo(*url).fileName())) {
            std::lock_guard lock(lib_->recLock);
            // Drops the default "file" mode, which would otherwise replace what the record says
            // about its capture.
            dict.clear();
            for (const QString& key : captureKeys())
                if (auto it = known->content.find(key); it != known->content.end())
                    dict[key] = it->second;
            // indexFile takes the time from "timestamp"; without it the date would be worked out
            // again from the file name and file times.
            if (known->content.count(QStringLiteral("ts")))
                dict[QStringLiteral("timestamp")] = known->value(QStringLiteral("ts"));
        }
        indexFile(*url, dict);
        // Counts the file whether or not indexFile managed to add a record.
        onMainThread([this, keep] {
            ++processedFiles;
            progressReport();
        });
    }
    Stopwatch::print(QStringLiteral("rescan"));
    {
        std::lock_guard lock(queueLock);
        filesQueue.clear();
    }
    // Posted after the progress calls to the same receiver, so it runs after them and no late
    // increment follows its reset of processedFiles.
    onMainThread([this, keep] { endOfPass(); });
    lib_->save();
}

// Scales the elapsed time by files left over files done: 100 of 1000 in 60 seconds gives 60 * 900
// / 100 = 540 seconds, "9m". There is no text before 51 files and more than 1% are done, as the
// rate is still too rough.
QString IndexMachine::remainingText(qint64 p, qint64 q, qint64 elapsed)
{
    if (p < 51 || q <= 0 || static_cast<double>(p) / static_cast<double>(q) <= 0.01)
        return {};
    double s = static_cast<double>(elapsed) * static_cast<double>(q - p) / static_cast<double>(p);
    // Long estimates are coarsened so the text does not flicker: over ten minutes to even minutes,
    // then over thirty to steps of five. 2000 seconds becomes 34 minutes, then 35.
    if (s > 600)
        s = roundHalfAway(s / 60.0 * 0.5) * 2.0 * 60.0;
    if (s > 1800)
        s = roundHalfAway(s / 60.0 / 5.0) * 5.0 * 60.0;
    QString text = QString::number(std::max<qint64>(static_cast<qint64>(roundHalfAway(s / 60.0)), 1)) + "m";
    const double done = static_cast<double>(p) / static_cast<double>(q);
    // Seconds appear only near the end: 90 of 100 files in 180 seconds leaves 20, "20s". Earlier
    // in a pass the same 20 seconds reads "1m".
    if (s < 40 && done > 0.7)
        text = QString::number(static_cast<qint64>(roundHalfAway(s)) % 60) + "s";
    // Exactly 3600 seconds stays "60m", while 5400 rounds up to "2h".
    if (s > 3600)
        text = QString::number(static_cast<qint64>(roundHalfAway(s / 3600.0))) + "h";
    if (s <= 0)
        text.clear();
    return text;
}

void IndexMachine::progressReport()
{
    const qint64 p = processedFiles;
    const qint64 q = queuedFiles;
    const QString text = remainingText(p, q, nowSeconds() - indexStarted);
    // clearQueue can zero the queued count during a pass; the total then follows the processed
    // count, so 7 files read as 7 of 7.
    statusUpdate(p, std::max(q, p), text, pleaseStop);
}

void IndexMachine::endOfPass()
{
    // Both values are taken before the resets below, since the final report needs them.
    const bool stopped = pleaseStop;
    const qint64 processed = processedFiles;
    {
        std::lock_guard lock(lib_->recLock);
        lib_->sortRecordsLocked();
    }
    // Sorting moved the records, so the positions looked up by file name have to be rebuilt.
    lib_->rebuildFilenameIndex();
    queuedFiles = 0;
    processedFiles = 0;
    pleaseStop = false;
    indexInitiated = false;
    indexInProgress = false;
    // Comes last, with the flags already lowered, so the callback may start another scan at once.
    statusUpdate(processed, 0, QString(), stopped);
}
