// The editor's commands through the roads a user takes: keys into the editor window, a drop on
// the canvas, the menu, with the controller behind them.
#include "EditorFixture.h"

#include "app/AppLogicRoads.h"
#include "app/MainMenu.h"
#include "editor/ShotView.h"
#include "editor/ViewController.h"
#include "foundation/Settings.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

namespace {

struct EditorRoads : EditorFixture {
    std::vector<std::pair<QString, QString>> notices;

    EditorRoads()
    {
        QObject::connect(&Notifier::shared(), &Notifier::noticeShown,
                         [this](const QString& h, const QString& m, bool) { notices.emplace_back(h, m); });
    }
    ~EditorRoads() override
    {
        AppLogic::setSaveHandler(nullptr);
    }

    // An image in a shown, active editor at a ratio of 1, the pointer over the image point p.
    void open(const QImage& image, QPointF p = {10, 10})
    {
        Framer::shared().setDpr(1);
        ASSERT_TRUE(logic().loadImage(image, false));
        logic().show();
        settle();
        QApplication::setActiveWindow(window.get());
        pointAt(p);
    }
    static void pointAt(QPointF imagePoint)
    {
        const Framer& f = Framer::shared();
        MouseEvt move;
        // The router takes one device pixel off x.
        move.location = f.viewToWidget(f.imageToView(imagePoint) + QPointF(1, 0));
        Handlers::shared().mouseMoved(move);
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent down(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), &up);
        settle();
    }
    // Drops a file on the canvas at an image point (outside the image too).
    bool drop(const QString& file, QPointF imagePoint)
    {
        const Framer& f = Framer::shared();
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(file)});
        ShotView* view = window->viewController()->shotView;
        const QPointF at = f.viewToWidget(f.imageToView(imagePoint) + QPointF(1, 0));
        QDropEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Straight to the view: outside a drag the application does not deliver drops.
        static_cast<QObject*>(view)->event(&event);
        return event.isAccepted();
    }
    static QString clipboard() { return QGuiApplication::clipboard()->text(); }
};

QImage twoColours()
{
    // Blue with one dark pixel at the image point (20, 20) (rows counted from the bottom).
    QImage img = solid(100, 80, QColor(40, 120, 200));
    img.setPixelColor(20, 80 - 1 - 20, QColor(10, 20, 30));
    return img;
}

} // namespace

TEST_F(EditorRoads, ColourKeysCopyTheColourUnderThePointer)
{
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
        QString clip, title;
    } cases[] = {
        {Qt::Key_I, Qt::NoModifier, "i", "#2878C8", "#2878C8"},
        {Qt::Key_Tab, Qt::NoModifier, "\t", "#2878C8", "#2878C8"},
        {Qt::Key_I, Qt::ShiftModifier, "I", "#0A141E", "Darkest color: #0A141E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        QGuiApplication::clipboard()->setText("before");
        notices.clear();
        open(twoColours(), QPointF(25, 25));
        press(c.key, c.mods, c.text);
        EXPECT_EQ(clipboard(), c.clip);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].first, c.title);
        EXPECT_EQ(notices[0].second, "Copied to the clipboard");
        EXPECT_FALSE(window->isVisible()) << "the read-out is copied and the editor goes";
    }
}

TEST_F(EditorRoads, SaveOnEscapeAndPinTakeTheAfterCaptureRoads)
{
    open(solid(300, 200));
    Settings::shared().setCopyOnEsc(false);
    Settings::shared().setSaveOnEsc(true);
    std::vector<std::pair<bool, bool>> saves;
    AppLogic::setSaveHandler([&](bool quiet, bool dontHide) { saves.emplace_back(quiet, dontHide); });
    press(Qt::Key_Escape);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0], std::make_pair(false, true)) << "saved loudly, the editor stays";
    const QPointF editorCentre = QRectF(window->frameGeometry()).center();
    press(Qt::Key_P, Qt::ControlModifier, "\x10");
    ASSERT_EQ(logic().pins.size(), 1u);
    QWidget* pin = logic().pins.begin()->second;
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->size(), QSize(300, 200));
    EXPECT_LE((QRectF(pin->geometry()).center() - editorCentre).manhattanLength(), 1) << "the pin opens where the editor is";
    EXPECT_FALSE(window->isVisible()) << "pinning hides the editor";
    ASSERT_EQ(events("pin").size(), 1u);
    EXPECT_EQ(events("pin").front().value("method", std::string()), "hotkey:Cmd+P");
    delete pin;
}

TEST_F(EditorRoads, ADropOnTheImageIsNotAnotherCapture)
{
    const QString file = home.path() + "/dropped.png";
    ASSERT_TRUE(solid(30, 20, Qt::red).save(file));
    open(solid(300, 200));
    // Just inside the bottom edge: the picture would go into the image, which the editor cannot
    // do yet; the capture stays.
    EXPECT_FALSE(drop(file, QPointF(150, 2)));
    EXPECT_EQ(logic().imgSource->size(), QSize(300, 200));
    const auto oops = oopsMessages();
    EXPECT_NE(std::find(oops.begin(), oops.end(), "Image annotations are not available yet"), oops.end());
    // Just above the image, beside it on the canvas: the file opens in its place.
    EXPECT_TRUE(drop(file, QPointF(150, 203)));
    EXPECT_EQ(logic().imgSource->size(), QSize(30, 20));
}

TEST_F(EditorRoads, RealPixelsFromTheMenuAndTheKeyMoveTheSwitch)
{
    MainMenu menu;
    open(solid(300, 200));
    QCheckBox* points = window->viewController()->swPixelsPoints;
    ASSERT_TRUE(points->isChecked());
    menu.action("changeRealPixels")->trigger();
    EXPECT_TRUE(Settings::shared().getBool("realPixels", false));
    EXPECT_FALSE(points->isChecked()) << "the switch shows pixels";
    press(Qt::Key_P, Qt::NoModifier, "p");
    EXPECT_FALSE(Settings::shared().getBool("realPixels", true));
    EXPECT_TRUE(points->isChecked());
    // A click on the switch after the menu changes the unit again.
    menu.action("changeRealPixels")->trigger();
    points->click();
    EXPECT_FALSE(Settings::shared().getBool("realPixels", true));
}

TEST_F(EditorRoads, TheColourReadOutFollowsANewImage)
{
    open(solid(100, 80, QColor(200, 10, 10)), QPointF(50, 40));
    EXPECT_EQ(window->labelColor->text(), "#C80A0A");
    // A new image under the pointer, which does not move.
    ASSERT_TRUE(logic().loadImage(solid(100, 80, QColor(10, 10, 200)), false));
    settle();
    EXPECT_EQ(logic().colorDisplayString, "#0A0AC8");
    EXPECT_EQ(window->labelColor->text(), "#0A0AC8");
}
