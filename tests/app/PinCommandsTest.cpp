// The controller's pin commands: where a pin opens, what it counts, and pinning a file.
#include "EditorFixture.h"

#include "app/MainMenu.h"
#include "foundation/Settings.h"
#include "output/PreviewWindowController.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include <set>

namespace {

// Collects the notices shown during a test and remembers which pins it has already measured, so
// that a test can pin repeatedly and ask each time where the newest pin went.
struct PinCommands : EditorFixture {
    std::vector<std::pair<QString, QString>> notices;

    PinCommands()
    {
        QObject::connect(&Notifier::shared(), &Notifier::noticeShown,
                         [this](const QString& h, const QString& m, bool) { notices.emplace_back(h, m); });
        // At a ratio of 1 a pin's widget size can be compared directly with its image's pixel
        // size.
        Framer::shared().setDpr(1);
    }
    std::set<QWidget*> seenPins;
    // The centre of the one pin that opened since the last call.
    QPointF pinCentre()
    {
        QWidget* pin = nullptr;
        for (const auto& entry : AppLogic::shared().pins) {
            // Empty entries are skipped, so the null that a failed call adds to seenPins does no
            // harm later.
            if (entry.second && !seenPins.count(entry.second)) {
                EXPECT_EQ(pin, nullptr) << "more than one new pin";
                pin = entry.second;
            }
        }
        EXPECT_NE(pin, nullptr) << "no new pin";
        seenPins.insert(pin);
        return pin ? QRectF(pin->geometry()).center() : QPointF();
    }
};

} // namespace

// Each step takes away the place used before it: the first pin hides the editor, and the thumbnail
// is then closed, which leaves only the screen.
TEST_F(PinCommands, APinOpensOverTheEditorElseTheThumbnailElseMidScreen)
{
    ASSERT_TRUE(logic().loadImage(solid(300, 200), false));
    logic().show();
    settle();
    window->move(200, 150);
    settle();
    // Read before pinning, since the pin hides the editor.
    const QPointF editor = QRectF(window->frameGeometry()).center();
    logic().pinImage();
    // The distance adds both axes, so the limit of 1.0 allows half a pixel of rounding on each.
    EXPECT_LE((pinCentre() - editor).manhattanLength(), 1.0);
    EXPECT_FALSE(window->isVisible());

    logic().showPreview(*logic().imgSource, 300, 300, 300, 200);
    settle();
    QWidget* thumbnail = logic().wcPreview;
    ASSERT_TRUE(thumbnail && thumbnail->isVisible());
    const QPointF overThumbnail = QRectF(thumbnail->frameGeometry()).center();
    logic().pinImage();
    EXPECT_LE((pinCentre() - overThumbnail).manhattanLength(), 1.0);

    thumbnail->close();
    logic().pinImage();
    EXPECT_LE((pinCentre() - QRectF(QGuiApplication::primaryScreen()->geometry()).center()).manhattanLength(), 1.0);
    ASSERT_EQ(events("pin").size(), 3u);
    // The earlier pins are still open, so the third event counts 3.
    EXPECT_EQ(events("pin").back().value("count", 0), 3);
    EXPECT_EQ(events("pin").back().value("width", 0), 300);
}

TEST_F(PinCommands, ALinksPinAndTheMenuItemOpenPins)
{
    // Only the pin flag is set; the other choices keep their defaults.
    AppLogic::AfterGrab pinOnly;
    pinOnly.pin = true;
    logic().afterGrab("fullscreen", QStringLiteral("url"), solid(400, 300), pinOnly);
    settle();
    ASSERT_EQ(logic().pins.size(), 1u);
    EXPECT_EQ(logic().pins.begin()->second->size(), QSize(400, 300));

    MainMenu menu;
    logic().show();
    settle();
    menu.validateAll();
    QAction* item = menu.action("menuPin:");
    // Checked before the trigger because a disabled action ignores it, and the missing pin would
    // then be harder to explain.
    ASSERT_TRUE(item && item->isEnabled());
    item->trigger();
    EXPECT_EQ(logic().pins.size(), 2u);
    EXPECT_EQ(events("pin").back().value("method", std::string()), "menu");
}

TEST_F(PinCommands, AFileIsPinnedWithoutTouchingTheCurrentImage)
{
    // The editor's image and the file differ in size, 300 by 200 against 90 by 60, so the sizes
    // below show which one was used.
    ASSERT_TRUE(logic().loadImage(solid(300, 200), false));
    const QString file = home.path() + "/lib.png";
    ASSERT_TRUE(solid(90, 60, Qt::yellow).save(file));
    logic().pinImage(QUrl::fromLocalFile(file));
    ASSERT_EQ(logic().pins.size(), 1u);
    EXPECT_EQ(logic().pins.begin()->second->size(), QSize(90, 60));
    EXPECT_EQ(logic().imgSource->size(), QSize(300, 200));
    EXPECT_EQ(events("pin").back().value("width", 0), 300) << "the event carries the editor's image";

    // The file exists and ends in .png, so it is the content that fails. The earlier pin stays,
    // the count remains 1, and the user gets a notice.
    const QString broken = home.path() + "/broken.png";
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    logic().pinImage(QUrl::fromLocalFile(broken));
    EXPECT_EQ(logic().pins.size(), 1u);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), std::make_pair(QString("Can't pin image"),
                                             QString("Something went wrong. Is the image file okay?")));
}

// With no image loaded the command opens no pin, and the failure is looked up among the recorded
// messages, not the notices.
TEST_F(PinCommands, NothingToRenderMeansNoPin)
{
    logic().pinImage();
    EXPECT_TRUE(logic().pins.empty());
    const auto oops = oopsMessages();
    EXPECT_NE(std::find(oops.begin(), oops.end(), "Can't precompile image to pin"), oops.end());
}
