/*
 * Strips Qt::WindowDoesNotAcceptFocus from the window flags, at construction and on later changes,
 * so the window can take focus.
 */
#include "foundation/controls/KeyableWindow.h"

KeyableWindow::KeyableWindow(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags & ~Qt::WindowDoesNotAcceptFocus)
{
    setFocusPolicy(Qt::StrongFocus);
}

void KeyableWindow::setWindowFlags(Qt::WindowFlags flags)
{
    QWidget::setWindowFlags(flags & ~Qt::WindowDoesNotAcceptFocus);
}
