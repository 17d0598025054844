#pragma once

#include <QWidget>

class QTabWidget;
class PrefViewController;
class PrefHotkeyViewController;
class PrefUploadViewController;
class PrefAdvancedViewController;

// The preferences window: one tab per pane (General, Hotkeys, Upload, Advanced). Made once, at the
// first opening, and kept; closing only takes it off the screen.
class PrefWindowController : public QWidget {
    Q_OBJECT
public:
    explicit PrefWindowController(QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    PrefViewController* general() const { return general_; }
    PrefHotkeyViewController* hotkeys() const { return hotkeys_; }
    PrefUploadViewController* upload() const { return upload_; }
    PrefAdvancedViewController* advanced() const { return advanced_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QTabWidget* tabs_ = nullptr;
    PrefViewController* general_ = nullptr;
    PrefHotkeyViewController* hotkeys_ = nullptr;
    PrefUploadViewController* upload_ = nullptr;
    PrefAdvancedViewController* advanced_ = nullptr;
};
