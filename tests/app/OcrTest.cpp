/*
 * Drives text recognition through AppLogic, from a picture or a ready text to the clipboard, the
 * notice and the telemetry events. Tests enter at ocrResult with finished text, at ocrSelection
 * with the editor's image, or at instantOCR with what the capture tool leaves. Most of them use a
 * fake engine, and the fixture resets the shared objects before and after each test. Recognition
 * may finish on the thread pool, so a test either waits for a notice or drains the pool and then
 * processes events before checking that nothing happened.
 */
#include "app/AppLogic.h"
#include "canvas/Framer.h"
#include "capture/Capturer.h"
#include "editor/CropTool.h"
#include "foundation/AlertDialog.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/Notifier.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "platform/capturetool/CaptureTool.h"
#include "platform/screen/FakeScreen.h"
#include "platform/vision/VisionEngine.h"
#include "platform/workspace/ActivationPolicy.h"
#include "support/ManualClock.h"
#include "support/TempHome.h"
#include "support/TextImages.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

namespace vision = platform::vision;
using platform::FakeScreen;
using platform::FakeScreenGuard;

namespace {

// Answers every recognition with the lines and codes it is given, and counts the calls.
class FakeVision : public vision::VisionEngine {
public:
    std::vector<QString> lines;
    std::vector<QString> codes;
    // Atomic because recognition may run on a pool thread while the test reads the count on its
    // own.
    std::atomic<int> textCalls = 0;
    QImage seen; // the last picture handed in (read once the work queue is idle)
    QString failure; // when set, every recognition fails with it

    vision::TextResult recognizeText(const QImage&, const vision::TextRequest&) override
    {
        // Counted before the failure check, so failed attempts are included.
        ++textCalls;
        if (!failure.isEmpty())
            return {false, failure, {}};
        // All lines get the same box, so this fake offers no layout to sort or group them by.
        vision::TextResult r{true, {}, {}};
        for (const QString& l : lines)
            r.observations.push_back({l, QRectF(0.1, 0.1, 0.5, 0.1)});
        return r;
    }
    std::vector<QString> readQRCodes(const QImage& image) override
    {
        // A deep copy keeps the pixels readable after the caller's image is gone. Text recognition
        // does not record its picture, so this stays null until codes are read.
        seen = image.copy();
        return codes;
    }
    vision::MaskResult foregroundMask(const QImage&) override { return {}; }
};

// A capture tool that leaves the given picture, or nothing as when the user pressed Escape.
struct PictureTool : platform::CaptureTool {
    QImage picture;
    int runs = 0;
    // Plays the whole capture before returning. The file goes to the path in the last argument and
    // has to be there before the handlers run, since they may lead the caller to read it.
    void launch(const QStringList& args, Handlers h) override
    {
        ++runs;
        if (!picture.isNull())
            picture.save(args.last(), "PNG");
        h.endOfOutput();
        h.exited();
    }
};

struct Notice {
    QString header, message;
    bool warning;
};

// Reads what the next modal alert says and closes it.
struct AlertReader {
    QStringList texts;
    bool seen = false;
    QTimer timer;
    // A modal alert can hold the test inside its own event loop, where a timer still fires. The
    // reader therefore has to exist before the call that opens the alert. The timer keeps running
    // afterwards, so a second alert would be closed too and its texts added to the same list.
    AlertReader()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<AlertDialog*>(QApplication::activeModalWidget());
            // The cast gives null for no modal widget or one of another type; the next tick, 5 ms
            // later, looks again.
            if (!dialog || !dialog->isVisible())
                return;
            for (QLabel* l : dialog->findChildren<QLabel*>())
                texts << l->text();
            // The texts are collected before the dialog is closed, because closing lets the
            // blocked caller go on and the labels may then disappear.
            seen = true;
            dialog->reject();
        });
        timer.start();
    }
};

// Members are built before the constructor body and destroyed after the destructor body, so the
// home, the clock, the fake engine and the editor widget are there during both rounds of resets.
struct OcrTest : ::testing::Test {
    TempHome home;
    // The editor's show and hide arm timers; they must not fire into a later test.
    ManualClock::Installed clock = ManualClock::install();
    std::shared_ptr<FakeVision> vision = std::make_shared<FakeVision>();
    std::vector<Notice> notices;
    QWidget editor;

    OcrTest()
    {
        // The resets come first so that the notice connection and the editor pointer below land on
        // the objects the test will use.
        Notifier::resetShared();
        AppLogic::resetShared();
        CropTool::resetShared();
        Framer::resetShared();
        vision::setEngine(vision);
        QObject::connect(&Notifier::shared(), &Notifier::noticeShown,
                         [this](const QString& h, const QString& m, bool w) { notices.push_back({h, m, w}); });
        AppLogic::shared().winMain = &editor;
        // A known text on the clipboard lets a test prove that nothing was copied.
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user had"));
    }
    ~OcrTest() override
    {
        // The order matters: pool work ends first, then the events it queued are delivered, and
        // only then are the engine, the tool and the shared objects taken away. Work still running
        // would otherwise meet a half-dismantled fixture.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        vision::setEngine(nullptr);
        platform::setCaptureTool(nullptr);
        AppLogic::resetShared();
        Notifier::resetShared();
        CropTool::resetShared();
        Framer::resetShared();
    }

    static QString clipboard() { return QGuiApplication::clipboard()->text(); }
    static QString buttonTitle()
    {
        // An empty string stands for a missing or hidden button, so comparing titles also checks
        // that the button is offered. isHidden() looks at the button's own state and does not
        // require its window to be on screen.
        auto* b = Notifier::shared().customButton;
        return b && !b->isHidden() ? b->text() : QString();
    }
    static void clickNoticeButton() { Notifier::shared().customBtnClick(Notifier::shared().customButton); }
    static std::vector<Telemetry::Event> events(const std::string& type)
    {
        std::vector<Telemetry::Event> out;
        for (auto& e : Telemetry::shared().events())
            if (e["type"] == type)
                out.push_back(e);
        return out;
    }
    // Events are processed while waiting, so results queued for this thread can arrive. It returns
    // false after 10 seconds, which is why callers wrap it in ASSERT_TRUE before reading notices.
    bool waitForNotices(size_t n) { return QTest::qWaitFor([&] { return notices.size() >= n; }, 10000); }
};

} // namespace

TEST_F(OcrTest, ResultIsCopiedAndTheButtonsSwitchBetweenBothForms)
{
    const QString recognised = QStringLiteral("first line\nsecond line\n\nthird line");
    bool ready = false;
    AppLogic::shared().ocrResult(recognised, [&] { ready = true; });
    EXPECT_TRUE(ready);
    EXPECT_EQ(clipboard(), recognised);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].header, "Text copied to the clipboard");
    // The preview swaps each break for one blank, so the empty line leaves two blanks before
    // "third". The text copied by "Cut Breaks" has a single one there.
    EXPECT_EQ(notices[0].message, "first line second line  third line");
    EXPECT_FALSE(notices[0].warning);
    EXPECT_EQ(buttonTitle(), "Cut Breaks");

    clickNoticeButton();
    EXPECT_EQ(clipboard(), "first line second line third line");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].header, "Text without line breaks copied");
    EXPECT_EQ(buttonTitle(), "Add Breaks");

    // The second click brings back the empty line as well, so the original has to be kept beside
    // the joined form.
    clickNoticeButton();
    EXPECT_EQ(clipboard(), recognised);
    EXPECT_EQ(notices.back().header, "Text copied to the clipboard");
    EXPECT_FALSE(Settings::shared().getBool("ocrRemoveBreaks", false)) << "the buttons leave the setting alone";

    const auto ocr = events("ocr");
    // Three notices but one event: the buttons copy again without counting as another recognition.
    ASSERT_EQ(ocr.size(), 1u);
    // The length is that of the original with its breaks: 10 + 1 + 11 + 2 + 10 = 34.
    EXPECT_EQ(ocr[0]["length"], recognised.size());
    EXPECT_TRUE(ocr[0]["timer"].is_string());
}

TEST_F(OcrTest, RemoveBreaksSettingCopiesParagraphsJoinedByOneBlank)
{
    Settings::shared().setOcrRemoveBreaks(true);
    const QString recognised = QStringLiteral("Paragraph one\n\n\nParagraph two\nends here");
    AppLogic::shared().ocrResult(recognised, [] {});
    // A run of breaks becomes one blank, whether it is the three between the paragraphs or the one
    // inside the second.
    EXPECT_EQ(clipboard(), "Paragraph one Paragraph two ends here");
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].header, "Text without line breaks copied");
    EXPECT_EQ(buttonTitle(), "Add Breaks");
    // The text with its breaks is remembered even though the joined form was copied; the button
    // below puts it back.
    EXPECT_EQ(AppLogic::shared().lastOCROriginal, recognised);

    clickNoticeButton();
    EXPECT_EQ(clipboard(), recognised);
    EXPECT_EQ(buttonTitle(), "Cut Breaks");
}

TEST_F(OcrTest, NoticeShowsAtMost120Characters)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    // A text of 120 characters is shown whole, while 121 are cut to 107 plus three dots. A break
    // counts as one character: 60 + 1 + 59 = 120. The emoji rows hold 242 and 240 UTF-16 units, so
    // they show that the limit counts characters and that the cut does not split a pair.
    struct Case {
        QString text;
        QString preview;
    } cases[] = {
        {QString(120, 'a'), QString(120, 'a')},
        {QString(121, 'b'), QString(107, 'b') + "..."},
        {QString(60, 'c') + "\n" + QString(59, 'd'), QString(60, 'c') + " " + QString(59, 'd')},
        {emoji.repeated(121), emoji.repeated(107) + "..."},
        {emoji.repeated(120), emoji.repeated(120)},
    };
    for (const auto& c : cases) {
        notices.clear();
        AppLogic::shared().ocrResult(c.text, [] {});
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].message, c.preview) << c.text.size();
        EXPECT_EQ(clipboard(), c.text) << "the clipboard holds the whole text";
    }
}

TEST_F(OcrTest, BlankResultWarnsAndLeavesClipboardAndLastTextAlone)
{
    // The warning appears with "none" as well, unlike the notice for a successful copy, which that
    // setting silences.
    for (const char* type : {"custom", "none"}) {
        Settings::shared().setNotificationType(type);
        AppLogic::shared().lastOCROriginal = "earlier result";
        notices.clear();
        bool ready = false;
        AppLogic::shared().ocrResult(QStringLiteral(" \n\n\t \n"), [&] { ready = true; });
        ASSERT_EQ(notices.size(), 1u) << type;
        EXPECT_EQ(notices[0].header, "No text detected");
        EXPECT_EQ(notices[0].message, "Selected area seems to be empty");
        EXPECT_TRUE(notices[0].warning);
        // The callback is left uncalled for a blank result; with text it is called, as the first
        // test checks.
        EXPECT_FALSE(ready);
        EXPECT_EQ(clipboard(), "what the user had");
        EXPECT_EQ(AppLogic::shared().lastOCROriginal, "earlier result");
    }
}

TEST_F(OcrTest, WithNoticesOffTheTextIsStillCopied)
{
    Settings::shared().setNotificationType("none");
    AppLogic::shared().ocrResult(QStringLiteral("quiet"), [] {});
    EXPECT_EQ(clipboard(), "quiet");
    EXPECT_TRUE(notices.empty());
}

TEST_F(OcrTest, EditorSelectionLimitIs6000By3000)
{
    vision->lines = {"recognised in the editor"};
    // Each side has its own inclusive limit. 6001 × 20 is only 120,020 pixels against the
    // 18,000,000 of 6000 × 3000, yet it is refused for its width.
    struct Case {
        QSize size;
        bool tooLarge;
    } cases[] = {
        {{6000, 3000}, false},
        {{6001, 20}, true},
        {{20, 3001}, true},
    };
    for (const auto& c : cases) {
        QGuiApplication::clipboard()->setText("before");
        notices.clear();
        // Starting telemetry afresh makes the event counts below belong to this case alone. The
        // engine's counter runs on, so it is compared with its earlier value.
        Telemetry::resetShared();
        const int callsBefore = vision->textCalls;
        QImage picture(c.size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        AppLogic::shared().imgPrecompiled = picture;
        editor.show();

        AlertReader alert;
        AppLogic::shared().ocrSelection();
        EXPECT_FALSE(editor.isVisible()) << "the editor goes away first";
        EXPECT_EQ(events("hide").size(), 1u);
        if (c.tooLarge) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return alert.seen; }, 5000));
            EXPECT_TRUE(alert.texts.contains("Area is too large")) << alert.texts.join('|').toStdString();
            EXPECT_TRUE(alert.texts.contains("Select a smaller area and try again"));
            const auto alerts = events("alert");
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0]["message"], "OCR: Area is too large");
            // That nothing was recognised can be told only once the pool is idle and its queued
            // events are delivered; checked earlier, a late result would go unnoticed.
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            EXPECT_EQ(vision->textCalls, callsBefore) << "nothing is recognised";
            EXPECT_EQ(clipboard(), "before");
        } else {
            ASSERT_TRUE(waitForNotices(1));
            EXPECT_EQ(clipboard(), "recognised in the editor");
            EXPECT_FALSE(alert.seen);
        }
    }
}

TEST_F(OcrTest, EditorSelectionIsCutFromTheImageAsLoaded)
{
    vision->lines = {"inside the selection"};
    // The loaded image has a red block at (50, 10) 40 × 20, counted from its top left; the current
    // image is the loaded one from x = 20 on.
    QImage loaded(200, 100, QImage::Format_ARGB32_Premultiplied);
    loaded.fill(Qt::white);
    {
        QPainter p(&loaded);
        p.fillRect(QRect(50, 10, 40, 20), Qt::red);
    }
    AppLogic::shared().imgSource = loaded;
    AppLogic::shared().imgPrecompiled = loaded.copy(20, 0, 180, 100);
    Framer::shared().crop = Rect{20, 0, 180, 100};
    Framer::shared().source = Rect{0, 0, 180, 100};
    CropTool::shared().on = true;
    // Dragged from its top-right corner to its bottom-left one, origin at the bottom left.
    CropTool::shared().selection = Rect{70, 90, -40, -20};

    // Turned the right way round, the selection spans x 30 to 70 and y 70 to 90 from the bottom.
    // The crop offset makes x 30 + 20 = 50 in the loaded image, and the top edge is 100 - 90 = 10
    // from its top. The 40 × 20 cut is thus exactly the red block.
    AppLogic::shared().ocrSelection();
    ASSERT_TRUE(waitForNotices(1));
    EXPECT_EQ(clipboard(), "inside the selection");
    ASSERT_EQ(vision->seen.size(), QSize(40, 20));
    // Two opposite corners are enough to catch a cut that is off by one pixel in any direction, as
    // white would show in one of them.
    for (QPoint p : {QPoint(0, 0), QPoint(39, 19), QPoint(20, 10)})
        EXPECT_EQ(vision->seen.pixelColor(p), QColor(Qt::red)) << p.x() << "," << p.y();
    EXPECT_EQ(CropTool::shared().selection, (Rect{30, 70, 40, 20})) << "the selection is normalised";

    // An empty selection is reported and recognises nothing.
    editor.show();
    // A width of 0 makes the selection empty even with a height of 30.
    CropTool::shared().selection = Rect{10, 10, 0, 30};
    const int calls = vision->textCalls;
    AppLogic::shared().ocrSelection();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(vision->textCalls, calls);
    // The editor stays open here, while the oversized selection in the test above hides it before
    // the alert.
    EXPECT_TRUE(editor.isVisible());
    const auto oops = events("oops");
    ASSERT_FALSE(oops.empty());
    EXPECT_EQ(oops.back()["function"], "preCrop(image:)");
    // The first 19 characters are the fixed part up to the colon; what follows is not compared.
    EXPECT_EQ(QString::fromStdString(oops.back()["message"]).left(19), "Selection is empty:");
}

TEST_F(OcrTest, AFailedRecognitionSaysWhyAndCopiesNothing)
{
    vision->failure = QStringLiteral("the English language pack is not installed");
    // A failure is reported with notices set to "none" too, so both rounds expect the same
    // warning.
    for (const char* type : {"custom", "none"}) {
        Settings::shared().setNotificationType(type);
        notices.clear();
        AppLogic::shared().lastOCROriginal = "earlier result";
        QImage picture(300, 100, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::white);
        AppLogic::shared().imgPrecompiled = picture;
        AppLogic::shared().ocrSelection();
        ASSERT_TRUE(waitForNotices(1)) << type;
        EXPECT_EQ(notices[0].header, "Text recognition failed");
        // The notice raises the first letter of the engine's reason, while the event below keeps
        // it as given, inside a longer sentence.
        EXPECT_EQ(notices[0].message, "The English language pack is not installed");
        EXPECT_TRUE(notices[0].warning);
        EXPECT_EQ(clipboard(), "what the user had");
        EXPECT_EQ(AppLogic::shared().lastOCROriginal, "earlier result");
    }
    EXPECT_TRUE(events("ocr").empty()) << "nothing was recognised, not even an empty area";
    const auto oops = events("oops");
    ASSERT_FALSE(oops.empty());
    EXPECT_EQ(oops.back()["message"], "Unable to perform the OCR requests: the English language pack is not installed.");
}

TEST_F(OcrTest, EditorSelectionWithoutImageDoesNothing)
{
    editor.show();
    // The fixture has just reset AppLogic and no picture is set, so the call ends before the
    // editor is hidden or the engine is asked.
    AppLogic::shared().ocrSelection();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(vision->textCalls, 0);
    EXPECT_TRUE(events("ocr").empty());
}

TEST_F(OcrTest, CopyTextPutsTheReadOutOnTheClipboardAndHidesTheEditor)
{
    editor.show();
    // An empty text makes the whole call do nothing, even though a header and a message are given.
    AppLogic::shared().copyText(QString(), "Color copied", "#FFC200");
    EXPECT_EQ(clipboard(), "what the user had");
    EXPECT_TRUE(editor.isVisible());
    EXPECT_TRUE(notices.empty());

    // Starting from Regular makes the later change to Accessory visible.
    platform::ActivationPolicy::shared().setPolicy(platform::ActivationPolicy::Policy::Regular);
    AppLogic::shared().copyText("#FFC200", "Color copied", "HEX #FFC200", QColor(255, 194, 0));
    EXPECT_EQ(clipboard(), "#FFC200");
    EXPECT_FALSE(editor.isVisible());
    // The editor's own hiding: its "hide" event, and the program goes back to the tray.
    EXPECT_EQ(events("hide").size(), 1u);
    EXPECT_EQ(platform::ActivationPolicy::shared().policy(), platform::ActivationPolicy::Policy::Accessory);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].header, "Color copied");
    EXPECT_EQ(notices[0].message, "HEX #FFC200");
    EXPECT_EQ(buttonTitle(), "Show Glimra");
    // The notice's button undoes the hiding: both the window and the Regular policy come back.
    clickNoticeButton();
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(platform::ActivationPolicy::shared().policy(), platform::ActivationPolicy::Policy::Regular);
}

// ---- the instant command: area chosen with the capture tool ----

struct InstantOcrTest : OcrTest {
    FakeScreenGuard screen{FakeScreen::withDisplay({1000, 800})};
    std::shared_ptr<PictureTool> tool = std::make_shared<PictureTool>();
    // The base constructor has already run, so the fake engine and the fresh shared objects are in
    // place. The tool set here is removed by the base destructor.
    InstantOcrTest()
    {
        Capturer::resetState();
        platform::setCaptureTool(tool);
    }
};

TEST_F(InstantOcrTest, QrCodeMessageWinsOverTheTextAroundIt)
{
    // The real recognisers: printed words next to a code.
    vision::setEngine(nullptr);
    const QImage code(QStringLiteral(GLIMRA_TEST_DATA "/qr/qr2_34_url.png"));
    ASSERT_FALSE(code.isNull());
    QFile expected(QStringLiteral(GLIMRA_TEST_DATA "/qr/qr2_34_url.txt"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    // The canvas leaves 900 pixels for the words on the left, then the code's own width, with 20
    // pixels above and below the code.
    QImage picture = textimages::render({"Printed words beside the code"}, 28, {900 + code.width(), 40 + code.height()});
    {
        QPainter p(&picture);
        p.drawImage(900, 20, code);
    }
    tool->picture = picture;
    Capturer::setLastArea(QRectF(1, 2, 3, 4));

    AppLogic::shared().instantOCR("hotkey:Ctrl+Alt+Meta+O");
    ASSERT_TRUE(waitForNotices(1));
    // The expected text is trimmed in case its file ends in a line break. Full equality also shows
    // that none of the printed words got into the result.
    EXPECT_EQ(clipboard(), QString::fromUtf8(expected.readAll()).trimmed());
    EXPECT_EQ(notices[0].header, "Text copied to the clipboard");
    const auto ocr = events("ocr");
    ASSERT_EQ(ocr.size(), 1u);
    EXPECT_EQ(ocr[0]["method"], "hotkey:Ctrl+Alt+Meta+O");
    EXPECT_EQ(Capturer::lastArea(), QRectF(1, 2, 3, 4)) << "the repeat-area record is left as it was";
}

TEST_F(InstantOcrTest, CancelledSelectionTellsTheUserAndCopiesNothing)
{
    // The tool's picture is still null, so it exits without writing a file, and the missing file
    // is what reads as a cancelled selection.
    AppLogic::shared().instantOCR("menu");
    ASSERT_TRUE(waitForNotices(1));
    EXPECT_EQ(tool->runs, 1);
    EXPECT_EQ(notices[0].header, "You didn't select the area");
    EXPECT_EQ(notices[0].message,
              "Activate the feature once again, and select the area containing the text or QR code.");
    EXPECT_EQ(clipboard(), "what the user had");
    EXPECT_TRUE(events("ocr").empty());
    // A cancelled selection is recorded as one "oops" event instead of an "ocr" event.
    const auto oops = events("oops");
    ASSERT_EQ(oops.size(), 1u);
    EXPECT_EQ(oops[0]["function"], "instantOCR(method:)");
    EXPECT_EQ(oops[0]["message"], "Failed to get screenshot image");
}

TEST_F(InstantOcrTest, WithoutScreenAccessTheEditorComesUpWithAnAlert)
{
    // Access is refused before the command starts, so the capture tool must not be launched at
    // all; its run count below stays at 0.
    screen->access = false;
    AlertReader alert;
    AppLogic::shared().instantOCR("menu");
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert.seen; }, 5000));
    EXPECT_TRUE(alert.texts.contains("Glimra needs the screen recording permission to perform OCR"));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(tool->runs, 0);
    const auto alerts = events("alert");
    ASSERT_EQ(alerts.size(), 1u);
    // The event's message is worded differently from the alert's label, so each is checked against
    // its own text.
    EXPECT_EQ(alerts[0]["message"], "Glimra needs permission to record the screen");
}
