#pragma once

#include <QWidget>

#include <vector>

class QPushButton;
namespace platform { class ShortcutRecorder; }

// The Hotkeys pane: one recorder per system-wide capture shortcut, and the short guide to
// freeing a shortcut that the desktop holds.
class PrefHotkeyViewController : public QWidget {
    Q_OBJECT
public:
    explicit PrefHotkeyViewController(QWidget* parent = nullptr);

    QPushButton* btnReassignDefault = nullptr;
    QWidget* vSectionReassignButton = nullptr;
    QWidget* vSectionReassignSteps = nullptr;
    QWidget* vFullscreenHolder = nullptr;
    QWidget* vAreaHolder = nullptr;
    QWidget* vRepeatHolder = nullptr;
    QWidget* vWindowHolder = nullptr;
    QWidget* vScrollingHolder = nullptr;
    QWidget* vInstantOCRHolder = nullptr;
    QWidget* vAnyWindowHolder = nullptr;
    QWidget* vReopenHolder = nullptr;
    int reassignSpace = 0;

    // The recorders in the order they were made.
    const std::vector<platform::ShortcutRecorder*>& recorders() const { return recorders_; }

    void clickReassignDefault();
    void clickOpenPreferences();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::vector<platform::ShortcutRecorder*> recorders_;
};
