/*
 * Builds a frameless window over the whole primary screen, dims it with a translucent black view
 * and passes clicks on that view to the controller's onClick. The constructor prepares the window
 * without showing it, and the destructor deletes it.
 */
#include "library/CurtainWindowController.h"

#include "library/ClickableViews.h"
#include "library/WindowLevel.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>

CurtainWindowController::CurtainWindowController()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = screen ? screen->geometry() : QRect();
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint
                                            | Qt::WindowDoesNotAcceptFocus);
    window->setObjectName(QStringLiteral("libraryCurtain"));
    // Showing the curtain leaves the active window active.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    // Needed for the 20 percent black of the view to let the screen behind show through.
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setGeometry(frame);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ClickableView(window);
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0, 0, 0, 0.2));
    view->setPalette(palette);
    // The view may outlive this controller for a moment (a click being handled): it looks the
    // controller up through a flag that the controller clears.
    auto alive = std::make_shared<CurtainWindowController*>(this);
    // onClick is read at the time of the click, so it can be set after construction.
    view->onClick = [alive] {
        if (*alive && (*alive)->onClick)
            (*alive)->onClick();
    };
    QObject::connect(window, &QObject::destroyed, [alive] { *alive = nullptr; });
    layout->addWidget(view);
    WindowLevel::set(window, WindowLevel::kStatus);
    window_ = window;
}

CurtainWindowController::~CurtainWindowController()
{
    // Deleting the window emits destroyed, which clears the pointer shared with the click handler.
    delete window_.data();
}
