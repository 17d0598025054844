// The notification window's part of Notifier: building the card, sliding it in under the top
// panel, the hide timeline, hovering and the button.
#include "foundation/Notifier.h"

#include "foundation/Clock.h"
#include "foundation/NotificationCard.h"
#include "foundation/WinNotifier.h"
#include "foundation/controls/Appearance.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlMouseListener.h"
#include "foundation/controls/ImageAssets.h"
#include "platform/notify/Compositing.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QRegion>
#include <QScreen>

namespace {

// The card is centred in the window: 31 + 360 + 31 = 422. Vertically, 24 above, 52 for the card
// and 46 below make up kWindowHeight, 122. These numbers must change together.
constexpr int kWidth = 422;
constexpr double kSlide = 0.2;
constexpr double kFade = 0.2;
const QRect kCardFrame(31, 24, 360, 52);

std::function<Notifier::EditorPlacement()>& placementSource()
{
    static std::function<Notifier::EditorPlacement()> source;
    return source;
}

} // namespace

void Notifier::setEditorPlacementSource(std::function<EditorPlacement()> source)
{
    placementSource() = std::move(source);
}

int Notifier::menuBarHeight(const QScreen* screen)
{
    // No program menu bar at the top of a Linux screen: the usual height, or the top panel's
    // when that is taller.
    int height = 27;
    if (screen) {
        // With a panel of 40 pixels at the top the result is 40; with none it stays 27.
        const int panel = screen->availableGeometry().top() - screen->geometry().top();
        height = std::max(height, panel);
    }
    return height;
}

QRect Notifier::startFrame(const QScreen* screen, int height)
{
    const QRect g = screen->geometry();
    const int x = g.x() + g.width() / 2 - kWidth / 2;
    // The window's lower edge lies 63 below the screen's top whatever its height: one 122 high
    // starts at -59. On a screen 1920 wide that begins at 0, x is 960 - 211 = 749. The screen must
    // not be null.
    return {x, g.top() - (height - 63), kWidth, height};
}

QRect Notifier::endFrame(const QScreen* screen, int height)
{
    const QRect g = screen->geometry();
    const int x = g.x() + g.width() / 2 - kWidth / 2;
    return {x, g.top() + menuBarHeight(screen), kWidth, height};
}

// Nothing is taken out of the clock. Each scheduled step remembers its number and does nothing
// once hideTimerGen_ has moved on: a step holding 7 is dead when this makes it 8.
void Notifier::cancelHideTimer() { ++hideTimerGen_; }

// Tries the editor's screen first, then the one the notification window is on, then the primary
// one, then the first in the list. Without a source lastActiveTime is 0, far in the past, so the
// editor's rule does not apply. The result is null only when there is no screen.
QScreen* Notifier::chooseScreen() const
{
    const EditorPlacement placement = placementSource() ? placementSource()() : EditorPlacement{};
    if (Clock::nowSeconds() - placement.lastActiveTime < 2.0) {
        if (placement.lastActiveScreen)
            return placement.lastActiveScreen;
        // The editor was active just now, but its screen is unknown or has been unplugged.
        return QGuiApplication::primaryScreen();
    }
    if (winNotifier && winNotifier->screen())
        return winNotifier->screen();
    if (QScreen* main = QGuiApplication::primaryScreen())
        return main;
    const auto screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

// Builds the window once and finds the card's parts by object name. A part that is not found stays
// null, so the other methods check before use. showNotification sets the shape's rectangle and
// radius again for each notice, so a lasting change to those belongs there.
void Notifier::createNotificationWindow()
{
    if (winNotifier)
        return;
    winNotifier = new WinNotifier();
    winNotifier->manager = this;

    card = new NotificationCard(winNotifier);
    card->setObjectName(QStringLiteral("viewNotification"));
    card->material = NotificationCard::Material::Light;
    card->cornerRadius = 16;
    card->borderColor = QColor::fromRgbF(1, 1, 1, 1);
    card->borderWidth = 0.5;
    card->setGeometry(kCardFrame);

    winNotifier->shapeRect = QRectF(kCardFrame);
    winNotifier->shapeRadius = 12;
    winNotifier->shadowOffset = QPointF(0, 10);
    winNotifier->shadowRadius = 20;
    winNotifier->shadowOpacity = 0.45;

    if (card->children().isEmpty())
        return;
    if (auto* surface = card->findChild<CtrlMouseListener*>(QString(), Qt::FindDirectChildrenOnly)) {
        surface->layerBackgroundColor = QColor::fromRgbF(1, 1, 1, 0.65);
        QPointer<Notifier> self(this);
        // Entering makes a pending hide void, and the card waits under the pointer; leaving starts
        // a new countdown of 0.8 s, whatever was left of the old one.
        surface->mouseInside = [self](bool inside) {
            if (!self)
                return;
            if (inside)
                self->cancelHideTimer(); // the state stays as it is
            else
                self->hideNotification(0.8);
        };
    }
    customBox = card->findChild<NotificationSwatch*>(QStringLiteral("swatch"));
    customImage = card->findChild<QLabel*>(QStringLiteral("icon"));
    customHeader = card->findChild<QLabel*>(QStringLiteral("header"));
    customMessage = card->findChild<QLabel*>(QStringLiteral("message"));
    customButton = card->findChild<CtrlButton*>(QStringLiteral("button"));
    if (customButton) {
        QPointer<Notifier> self(this);
        connect(customButton, &QAbstractButton::clicked, this, [self] {
            if (self)
                self->customBtnClick(self->customButton);
        });
    }
}

void Notifier::applyNotificationAppearance()
{
    if (!winNotifier || !card)
        return;
    const bool dark = Appearance::isDark(winNotifier);
    card->borderColor = QColor::fromRgbF(1, 1, 1, dark ? 0.15 : 1.0);
    card->material = dark ? NotificationCard::Material::Dark : NotificationCard::Material::Light;
    card->update();
    if (card->children().isEmpty())
        return;
    winNotifier->shapeFill = QColor::fromRgbF(0, 0, 0, dark ? 0.9 : 0.1);
    winNotifier->shadowRadius = dark ? 14 : 20;
    winNotifier->updateShape();
    if (auto* surface = card->findChild<CtrlMouseListener*>(QString(), Qt::FindDirectChildrenOnly)) {
        surface->layerBackgroundColor = dark ? QColor::fromRgbF(0.17, 0.18, 0.19, 0.5) : QColor::fromRgbF(1, 1, 1, 0.65);
        surface->update();
    }
    const QColor text = dark ? QColor::fromRgbF(1, 1, 1, 0.9) : QColor::fromRgbF(0, 0, 0, 0.85);
    for (QLabel* label : {customHeader, customMessage}) {
        if (!label)
            continue;
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, label == customHeader ? text : text.lighter(dark ? 90 : 160));
        label->setPalette(pal);
    }
    if (customButton) {
        customButton->backgroundColor = QColor::fromRgbF(dark ? 1 : 0, dark ? 1 : 0, dark ? 1 : 0, dark ? 0.05 : 0.06);
        customButton->backgroundColorPressed = QColor::fromRgbF(dark ? 1 : 0, dark ? 1 : 0, dark ? 1 : 0, 0.1);
        customButton->textColor = CtrlColor(text);
        customButton->updateAppearance();
    }
}

// Fills the parts, measures the card, places the window above its final spot and slides it down.
// Texts and visibility must be set before the height is measured.
void Notifier::showNotification(const QString& header, const QString& message, std::optional<QColor> color,
                                std::optional<QString> buttonTitle, bool warning, std::optional<double> duration)
{
    const double seconds = duration.value_or(3.0);
    // The countdown of an earlier notice must not close this one.
    cancelHideTimer();
    if (!winNotifier)
        createNotificationWindow();
    if (customHeader)
        customHeader->setText(header);
    if (customMessage)
        customMessage->setText(message);
    if (customButton) {
        customButton->setVisible(buttonTitle.has_value());
        if (buttonTitle) {
            customButton->setText(*buttonTitle);
            customButton->setFixedWidth(customButton->sizeHint().width());
        }
    }
    // An invalid colour counts as none. Swatch and icon exclude each other: one is shown when the
    // other is hidden.
    const bool swatch = color && color->isValid();
    if (customBox) {
        customBox->setVisible(swatch);
        if (swatch) {
            customBox->fillColor = *color;
            customBox->update();
        }
    }
    iconWarning_ = warning;
    if (customImage) {
        customImage->setVisible(!swatch);
        const QIcon icon = ImageAssets::image(warning ? QStringLiteral("24-notification-warning")
                                                      : QStringLiteral("24-notification-logo"));
        customImage->setPixmap(icon.pixmap(QSize(24, 24), 2.0));
    }

    QScreen* screen = chooseScreen();
    if (!screen)
        return; // nowhere to show it
    // The card keeps its width and grows downwards for a longer title or text; the window grows
    // with it and keeps the room for the shadow below.
    const int cardHeight = card->heightForWidth(kCardFrame.width());
    card->setGeometry(QRect(kCardFrame.topLeft(), QSize(kCardFrame.width(), cardHeight)));
    // A card 80 high gives 122 + 80 - 52 = 150, which leaves the same 24 above it and 46 below.
    const int height = kWindowHeight + cardHeight - kCardFrame.height();
    // A slide or fade still running from the last notice would go on changing the window after it
    // is placed.
    winNotifier->stopAnimations();
    winNotifier->setFixedSize(kWidth, height);
    winNotifier->setGeometry(startFrame(screen, height));
    winNotifier->shapeRect = QRectF(card->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5);
    winNotifier->shapeRadius = 16.8;
    winNotifier->shapeFill = QColor::fromRgbF(0, 0, 0, 0.1);
    applyNotificationAppearance();
    // Without a compositor the window's clear parts would show black: then only the card shows.
    if (!platform::compositingActive()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(card->geometry()), 16, 16);
        // The mask cuts off the shadow along with the clear parts. The other branch clears it,
        // because an earlier notice may have set one.
        winNotifier->setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else {
        winNotifier->clearMask();
    }
    winNotifier->setAlpha(1);
    winNotifier->show();
    winNotifier->raise();
    winNotifier->animateFrame(endFrame(screen, height), kSlide);
    // This must come before the countdown, since hideNotification returns at once on "hidden".
    // With a countdown the state turns to "closing" right away, not when the fade begins.
    state_ = QStringLiteral("shown");
    if (seconds > 0)
        hideNotification(seconds);
    emit noticeShown(header, message, warning);
}

void Notifier::hideNotification(double after)
{
    if (state_ == QLatin1String("hidden"))
        return;
    state_ = QStringLiteral("closing");
    const quint64 gen = ++hideTimerGen_;
    QPointer<Notifier> self(this);
    Clock::schedule(after, this, [self, gen] {
        if (self && gen == self->hideTimerGen_)
            self->fadeOutNotification();
    });
}

void Notifier::fadeOutNotification()
{
    if (state_ != QLatin1String("closing") || !winNotifier)
        return;
    winNotifier->animateAlpha(0, kFade);
    // A new number again: a notice shown during the fade raises it further, and this step then
    // leaves the window open.
    const quint64 gen = ++hideTimerGen_;
    QPointer<Notifier> self(this);
    Clock::schedule(kFade, this, [self, gen] {
        if (self && gen == self->hideTimerGen_)
            self->closeNotificationWindow();
    });
}

void Notifier::closeNotificationWindow()
{
    if (winNotifier) {
        winNotifier->stopAnimations();
        winNotifier->hide();
        // Made opaque only once hidden, so that the faded card does not flash back.
        winNotifier->setAlpha(1);
    }
    state_ = QStringLiteral("hidden");
}

void Notifier::hideNotification()
{
    state_ = QStringLiteral("hidden");
    // Makes both a waiting fade and a waiting close void, as this hides at once.
    cancelHideTimer();
    if (winNotifier) {
        winNotifier->stopAnimations();
        winNotifier->isDragging = false;
        winNotifier->hide();
        winNotifier->setAlpha(1);
    }
}

void Notifier::keepNotificationOpen()
{
    cancelHideTimer();
    if (winNotifier) {
        // A fade already under way would leave a kept card invisible: it stops here.
        winNotifier->stopAlphaAnimation();
        winNotifier->setAlpha(1);
        if (state_ == QLatin1String("hidden")) {
            winNotifier->show();
            winNotifier->raise();
        }
    }
    // In this state fadeOutNotification returns early, so the card stays until another hide is
    // asked for.
    state_ = QStringLiteral("shown");
}

void Notifier::customBtnClick(QAbstractButton* sender)
{
    if (sender && sender->isCheckable())
        sender->setChecked(false);
    // Hidden before the action runs: an action that shows a notice of its own would otherwise have
    // it hidden again at once. The action that runs is the one set at the time of the click, and
    // it stays set afterwards.
    hideNotification();
    if (notificationAction)
        notificationAction();
}
