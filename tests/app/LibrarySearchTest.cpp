// The library's search as the user meets it: screenshots of a desktop of terminals saved from
// the editor, indexed by the library, and every word on them found again, large or small.
#include "EditorFixture.h"

#include "app/MainMenu.h"
#include "foundation/Settings.h"
#include "library/LibTextRecognizer.h"
#include "library/ScreenLib.h"

#include <QAction>
#include <QDir>
#include <QPainter>
#include <QTest>

namespace {

// A desktop of terminal windows, light text on dark, as a screen shows it at ratio 1: the
// windows on the left and right hold many lines of small text (11 pixels, as a terminal's
// default font), the one in the middle a single large word (36 points).
QImage terminalDesktop(const QString& large, const QString& small, const QString& everywhere, int seed, int smallPx = 11)
{
    QImage img(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(43, 43, 43));
    QPainter p(&img);
    auto window = [&](QRect r, const QString& title) {
        p.fillRect(r, QColor(30, 30, 30));
        p.fillRect(QRect(r.x(), r.y(), r.width(), 26), QColor(60, 60, 60));
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(13);
        p.setFont(f);
        p.setPen(QColor(220, 220, 220));
        p.drawText(QRect(r.x() + 10, r.y(), r.width() - 20, 26), Qt::AlignVCenter, title);
    };
    static const char* names[] = {"build", "notes", "kernel", "report", "photo", "cache", "config", "index"};
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(smallPx);
    auto lines = [&](QRect r, int s, bool withWords) {
        p.setFont(mono);
        p.setPen(QColor(208, 208, 208));
        for (int i = 0; 44 + i * (smallPx + 4) < r.height(); ++i) {
            QString l = QStringLiteral("-rw-r--r-- 1 user %1 Dec %2 %3").arg((i * 7919 + s * 31) % 90000).arg(1 + (i + s) % 28).arg(names[(i + s) % 8]);
            if (withWords && i == 7)
                l = QStringLiteral("$ tail -f /var/log/%1.log").arg(everywhere);
            if (withWords && i == 21)
                l = QStringLiteral("%1 %2 quartz").arg(names[s % 8], small);
            p.drawText(QPoint(r.x() + 6, r.y() + 40 + i * (smallPx + 4)), l);
        }
    };
    window(QRect(0, 0, 640, 1080), QStringLiteral("user@host: ~/projects"));
    lines(QRect(0, 0, 640, 1080), seed, false);
    window(QRect(642, 0, 500, 200), QStringLiteral("user@host: ~"));
    QFont big(QStringLiteral("DejaVu Sans Mono"));
    big.setPointSize(36);
    p.setFont(big);
    p.setPen(QColor(230, 230, 230));
    p.drawText(QRect(650, 26, 480, 174), Qt::AlignLeft | Qt::AlignVCenter, large);
    window(QRect(1144, 0, 776, 1080), QStringLiteral("user@host: /var/log"));
    lines(QRect(1144, 0, 776, 1080), seed + 100, true);
    return img;
}

struct LibrarySearch : EditorFixture {
    QString folder;
    std::shared_ptr<ScreenLib> lib;

    LibrarySearch()
    {
        LibTextRecognizer::install(nullptr); // the program's own recognition
        folder = home.path() + "/Screenshots";
        QDir().mkpath(folder);
        Settings::shared().setDefaultFolderURL(folder);
        Settings::shared().setLibEnabled(true);
        lib = ScreenLib::open(folder);
        lib->load();
    }
    ~LibrarySearch() override
    {
        QThreadPool::globalInstance()->waitForDone();
        lib.reset();
        ScreenLib::resetShared();
    }

    // The picture as a capture in the editor, saved as the user saves it (File > Save).
    void saveFromTheEditor(const QImage& picture)
    {
        ASSERT_TRUE(logic().loadImage(picture, false));
        MainMenu menu;
        QAction* save = menu.action("menuSave:");
        ASSERT_TRUE(save);
        save->trigger();
        settle();
    }
    ::testing::AssertionResult allIndexed(size_t n)
    {
        if (QTest::qWaitFor([&] {
                settle(0.05);
                return indexed() == n;
            }, 240000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << indexed() << " of " << n << " indexed";
    }
    size_t found(const QString& query) { return lib->search(query).size(); }
    size_t indexed()
    {
        size_t n = 0;
        for (const auto& r : lib->recordsSnapshot())
            n += r->value("ocr").isEmpty() ? 0 : 1;
        return n;
    }
};

} // namespace

// Every word Recognize Text reads on the screenshots is found, in any case: the small print
// of the terminals as much as the large word beside them.
TEST_F(LibrarySearch, EveryWordOfASavedScreenshotIsFoundWhateverItsSizeAndCase)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return lib->loaded(); }, 10000));
    const struct {
        const char* large;
        const char* small;
    } shots[] = {{"pelican", "lantern"}, {"dragonfly", "walnut"}, {"bumblebee", "harbour"}};
    int seed = 1;
    for (const auto& shot : shots)
        saveFromTheEditor(terminalDesktop(shot.large, shot.small, "zeppelin", seed++));
    ASSERT_TRUE(allIndexed(std::size(shots)));

    for (const auto& shot : shots) {
        for (const QString word : {QString(shot.large), QString(shot.small)}) {
            EXPECT_EQ(found(word), 1u) << word.toStdString();
            EXPECT_EQ(found(word.toUpper()), 1u) << word.toUpper().toStdString();
        }
    }
    EXPECT_EQ(found("zeppelin"), std::size(shots)) << "the word on every screenshot";
}

// A large word in a window beside lines of smaller print is read together with them, and can
// come out garbled that way; it is found all the same.
TEST_F(LibrarySearch, ALargeWordBesideSmallPrintIsFound)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return lib->loaded(); }, 10000));
    const char* large[] = {"Lighthouse", "marmalade", "pelican"};
    int seed = 4;
    for (const char* word : large)
        saveFromTheEditor(terminalDesktop(word, "lantern", "zeppelin", seed++, 10));
    ASSERT_TRUE(allIndexed(std::size(large)));
    for (const char* word : large)
        EXPECT_EQ(found(word), 1u) << word;
}
