#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QPushButton;

// The program's modal alert: a bold title, a message, an optional text field and a row of
// buttons. exec() gives the index of the button that ended it, or -1.
class AlertDialog : public QDialog {
    Q_OBJECT
public:
    AlertDialog(const QString& title, const QString& message, const QStringList& buttons, QWidget* parent = nullptr);

    // The first button answers Return and a button named "Cancel" answers Escape, unless keys are off.
    void setKeysAnswer(bool on) { keysAnswer_ = on; }
    // The button that answers Return and has the focus at first (the first one unless set).
    void setDefaultIndex(int index) { defaultIndex_ = index; }
    QLineEdit* addTextField(const QString& text);
    QLineEdit* textField() const { return field_; }
    QList<QPushButton*> buttons() const { return buttons_; }
    int clickedIndex() const { return clicked_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QList<QPushButton*> buttons_;
    QLineEdit* field_ = nullptr;
    int clicked_ = -1;
    bool keysAnswer_ = true;
    int defaultIndex_ = 0;
};
