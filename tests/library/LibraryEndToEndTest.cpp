#include "LibFixture.h"

#include "support/TextImages.h"

#include <QDateTime>
#include <QPainter>

class LibraryEndToEnd : public LibFixture {};

// A saved screenshot goes through the real recognition engine into a sealed record, survives a
// restart, is found by its text and goes to the Trash.
TEST_F(LibraryEndToEnd, SavedScreenshotIsIndexedFoundAndTrashed)
{
    LibTextRecognizer::install(nullptr);
    auto lib = loadedLib();

    QImage shot = textimages::render({"Invoice 2024 from www.example.com", "Thank you for your order"}, 28);
    QPainter(&shot).fillRect(600, 0, 300, 40, QColor(200, 40, 40));
    const QString path = folder + "/SCR-20240131-lsti.png";
    ASSERT_TRUE(shot.save(path));

    lib->indexMachine()->indexFile(path, {{"timestamp", "1706702707"}, {"mode", "interactive"}, {"app", "Browser"}, {"dpr", "2"}});
    auto rec = lib->record("SCR-20240131-lsti.png");
    ASSERT_TRUE(rec);
    EXPECT_TRUE(rec->value("ocr").contains("Invoice", Qt::CaseInsensitive)) << rec->value("ocr").toStdString();
    EXPECT_TRUE(rec->value("domains").split('\n').contains("example.com")) << rec->value("domains").toStdString();
    EXPECT_EQ(rec->value("colors"), "#C82828");
    EXPECT_EQ(rec->value("ts"), "1706702707");
    EXPECT_FALSE(readFile(recordFile()).contains("nvoice"));
    EXPECT_FALSE(readFile(recordFile()).contains("Browser"));

    // A restart: the same key opens the file; the save again adds no second record.
    lib.reset();
    TempHome::restartServices();
    Settings::shared().setLibEnabled(true);
    lib = loadedLib();
    lib->indexMachine()->indexFile(path, {{"timestamp", "1706702707"}});
    ASSERT_EQ(lib->recordsSnapshot().size(), 1u);
    const auto found = lib->search("INVOICE");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fileURL, path);
    EXPECT_EQ(found[0].width, shot.width());

    lib->deleteURLs({path});
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(home.dataDir() + "/Trash/files/SCR-20240131-lsti.png"));
    EXPECT_TRUE(lib->search("invoice").empty());
}
