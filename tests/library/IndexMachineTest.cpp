#include "LibFixture.h"

#include "foundation/Str.h"
#include "foundation/Telemetry.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/xattr/Xattr.h"

#include <QDateTime>

#include <atomic>
#include <thread>

namespace {

using Outcome = LibTextRecognizer::Outcome;

// The file-name template's time code of a second of the day.
QString timeCode(int secondOfDay)
{
    return Str::letterCode(17576 + 4LL * secondOfDay);
}

void setHiddenSetting(const QString& key, const nlohmann::json& value)
{
    platform::UserDefaults::standard().set(key, value);
    Settings::resetShared();
}

QStringList fileNames(const QStringList& urls)
{
    QStringList out;
    for (const QString& url : urls)
        out << QFileInfo(url).fileName();
    return out;
}

} // namespace

class Indexer : public LibFixture {
protected:
    struct Status {
        qint64 processed, total;
        QString remaining;
        bool stopped;
    };

    IndexMachine& machine() { return *lib->indexMachine(); }

    void open()
    {
        lib = loadedLib();
        machine().statusUpdate = [this](qint64 p, qint64 t, const QString& r, bool s) { statuses.push_back({p, t, r, s}); };
    }

    // Runs a scan without indexing and returns what onReady reported.
    std::pair<qint64, bool> scanOnly()
    {
        std::optional<std::pair<qint64, bool>> ready;
        machine().scan(false, [&](qint64 n, bool changed) { ready = std::make_pair(n, changed); });
        EXPECT_TRUE(waitUntil([&] { return ready.has_value(); }));
        return ready.value_or(std::make_pair(qint64(-1), false));
    }

    void scanAndIndex()
    {
        statuses.clear();
        machine().scan(true);
        ASSERT_TRUE(waitUntil([&] { return !statuses.empty() && statuses.back().total == 0 && !machine().indexInProgress; }));
        QThreadPool::globalInstance()->waitForDone();
    }

    QString touch(const QString& name)
    {
        const QString path = folder + '/' + name;
        writeFile(path, {});
        return path;
    }

    std::shared_ptr<ScreenLib> lib;
    std::vector<Status> statuses;
};

TEST_F(Indexer, WhichFilesAScanQueues)
{
    open();
    struct Case {
        QString name;
        bool attribute;
        bool queued;
        bool queuedWithNonShots;
    };
    const std::vector<Case> cases{
        {"SCR-20240131-lsti.png", false, true, true},
        {"Screenshot 2024-01-05 at 10.00.00.png", false, true, true},
        {"Capture d'écran.jpeg", false, true, true},
        {"Bildschirmfoto.JPG", false, true, true},
        {"Schermata.png", false, true, true},
        {QString::fromUtf8("Снимок экрана.png"), false, true, true},
        {QString::fromUtf8("スクリーンショット 2024-01-05 10.00.00.png"), false, true, true},
        {"Photo.png", false, false, true},
        {"Report.PNG", true, true, true},
        {"scan.gif", true, false, false},
        {"screenshot.txt", false, false, false},
    };
    for (const Case& c : cases) {
        const QString path = touch(c.name);
        if (c.attribute) {
            ASSERT_TRUE(platform::xattr::write(path, "user.com.apple.metadata:kMDItemIsScreenCapture", "1"));
        }
    }
    QDir().mkpath(folder + "/screenshot folder");

    for (bool nonShots : {false, true}) {
        setHiddenSetting("libIndexNonshots", nonShots);
        const auto [count, changed] = scanOnly();
        QStringList expected;
        for (const Case& c : cases)
            if (nonShots ? c.queuedWithNonShots : c.queued)
                expected << c.name;
        std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) { return a.toUcs4() > b.toUcs4(); });
        EXPECT_EQ(fileNames(machine().queuedURLs()), expected) << nonShots;
        EXPECT_EQ(count, expected.size());
        EXPECT_FALSE(changed);
        EXPECT_EQ(machine().availableFiles, qint64(cases.size() + 1)); // the sub-folder counts too
    }
}

TEST_F(Indexer, KnownFilesAreSkippedOnlyWhenComplete)
{
    writeImage("SCR-done.png");
    writeImage("SCR-tilde.png");
    writeImage("SCR-notext.png");
    writeImage("SCR-nocolors.png");
    {
        auto early = loadedLib();
        for (const GrabData::Content& c : std::vector<GrabData::Content>{
                 {{"filename", "SCR-done.png"}, {"ocr", "text"}, {"colors", "#FF0000"}},
                 {{"filename", "scr-TILDE.png"}, {"ocr", "~"}, {"colors", "#FF0000"}},
                 {{"filename", "SCR-notext.png"}, {"colors", "#FF0000"}},
                 {{"filename", "SCR-nocolors.png"}, {"ocr", "text"}}})
            early->add(std::make_shared<GrabData>(c));
    }
    open();
    scanOnly();
    EXPECT_EQ(fileNames(machine().queuedURLs()), QStringList({"SCR-notext.png", "SCR-nocolors.png"}));

    setHiddenSetting("libAllowOCR", false);
    scanOnly();
    EXPECT_EQ(fileNames(machine().queuedURLs()), QStringList({"SCR-nocolors.png"}));
}

TEST_F(Indexer, ExaminesTwentyThousandNamesAndQueuesWithinTheLimit)
{
    open();
    Settings::shared().setLibLimit(30000);
    for (int i = 0; i < 25000; ++i)
        touch(QString("SCR-%1.png").arg(i, 5, 10, QChar('0')));
    const QStringList listing = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
    const auto [count, changed] = scanOnly();
    EXPECT_EQ(count, 20000);
    EXPECT_EQ(machine().availableFiles, 25000);
    const QStringList queued = machine().queuedURLs();
    const QSet<QString> firstNames(listing.begin(), listing.begin() + 20000);
    for (const QString& name : fileNames(queued))
        ASSERT_TRUE(firstNames.contains(name)) << name.toStdString();
}

TEST_F(Indexer, QueueRoomIsTheLimitLessTheLiveRecords)
{
    open();
    Settings::shared().setLibLimit(10);
    for (int i = 0; i < 7; ++i)
        lib->add(std::make_shared<GrabData>(GrabData::Content{{"filename", QString("live%1.png").arg(i)}, {"colors", "#FF0000"}, {"ocr", "x"}}));
    for (int i = 0; i < 7; ++i)
        touch(QString("live%1.png").arg(i));
    for (const char* name : {"SCR-1.png", "SCR-5.png", "SCR-3.png", "SCR-4.png", "SCR-2.png"})
        touch(name);
    EXPECT_EQ(scanOnly().first, 3);
    EXPECT_EQ(fileNames(machine().queuedURLs()), QStringList({"SCR-5.png", "SCR-4.png", "SCR-3.png"}));

    Settings::shared().setLibLimit(7);
    EXPECT_EQ(scanOnly().first, 0);
}

TEST(IndexerProgress, RemainingTimeTexts)
{
    struct Case {
        qint64 processed, queued, elapsed;
        QString text;
    };
    const std::vector<Case> cases{
        {50, 1000, 100, ""},      // the first fifty files give no estimate
        {100, 1000, 50, "8m"},    // 450 s
        {800, 1000, 120, "30s"},  // 30 s with more than 70 % done
        {100, 1100, 500, "1h"},   // 5000 s → 5040 s → 5100 s
        {100, 200, 1, "1m"},      // under a minute, not yet 70 % done
        {100, 100, 50, ""},       // nothing left
        {100, 0, 50, ""},         // no total: no division
        {60, 10000, 60, ""},      // less than 1 % done
    };
    for (const Case& c : cases)
        EXPECT_EQ(IndexMachine::remainingText(c.processed, c.queued, c.elapsed), c.text)
            << c.processed << "/" << c.queued << " in " << c.elapsed;
}

TEST_F(Indexer, RefusesWhileBusyBeforeLoadAndWithoutAFolder)
{
    auto unloaded = ScreenLib::create(folder);
    bool called = false;
    {
        StdoutCapture out;
        unloaded->indexMachine()->scan(true, [&](qint64, bool) { called = true; });
        EXPECT_TRUE(out.take().contains("Scaning before load complete, not cool"));
    }
    // The refused pass is over, and says so.
    EXPECT_FALSE(unloaded->indexMachine()->indexInitiated);

    open();
    Settings::shared().setDefaultFolderURL(std::nullopt);
    {
        StdoutCapture out;
        machine().scan(false, [&](qint64, bool) { called = true; });
        EXPECT_TRUE(out.take().contains("No Valid Folder URL"));
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    Settings::shared().setDefaultFolderURL(folder);

    machine().indexInProgress = true;
    {
        StdoutCapture out;
        std::optional<std::pair<qint64, bool>> ready;
        machine().scan(false, [&](qint64 n, bool c) { ready = std::make_pair(n, c); });
        machine().indexQueue();
        const QString printed = out.take();
        EXPECT_TRUE(printed.contains("scan() attempt when scanning or indexing is underway!"));
        EXPECT_TRUE(printed.contains("indexQueue() attempt when scanning or indexing is underway!"));
        ASSERT_TRUE(waitUntil([&] { return ready.has_value(); }));
        EXPECT_EQ(*ready, std::make_pair(qint64(0), false));
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back().total, 0);
    }
    EXPECT_TRUE(machine().indexInProgress); // the pass under way keeps its flags
    machine().indexInProgress = false;

    Settings::shared().setLibEnabled(false);
    std::optional<std::pair<qint64, bool>> off;
    machine().scan(false, [&](qint64 n, bool c) { off = std::make_pair(n, c); });
    ASSERT_TRUE(waitUntil([&] { return off.has_value(); }));
    EXPECT_EQ(*off, std::make_pair(qint64(0), false));
}

TEST_F(Indexer, ScanReportsRecordsThatLeftTheFolder)
{
    writeImage("SCR-a.png");
    open();
    machine().indexFile(folder + "/SCR-a.png", {{"mode", "file"}});
    ASSERT_TRUE(lib->record("SCR-a.png"));
    QFile::remove(folder + "/SCR-a.png");
    const auto [count, changed] = scanOnly();
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(changed);
    bool sent = false;
    for (const auto& e : Telemetry::shared().events())
        sent = sent || (e["type"] == "lib:scan" && e["displayChange"] == true);
    EXPECT_TRUE(sent);
}

TEST_F(Indexer, StopFinishesTheFileUnderWayAndLeavesTheRest)
{
    open();
    for (int i = 0; i < 5; ++i)
        writeImage(QString("SCR-%1.png").arg(i));
    recognizer->answer = [this](const QImage&) {
        machine().pleaseStop = true;
        return FakeRecognizer::lines({"text"});
    };
    scanAndIndex();
    EXPECT_EQ(recognizer->calls, 1);
    EXPECT_EQ(lib->recordsSnapshot().size(), 1u);
    EXPECT_TRUE(lib->record("SCR-4.png"));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back().total, 0);
    EXPECT_EQ(statuses.back().processed, 1);
    EXPECT_TRUE(statuses.back().stopped);
    EXPECT_FALSE(machine().pleaseStop);

    recognizer->answer = [](const QImage&) { return FakeRecognizer::lines({"text"}); };
    scanAndIndex();
    EXPECT_EQ(lib->recordsSnapshot().size(), 5u);
    EXPECT_FALSE(statuses.back().stopped);
}

TEST_F(Indexer, AStopWhileTheScanPreparesThePassIndexesNothing)
{
    open();
    for (int i = 0; i < 3; ++i)
        writeImage(QString("SCR-%1.png").arg(i));
    machine().pleaseStop = true; // the "Preparing to index" message's Stop
    scanAndIndex();
    EXPECT_EQ(recognizer->calls, 0);
    EXPECT_TRUE(lib->recordsSnapshot().empty());
    EXPECT_TRUE(statuses.back().stopped);
    EXPECT_FALSE(machine().pleaseStop) << "the next pass runs";
    scanAndIndex();
    EXPECT_EQ(lib->recordsSnapshot().size(), 3u);
}

TEST_F(Indexer, ReindexingAKnownFileKeepsItsCaptureMetadata)
{
    writeImage("SCR-20240131-lsti.png");
    open();
    recognizer->answer = [](const QImage&) { return FakeRecognizer::lines({"readable"}); };
    machine().indexFile(folder + "/SCR-20240131-lsti.png", {{"timestamp", "1000"}, {"mode", "interactive"}, {"app", "Editor"},
                                                          {"window", "Doc"}, {"dpr", "2"}, {"labels", "Hi"}, {"objects", "T"}});
    auto rec = lib->record("SCR-20240131-lsti.png");
    ASSERT_TRUE(rec);
    {
        // A record that an earlier version left without colours counts as known in part.
        std::lock_guard lock(lib->recLock);
        rec->content.erase("colors");
    }

    scanAndIndex();
    rec = lib->record("SCR-20240131-lsti.png");
    EXPECT_FALSE(rec->value("colors").isEmpty());
    EXPECT_EQ(rec->value("ocr"), "readable");
    const GrabData::Content expected{{"ts", "1000"}, {"mode", "interactive"}, {"app", "Editor"}, {"window", "Doc"},
                                     {"dpr", "2.0"}, {"labels", "Hi"}, {"objects", "T"}};
    for (const auto& [key, value] : expected)
        EXPECT_EQ(rec->value(key), value) << key.toStdString();
}

TEST_F(Indexer, AFolderOfScreenshotsIsIndexedNewestFirstAndSurvivesRestartAndDamage)
{
    open();
    QStringList names;
    for (int i = 0; i < 200; ++i) {
        const QString name = "SCR-20240131-" + timeCode(36000 + i * 61) + ".png";
        writeImage(name, {40 + i, 30}, QColor(20 + i, 100, 200 - i));
        names << name;
    }
    std::vector<int> order;
    std::mutex orderLock;
    recognizer->answer = [&](const QImage& image) {
        std::lock_guard lock(orderLock);
        order.push_back(image.width() - 40);
        return FakeRecognizer::lines({QString("receipt number %1").arg(image.width() - 40)});
    };
    scanAndIndex();
    ASSERT_EQ(order.size(), 200u);
    for (size_t i = 0; i < order.size(); ++i)
        ASSERT_EQ(order[i], 199 - int(i)) << "newest names first";
    ASSERT_EQ(statuses.back().processed, 200);

    const auto found = lib->search("Receipt Number 123");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(QFileInfo(found[0].fileURL).fileName(), names[123]);
    EXPECT_EQ(lib->liveCount(), 200);
    auto records = lib->recordsSnapshot();
    for (size_t i = 1; i < records.size(); ++i)
        ASSERT_LT(records[i - 1]->ts(), records[i]->ts());
    EXPECT_EQ(records.front()->ts(), QDateTime(QDate(2024, 1, 31), QTime(10, 0, 0)).toSecsSinceEpoch());

    // A restart loads every record once and finds nothing left to index.
    lib.reset();
    TempHome::restartServices();
    Settings::shared().setLibEnabled(true);
    open();
    EXPECT_EQ(lib->recordsSnapshot().size(), 200u);
    EXPECT_EQ(scanOnly().first, 0);

    // A damaged line in the middle costs that record only; a rewrite keeps the damaged line.
    lib.reset();
    QList<QByteArray> lines = readFile(recordFile()).split('\n');
    ASSERT_EQ(lines.size(), 201);
    lines[100][10] = lines[100][10] == 'A' ? 'B' : 'A';
    writeFile(recordFile(), lines.join('\n'));
    open();
    EXPECT_EQ(lib->recordsSnapshot().size(), 199u);
    lib->save();
    EXPECT_EQ(readFile(recordFile()).count('\n'), 200);
    EXPECT_TRUE(readFile(recordFile()).contains(lines[100]));
    EXPECT_EQ(scanOnly().first, 1);
}

TEST_F(Indexer, SavesIndexedWhileAPassRunsLoseNothing)
{
    open();
    for (int i = 0; i < 40; ++i)
        writeImage(QString("SCR-pass-%1.png").arg(i, 2, 10, QChar('0')));
    QStringList saved;
    for (int i = 0; i < 20; ++i)
        saved << writeImage(QString("saved-%1.png").arg(i, 2, 10, QChar('0')));
    statuses.clear();
    machine().scan(true);
    std::thread controller([&] {
        for (const QString& path : saved)
            machine().indexFile(path, {{"mode", "interactive"}, {"timestamp", "5"}});
    });
    ASSERT_TRUE(waitUntil([&] { return !statuses.empty() && statuses.back().total == 0 && !machine().indexInProgress; }));
    controller.join();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(lib->recordsSnapshot().size(), 60u);

    lib.reset();
    TempHome::restartServices();
    Settings::shared().setLibEnabled(true);
    open();
    EXPECT_EQ(lib->recordsSnapshot().size(), 60u);
    EXPECT_EQ(lib->record("saved-07.png")->value("mode"), "interactive");
}
