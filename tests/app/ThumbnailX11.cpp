// The preview thumbnail and the pins on the X server: an area capture shows the thumbnail at the
// pointer, above other windows on every desktop; its keys copy and pin; its picture drags out
// into another program as a file.
#include "AreaCaptureRoad.h"

#include "app/GlobalHotkeys.h"
#include "app/StatusMenu.h"
#include "foundation/AlertDialog.h"
#include "foundation/Notifier.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlHelper.h"
#include "foundation/Settings.h"
#include "output/CtrlDragOutView.h"
#include "output/ImageView.h"
#include "output/PinViewController.h"
#include "output/PinWindowController.h"
#include "output/PreviewViewController.h"
#include "output/PreviewWindowController.h"
#include "platform/hotkeys/KeyboardShortcuts.h"
#include "platform/workspace/FloatingWindow.h"
#include "support/DropTarget.h"
#include "support/XTestKeyboard.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <thread>

namespace {

QString shotsFolder()
{
    return qEnvironmentVariable("GLIMRA_TEST_SHOTS");
}

// Waits for the program's next question (a modal dialog), moves it over a point of a floating
// window that shows one colour, and reads what the screen shows there, until that is no longer
// the colour or three seconds have gone by; then dismisses the question.
class QuestionOver {
public:
    QuestionOver(QPoint at, QColor under, QString shot)
        : at_(at)
        , under_(under)
        , shot_(std::move(shot))
    {
        poll_.setInterval(20);
        QObject::connect(&poll_, &QTimer::timeout, [this] { look(); });
        poll_.start();
    }
    bool answered = false;
    QColor seen;
    QString title;

private:
    void look()
    {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (answered || !dialog || !dialog->isVisible())
            return;
        if (!since_.isValid()) {
            since_.start();
            title = dialog->windowTitle();
            dialog->move(at_ - QPoint(dialog->width() / 2, dialog->height() / 2));
            return;
        }
        seen = platform::screen().captureRect(QRectF(at_, QSizeF(1, 1))).pixelColor(0, 0);
        if (seen != under_ || since_.elapsed() > 3000) {
            if (!shotsFolder().isEmpty())
                platform::screen().captureRect(QRectF(at_ - QPoint(300, 200), QSizeF(600, 400))).save(shotsFolder() + "/" + shot_);
            answered = true;
            dialog->reject();
        }
    }

    QPoint at_;
    QColor under_;
    QString shot_;
    QElapsedTimer since_;
    QTimer poll_;
};

} // namespace

TEST(DropTargetProgram, TakesOneDroppedFile)
{
    droptarget::runDropTargetProgram();
}

TEST(ThumbnailOnX11, AnAreaCaptureShowsTheThumbnailAtThePointer)
{
    TempHome home;
    prepareAreaRoad("preview");

    const QColor green(20, 160, 90);
    ColourWindow target("Glimra test: thumbnail capture", green, {150, 150, 600, 400},
                        ColourWindow::Of::AnotherProgram);
    ASSERT_TRUE(target.ready());
    {
        MainWindowController editor;
        GlobalHotkeys::registerHandlers();
        XTestKeyboard keyboard;
        X11Input x;
        ASSERT_TRUE(keyboard.ok());
        const QPoint from = target.entry->bounds->toRect().topLeft() + QPoint(60, 70);
        const QPoint to = from + QPoint(300, 200);
        ASSERT_TRUE(dragAreaWithShortcut(keyboard, x, from, to));

        AppLogic& logic = AppLogic::shared();
        auto preview = [&] { return qobject_cast<PreviewWindowController*>(logic.wcPreview.data()); };
        ASSERT_TRUE(waitFor([&] { return preview() && preview()->isVisible() && preview()->isActiveWindow(); }));
        EXPECT_FALSE(editor.isVisible());
        PreviewWindowController* thumb = preview();
        // The pointer ended at the area's lower right corner: the thumbnail lies left of it and
        // above it, inside the area.
        ASSERT_TRUE(waitFor([&] { return thumb->frameGeometry().bottomRight() + QPoint(1, 1) == to; }, 3))
            << "thumbnail at " << thumb->frameGeometry().x() << "," << thumb->frameGeometry().y();
        EXPECT_EQ(thumb->size(), QSize(204, 70 + 124)) << "300 x 200 points: 124 points of thumbnail";
        const QStringList states = platform::FloatingWindow::states(thumb);
        EXPECT_TRUE(states.contains("_NET_WM_STATE_ABOVE")) << states.join(' ').toStdString();
        EXPECT_TRUE(waitFor([&] { return platform::FloatingWindow::onAllDesktops(thumb); }, 3)) << "on every desktop";

        // The screen shows the captured green in the middle of the thumbnail.
        QWidget* image = thumb->controller()->viewImgContainer;
        const QRect onScreen(image->mapToGlobal(QPoint(0, 0)), image->size());
        QImage shot;
        const bool shown = waitFor([&] {
            shot = platform::screen().captureRect(QRectF(onScreen));
            return !shot.isNull() && shot.pixelColor(shot.width() / 2, shot.height() / 2) == green;
        });
        if (!shotsFolder().isEmpty())
            platform::screen().captureRect(QRectF(thumb->frameGeometry().adjusted(-40, -40, 40, 40)))
                .save(shotsFolder() + "/thumbnail.png");
        EXPECT_TRUE(shown) << "the thumbnail does not show the capture";

        // Over a button the thumbnail's own tooltip names it and its key.
        PreviewViewController* vc = thumb->controller();
        const QPoint overCopy = vc->btnCopy->mapToGlobal(vc->btnCopy->rect().center());
        x.move(overCopy.x(), overCopy.y());
        EXPECT_TRUE(waitFor([&] { return vc->ctrlHelperTooltip->isVisible() && vc->labelTooltip->text() == "Copy"; }, 3));
        EXPECT_EQ(vc->labelTooltipKey->text(), "(Ctrl+C)");
        waitFor([&] { return vc->ctrlHelperTooltip->state() == "visible"; }, 2);
        if (!shotsFolder().isEmpty())
            platform::screen().captureRect(QRectF(thumb->frameGeometry().adjusted(-10, -10, 10, 10)))
                .save(shotsFolder() + "/thumbnail-tooltip.png");
        const QPoint overImage = image->mapToGlobal(QPoint(image->width() / 2, 20));
        x.move(overImage.x(), overImage.y());
        EXPECT_TRUE(waitFor([&] { return vc->ctrlHelperTooltip->state() != "visible"; }, 3))
            << "away from the buttons the tooltip goes";

        // Command-P, typed as a user types it, pins the capture where the thumbnail was.
        const QPointF centre = QRectF(thumb->frameGeometry()).center();
        keyboard.chord({XTestKeyboard::kCtrl}, 'p');
        ASSERT_TRUE(waitFor([&] { return !logic.pins.empty() && !thumb->isVisible(); }));
        auto* pin = qobject_cast<PinWindowController*>(logic.pins.begin()->second.data());
        ASSERT_TRUE(pin);
        ASSERT_TRUE(waitFor([&] { return pin->isVisible() && pin->isActiveWindow(); }));
        EXPECT_LE((QRectF(pin->frameGeometry()).center() - centre).manhattanLength(), 2);
        EXPECT_TRUE(waitFor([&] { return platform::FloatingWindow::onAllDesktops(pin); }, 3));
        EXPECT_TRUE(platform::FloatingWindow::states(pin).contains("_NET_WM_STATE_ABOVE"));
        // The pointer comes over the pin from outside.
        const QPoint overPin = pin->mapToGlobal(pin->rect().center());
        const QPoint besidePin = pin->mapToGlobal(QPoint(-30, -30));
        x.move(besidePin.x(), besidePin.y());
        waitFor([&] { return pin->controller->viewToolbar->isHidden(); }, 1);
        x.move(overPin.x(), overPin.y());
        EXPECT_TRUE(waitFor([&] { return pin->controller->viewToolbar->isVisible(); }, 3)) << "the tool bar shows on hover";
        keyboard.chord({}, '=');
        ASSERT_TRUE(waitFor([&] { return pin->currentZoom == 125; }, 3)) << "at " << pin->currentZoom;
        if (!shotsFolder().isEmpty())
            platform::screen().captureRect(QRectF(pin->frameGeometry().adjusted(-20, -20, 20, 20)))
                .save(shotsFolder() + "/pin.png");
        keyboard.chord({XTestKeyboard::kCtrl}, 'w');
        ASSERT_TRUE(waitFor([&] { return logic.pins.empty(); }, 3));
    }
    platform::KeyboardShortcuts::resetShared();
    resetEditorSingletons();
}

TEST(ThumbnailOnX11, AThumbnailAskedForWhileTheEditorIsOpenShowsItsPicture)
{
    TempHome home;
    resetEditorSingletons();
    {
        MainWindowController editor;
        AppLogic& logic = AppLogic::shared();
        Framer::shared().setDpr(1);
        const QColor blue(30, 70, 200);
        ASSERT_TRUE(logic.loadImage(solid(300, 200, blue), false));
        logic.show();
        ASSERT_TRUE(waitFor([&] { return editor.isVisible(); }));

        // The editor goes away for the thumbnail, and the thumbnail shows the picture.
        logic.showPreview(*logic.imgSource, 500, 300, 300, 200);
        auto* thumb = qobject_cast<PreviewWindowController*>(logic.wcPreview.data());
        ASSERT_TRUE(thumb);
        ASSERT_TRUE(waitFor([&] { return thumb->isVisible() && !editor.isVisible(); }));
        EXPECT_FALSE(thumb->controller()->imgPreview->image().isNull());
        QWidget* image = thumb->controller()->viewImgContainer;
        QImage shot;
        const bool shown = waitFor([&] {
            const QRect onScreen(image->mapToGlobal(QPoint(0, 0)), image->size());
            shot = platform::screen().captureRect(QRectF(onScreen));
            return !shot.isNull() && shot.pixelColor(shot.width() / 2, shot.height() / 2) == blue;
        });
        EXPECT_TRUE(shown) << "the thumbnail shows "
                           << (shot.isNull() ? QString("nothing") : shot.pixelColor(shot.width() / 2, shot.height() / 2).name()).toStdString();
        if (!shotsFolder().isEmpty())
            platform::screen().captureRect(QRectF(thumb->frameGeometry().adjusted(-20, -20, 20, 20)))
                .save(shotsFolder() + "/thumbnail-over-editor.png");
        thumb->hide();
    }
    resetEditorSingletons();
}

TEST(ThumbnailOnX11, TheProgramsQuestionsComeAboveItsPins)
{
    TempHome home;
    resetEditorSingletons();
    {
        MainWindowController editor;
        AppLogic& logic = AppLogic::shared();
        Framer::shared().setDpr(1);
        const QColor red(220, 30, 30);
        ASSERT_TRUE(logic.loadImage(solid(900, 700, red), false));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        logic.pinImage(*logic.imgSource, QPointF(screen.center()));
        ASSERT_FALSE(logic.pins.empty());
        auto* pin = qobject_cast<PinWindowController*>(logic.pins.begin()->second.data());
        ASSERT_TRUE(pin);
        ASSERT_TRUE(waitFor([&] { return pin->isVisible() && pin->isActiveWindow(); }));
        ASSERT_TRUE(waitFor([&] { return platform::FloatingWindow::states(pin).contains("_NET_WM_STATE_ABOVE"); }, 3));

        // The question opens over the pin, as the user sees it on the screen.
        QuestionOver question(pin->frameGeometry().center(), red, QStringLiteral("question-over-pin.png"));
        Notifier::shared().confirm(QStringLiteral("Change Upload Token"), QStringLiteral("Apply it?"), [](bool) {});
        ASSERT_TRUE(waitFor([&] { return question.answered; }, 15));
        EXPECT_NE(question.seen, red) << "the question stayed beneath the pin";

        // With the question gone the pin floats above other windows again.
        pin->activateWindow();
        EXPECT_TRUE(waitFor([&] { return platform::FloatingWindow::states(pin).contains("_NET_WM_STATE_ABOVE"); }, 3));
        pin->closePin();
    }
    resetEditorSingletons();
}

// The first save of a fresh profile asks for the default folder: the panel opens above the
// thumbnail that asked for it, with its buttons in reach.
TEST(ThumbnailOnX11, TheFirstSaveAsksForItsFolderAboveTheThumbnail)
{
    TempHome home;
    resetEditorSingletons();
    {
        MainWindowController editor;
        AppLogic& logic = AppLogic::shared();
        Framer::shared().setDpr(1);
        const QColor red(220, 30, 30);
        ASSERT_TRUE(logic.loadImage(solid(300, 200, red), false));
        ASSERT_FALSE(Settings::shared().defaultFolderURL());
        logic.showPreview(*logic.imgSource, 700, 400, 300, 200);
        auto* thumb = qobject_cast<PreviewWindowController*>(logic.wcPreview.data());
        ASSERT_TRUE(thumb);
        ASSERT_TRUE(waitFor([&] { return thumb->isVisible() && thumb->isActiveWindow(); }));
        QWidget* image = thumb->controller()->viewImgContainer;
        const QPoint middle = image->mapToGlobal(image->rect().center());
        ASSERT_TRUE(waitFor([&] {
            return platform::screen().captureRect(QRectF(middle, QSizeF(1, 1))).pixelColor(0, 0) == red;
        })) << "the thumbnail does not show its picture";

        QuestionOver panel(middle, red, QStringLiteral("folder-panel-over-thumbnail.png"));
        XTestKeyboard keyboard;
        ASSERT_TRUE(keyboard.ok());
        keyboard.chord({XTestKeyboard::kCtrl}, 's');
        ASSERT_TRUE(waitFor([&] { return panel.answered; }, 15)) << "no folder panel";
        EXPECT_EQ(panel.title, "Choose default folder");
        EXPECT_NE(panel.seen, red) << "the folder panel stayed beneath the thumbnail";
        if (thumb->isVisible())
            thumb->hide();
    }
    resetEditorSingletons();
}

TEST(ThumbnailOnX11, ItsPictureDragsOutAsAFileIntoAnotherProgram)
{
    TempHome home;
    resetEditorSingletons();
    droptarget::Program other;
    ASSERT_TRUE(other.ready()) << "the other program did not start";
    {
        MainWindowController editor;
        droptarget::DropWindow ownWindow; // a window of this program: drops from our own drag are refused here
        ownWindow.setGeometry(1300, 700, 300, 200);
        ownWindow.show();
        AppLogic& logic = AppLogic::shared();
        Framer::shared().setDpr(1);
        ASSERT_TRUE(logic.loadImage(solid(300, 200, QColor(200, 40, 40)), false));
        logic.showPreview(*logic.imgSource, 500, 300, 300, 200);
        auto* thumb = qobject_cast<PreviewWindowController*>(logic.wcPreview.data());
        ASSERT_TRUE(thumb);
        ASSERT_TRUE(waitFor([&] { return thumb->isVisible() && thumb->isActiveWindow(); }));
        QWidget* handle = thumb->controller()->dragOut;
        const QPoint start = handle->mapToGlobal(handle->rect().center());

        ASSERT_TRUE(droptarget::drag(start, droptarget::kFrame.center(), [&] { return other.entered(); }));
        const std::optional<QString> dropped = other.dropped();
        ASSERT_TRUE(dropped) << other.log().toStdString();
        EXPECT_TRUE(QFileInfo::exists(*dropped)) << dropped->toStdString();
        EXPECT_EQ(QImage(*dropped).size(), QSize(300, 200));
        EXPECT_EQ(QImage(*dropped).pixelColor(10, 10), QColor(200, 40, 40));
        ASSERT_FALSE(Telemetry::shared().events().empty());

        // Into this program's own window the same drag brings nothing.
        logic.showPreview(*logic.imgSource, 500, 300, 300, 200);
        ASSERT_TRUE(waitFor([&] { return thumb->isVisible() && thumb->isActiveWindow(); }));
        ASSERT_TRUE(droptarget::drag(start, ownWindow.geometry().center(), [] { return true; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(ownWindow.drops, 0);
        EXPECT_EQ(ownWindow.enters, 0);
    }
    resetEditorSingletons();
}
