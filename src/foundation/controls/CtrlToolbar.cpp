/*
 * Lays out a row of tool buttons and moves those that do not fit into a menu behind a "More tools"
 * button. setItems() makes a button and a menu action for each item, tied together only by their
 * titles, and layoutItems() then decides at each resize which of the pair is shown. Clicks and
 * menu choices both end in the one callback. Tint follows whether the window is in front, which
 * the toolbar learns by filtering its window's events.
 */
#include "foundation/controls/CtrlToolbar.h"

#include "foundation/Clock.h"
#include "foundation/controls/Appearance.h"
#include "foundation/controls/CtrlButton.h"
#include "foundation/controls/CtrlButtonHover.h"
#include "foundation/controls/ImageAssets.h"

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {
// Matches a shortcut in parentheses with an optional space before it, so "Pen (P)" becomes "Pen".
// Text in parentheses that contains a space does not match and stays in the title.
const QRegularExpression& shortcutPart()
{
    static const QRegularExpression re(QStringLiteral(" ?\\([^ ]+\\)"), QRegularExpression::CaseInsensitiveOption);
    return re;
}
} // namespace

CtrlToolbar::CtrlToolbar(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setMinimumWidth(static_cast<int>(itemWidth));
    setMouseTracking(true);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this] { updateTint(); });
}

CtrlToolbar::~CtrlToolbar()
{
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
}

QString CtrlToolbar::menuTitle(const QString& itemTitle)
{
    QString t = itemTitle;
    return t.remove(shortcutPart());
}

// Takes the first parenthesised part without spaces, in lower case, and splits off the Command
// sign U+2318. "Pen (P)" gives "p"; with the sign before the P it still gives "p" but sets
// command. No match gives an empty key.
QString CtrlToolbar::keyEquivalent(const QString& itemTitle, bool* command)
{
    static const QRegularExpression re(QStringLiteral("\\(([^ ]+)\\)"));
    const QRegularExpressionMatch m = re.match(itemTitle);
    QString key = m.hasMatch() ? m.captured(1).toLower() : QString();
    const bool cmd = key.contains(QChar(0x2318));
    if (cmd)
        key.remove(QChar(0x2318));
    if (command)
        *command = cmd;
    return key;
}

// Draws the item's icon from x = -2 and the overlay from x = 4 on a 24 by 20 canvas, once for each
// of two pixel ratios. Being a mask, the result can be tinted like other icons.
QIcon CtrlToolbar::overflowBadge(const QIcon& itemImage)
{
    QIcon badge;
    for (const qreal dpr : {1.0, 2.0}) {
        QImage img(QSize(24, 20) * dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.drawPixmap(QRectF(-2, 0, 20, 20), Appearance::iconPixmap(itemImage, {20, 20}, dpr), QRectF());
        p.drawPixmap(QRectF(4, 0, 20, 20),
                     Appearance::iconPixmap(ImageAssets::image(QStringLiteral("20-more-overlay")), {20, 20}, dpr),
                     QRectF());
        p.end();
        badge.addPixmap(QPixmap::fromImage(img));
    }
    badge.setIsMask(true);
    return badge;
}

// isHoverStyle and selectable are read here, so they must be set before setItems(). Each button
// takes the current totalWidth as its offset and moves it on: with itemWidth 30 and padding 4,
// successive buttons start 34 apart.
QPushButton* CtrlToolbar::makeButton(const QString& image, const QString& title)
{
    QPushButton* button = nullptr;
    const QIcon icon = ImageAssets::image(image);
    if (isHoverStyle) {
        auto* hover = new CtrlButtonHover(this);
        hover->normalImage = icon;
        hover->hoverImage = ImageAssets::image(image + QStringLiteral("-hl"));
        hover->setIcon(icon);
        button = hover;
    } else {
        auto* ctrl = new CtrlButton(this);
        ctrl->backgroundColor = QColor(Qt::transparent);
        ctrl->backgroundColorHover = {Appearance::overlayColor(false, 0.06), Appearance::overlayColor(true, 0.06)};
        ctrl->backgroundColorPressed = {Appearance::overlayColor(false, 0.1), Appearance::overlayColor(true, 0.1)};
        ctrl->backgroundColorSelected = ctrl->backgroundColorPressed;
        ctrl->contentTintColor = {Appearance::secondaryLabelColor(false), Appearance::secondaryLabelColor(true)};
        ctrl->imageOnly = true;
        ctrl->setImage(icon);
        button = ctrl;
    }
    button->setFocusPolicy(Qt::NoFocus);
    button->setCheckable(selectable);
    button->setText(title);
    button->setIconSize(ImageAssets::naturalSize(icon).isEmpty() ? QSize(20, 20) : ImageAssets::naturalSize(icon));
    connect(button, &QAbstractButton::clicked, this, [this, button] { theClick(button); });
    leading_[button] = totalWidth;
    placeButton(button);
    button->show();
    totalWidth += itemWidth + padding;
    return button;
}

void CtrlToolbar::placeButton(QWidget* button)
{
    const double y = (height() - itemHeight) / 2.0;
    button->setGeometry(QRect(static_cast<int>(std::lround(leading_[button])), static_cast<int>(std::floor(y)),
                              static_cast<int>(itemWidth), static_cast<int>(itemHeight)));
}

double CtrlToolbar::leadingOffset(const QWidget* button) const
{
    auto it = leading_.find(button);
    return it == leading_.end() ? 0.0 : it->second;
}

// Includes hidden buttons, which layoutItems() counts on. The order is that of the child list, so
// raising or lowering a button would change its place in the row.
QList<QAbstractButton*> CtrlToolbar::itemButtons() const
{
    QList<QAbstractButton*> list;
    for (QObject* child : children()) {
        if (auto* b = qobject_cast<QAbstractButton*>(child); b && b != btnMore)
            list << b;
    }
    return list;
}

QAction* CtrlToolbar::menuEntry(const QString& itemTitle) const
{
    // Button titles keep the shortcut and menu texts do not, so the title is stripped before
    // comparing. Of two equal titles the first entry is found.
    const QString wanted = menuTitle(itemTitle);
    for (QAction* a : backupMenu.actions()) {
        if (a->text() == wanted)
            return a;
    }
    return nullptr;
}

void CtrlToolbar::setItems(const std::vector<Item>& items)
{
    for (const Item& item : items) {
        const QString& title = item[1];
        const QString& image = item[2];
        makeButton(image, title);
        bool command = false;
        const QString key = keyEquivalent(title, &command);
        auto* action = new QAction(ImageAssets::image(image), menuTitle(title), &backupMenu);
        if (!key.isEmpty()) {
            action->setShortcut(QKeySequence((command ? QStringLiteral("Ctrl+") : QString()) + key.toUpper()));
            action->setShortcutContext(Qt::WidgetShortcut); // shown in the menu; the window binds the keys
        }
        action->setProperty("keyEquivalent", key);
        connect(action, &QAction::triggered, this, [this, action] { theMenu(action); });
        backupMenu.addAction(action);
    }
    // Made last, so the items keep the leading places. It adds to totalWidth too, and sizeHint()
    // takes its itemWidth off again.
    btnMore = makeButton(QStringLiteral("20-more"), QStringLiteral("More tools"));
    btnMore->hide();
    updateGeometry();
    updateTint();
    layoutItems();
}

QSize CtrlToolbar::sizeHint() const
{
    return {static_cast<int>(std::lround(std::max(0.0, totalWidth - itemWidth))), 26};
}

QSize CtrlToolbar::minimumSizeHint() const { return {static_cast<int>(itemWidth), 26}; }

void CtrlToolbar::layoutItems()
{
    const int count = static_cast<int>(itemButtons().size());
    if (!btnMore)
        return; // nothing to lay out before the items are set
    // The last button needs no padding after it, hence the added padding. With width 100,
    // itemWidth 30 and padding 4, 104 / 34 gives 3 places; for five tools, two stay visible and
    // "More tools" stands at 68.
    int capacity = std::min(maxCapacity,
                            static_cast<int>(std::floor(width() + padding) / (padding + itemWidth)));
    if (capacity >= count) {
        btnMore->hide();
    } else {
        capacity -= 1; // one place goes to "More tools"
        btnMore->show();
        // In a toolbar narrower than one item the capacity falls to -1; the limit keeps the button
        // at the left edge while the tools are all hidden.
        leading_[btnMore] = std::max(0.0, (itemWidth + padding) * capacity);
    }
    placeButton(btnMore);
    int i = 0;
    for (QAbstractButton* item : itemButtons()) {
        const bool hide = i++ >= capacity;
        // Must run before setHidden() below: comparing old and new visibility finds a checked tool
        // that crosses over. Going into the menu puts its badge on "More tools"; coming back
        // restores the plain icon.
        if (item->isHidden() != hide && item->isChecked()) {
            auto* more = qobject_cast<CtrlButton*>(btnMore);
            if (!hide) {
                if (more)
                    more->setImage(ImageAssets::image(QStringLiteral("20-more")));
                else
                    btnMore->setIcon(ImageAssets::image(QStringLiteral("20-more")));
                if (selectable)
                    btnMore->setChecked(false);
            } else {
                const QIcon badge = overflowBadge(item->icon());
                if (more)
                    more->setImage(badge);
                else
                    btnMore->setIcon(badge);
                if (selectable)
                    btnMore->setChecked(true);
            }
        }
        item->setHidden(hide);
        placeButton(item);
        if (selectable && item->isChecked() && hide)
            btnMore->setChecked(true);
        // The menu lists just the tools without a visible button.
        if (QAction* entry = menuEntry(item->text()))
            entry->setVisible(hide);
    }
}

// Matches part of a title regardless of case, so "pen" finds "Pen (P)" but also "Pencil". Buttons
// that do not match are unchecked. If the match is in the menu, "More tools" takes its badge and
// check instead.
void CtrlToolbar::select(const QString& name)
{
    if (!selectable)
        return;
    const QString wanted = name.toLower();
    auto* more = qobject_cast<CtrlButton*>(btnMore);
    for (QAbstractButton* button : itemButtons()) {
        const bool hit = button->text().toLower().contains(wanted);
        if (hit && btnMore) {
            const QIcon image = button->isHidden() ? overflowBadge(button->icon())
                                                   : ImageAssets::image(QStringLiteral("20-more"));
            if (more)
                more->setImage(image);
            else
                btnMore->setIcon(image);
            btnMore->setChecked(button->isHidden());
        }
        button->setChecked(hit);
    }
}

void CtrlToolbar::theClick(QAbstractButton* sender)
{
    if (sender == btnMore) {
        if (selectable)
            btnMore->setChecked(!btnMore->isChecked()); // the click's toggle is not a choice
        QPoint at;
        if (btnMore->window())
            at = btnMore->mapToGlobal(QPoint(0, btnMore->height())) + QPoint(-11, 8);
        backupMenu.popup(at);
        return;
    }
    // Exclusive choice is kept by hand here; the sender's own check stays as the click left it.
    if (selectable) {
        for (QAbstractButton* button : itemButtons()) {
            if (button != sender)
                button->setChecked(false);
        }
        if (btnMore)
            btnMore->setChecked(false);
    }
    // A button passes its full title, such as "Pen (P)", while theMenu() passes the stripped
    // "Pen", so the receiver must cope with both forms.
    if (callback)
        callback(sender, sender->text());
}

void CtrlToolbar::theMenu(QAction* sender)
{
    // Works as a clear: as long as no title contains this word, the tools are unchecked, while
    // "More tools" keeps its icon and check because only a match changes them.
    if (selectable)
        select(QStringLiteral("nothing"));
    if (callback)
        callback(sender, sender->text());
}

void CtrlToolbar::refreshSelection()
{
    update();
    QList<QAbstractButton*> buttons = itemButtons();
    buttons << btnMore;
    for (QAbstractButton* button : buttons) {
        if (!button)
            continue;
        if (button->isChecked()) {
            // Setting the same value again would do nothing, so the check goes off and on. The
            // short pressed state ends through Clock, and the guard covers a button deleted before
            // then.
            button->setChecked(false);
            button->setChecked(true);
            button->setDown(true);
            QPointer<QAbstractButton> guard(button);
            Clock::schedule(0.01, button, [guard] {
                if (guard)
                    guard->setDown(false);
            });
        }
        button->update();
    }
}

// The front tint needs both an active application and an active window. It replaces the light and
// dark pair set in makeButton(), so it must run again after a palette change. Hover-style buttons
// are left alone.
void CtrlToolbar::updateTint()
{
    const bool dark = Appearance::isDark(this);
    const bool front = QGuiApplication::applicationState() == Qt::ApplicationActive && window() &&
                       window()->isActiveWindow();
    const QColor tint = front ? Appearance::secondaryLabelColor(dark) : Appearance::tertiaryLabelColor(dark);
    for (QObject* child : children()) {
        if (auto* b = qobject_cast<CtrlButton*>(child)) {
            b->contentTintColor = tint;
            b->update();
        }
    }
}

// Moves the event filter when the toolbar lands in another window, so that only the current one
// drives the tint. A toolbar that is itself the window gets no filter on itself.
void CtrlToolbar::watchWindow()
{
    QWidget* w = window();
    if (w == watchedWindow_)
        return;
    if (watchedWindow_)
        watchedWindow_->removeEventFilter(this);
    watchedWindow_ = w;
    if (w && w != this)
        w->installEventFilter(this);
    updateTint();
}

bool CtrlToolbar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_ &&
        (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate ||
         event->type() == QEvent::ActivationChange))
        updateTint();
    return QWidget::eventFilter(watched, event);
}

bool CtrlToolbar::event(QEvent* event)
{
    // The base class goes first, so the new parent or palette is in place before the window and
    // tint are looked up.
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
        watchWindow();
        break;
    case QEvent::PaletteChange:
        updateTint();
        break;
    default:
        break;
    }
    return handled;
}

void CtrlToolbar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutItems();
}

void CtrlToolbar::mouseMoveEvent(QMouseEvent* event)
{
    if (tooltipCallback) {
        const QPoint pos = event->position().toPoint();
        for (QObject* child : children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isHidden() || !w->geometry().contains(pos))
                continue;
            auto* b = qobject_cast<QAbstractButton*>(w);
            // The callback gets the child's horizontal centre in window coordinates: a button at x
            // = 34 and 30 wide gives 49 plus the toolbar's own offset. A child that is no button
            // reports an empty title.
            const QPointF centre = mapTo(window(), QPointF(QRectF(w->geometry()).center().x(), 0));
            tooltipCallback(b ? b->text() : QString(), static_cast<int>(std::lround(centre.x())));
        }
    }
    QWidget::mouseMoveEvent(event);
}

void CtrlToolbar::leaveEvent(QEvent* event)
{
    if (tooltipCallbackHide)
        tooltipCallbackHide();
    QWidget::leaveEvent(event);
}
