#include "preferences/PrefWindowController.h"

#include "foundation/Telemetry.h"
#include "platform/workspace/ActivationPolicy.h"
#include "preferences/PrefAdvancedViewController.h"
#include "preferences/PrefHost.h"
#include "preferences/PrefHotkeyViewController.h"
#include "preferences/PrefUploadViewController.h"
#include "preferences/PrefViewController.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

PrefWindowController::PrefWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("preferences"));
    setWindowTitle(QStringLiteral("Glimra Settings"));
    // The tab view is the window's first child: opening at a tab looks for it there.
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(tabs_);
    general_ = new PrefViewController();
    hotkeys_ = new PrefHotkeyViewController();
    upload_ = new PrefUploadViewController();
    advanced_ = new PrefAdvancedViewController();
    tabs_->addTab(general_, QStringLiteral("General"));
    tabs_->addTab(hotkeys_, QStringLiteral("Hotkeys"));
    tabs_->addTab(upload_, QStringLiteral("Upload"));
    tabs_->addTab(advanced_, QStringLiteral("Advanced"));
    // Opens in the middle of the screen it first shows on.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = sizeHint();
        move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

void PrefWindowController::closeEvent(QCloseEvent* event)
{
    Telemetry::shared().track(QStringLiteral("hidePrefs"), {{"method", "close"}});
    QWidget* editor = PrefHost::current().editorWindow();
    if (!editor || !editor->isVisible())
        platform::ActivationPolicy::shared().setPolicy(platform::ActivationPolicy::Policy::Accessory);
    event->accept();
}
