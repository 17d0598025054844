/*
 * Drives the tray icon and decides what a click on it opens. buildMenu() attaches the capture
 * menu, while attachLibraryPopover() detaches it in favour of a popover; popoverAttached_ records
 * which of the two applies, and onActivated() reads it. Timed icon changes carry the
 * statusGeneration_ value they started with, so a newer state cancels an older timer. Capture
 * commands are handed on to AppLogic. The instance lives in slot(), made by the first shared() and
 * dropped by resetShared() or when the application object goes.
 */
#include "app/StatusMenu.h"

#include "app/AppDelegate.h"
#include "app/AppLogic.h"
#include "app/AppLogicRoads.h"
#include "app/Resources.h"
#include "foundation/Clock.h"
#include "foundation/Secrets.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "foundation/controls/Appearance.h"
#include "library/LibViewController.h"
#include "library/ScreenLib.h"
#include "platform/hotkeys/KeyboardShortcuts.h"
#include "platform/workspace/LoginItem.h"
#include "platform/workspace/Workspace.h"
#include "updates/Updater.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QScreen>
#include <QTimeZone>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Kept apart from shared() so that code can test whether the instance exists without creating it.
std::unique_ptr<StatusMenu>& slot()
{
    static std::unique_ptr<StatusMenu> s;
    return s;
}

std::function<QWidget*()>& libraryViewFactory()
{
    static std::function<QWidget*()> f;
    return f;
}

QIcon itemImage(const char* name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}

// An item whose command is not part of the program yet stays disabled.
QAction* addItem(QMenu* menu, const QString& title, const char* image, std::function<void()> run)
{
    QAction* action = menu->addAction(title);
    if (image)
        action->setIcon(itemImage(image));
    // An empty function means there is no command, hence a disabled item. The item is also the
    // connection's context, so the connection ends when the item is deleted.
    if (run)
        QObject::connect(action, &QAction::triggered, action, [run] { run(); });
    else
        action->setEnabled(false);
    return action;
}

// An item whose command another part of the program provides: enabled while it is there,
// checked again each time its menu opens.
void enableWhen(QMenu* menu, QAction* action, std::function<bool()> available)
{
    action->setEnabled(available());
    QObject::connect(menu, &QMenu::aboutToShow, action, [action, available] { action->setEnabled(available()); });
}

bool scrollingAvailable()
{
    return AppLogicRoads::shared().scrolling && AppLogicRoads::shared().scrollingPermission;
}

// A capture started from the menu; the after-capture settings decide what follows.
std::function<void()> grab(const char* mode)
{
    // The lambda keeps the pointer, not a copy of the text, so mode must outlive the menu item;
    // the callers here pass string literals.
    return [mode] { AppLogic::shared().grabScreenshot(QString::fromLatin1(mode), QStringLiteral("menu")); };
}

void bind(QAction* action, const char* name)
{
    platform::KeyboardShortcuts::shared().bindMenuItem(action, QString::fromLatin1(name));
}

} // namespace

StatusMenu& StatusMenu::shared()
{
    auto& s = slot();
    if (!s)
        s.reset(new StatusMenu());
    return *s;
}

void StatusMenu::resetShared()
{
    slot().reset();
}

void StatusMenu::setLibraryViewFactory(std::function<QWidget*()> factory)
{
    libraryViewFactory() = std::move(factory);
}

StatusMenu::StatusMenu()
{
    initAppResources();
    // The tray icon and its menus are windows: they must go while the application object still
    // stands, not among the program's last static destructors (which crashed on quitting).
    qAddPostRoutine([] { slot().reset(); });
    // Uses slot() rather than shared(), so a settings change neither creates the instance nor
    // touches one that is gone. A boolean counts as it is and a number only when it converts to 1:
    // true and 1 show the icon, while 0, 2 or a text hide it.
    Settings::setSideEffect(QStringLiteral("showMenubarIcon"), [](const Settings::Value& v) {
        if (!slot() || !slot()->statusBarIcon)
            return;
        const bool show = v.is_boolean() ? v.get<bool>() : v.is_number() && v.get<qint64>() == 1;
        slot()->statusBarIcon->setVisible(show);
    });
}

StatusMenu::~StatusMenu()
{
    // The popover and the anchor have no parent widget to delete them. The guarded pointers are
    // null if a widget has already gone, and deleting null does nothing. The menu follows as a
    // member, after the tray icon that refers to it.
    delete anchor_.data();
    delete lconfetti.data();
    delete libPopover.data();
    delete statusBarIcon;
}

void StatusMenu::createStatusItem()
{
    if (statusBarIcon)
        return;
    statusBarIcon = new QSystemTrayIcon();
    statusBarIcon->setToolTip(QStringLiteral("Glimra"));
    setIcon(QStringLiteral("glimra-22"));
    connect(statusBarIcon, &QSystemTrayIcon::activated, this, &StatusMenu::onActivated);
    statusBarIcon->setVisible(Settings::shared().getInt(QStringLiteral("showMenubarIcon"), 1) == 1);
}

void StatusMenu::setIcon(const QString& name)
{
    iconName_ = name;
    if (statusBarIcon)
        statusBarIcon->setIcon(QIcon(QStringLiteral(":/icons/%1.svg").arg(name)));
}

void StatusMenu::flashDone()
{
    setIcon(QStringLiteral("glimra-22-ok"));
    showConfetti();
    // Each change of state takes a new number. If animateProgress(), stopProgress() or another
    // flashDone() runs within the 1.5 s, the numbers differ and this timer leaves the newer icon
    // alone.
    const quint64 generation = ++statusGeneration_;
    Clock::schedule(1.5, this, [this, generation] {
        if (generation == statusGeneration_)
            setIcon(QStringLiteral("glimra-22"));
    });
}

void StatusMenu::showConfetti()
{
    if (lconfetti)
        lconfetti->close();
    if (!statusBarIcon || !statusBarIcon->isVisible())
        return;
    QRect bounds = statusBarIcon->geometry();
    if (!bounds.isValid() || bounds.isEmpty()) {
        // The tray host gives no place: the corner of the pointer's screen where trays sit.
        QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->geometry();
        // QRect::right() is the last column inside the rectangle, so a 22-pixel square starts 21
        // to its left: on a screen 1920 wide starting at 0, right() is 1919 and the square covers
        // columns 1898 to 1919.
        bounds = QRect(area.right() - 21, area.top(), 22, 22);
    }
    lconfetti = new ConfettiWindow(bounds, Appearance::isDark(nullptr) ? QColor(Qt::white) : QColor(Qt::black));
    lconfetti->start();
}

void StatusMenu::animateProgress()
{
    setIcon(QStringLiteral("glimra-22-animated-%1").arg(progressStep));
    // Cycles through 1 to 5: step 4 gives 5, and step 5 gives 5 % 5 + 1 = 1.
    progressStep = progressStep % 5 + 1;
    // The function schedules itself again until the number changes, which is how stopProgress()
    // ends it. A second call during an animation makes the older chain stop at its next tick, so
    // two chains do not advance the step together.
    const quint64 generation = ++statusGeneration_;
    Clock::schedule(0.05, this, [this, generation] {
        if (generation == statusGeneration_)
            animateProgress();
    });
}

void StatusMenu::stopProgress()
{
    ++statusGeneration_;
    setIcon(QStringLiteral("glimra-22"));
}

QString StatusMenu::siteQuery() const
{
    const qint64 counter = Settings::shared().getInt(QStringLiteral("localEventCounter"), 0);
    // The counter is written in base 36 with capital letters, a negative one as 0. For example, 71
    // is 1 * 36 + 35, so the text ends in "-1Z".
    return QStringLiteral("utm_source=App&v=%1-%2")
        .arg(Telemetry::shared().vc())
        .arg(QString::number(std::max<qint64>(counter, 0), 36).toUpper());
}

// Adds the items both menus end with. The member pointers are overwritten on each build, so they
// name the items of whichever menu was built last.
void StatusMenu::addCommonTail(QMenu* menu, bool alwaysReportBug)
{
    itemGoToUploads = addItem(menu, QStringLiteral("Manage Uploads"), nullptr, [this] { gotoUploads(); });
    // Known without reading the keyring, which may be slow or absent; shown once the token is known.
    QAction* uploads = itemGoToUploads;
    uploads->setVisible(Secrets::shared().holdsValue(QStringLiteral("token")));
    // Captures this menu's own item instead of the member, which a later build points elsewhere;
    // the items of several menus thus each follow the token.
    connect(&Secrets::shared(), &Secrets::changed, uploads,
            [uploads] { uploads->setVisible(Secrets::shared().holdsValue(QStringLiteral("token"))); });
    addItem(menu, QStringLiteral("Glimra on Twitter"), nullptr, [this] { gotoTwitter(); });
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(Clock::nowMs()));
    const QDateTime lastDay(QDate(2025, 12, 10), QTime(0, 0), QTimeZone::systemTimeZone());
    // Decided once, when the menu is built: a menu kept past the cutoff still has the item until
    // it is rebuilt. The short menu passes true and has it regardless.
    if (alwaysReportBug || now < lastDay)
        addItem(menu, QStringLiteral("Report a Bug"), nullptr, [this] { gotoBug(); });
    menu->addSeparator();
    itemAutostart = addItem(menu, QStringLiteral("Launch at Startup"), nullptr, [this] { launchAtStartup(); });
    itemAutostart->setCheckable(true);
    itemAutostart->setChecked(platform::LoginItem::isEnabled());
    QAction* settings = addItem(menu, QStringLiteral("Settings"), nullptr, [] {
        if (AppDelegate* d = AppDelegate::current())
            d->showPreferences();
    });
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // With the widget context the key answers only while the menu itself has the focus.
    settings->setShortcutContext(Qt::WidgetShortcut);
    enableWhen(menu, settings, [] { return AppDelegate::hasPreferences(); });
    addItem(menu, QStringLiteral("Quit"), nullptr, [this] { quit(); });
}

void StatusMenu::buildMenu()
{
    // Built aside and moved into menu_ near the end, so the previous menu stays whole and attached
    // until the new one is complete.
    auto menu = std::make_unique<QMenu>();
    // "Update the app" has a key equivalent of its own: it must not answer the full-screen capture's.
    itemNewVersion = addItem(menu.get(), QStringLiteral("Update the app"), "16-menu-update",
                             [] { Updater::shared().suggestAutoupdate(QStringLiteral("menu")); });
    itemNewVersion->setVisible(Updater::shared().canAutoupdate());
    bind(addItem(menu.get(), QStringLiteral("Reopen Glimra"), "16-menu-glimra", [] { AppLogic::shared().show(); }), "reopen");
    menu->addSeparator();
    bind(addItem(menu.get(), QStringLiteral("Capture Screen"), "16-menu-screen", grab("fullscreen")), "fullscreen");
    bind(addItem(menu.get(), QStringLiteral("Capture Area"), "16-menu-area", grab("interactive")), "area");
    QAction* scrolling = addItem(menu.get(), QStringLiteral("Scrolling Capture"), "16-menu-scrolling",
                                 [] { AppLogic::shared().grabScrolling(-1, QStringLiteral("menu")); });
    bind(scrolling, "scrolling");
    enableWhen(menu.get(), scrolling, scrollingAvailable);
    itemScrollingManual = addItem(menu.get(), QStringLiteral("Manual Scrolling Capture"), "16-menu-scrolling",
                                  [] { AppLogic::shared().grabScrollingManual(QStringLiteral("menu")); });
    enableWhen(menu.get(), itemScrollingManual, [] { return bool(AppLogicRoads::shared().scrollingManual); });
    // Read once per build; a change of the setting shows after the next buildMenu().
    itemScrollingManual->setVisible(Settings::shared().getBool(QStringLiteral("scrollingManualEnabled"), false));
    bind(addItem(menu.get(), QStringLiteral("Recognize Text/QR"), "16-menu-ocr",
                 [] { AppLogic::shared().instantOCR(QStringLiteral("menu")); }),
         "ocr");

    QMenu* more = menu->addMenu(itemImage("16-menu-more"), QStringLiteral("more"));
    addItem(more, QStringLiteral("Repeat Area Capture"), "16-menu-area", grab("interactive-repeat"));
    bind(addItem(more, QStringLiteral("Capture Active Window"), "16-menu-window", grab("window")), "window");
    bind(addItem(more, QStringLiteral("Capture Any Window"), "16-menu-window", grab("interactive-window")), "anyWindow");
    addItem(more, QStringLiteral("Delayed Screenshot (3s)"), "16-menu-timer", [this] { grabDelayed(); });
    enableWhen(more,
               addItem(more, QStringLiteral("Scrolling (Up)"), "16-menu-scrolling-up",
                       [] { AppLogic::shared().grabScrolling(1, QStringLiteral("menu")); }),
               scrollingAvailable);
    more->addSeparator();
    addItem(more, QStringLiteral("Open File"), "16-menu-file",
            [] { AppLogic::shared().showThenOpenImageDialog(); });
    addItem(more, QStringLiteral("Load From Clipboard"), "16-menu-clipboard",
            [] { AppLogic::shared().loadFromClipboard(QStringLiteral("menu")); });

    menu->addSeparator();
    addCommonTail(menu.get(), false);

    if (!statusBarIcon)
        createStatusItem();
    // This deletes the previous menu and its actions; by now itemAutostart and the other members
    // already point at the new items.
    menu_ = std::move(menu);
    if (!statusBarIcon)
        return;
    statusBarIcon->setContextMenu(menu_.get());
    popoverAttached_ = false;
}

QMenu* StatusMenu::buildShortMenu(QWidget* parent)
{
    // After this call itemAutostart, itemNewVersion and itemGoToUploads refer to the short menu
    // instead of the tray's, and they turn null when its owner deletes it.
    auto* menu = new QMenu(parent);
    itemNewVersion = addItem(menu, QStringLiteral("Update the app"), "16-menu-update",
                             [] { Updater::shared().suggestAutoupdate(QStringLiteral("menu")); });
    itemNewVersion->setVisible(Updater::shared().canAutoupdate());
    bind(addItem(menu, QStringLiteral("Capture Active Window"), "16-menu-window", grab("window")), "window");
    addItem(menu, QStringLiteral("Delayed Capture"), "16-menu-timer", [this] { grabDelayed(); });
    addItem(menu, QStringLiteral("Open File"), "16-menu-file",
            [] { AppLogic::shared().showThenOpenImageDialog(); });
    menu->addSeparator();
    addCommonTail(menu, true);
    return menu;
}

void StatusMenu::attachLibraryPopover()
{
    if (!statusBarIcon)
        createStatusItem();
    if (statusBarIcon) {
        // Without a context menu, clicks on the tray icon are left to onActivated(), which toggles
        // the popover while popoverAttached_ is set.
        statusBarIcon->setContextMenu(nullptr);
        popoverAttached_ = true;
    }
    if (!libPopover) {
        auto* popover = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
        popover->setObjectName(QStringLiteral("libraryPopover"));
        auto* layout = new QVBoxLayout(popover);
        layout->setContentsMargins(0, 0, 0, 0);
        // An unset factory and one that returns null both leave the popover without content, at
        // size 0 by 0.
        QWidget* view = libraryViewFactory() ? libraryViewFactory()() : nullptr;
        libController = view;
        if (auto* controller = qobject_cast<LibViewController*>(view))
            controller->popover = popover;
        popover->installEventFilter(this);
        if (view) {
            layout->addWidget(view);
            popover->resize(view->size());
        } else {
            popover->resize(0, 0);
        }
        // Set last: eventFilter() compares against libPopover, so events during the set-up above
        // pass through untouched.
        libPopover = popover;
    }
}

QWidget* StatusMenu::buttonAnchor()
{
    if (!statusBarIcon)
        return nullptr;
    if (!anchor_)
        anchor_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    // Placed anew on each call, since the tray icon may move and the fallback follows the pointer.
    anchor_->setGeometry(anchorRect());
    return anchor_;
}

QRect StatusMenu::anchorRect() const
{
    const QRect tray = statusBarIcon ? statusBarIcon->geometry() : QRect();
    return tray.isValid() && !tray.isEmpty() ? tray : QRect(QCursor::pos(), QSize(1, 1));
}

void StatusMenu::showPopover()
{
    const bool enabled = Settings::shared().getBool(QStringLiteral("libEnabled"), false);
    if (!libPopover && enabled)
        attachLibraryPopover();
    // With the library off this opens nothing: it rebuilds the capture menu and gives the tray
    // icon back to it.
    if (!enabled) {
        buildMenu();
        return;
    }
    if (!libPopover)
        return;
    // Recorded once per opening. Later resizes reuse it, so a popover placed at the pointer does
    // not wander with the mouse.
    popoverAnchor_ = anchorRect();
    placePopover();
    libPopover->show();
    libPopover->activateWindow();
    qint64 count = 0;
    if (const std::shared_ptr<ScreenLib> lib = ScreenLib::shared()) {
        std::lock_guard lock(lib->recLock);
        count = qint64(lib->records.size());
    }
    Telemetry::shared().track(QStringLiteral("lib:show"), {{"count", count}});
}

void StatusMenu::showPopover(const QString& method)
{
    if (!statusBarIcon) {
        Telemetry::shared().oops(QStringLiteral("showPopover(method:)"), QStringLiteral("No statusbar item"));
        return;
    }
    // Stored under the event name that showPopover() tracks, so it must be set before that call.
    Telemetry::shared().setPreset(QStringLiteral("lib:show"), {{"method", method.toStdString()}});
    showPopover();
}

void StatusMenu::placePopover()
{
    if (!libPopover)
        return;
    // Below the tray icon, kept on its screen (above it when the tray is at the bottom).
    const QRect anchor = popoverAnchor_;
    const QSize size = libPopover->size();
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
    // With a 400 by 500 popover and a 22-pixel icon at (1000, 0), the centre is x = 1010 and the
    // popover goes to (810, 22). With the icon at y = 1058 on a screen 1080 high, 1080 + 500
    // passes the bottom edge, so y becomes 1058 - 500 = 558.
    QPoint at(anchor.center().x() - size.width() / 2, anchor.bottom() + 1);
    if (at.y() + size.height() > area.bottom())
        at.setY(anchor.top() - size.height());
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A popover wider than the screen therefore starts at the left edge.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width())));
    at.setY(std::max(at.y(), area.top()));
    libPopover->move(at);
}

void StatusMenu::setPopoverTransient(bool transient)
{
    popoverTransient_ = transient;
}

bool StatusMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == libPopover) {
        // The popover's content asks for another size: it stays at its anchor.
        if (event->type() == QEvent::Resize && libPopover->isVisible())
            placePopover();
        // A Qt::Popup window also receives presses outside itself and would close on them.
        // Returning true keeps such a press from the popover, so it stays open; in transient mode
        // the event goes on and Qt closes it.
        if (event->type() == QEvent::MouseButtonPress && !popoverTransient_) {
            auto* press = static_cast<QMouseEvent*>(event);
            if (!libPopover->rect().contains(press->position().toPoint())) {
                // Not closed: the press goes to our window under the pointer, if any.
                if (QWidget* under = QApplication::widgetAt(press->globalPosition().toPoint());
                    under && under->window() != libPopover) {
                    QMouseEvent copy(QEvent::MouseButtonPress, under->mapFromGlobal(press->globalPosition()),
                                     press->globalPosition(), press->button(), press->buttons(), press->modifiers());
                    QApplication::sendEvent(under, &copy);
                }
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

bool StatusMenu::popoverShown() const
{
    return libPopover && libPopover->isVisible();
}

void StatusMenu::closePopover()
{
    if (libPopover)
        libPopover->hide();
}

void StatusMenu::togglePopover()
{
    if (popoverShown())
        closePopover();
    else
        showPopover();
}

void StatusMenu::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (popoverAttached_) {
        // Other reasons, such as a double click, are ignored, so they do not toggle the popover a
        // second time.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context)
            togglePopover();
        return;
    }
    // Trays send the left click as a trigger; it opens the menu as the right click does.
    if (reason == QSystemTrayIcon::Trigger && menu_)
        menu_->popup(QCursor::pos());
}

void StatusMenu::launchAtStartup()
{
    const bool wasOn = platform::LoginItem::isEnabled();
    platform::LoginItem::setEnabled(!wasOn);
    // Reads the state back instead of assuming success, so the check mark and the tracked value
    // show what the system reports. A failure is tracked as an error only when switching on.
    const bool now = platform::LoginItem::isEnabled();
    if (!wasOn && !now)
        Telemetry::shared().oops(QStringLiteral("launchAtStartup()"), QStringLiteral("Launch At Login failed"));
    if (itemAutostart)
        itemAutostart->setChecked(now);
    Telemetry::shared().track(QStringLiteral("setting-autostart"), {{"method", "appmenu"}, {"setting", now}});
}

void StatusMenu::grabDelayed()
{
    Clock::schedule(3.0, this, [] { AppLogic::shared().grabScreenshot(QStringLiteral("delayed"), QStringLiteral("menu")); });
    if (popoverShown())
        closePopover();
}

void StatusMenu::quit()
{
    AppDelegate::terminate();
}

void StatusMenu::gotoUploads()
{
    Telemetry::shared().setPreset(QStringLiteral("goto:uploads"), {{"method", "menu"}});
    AppLogic::shared().gotoUploads(QStringLiteral("menu"));
}

void StatusMenu::gotoTwitter()
{
    Telemetry::shared().track(QStringLiteral("goto:twitter"), {{"method", "menu"}});
    const QString address = Settings::shared().getString(QStringLiteral("socialProfileURL"),
                                                         Settings::shared().webServiceURL(QStringLiteral("/social.html")));
    platform::Workspace::openURL(QUrl(address, QUrl::StrictMode));
}

void StatusMenu::gotoBug()
{
    Telemetry::shared().track(QStringLiteral("goto:bug"), {{"method", "menu"}});
    platform::Workspace::openURL(
        QUrl(Settings::shared().webServiceURL(QStringLiteral("/bugreport.html")) + '?' + siteQuery(), QUrl::StrictMode));
}
