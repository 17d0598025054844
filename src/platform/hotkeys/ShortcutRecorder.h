#pragma once

#include <QWidget>

class QKeySequenceEdit;
class QLabel;
class QToolButton;

namespace platform {

// Records the shortcut of one name of the keyboard-shortcut component: the user presses the
// combination, a clear button removes it. The component stores and grabs it at once; a
// combination that another program holds is shown as taken.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutRecorder(const QString& name, QWidget* parent = nullptr);

    QString name() const { return name_; }
    // What the recorder shows now: the shortcut's text, or "taken" with the reason.
    QString shownText() const;
    bool shownAsTaken() const;

    // Records a combination as though the user pressed it.
    void record(const QKeySequence& sequence);
    void clear();

private:
    void refresh();

    QString name_;
    QKeySequenceEdit* edit_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QLabel* taken_ = nullptr;
};

} // namespace platform
