// The notification card on the X server with the texts the program shows: every title and text
// is there in full, the card as tall as they need.
#include "NotifierFixture.h"

#include "foundation/NotificationCard.h"
#include "foundation/WinNotifier.h"
#include "foundation/controls/CtrlButton.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

namespace {

// The whole text of a label is drawn: its lines fit its height and the label lies on the card.
void expectWhole(QLabel* label, QWidget* card, const char* what)
{
    SCOPED_TRACE(what);
    // A failed ASSERT returns from this helper only, before the pointer is used; the calling test
    // goes on with its next check.
    ASSERT_NE(label, nullptr);
    // heightForWidth gives the height that the wrapped text needs at the present width. A lower
    // label would cut off its last lines.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    // The corner is mapped into the card's coordinates, so the check holds however deeply the
    // label is nested.
    const QRect onCard(label->mapTo(card, QPoint(0, 0)), label->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), card->size()).contains(onCard))
        << onCard.x() << "," << onCard.y() << " " << onCard.width() << "x" << onCard.height();
    // The label is as wide as its longest line, so no line runs past its edge.
    const QFontMetrics metrics(label->font());
    // Wrapping breaks lines between words, so a single word wider than the label is what could
    // still run past the edge.
    for (const QString& word : label->text().split(' '))
        EXPECT_LE(metrics.horizontalAdvance(word), label->width()) << word.toStdString();
}

} // namespace

class NotificationCardOnScreen : public NotifierTest {};

TEST_F(NotificationCardOnScreen, TitlesAndTextsAreShownWhole)
{
    // Too long for one line of the card, so the card has to grow beyond its minimum height to show
    // it whole.
    const QString preview = QStringLiteral(
        "Quarterly report: revenue grew by twelve percent while costs stayed flat; see the attached figures for "
        "each regi...");
    struct Case {
        const char* name;
        QString header, message;
        std::optional<QString> button;
        bool warning;
    } cases[] = {
        {"short", "Copied", "Image copied to the clipboard", std::nullopt, false},
        {"ocr-with-breaks", "Text copied to the clipboard", preview, QStringLiteral("Cut Breaks"), false},
        {"ocr-without-breaks", "Text without line breaks copied", preview, QStringLiteral("Add Breaks"), false},
        {"clipboard-warning", "Can't load image from the clipboard",
         "Make sure your clipboard contains an image and try again", std::nullopt, false},
        {"ocr-empty", "No text detected", "Selected area seems to be empty", std::nullopt, true},
    };
    // Names a directory for pictures of the cards. Unset or empty, nothing is saved and the checks
    // are the same.
    const QString keep = qEnvironmentVariable("GLIMRA_TEST_SHOTS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Notifier& n = Notifier::shared();
        // A duration of 0.0 keeps the card up until it is hidden, so no fade can start while it is
        // being measured.
        n.showNotification(c.header, c.message, std::nullopt, c.button, c.warning, 0.0);
        clock->advance(0.3); // the slide
        // The animation follows the hand-moved clock, but the window appears in real time, so this
        // wait is needed in addition to the advance above.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(n.winNotifier));
        QCoreApplication::processEvents();
        NotificationCard* card = n.card;
        EXPECT_EQ(card->width(), 360);
        EXPECT_GE(card->height(), NotificationCard::kMinimumHeight);
        // 24 above the card and 46 below it: a card of 52 gives a window of 122.
        EXPECT_EQ(n.winNotifier->height(), card->height() + 24 + 46) << "the room for the shadow stays";
        expectWhole(n.customHeader, card, "title");
        expectWhole(n.customMessage, card, "text");
        if (c.button) {
            // Both rectangles are mapped to the card first, since positions relative to different
            // parents could not be compared.
            const QRect button(n.customButton->mapTo(card, QPoint(0, 0)), n.customButton->size());
            const QRect header(n.customHeader->mapTo(card, QPoint(0, 0)), n.customHeader->size());
            EXPECT_FALSE(button.intersects(header)) << "the button leaves the title its room";
            EXPECT_EQ(n.customButton->text(), *c.button);
        }
        if (QString(c.name) == "short") {
            EXPECT_EQ(card->height(), NotificationCard::kMinimumHeight) << "a one-line notice keeps the usual card";
        }
        if (!keep.isEmpty()) {
            QScreen* screen = n.winNotifier->screen();
            // Window id 0 stands for the whole screen, so the picture shows what is really
            // displayed in that area, not a separate drawing of the widget.
            screen->grabWindow(0, n.winNotifier->x(), n.winNotifier->y(), n.winNotifier->width(),
                               n.winNotifier->height())
                .save(keep + "/notice-" + c.name + ".png");
        }
        n.hideNotification();
    }
}
