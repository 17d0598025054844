/*
 * Runs the record store against real folders: loading, appending, merging, syncing with the files
 * present, searching and deleting. A typical test writes an encoded record file, loads a library
 * from it, acts, and then compares the list in memory with a fresh read of the file. The two are
 * checked apart because they can differ: loading sorts the list by time while the file keeps its
 * line order, and some changes reach the file late or not at all. Tests that depend on time
 * install a ManualClock before the library is created.
 */
#include "LibFixture.h"

#include "foundation/Notifier.h"
#include "foundation/Telemetry.h"
#include "support/ManualClock.h"

#include <QSignalSpy>

namespace {

using Content = GrabData::Content;

QStringList names(const std::vector<LibObject>& items)
{
    QStringList out;
    for (const auto& item : items)
        out << QFileInfo(item.fileURL).fileName();
    return out;
}

QStringList names(const std::vector<ScreenLib::Record>& records)
{
    QStringList out;
    for (const auto& r : records)
        out << r->value("filename");
    return out;
}

} // namespace

class Store : public LibFixture {
protected:
    // The extra bytes go in as they are, after the encoded records, so a test can plant a line
    // that does not decode.
    void writeRecords(const std::vector<Content>& contents, const QByteArray& extra = {})
    {
        DataLayer data(folder, ScreenLib::provisionedKey());
        QByteArray text;
        for (const auto& c : contents)
            text += data.encodeRec(c).toLatin1();
        writeFile(recordFile(), text + extra);
    }

    // The records the file holds now, in line order.
    QStringList fileNames()
    {
        DataLayer data(folder, ScreenLib::provisionedKey());
        data.read();
        QStringList out;
        for (const auto& r : data.records)
            out << r.at("filename");
        return out;
    }

    std::shared_ptr<ScreenLib> libWith(const std::vector<Content>& contents)
    {
        writeRecords(contents);
        return loadedLib();
    }
};

TEST_F(Store, LoadDropsLaterDuplicatesAndSortsByTime)
{
    // Names are compared without regard to letter case and the earlier line wins, so B.PNG with
    // time 10 is dropped and b.png keeps 20. The time "bad" is no number and sorts ahead of the
    // real ones; b.png and c.png tie at 20 and stay in file order.
    writeRecords({{{"filename", "b.png"}, {"ts", "20"}},
                  {{"filename", "a.png"}, {"ts", "30"}},
                  {{"filename", "B.PNG"}, {"ts", "10"}},
                  {{"filename", "c.png"}, {"ts", "20"}},
                  {{"filename", "d.png"}, {"ts", "bad"}}});
    auto lib = loadedLib();
    EXPECT_EQ(names(lib->recordsSnapshot()), QStringList({"d.png", "b.png", "c.png", "a.png"}));
    // The rewrite keeps the file's order and loses only the duplicate.
    EXPECT_EQ(fileNames(), QStringList({"b.png", "a.png", "c.png", "d.png"}));
    // The lookup ignores letter case as well; the value 20 shows that the first of the two records
    // was kept.
    EXPECT_EQ(lib->record("B.png")->value("ts"), "20");
}

TEST_F(Store, ACorruptLineSurvivesRewritesAndNothingElseIsLost)
{
    writeRecords({{{"filename", "a.png"}, {"ts", "1"}}}, "garbage-line\n");
    DataLayer data(folder, ScreenLib::provisionedKey());
    // These records follow the bad line, so the test also shows that reading goes on after it.
    // A.png repeats a.png in another letter case.
    QByteArray tail = data.encodeRec({{"filename", "b.png"}, {"ts", "2"}}).toLatin1()
        + data.encodeRec({{"filename", "A.png"}, {"ts", "3"}}).toLatin1();
    writeFile(recordFile(), readFile(recordFile()) + tail);

    auto lib = loadedLib(); // the duplicate forces a whole rewrite
    EXPECT_EQ(fileNames(), QStringList({"a.png", "b.png"}));
    EXPECT_TRUE(readFile(recordFile()).contains("garbage-line\n"));
}

TEST_F(Store, AFailedReadNeverLeadsToARewrite)
{
    // A folder at the file's path makes reading fail although something exists there, which is not
    // the same as a missing file and a new, empty library.
    QDir().mkpath(recordFile());
    auto lib = loadedLib();
    // Capturing starts after the load, so the message looked for comes from the save.
    StdoutCapture out;
    lib->save();
    EXPECT_TRUE(out.take().contains("it is not rewritten"));
    EXPECT_TRUE(QFileInfo(recordFile()).isDir());
}

TEST_F(Store, AReloadThatCannotReadTheFileKeepsTheList)
{
    auto lib = libWith({{{"filename", "a.png"}, {"ts", "1"}}, {{"filename", "b.png"}, {"ts", "2"}}});
    ASSERT_EQ(lib->liveCount(), 2);

    // The file turns unreadable (a folder in its place) and the library loads again.
    ASSERT_TRUE(QFile::rename(recordFile(), recordFile() + ".away"));
    QDir().mkpath(recordFile());
    lib->load();
    ASSERT_TRUE(waitUntil([&] { return lib->loaded(); }));
    // The earlier list outlives the failed reload of the same folder, and looking up a record by
    // name still works too.
    EXPECT_EQ(names(lib->recordsSnapshot()), QStringList({"a.png", "b.png"}));
    EXPECT_TRUE(lib->record("b.png"));

    // A folder whose file cannot be read starts from an empty list, not the old folder's.
    const QString other = home.path() + "/Other";
    QDir().mkpath(other + "/imagelib.gldb");
    lib->changeFolder(other);
    ASSERT_TRUE(waitUntil([&] { return lib->loaded(); }));
    EXPECT_TRUE(lib->recordsSnapshot().empty());
}

TEST_F(Store, NoRewriteBeforeTheFolderIsLoaded)
{
    writeRecords({{{"filename", "kept.png"}, {"ts", "1"}}});
    const QByteArray before = readFile(recordFile());
    auto lib = ScreenLib::create(folder);
    // The library was created but not loaded, so its list is empty; writing it out would wipe
    // kept.png.
    lib->save();
    EXPECT_EQ(readFile(recordFile()), before);

    // Pointing a loaded library at another folder: the old list never overwrites the new file.
    auto loaded = loadedLib();
    const QString other = home.path() + "/Other";
    QDir().mkpath(other);
    writeFile(other + "/imagelib.gldb", before);
    Settings::shared().setLibEnabled(false); // the folder changes, the load waits
    loaded->changeFolder(other);
    // Switched on again before the save, because a store that is off writes nothing anyway. This
    // way it is the folder not yet loaded that has to hold the save back.
    Settings::shared().setLibEnabled(true);
    loaded->save();
    EXPECT_EQ(readFile(other + "/imagelib.gldb"), before);
}

TEST_F(Store, SyncMarksResurrectsAndDropsWithItsLogLines)
{
    // The clock is set in milliseconds and advanced in seconds, while "gone" is kept in seconds:
    // 1700000000000 here becomes "1700000000" in the record.
    auto clock = ManualClock::install(1700000000000.0);
    auto lib = libWith({{{"filename", "a.png"}, {"ts", "1"}},
                        {{"filename", "b.png"}, {"ts", "2"}},
                        {{"filename", "old.png"}, {"ts", "3"}, {"gone", "1600000000"}}});

    StdoutCapture out;
    // The argument names the files that are present. b.png is not among them and is marked with
    // the current time; old.png is, so its mark is cleared and two records are live.
    EXPECT_TRUE(lib->syncWithDisk({"a.png", "old.png"})); // old.png came back
    EXPECT_EQ(lib->record("b.png")->value("gone"), "1700000000");
    EXPECT_EQ(lib->liveCount(), 2);
    // The conversion leaves out the gone b.png and puts the newest first: old.png has time 3,
    // a.png time 1.
    EXPECT_EQ(names(lib->convertToLibObjects(lib->recordsSnapshot())), QStringList({"old.png", "a.png"}));

    EXPECT_TRUE(lib->syncWithDisk({"a.png", "b.png"}));
    EXPECT_EQ(lib->record("b.png")->value("gone"), "0");
    // The same names again change no mark, so the call returns false, even though old.png is still
    // marked from the call before.
    EXPECT_FALSE(lib->syncWithDisk({"a.png", "b.png"}));

    EXPECT_TRUE(lib->syncWithDisk({"a.png"}));
    // b.png and old.png were both marked at 1700000000, as the clock has not moved until now. 30 ×
    // 86400 = 2592000 seconds later they have reached the limit but not passed it.
    clock->advance(2592000);
    EXPECT_FALSE(lib->syncWithDisk({"a.png"})); // exactly 30 days: still kept
    clock->advance(1);
    // One second more and both records are dropped, from the list and from the file. The call
    // still returns false: the result tells of marks set or cleared, not of drops.
    EXPECT_FALSE(lib->syncWithDisk({"a.png"}));
    EXPECT_EQ(names(lib->recordsSnapshot()), QStringList({"a.png"}));
    EXPECT_EQ(fileNames(), QStringList({"a.png"}));

    QStringList lines;
    for (const QString& line : out.take().split('\n'))
        if (line.contains(" |  "))
            lines << line;
    // Within one sync the lines follow the order of the list and not the kind of change: the first
    // call marks b.png before it brings back old.png, the second brings back b.png before it marks
    // old.png.
    EXPECT_EQ(lines, QStringList({
                         "MARKED FOR DELETION  |   b.png",
                         "RESURRECTED          |   old.png",
                         "RESURRECTED          |   b.png",
                         "MARKED FOR DELETION  |   old.png",
                         "MARKED FOR DELETION  |   b.png",
                         "REMOVED FROM THE LIB |      b.png",
                         "REMOVED FROM THE LIB |      old.png",
                     }));
}

TEST_F(Store, AnOldGoneRecordIsDroppedButANewlyMissingOneIsNot)
{
    auto clock = ManualClock::install(1700000000000.0);
    auto lib = libWith({{{"filename", "old.png"}, {"ts", "1"}, {"gone", "1600000000"}}, {{"filename", "new.png"}, {"ts", "2"}}});
    // Both files are missing. old.png was marked 100000000 seconds ago, far more than the 2592000
    // allowed, and goes at once; new.png gets its mark in this very call and has the whole period
    // ahead.
    EXPECT_TRUE(lib->syncWithDisk({}));
    EXPECT_EQ(names(lib->recordsSnapshot()), QStringList({"new.png"}));
    EXPECT_EQ(lib->record("new.png")->gone(), 1700000000);
}

TEST_F(Store, AFileRenamedOnlyInLetterCaseKeepsItsRecord)
{
    auto lib = libWith({{{"filename", "shot.png"}, {"ts", "1"}, {"ocr", "hello"}}});
    // The name on disk matches the record when letter case is ignored, so the record is neither
    // marked as gone nor replaced. It takes over the spelling found on disk, which counts as a
    // change and is written to the file.
    EXPECT_TRUE(lib->syncWithDisk({"Shot.PNG"}));
    auto rec = lib->record("Shot.PNG");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->value("filename"), "Shot.PNG");
    EXPECT_EQ(rec->gone(), 0);
    EXPECT_EQ(rec->fileURL(), folder + "/Shot.PNG");
    EXPECT_EQ(fileNames(), QStringList({"Shot.PNG"}));
}

TEST_F(Store, LimitBoundsCountAndSearch)
{
    Settings::shared().setLibLimit(3);
    auto lib = libWith({{{"filename", "1.png"}, {"ts", "1"}, {"ocr", "word"}},
                        {{"filename", "2.png"}, {"ts", "2"}, {"ocr", "word"}},
                        {{"filename", "3.png"}, {"ts", "3"}, {"ocr", "word"}},
                        {{"filename", "4.png"}, {"ts", "4"}, {"ocr", "word"}},
                        {{"filename", "5.png"}, {"ts", "5"}, {"ocr", "word"}}});
    // Five records are live, but the count stops at the limit and the search covers just the
    // newest three.
    EXPECT_EQ(lib->liveCount(), 3);
    EXPECT_EQ(names(lib->search("word")), QStringList({"5.png", "4.png", "3.png"}));
    // A negative limit works like 0: nothing is counted and nothing is found.
    Settings::shared().setLibLimit(-4);
    EXPECT_EQ(lib->liveCount(), 0);
    EXPECT_TRUE(lib->search("word").empty());
}

TEST_F(Store, SearchMatchesRecognisedTextOnlyNewestFirst)
{
    // none.png has the word in its domains but no recognised text, and gone.png has the text but
    // is marked as gone; neither may match.
    auto lib = libWith({{{"filename", "old.png"}, {"ts", "10"}, {"ocr", "INVOICE total"}},
                        {{"filename", "tilde.png"}, {"ts", "20"}, {"ocr", "~"}},
                        {{"filename", "none.png"}, {"ts", "30"}, {"domains", "invoice.com"}},
                        {{"filename", "same1.png"}, {"ts", "40"}, {"ocr", "an invoice"}},
                        {{"filename", "same2.png"}, {"ts", "40"}, {"ocr", "Invoice"}},
                        {{"filename", "gone.png"}, {"ts", "50"}, {"ocr", "invoice"}, {"gone", "5"}}});
    // same1.png and same2.png share the time 40 and keep their list order, so the newest-first
    // result is not a plain reversal of the list. An empty query returns every live record, even
    // the one without text.
    const std::vector<std::pair<QString, QStringList>> cases{
        {"InVoice", {"same1.png", "same2.png", "old.png"}},
        {"~", {"tilde.png"}},
        {"ÜBER", {}},
        {"", {"same1.png", "same2.png", "none.png", "tilde.png", "old.png"}},
    };
    for (const auto& [query, expected] : cases)
        EXPECT_EQ(names(lib->search(query)), expected) << query.toStdString();
}

TEST_F(Store, AddAppendsOneLineAndMergesAKnownNameWithARewrite)
{
    auto lib = libWith({{{"filename", "a.png"}, {"ts", "1"}, {"app", "Editor"}}});
    const QByteArray before = readFile(recordFile());

    lib->add(std::make_shared<GrabData>(Content{{"filename", "new.png"}, {"ts", "2"}}));
    const QByteArray after = readFile(recordFile());
    // The old bytes are untouched, so a new name costs one appended line and no rewrite.
    EXPECT_TRUE(after.startsWith(before));
    EXPECT_EQ(after.count('\n'), before.count('\n') + 1);

    // A.PNG is a.png in another letter case. The merge adds "ocr" and "width", keeps "app", which
    // the new content lacks, and takes the new spelling, while the record stays on the first line.
    lib->add(std::make_shared<GrabData>(Content{{"filename", "A.PNG"}, {"ocr", "text"}, {"width", "10"}}));
    EXPECT_EQ(fileNames(), QStringList({"A.PNG", "new.png"}));
    auto merged = lib->record("a.png");
    EXPECT_EQ(merged->value("app"), "Editor");
    EXPECT_EQ(merged->value("ocr"), "text");
    EXPECT_EQ(merged->libObject()->width, 10);

    StdoutCapture out;
    // A name that leads out of the folder is refused with a log line, and the record is not kept
    // in memory either.
    lib->add(std::make_shared<GrabData>(Content{{"filename", "../escape.png"}}));
    EXPECT_TRUE(out.take().contains("Record refused"));
    EXPECT_FALSE(lib->record("../escape.png"));
}

TEST_F(Store, SwitchedOffTheStoreKeepsAndWritesNothing)
{
    auto lib = libWith({{{"filename", "a.png"}, {"ts", "1"}}});
    const QByteArray before = readFile(recordFile());
    Settings::shared().setLibEnabled(false);
    lib->add(std::make_shared<GrabData>(Content{{"filename", "b.png"}}));
    EXPECT_FALSE(lib->record("b.png"));
    lib->syncWithDisk({});
    EXPECT_EQ(lib->liveCount(), 0);
    lib->save();
    EXPECT_EQ(readFile(recordFile()), before);

    lib->changeFolder(folder);
    // The two lists part here: data.records is emptied by the folder change, while the snapshot
    // still holds the one record for a.png.
    EXPECT_TRUE(lib->data.records.empty());
    EXPECT_EQ(lib->recordsSnapshot().size(), 1u);
}

TEST_F(Store, AddWithoutAKeyKeepsTheRecordForTheRunAndWritesNothing)
{
    auto lib = libWith({});
    Crypti::setSalt(QString());
    lib->add(std::make_shared<GrabData>(Content{{"filename", "a.png"}, {"ocr", "secret"}}));
    EXPECT_TRUE(lib->record("a.png"));
    lib->save();
    // libWith({}) left an empty file. Neither the append on adding nor the rewrite on saving has
    // put anything into it.
    EXPECT_EQ(readFile(recordFile()), QByteArray());
}

TEST_F(Store, DeleteTrashesRecordedFilesAndWarnsForTheOneItCannot)
{
    auto clock = ManualClock::install();
    const QString a = writeImage("a.png");
    const QString stray = writeImage("stray.png");
    // The four paths deleted below cover four cases. a.png has a file and a record; b.png has a
    // record but no file; stray.png has a file but no record; the outer c.png shares its name with
    // a record but lies in another folder.
    auto lib = libWith({{{"filename", "a.png"}, {"ts", "1"}}, {{"filename", "b.png"}, {"ts", "2"}}, {{"filename", "c.png"}, {"ts", "3"}}});
    const QString outside = home.path() + "/c.png";
    writeFile(outside, "not in the library");

    QSignalSpy notices(&Notifier::shared(), &Notifier::noticeShown);
    lib->deleteURLs({a, folder + "/b.png", stray, outside});

    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(home.dataDir() + "/Trash/files/a.png"));
    EXPECT_TRUE(QFile::exists(stray));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_EQ(names(lib->recordsSnapshot()), QStringList({"b.png", "c.png"}));
    // One notice, for b.png, whose record stays because its file could not be moved to the trash.
    // The stray and the outside file are passed over without a message.
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0][0].toString(), "Failed to delete b.png");
    EXPECT_EQ(notices[0][1].toString(), "Is file being used elsewhere?");
    EXPECT_TRUE(notices[0][2].toBool());

    // The record has left the list at once, but the file still has three lines: its rewrite waits
    // for a delay to run out.
    EXPECT_EQ(fileNames().size(), 3);
    clock->advance(0.1);
    // The advance of 0.1 seconds sets the delayed rewrite going, and it runs on the thread pool.
    // Reading before the pool is done could still find the old file.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(fileNames(), QStringList({"b.png", "c.png"}));
}
