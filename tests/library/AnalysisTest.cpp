/*
 * Runs the library's indexing machine on small generated images and checks the records it fills.
 * The fixture opens a loaded library before each test, and a fake recognizer supplies the text, so
 * a test sets its answer, analyses a file and reads the record. Direct analysis takes a record the
 * test can seed with earlier values, while indexing and reindexing go through the library and are
 * checked on the stored record. Dates, domain lists and language lists are also tested as plain
 * functions of their input. The last test alone uses the real recognition engine, to tell its
 * failures from its timeouts.
 */
#include "LibFixture.h"

#include "library/VisionTextRecognizer.h"
#include "platform/defaults/UserDefaults.h"
#include "support/TextImages.h"

#include <QDateTime>
#include <QPainter>

namespace {

using Outcome = LibTextRecognizer::Outcome;

// The time is taken in the machine's local zone, so the expected values hold in whatever zone the
// tests run.
qint64 localSeconds(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toSecsSinceEpoch();
}

// The file has to be open for its time to be set. A failed ASSERT here leaves only this helper;
// the calling test runs on with the file's old date.
void setModified(const QString& path, qint64 seconds)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime));
}

// The value goes into the defaults before the shared settings are reset, so settings made
// afterwards find the new value. Call it before the analysis that should see it.
void setHiddenSetting(const QString& key, bool value)
{
    platform::UserDefaults::standard().set(key, value);
    Settings::resetShared();
}

} // namespace

class Analysis : public LibFixture {
protected:
    void SetUp() override
    {
        LibFixture::SetUp();
        lib = loadedLib();
    }

    // The content passed in stands for what an earlier run left in the record. The same record
    // object is filled in place and returned, and it can be read as soon as the call is back.
    std::shared_ptr<GrabData> analyse(const QString& path, GrabData::Content content = {}, bool forced = false)
    {
        auto rec = std::make_shared<GrabData>(std::move(content));
        lib->indexMachine()->analyzeFile(path, rec, forced);
        return rec;
    }

    std::shared_ptr<ScreenLib> lib;
};

// The expected times agree with reading the four letters as base 26 with a as 0, counted from baaa
// in quarter seconds: lsti is 206006, less 17576 for baaa leaves 188430, and a quarter of that is
// 47107 seconds, or 13:05:07. By the same sum zzzz lands at 109849 seconds, beyond the day's
// 86400, so that name yields no date. A date from the name counts only when the file's own date
// lies a day or more away; nearer than that, the file's date is used.
TEST_F(Analysis, FileNameDatesAndTimeCodes)
{
    const qint64 named = localSeconds(2024, 1, 31, 13, 5, 7);
    struct Case {
        const char* name;
        qint64 modifiedOffsetFromNamed; // where the file's own date lies
        qint64 expected;
    };
    const qint64 midnight = localSeconds(2024, 1, 31);
    const std::vector<Case> cases{
        {"SCR-20240131-lsti.png", 2 * 86400, named},                   // copied two days later: the name wins
        {"SCR-20240131-lsti.png", 3 * 3600, named + 3 * 3600},         // within a day: the file's date
        {"SCR-20240131-lsti.png", -86399, named - 86399},              // within a day the other way
        {"SCR-20240131-baaa.png", 5 * 86400, midnight},                // baaa is midnight
        {"SCR-20240131-LSTI.png", 5 * 86400, named},                   // an upper-case code reads as lower case
        {"shot-20240131-x.png", 5 * 86400, midnight},                  // date digits without a code
        {"Screenshot 2024-01-31 at 10.00.00.png", 5 * 86400, midnight}, // dashed date
        {"holiday.png", 5 * 86400, named + 5 * 86400},                 // no date in the name
        {"SCR-20240131-zzzz.png", 5 * 86400, named + 5 * 86400},       // a code past the day gives no name date
    };
    for (const Case& c : cases) {
        const QString path = writeImage(c.name);
        setModified(path, named + c.modifiedOffsetFromNamed);
        EXPECT_EQ(lib->indexMachine()->dateFromFilename(path), c.expected) << c.name;
        // The same name comes up in several cases, and the last check below needs this path to
        // have no file behind it.
        QFile::remove(path);
    }
    // With no file to ask, a name without a date gives 0, while a name that holds a date still
    // gives that date.
    EXPECT_EQ(lib->indexMachine()->dateFromFilename(folder + "/missing.png"), 0);
    EXPECT_EQ(lib->indexMachine()->dateFromFilename(folder + "/SCR-20240131-lsti.png"), named);
}

TEST(AnalysisText, DomainsFromRecognisedText)
{
    const std::vector<std::pair<QString, QString>> cases{
        {"See WWW.Example.COM/page and docs.example.org today", "example.com\ndocs.example.org"},
        {"https://docs.example.net/guide/page.html", "docs.example.net"},
        {"awww.com and www.awww.com", "awww.com\nawww.com"},
        {"ab.io, ab.io and a.io", "ab.io\nab.io"},
        {"nothing here at all", ""},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(IndexMachine::domainList(text), expected) << text.toStdString();
}

// US English alone gives an empty list. Other settings end with en-US as the fallback, and the two
// Chinese settings bring in both scripts, with zh-Hans ahead of zh-Hant even when zh-Hant is the
// setting.
TEST(AnalysisText, RecognitionLanguagesFromTheSetting)
{
    const std::vector<std::pair<QString, QStringList>> cases{
        {"en-US", {}},
        {"zh-Hant", {"zh-Hans", "zh-Hant", "en-US"}},
        {"yue-Hans", {"yue-Hans", "yue-Hant", "en-US"}},
        {"de-DE", {"de-DE", "en-US"}},
        {"en-GB", {"en-GB", "en-US"}},
    };
    for (const auto& [setting, expected] : cases)
        EXPECT_EQ(IndexMachine::ocrLanguages(setting), expected) << setting.toStdString();
}

// The left two thirds are red and the right third blue, which fixes both colour results. The list
// puts the larger area first, and the base colour is the average: red (2 * 200 + 40) / 3 = 147 and
// blue (2 * 40 + 200) / 3 = 93, with 2 allowed for rounding and scaling.
TEST_F(Analysis, FillsSizeTextDomainsAndColoursAndAddsTheRecord)
{
    Settings::shared().setPrimaryOCRLang("de-DE");
    recognizer->answer = [](const QImage&) { return FakeRecognizer::lines({"Rechnung von www.shop.de", "Danke"}); };
    QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 40, 200));
    // The painter is a temporary, so painting has ended before the image is saved below.
    QPainter(&image).fillRect(0, 0, 200, 300, QColor(200, 40, 40));
    const QString path = folder + "/SCR-20240131-lsti.png";
    ASSERT_TRUE(image.save(path));

    auto rec = analyse(path);
    EXPECT_EQ(rec->value("filename"), "SCR-20240131-lsti.png");
    EXPECT_EQ(rec->value("width"), "300");
    EXPECT_EQ(rec->value("height"), "300");
    EXPECT_EQ(rec->value("bytes"), QString::number(QFileInfo(path).size()));
    EXPECT_EQ(rec->value("ocr"), "Rechnung von www.shop.de\nDanke");
    EXPECT_EQ(rec->value("domains"), "shop.de");
    EXPECT_EQ(rec->value("colors"), "#C82828,#2828C8");
    const QColor base = QColor::fromString(rec->value("basecolor"));
    EXPECT_NEAR(base.red(), 147, 2);
    EXPECT_NEAR(base.green(), 40, 2);
    EXPECT_NEAR(base.blue(), 93, 2);
    EXPECT_EQ(recognizer->lastLanguages, QStringList({"de-DE", "en-US"}));
    // The smallest text height is passed as a share of the image: 6 pixels of 300 is 0.02.
    EXPECT_DOUBLE_EQ(recognizer->lastMinimumHeight, 6.0 / 300.0);
    // The analysis itself put the record into the library; nothing in the test added it. The
    // search also ignores case.
    EXPECT_EQ(lib->search("rechnung").size(), 1u);
}

// The text "~" means analysed, with no text found, which differs from having no text key at all.
// An image 3 pixels wide gets it without a call to the recognizer. A fully transparent image has
// no visible colour to count, and both colour values fall back to black.
TEST_F(Analysis, SmallAndTransparentImages)
{
    auto thin = analyse(writeImage("thin.png", {3, 100}));
    EXPECT_EQ(thin->value("ocr"), "~");
    EXPECT_EQ(recognizer->calls, 0);

    auto clear = analyse(writeImage("clear.png", {200, 200}, Qt::transparent));
    EXPECT_EQ(clear->value("ocr"), "~");
    EXPECT_EQ(clear->value("domains"), "");
    EXPECT_EQ(clear->value("colors"), "#000000");
    EXPECT_EQ(clear->value("basecolor"), "#000000");
}

TEST_F(Analysis, EarlierValuesStayUnlessForcedAndAFailureKeepsTheOldText)
{
    recognizer->answer = [](const QImage&) { return FakeRecognizer::lines({"fresh"}); };
    const QString path = writeImage("SCR-20240131-lsti.png", {200, 200});
    // Text, domains and colours from an earlier run are kept and the recognizer is not asked. The
    // base colour is the exception: it is worked out anew on each analysis, so #222222 gives way
    // to the image's own colour.
    auto kept = analyse(path, {{"ocr", "old"}, {"domains", "old.com"}, {"colors", "#111111"}, {"basecolor", "#222222"}});
    EXPECT_EQ(kept->value("ocr"), "old");
    EXPECT_EQ(kept->value("domains"), "old.com");
    EXPECT_EQ(kept->value("colors"), "#111111");
    EXPECT_EQ(kept->value("basecolor"), "#C82828");
    EXPECT_EQ(recognizer->calls, 0);

    auto forced = analyse(path, {{"ocr", "old"}, {"colors", "#111111"}}, true);
    EXPECT_EQ(forced->value("ocr"), "fresh");
    EXPECT_EQ(forced->value("colors"), "#C82828");

    // A failed recognition must not wipe good data: even a forced run keeps the old text and its
    // domains, and the reason goes to standard output.
    recognizer->answer = [](const QImage&) { return Outcome{Outcome::Kind::Failed, {}, "engine missing"}; };
    StdoutCapture out;
    auto failed = analyse(path, {{"ocr", "old"}, {"domains", "old.com"}}, true);
    EXPECT_TRUE(out.take().contains("Unable to perform the OCR requests: engine missing."));
    EXPECT_EQ(failed->value("ocr"), "old");
    EXPECT_EQ(failed->value("domains"), "old.com");
    // Without an earlier text the failure reads as no text: the file counts as analysed.
    auto fresh = analyse(path);
    EXPECT_EQ(fresh->value("ocr"), "~");
    EXPECT_EQ(fresh->value("domains"), "");

    // A timeout is treated differently from a failure: the old text is replaced by "~".
    recognizer->answer = [](const QImage&) { return Outcome{Outcome::Kind::TimedOut, {}, {}}; };
    EXPECT_EQ(analyse(path, {{"ocr", "old"}}, true)->value("ocr"), "~");
}

// The text keys stay absent instead of being set to "~", so the record does not claim that the
// text was looked for. Colours do not depend on recognition and are still filled in.
TEST_F(Analysis, WithRecognitionOffNoTextKeysAreWritten)
{
    setHiddenSetting("libAllowOCR", false);
    auto rec = analyse(writeImage("SCR-20240131-lsti.png", {200, 200}));
    EXPECT_EQ(rec->content.count("ocr"), 0u);
    EXPECT_EQ(rec->content.count("domains"), 0u);
    EXPECT_EQ(rec->value("colors"), "#C82828");
    EXPECT_EQ(recognizer->calls, 0);
}

// A file that is no image and a file that does not exist end the same way: one printed error each,
// and no record in the library.
TEST_F(Analysis, UnreadableFilesAddNothing)
{
    writeFile(folder + "/broken.png", "not an image");
    StdoutCapture out;
    analyse(folder + "/broken.png");
    analyse(folder + "/missing.png");
    EXPECT_EQ(out.take().count("Image Reading Error"), 2);
    EXPECT_TRUE(lib->recordsSnapshot().empty());
}

// The capture's timestamp is stored under ts, and the key timestamp itself is not kept. It must
// read as a whole number: "+17" becomes 17, but "1706702707.5" becomes 0 instead of being cut to
// its whole part. The dpr is written with one decimal, and text that is no number gives 0.0.
TEST_F(Analysis, IndexFileCopiesCaptureMetadata)
{
    struct Case {
        QString timestamp, dpr, expectedTs, expectedDpr;
    };
    const std::vector<Case> cases{
        {"1706702707", "2", "1706702707", "2.0"},
        {"+17", "1.5", "17", "1.5"},
        {"1706702707.5", "abc", "0", "0.0"},
        {"", "", "0", "0.0"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A name of its own for each case gives each a new record, so no value can be left from
        // the case before.
        const QString name = QString("SCR-%1.png").arg(n++);
        writeImage(name);
        lib->indexMachine()->indexFile(folder + '/' + name, {{"timestamp", c.timestamp}, {"dpr", c.dpr}, {"app", "Editor"},
                                                            {"window", "Doc"}, {"mode", "interactive"}, {"labels", "Hi"},
                                                            {"objects", "AT"}});
        auto rec = lib->record(name);
        ASSERT_TRUE(rec) << name.toStdString();
        EXPECT_EQ(rec->value("ts"), c.expectedTs);
        EXPECT_EQ(rec->value("dpr"), c.expectedDpr);
        EXPECT_EQ(rec->value("app"), "Editor");
        EXPECT_EQ(rec->value("window"), "Doc");
        EXPECT_EQ(rec->value("mode"), "interactive");
        EXPECT_EQ(rec->value("labels"), "Hi");
        EXPECT_EQ(rec->value("objects"), "AT");
        EXPECT_EQ(rec->content.count("timestamp"), 0u);
    }

    // Without a time stamp the time comes from the name and the file.
    const QString named = writeImage("SCR-20240131-lsti.png");
    // The file's date is a month after the name's, so the name's date is the one expected. Leaving
    // the timestamp out is not the same as passing an empty one, which gave 0 above.
    setModified(named, localSeconds(2024, 3, 1));
    lib->indexMachine()->indexFile(named, {{"mode", "file"}});
    EXPECT_EQ(lib->record("SCR-20240131-lsti.png")->ts(), localSeconds(2024, 1, 31, 13, 5, 7));

    StdoutCapture out;
    const QString outside = home.path() + "/elsewhere.png";
    // The image is written to disk, so the refusal is about the folder and not about a missing
    // file.
    QImage(10, 10, QImage::Format_ARGB32_Premultiplied).save(outside);
    lib->indexMachine()->indexFile(outside, {{"mode", "file"}});
    EXPECT_TRUE(out.take().contains("File is not inside the library folder"));
    EXPECT_FALSE(lib->record("elsewhere.png"));
}

TEST_F(Analysis, ReindexReplacesTheAnalysisAndKeepsCaptureKeys)
{
    // The answer carries the width of the image it was given, so the text shows which version of
    // the file was read: w40 before the file is replaced, w80 after.
    recognizer->answer = [](const QImage& image) { return FakeRecognizer::lines({QString("w%1").arg(image.width())}); };
    const QString path = writeImage("SCR-20240131-lsti.png", {40, 30});
    lib->indexMachine()->indexFile(path, {{"timestamp", "1000"}, {"mode", "interactive"}, {"app", "Editor"}});
    auto rec = lib->record("SCR-20240131-lsti.png");
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->value("ocr"), "w40");

    writeImage("SCR-20240131-lsti.png", {80, 60}, QColor(40, 200, 40));
    lib->indexMachine()->reindexFile(path);
    // Reindexing may finish after the call returns, so the test waits for the new text before it
    // checks the other values.
    ASSERT_TRUE(waitUntil([&] { return lib->record("SCR-20240131-lsti.png")->value("ocr") == "w80"; }));
    rec = lib->record("SCR-20240131-lsti.png");
    EXPECT_EQ(rec->value("width"), "80");
    EXPECT_EQ(rec->libObject()->width, 80);
    EXPECT_EQ(rec->value("ts"), "1000");
    EXPECT_EQ(rec->value("mode"), "interactive");
    EXPECT_EQ(rec->value("app"), "Editor");

    StdoutCapture out;
    // The file name matches a record but the folder does not, so the whole path has to be
    // compared. The second call has the right folder but no record; neither starts an analysis.
    lib->indexMachine()->reindexFile(home.path() + "/SCR-20240131-lsti.png");
    lib->indexMachine()->reindexFile(folder + "/unknown.png");
    const QString printed = out.take();
    EXPECT_TRUE(printed.contains("Reindexing file, url doesn't match (different folder?)"));
    EXPECT_TRUE(printed.contains("Reindexing file without a record"));
}

// The engine's outcomes as the analysis sees them: an error is a failure however long the
// deadline, and only running out of time is a timeout.
TEST(AnalysisRecognition, AnErrorIsAFailureAndOnlyTheDeadlineIsATimeout)
{
    VisionTextRecognizer engine;
    // An empty image fails at once with plenty of time left, so the result cannot be put down to
    // the deadline.
    const auto failed = engine.recognize(QImage(), {}, 0.01, 100);
    EXPECT_EQ(failed.kind, Outcome::Kind::Failed);
    EXPECT_FALSE(failed.error.isEmpty());

    // Thirty lines are far more work than the tiny deadline allows. A timeout hands back no lines,
    // not even those already read.
    QStringList many;
    for (int i = 0; i < 30; ++i)
        many << QString("Line %1 of a long page of text to read slowly").arg(i);
    const QImage page = textimages::render(many, 28);
    const auto late = engine.recognize(page, {}, 0.001, 0.001);
    EXPECT_EQ(late.kind, Outcome::Kind::TimedOut);
    EXPECT_TRUE(late.lines.isEmpty());

    // Only one word is looked for, in the joined lines, so the check holds however the engine
    // splits the text.
    const auto read = engine.recognize(textimages::render({"Invoice 2024"}, 28), {}, 0.01, 100);
    ASSERT_EQ(read.kind, Outcome::Kind::Lines) << read.error.toStdString();
    EXPECT_TRUE(read.lines.join(' ').contains("Invoice")) << read.lines.join('|').toStdString();
}
