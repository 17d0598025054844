/*
 * Stops a whole rewrite of the record file halfway and changes the library from a second thread,
 * to show that no change is lost and that the rewrite stays with its folder. Two tests force this
 * order through duringRewrite, which hooks into the library's snapshot and file-lock steps; the
 * last one lets several threads collide freely. Results are read back through a fresh DataLayer,
 * so they show what is on disk and not the library's list in memory.
 */
#include "LibFixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Content = GrabData::Content;

// A store that can run an operation on another thread inside the gap of a whole rewrite,
// between the snapshot of the list and the write of the file.
class RewriteRace : public LibFixture {
protected:
    void writeRecords(const QString& dir, const std::vector<Content>& contents)
    {
        DataLayer data(dir, ScreenLib::provisionedKey());
        QByteArray text;
        for (const auto& c : contents)
            text += data.encodeRec(c).toLatin1();
        writeFile(dir + "/imagelib.gldb", text);
    }

    // The records a folder's file holds now, in line order.
    static std::vector<Content> fileRecords(const QString& dir)
    {
        DataLayer data(dir, ScreenLib::provisionedKey());
        data.read();
        return data.records;
    }

    static QStringList fileNames(const QString& dir)
    {
        QStringList out;
        for (const auto& r : fileRecords(dir))
            out << r.at("filename");
        return out;
    }

    // Starts a whole rewrite; in its gap, runs action on another thread and lets the rewrite go
    // on once the action has finished or waits for the file.
    static void duringRewrite(const std::shared_ptr<ScreenLib>& lib, const std::function<void()>& action)
    {
        std::mutex m;
        std::condition_variable cv;
        bool settled = false;
        auto settle = [&] {
            std::lock_guard lock(m);
            settled = true;
            cv.notify_all();
        };
        // The action may start a rewrite that reaches this hook again. The exchange lets the first
        // pass through alone; a second would assign to a thread that is still joinable, which ends
        // the program through std::terminate.
        std::atomic<bool> armed{true};
        std::thread other;
        // An action that has to wait for the file cannot finish before the rewrite does, so its
        // waiting counts as settled too. Otherwise the rewrite and the action could wait for each
        // other forever.
        lib->data.lockBusy = settle;
        lib->rewriteSnapshotTaken = [&] {
            if (!armed.exchange(false))
                return;
            other = std::thread([&] {
                action();
                settle();
            });
            std::unique_lock lock(m);
            // The flag stays set, so a settle that comes before this wait is not missed.
            cv.wait(lock, [&] { return settled; });
        };
        lib->save();
        // A joinable thread shows that the save did reach the hook; without it the test could pass
        // with no race at all.
        ASSERT_TRUE(other.joinable());
        // Joined before the hooks are cleared and the locals go out of scope, since the other
        // thread may still be using both.
        other.join();
        lib->rewriteSnapshotTaken = nullptr;
        lib->data.lockBusy = nullptr;
    }

    std::shared_ptr<ScreenLib> libWith(const std::vector<Content>& contents)
    {
        writeRecords(folder, contents);
        return loadedLib();
    }
};

std::shared_ptr<GrabData> rec(Content content)
{
    return std::make_shared<GrabData>(std::move(content));
}

} // namespace

TEST_F(RewriteRace, WhatChangesDuringARewriteReachesTheFile)
{
    struct Case {
        const char* name;
        std::function<void(ScreenLib&)> action;
        std::function<void(const std::vector<Content>&)> check;
    };
    const std::vector<Case> cases = {
        {"a new record appended in the gap",
         [](ScreenLib& lib) { lib.add(rec({{"filename", "new.png"}, {"ts", "5"}})); },
         [](const std::vector<Content>& file) {
             QStringList names;
             for (const auto& r : file)
                 names << r.at("filename");
             EXPECT_EQ(names, QStringList({"a.png", "b.png", "new.png"}));
         }},
        {"a merge, whose own rewrite starts in the gap",
         [](ScreenLib& lib) { lib.add(rec({{"filename", "a.png"}, {"ocr", "merged text"}})); },
         [](const std::vector<Content>& file) {
             // Still two lines: a known name is merged into its record, which keeps its place, and
             // is not appended as a third.
             ASSERT_EQ(file.size(), 2u);
             EXPECT_EQ(file[0].at("filename"), "a.png");
             ASSERT_TRUE(file[0].count("ocr"));
             EXPECT_EQ(file[0].at("ocr"), "merged text");
         }},
        {"a record marked gone, whose own rewrite starts in the gap",
         [](ScreenLib& lib) { lib.syncWithDisk({"a.png"}); },
         [](const std::vector<Content>& file) {
             ASSERT_EQ(file.size(), 2u);
             // b.png is missing from the names handed to syncWithDisk, so its record gets a "gone"
             // value other than "0".
             ASSERT_TRUE(file[1].count("gone"));
             EXPECT_NE(file[1].at("gone"), "0");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has changed both the file and the library, so each one starts from new
        // ones.
        auto lib = libWith({{{"filename", "a.png"}, {"ts", "1"}}, {{"filename", "b.png"}, {"ts", "2"}}});
        duringRewrite(lib, [&] { c.action(*lib); });
        c.check(fileRecords(folder));
        // And nothing of it is lost to a later load.
        auto again = loadedLib();
        c.check(fileRecords(folder));
    }
}

TEST_F(RewriteRace, ARewriteFinishesOnTheFolderItBeganWith)
{
    const QString other = home.path() + "/Other";
    QDir().mkpath(other);
    writeRecords(other, {{{"filename", "c.png"}, {"ts", "3"}}});
    auto lib = libWith({{{"filename", "a.png"}, {"ts", "1"}}, {{"filename", "b.png"}, {"ts", "2"}}});

    duringRewrite(lib, [&] { lib->changeFolder(other); });
    ASSERT_TRUE(waitUntil([&] { return lib->loaded(); }));

    // If the rewrite looked the folder up again at the moment of writing, a.png and b.png would
    // land in the other folder's file.
    EXPECT_EQ(fileNames(folder), QStringList({"a.png", "b.png"}));
    EXPECT_EQ(fileNames(other), QStringList({"c.png"}));
    ASSERT_EQ(lib->recordsSnapshot().size(), 1u);
    EXPECT_EQ(lib->recordsSnapshot()[0]->value("filename"), "c.png");
}

TEST_F(RewriteRace, ConcurrentAddsAndRewritesLoseNoRecord)
{
    auto lib = libWith({{{"filename", "first.png"}, {"ts", "1"}}});
    constexpr int kAdders = 4, kEach = 25;
    std::atomic<int> addersLeft{kAdders};
    std::vector<std::thread> threads;
    // The names differ for every adder and step, so no add turns into a merge and the file must
    // end with 1 + 4 × 25 = 101 records.
    for (int t = 0; t < kAdders; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                lib->add(rec({{"filename", QString("t%1-%2.png").arg(t).arg(i)}, {"ts", QString::number(10 + i)}}));
            --addersLeft;
        });
    }
    // Whole rewrites go on for as long as an adder is still at work, so that they overlap with the
    // appends.
    threads.emplace_back([&] {
        while (addersLeft > 0)
            lib->save();
    });
    for (auto& t : threads)
        t.join();

    QStringList expected{"first.png"};
    for (int t = 0; t < kAdders; ++t)
        for (int i = 0; i < kEach; ++i)
            expected << QString("t%1-%2.png").arg(t).arg(i);
    QStringList onDisk = fileNames(folder);
    // The order of the lines depends on how the threads interleave, so both lists are sorted
    // before they are compared.
    onDisk.sort();
    expected.sort();
    EXPECT_EQ(onDisk, expected);
}
