#pragma once

#include <QWidget>

// A top-level window that can always take the keyboard, with or without a frame.
class KeyableWindow : public QWidget {
    Q_OBJECT
public:
    explicit KeyableWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);
    static bool canBecomeKeyWindow() { return true; }
    void setWindowFlags(Qt::WindowFlags flags);
};
