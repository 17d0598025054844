/*
 * Shows one name's shortcut in an edit field and passes the user's changes to the shared
 * KeyboardShortcuts. The widget keeps no copy of the shortcut: record and clear store a change
 * there, and refresh reads the combination and conflict back. Signals from the shared object also
 * lead to refresh, so a change made elsewhere shows up here.
 */
#include "platform/hotkeys/ShortcutRecorder.h"

#include "platform/hotkeys/KeyboardShortcuts.h"

#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QToolButton>

namespace platform {

ShortcutRecorder::ShortcutRecorder(const QString& name, QWidget* parent)
    : QWidget(parent)
    , name_(name)
{
    setObjectName(QStringLiteral("recorder-") + name);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    edit_ = new QKeySequenceEdit(this);
    edit_->setClearButtonEnabled(false);
    edit_->setToolTip(QStringLiteral("Click, then press the shortcut"));
    clearButton_ = new QToolButton(this);
    clearButton_->setText(QStringLiteral("×"));
    clearButton_->setToolTip(QStringLiteral("Remove the shortcut"));
    taken_ = new QLabel(this);
    taken_->setTextFormat(Qt::PlainText);
    taken_->setStyleSheet(QStringLiteral("color: #d0342c;"));
    taken_->hide();
    layout->addWidget(edit_, 1);
    layout->addWidget(clearButton_);
    layout->addWidget(taken_);

    // Waits for the end of editing, so a combination still being entered is not stored and
    // grabbed.
    connect(edit_, &QKeySequenceEdit::editingFinished, this, [this] { record(edit_->keySequence()); });
    connect(clearButton_, &QToolButton::clicked, this, &ShortcutRecorder::clear);
    KeyboardShortcuts& shortcuts = KeyboardShortcuts::shared();
    // The signal goes out for every name, hence the comparison. With this as the context, the
    // connection ends with the widget.
    connect(&shortcuts, &KeyboardShortcuts::shortcutChanged, this, [this](const QString& changed) {
        if (changed == name_)
            refresh();
    });
    connect(&shortcuts, &KeyboardShortcuts::conflictFound, this, [this](const QString& changed, const QString&) {
        if (changed == name_)
            refresh();
    });
    refresh();
}

void ShortcutRecorder::record(const QKeySequence& sequence)
{
    const std::optional<Shortcut> shortcut = KeyboardShortcuts::fromKeySequence(sequence);
    if (!shortcut) {
        refresh(); // a key without a modifier, or nothing: the old shortcut stays
        return;
    }
    KeyboardShortcuts::shared().setShortcut(name_, shortcut);
    refresh();
}

void ShortcutRecorder::clear()
{
    // Storing none also overrides a default; it does not bring the default back.
    KeyboardShortcuts::shared().setShortcut(name_, std::nullopt);
    refresh();
}

void ShortcutRecorder::refresh()
{
    KeyboardShortcuts& shortcuts = KeyboardShortcuts::shared();
    const std::optional<Shortcut> current = shortcuts.getShortcut(name_);
    // Filling the field from code must not be announced as a change by the user; the blocker lifts
    // when refresh returns.
    const QSignalBlocker quiet(edit_);
    edit_->setKeySequence(current ? KeyboardShortcuts::keySequence(*current) : QKeySequence());
    clearButton_->setEnabled(current.has_value());
    const QString conflict = shortcuts.conflict(name_);
    taken_->setVisible(!conflict.isEmpty());
    taken_->setText(conflict.isEmpty() ? QString() : QStringLiteral("Taken"));
    taken_->setToolTip(conflict);
}

QString ShortcutRecorder::shownText() const
{
    return shownAsTaken() ? QStringLiteral("Taken") : edit_->keySequence().toString(QKeySequence::NativeText);
}

bool ShortcutRecorder::shownAsTaken() const
{
    // isHidden reports the label's own setting. isVisible would also be false while the
    // surrounding window is not shown, and a conflict would be missed.
    return !taken_->isHidden();
}

} // namespace platform
