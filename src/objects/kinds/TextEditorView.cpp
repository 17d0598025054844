/*
 * Sets up a frameless editor without scroll bars that wraps at a pixel width set from outside, and
 * reduces whatever is pasted or dropped into it to plain text.
 */
#include "objects/kinds/TextEditorView.h"

#include <QMimeData>
#include <QTextDocument>


TextEditorView::TextEditorView(QWidget* parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The document's own margin would add to the insets that applyEditorGeometry puts on the root
    // frame.
    document()->setDocumentMargin(0);
    // The rounded box is the editor's own background; the view-port shows it through.
    viewport()->setAutoFillBackground(false);
    setObjectName(QStringLiteral("textAnnotationEditor"));
    hide();
}

bool TextEditorView::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText();
}

void TextEditorView::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText())
        textCursor().insertText(source->text());
}
