#pragma once

#include <QTextEdit>

// The plain-text editor that text annotations are typed into, laid over the canvas at the box
// of the text being edited. It takes no markup: pasted rich text arrives as its plain text.
class TextEditorView : public QTextEdit {
    Q_OBJECT
public:
    explicit TextEditorView(QWidget* parent = nullptr);

protected:
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
};
