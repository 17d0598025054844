// Typing a text annotation: the one editor view all texts share, laid over the canvas at the
// text's box and at the canvas's scale, and the commit of what was typed.
#include "objects/kinds/ObjText.h"

#include "canvas/EditorHost.h"
#include "canvas/Framer.h"
#include "canvas/Painter.h"
#include "capture/PixelMagic.h"
#include "foundation/Settings.h"
#include "foundation/Telemetry.h"
#include "objects/kinds/BoxShape.h"
#include "objects/kinds/OTHelper.h"
#include "objects/kinds/TextEditorView.h"
#include "objects/ObjectHandlers.h"
#include "objects/Undo.h"
#include "platform/layers/Transaction.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>

#include <cmath>

namespace {

// Writes the colour as style-sheet text, with the alpha as a fraction: opaque red gives
// rgba(255,0,0,1).
QString rgba(const QColor& c)
{
    const QColor r = c.toRgb();
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(r.red()).arg(r.green()).arg(r.blue()).arg(r.alphaF());
}

} // namespace

// A scale of 1 is also the fallback for a zoom that is not positive, so the editor's sizes never
// collapse to zero.
double ObjText::editorScale() const
{
    const double z = Framer::shared().zoom();
    return drawingView_ || z <= 0 ? 1.0 : z;
}

// The height is kept already scaled. The value -1 matches no real height, so setting it makes
// applyEditorStyle give the view its font again and applyLineHeight format every block again.
double& ObjText::cachedLineHeight()
{
    static double h = -1;
    return h;
}

// A plain pointer that owns nothing. It is compared with this before a text hides the view or
// gives it up, so one text does not take the view from another.
ObjText*& ObjText::editorOwner()
{
    static ObjText* owner = nullptr;
    return owner;
}

bool ObjText::viewBusyElsewhere() const
{
    return editorOwner() && editorOwner() != this && editorOwner()->state == "editing";
}

// The state must be "editing" before attachEditor runs, because followEditor returns at once in
// any other state and the box would not be fitted to the text.
void ObjText::startEditing()
{
    state = QStringLiteral("editing");
    attachEditor();
    if (parent)
        parent->selectionChanged();
    if (editor)
        editor->setReadOnly(false);
}

void ObjText::attachEditor()
{
    editor = OTHelper::sharedTextEditorView();
    if (!editor)
        return;
    // A text being typed elsewhere is told to stop before the view is loaded, because its commit
    // reads the words from the view itself.
    if (editorOwner() && editorOwner() != this && editorOwner()->state == "editing")
        editorOwner()->stopEditing();
    // This text's earlier connection goes before the load, so that setPlainText does not resize
    // the box halfway and a second attach does not connect twice.
    QObject::disconnect(editorChanged_);
    editorOwner() = this;
    editor->setPlainText(text);
    editor->moveCursor(QTextCursor::End);
    applyEditorGeometry();
    // The view has just been given other text, so font and line height must be applied again even
    // if their values are unchanged.
    cachedLineHeight() = -1;
    applyEditorStyle();
    placeEditor();
    editor->show();
    editor->raise();
    {
        layers::Transaction::Scope still;
        ltshot->setHidden(true);
        lpointer->setHidden(true);
    }
    editor->setFocus(Qt::OtherFocusReason);
    // Connected only after loading; from here on each change to the text resizes the box. The
    // direct call to followEditor below makes the first fit.
    editorChanged_ = QObject::connect(editor, &QTextEdit::textChanged, editor, [this] { followEditor(); });
    Painter::shared().animationForbidden = true;
    textMode = QStringLiteral("editor");
    followEditor();
}

void ObjText::stopEditing()
{
    boxshape::onMainThread([this] { stopEditingMainThread(); });
}

void ObjText::stopEditingMainThread()
{
    const QString typed = editor ? editor->toPlainText() : text;
    // Taken before text is overwritten: it tells a text that was emptied, whose removal can be
    // undone, from a new one that never held anything.
    const bool hadText = !text.isEmpty();
    state = QStringLiteral("selected");
    if (!typed.isEmpty() && parent)
        parent->selectionChanged();
    // Must come before preRender, which draws this field and not what the view holds.
    text = typed;
    preRender();
    if (editor && editorOwner() == this) {
        QObject::disconnect(editorChanged_);
        editor->document()->clearUndoRedoStacks();
        editor->setReadOnly(true);
        editor->hide();
        editorOwner() = nullptr;
    }
    textMode = QStringLiteral("layer");
    Painter::shared().animationForbidden = false;

    // Counts code points, so an emoji that takes two QChars counts once.
    const qsizetype length = text.toUcs4().size();
    if (!text.isEmpty()) {
        if (!initialized) {
            initialized = true;
            Telemetry::shared().track("draw", {{"object", "ObjText"},
                                               {"color", PixelMagic::hexString(color).toStdString()},
                                               {"width", rect.width},
                                               {"height", rect.height},
                                               {"length", length}});
        } else {
            Telemetry::shared().track("edit", {{"editType", "text"},
                                               {"width", rect.width},
                                               {"height", rect.height},
                                               {"object", "ObjText"},
                                               {"length", length}});
        }
    }
    if (typed.isEmpty() && parent) {
        // The empty text is removed; only a text that held something leaves a step (its
        // removal): a new text given up changed nothing. The owner may delete this object, so
        // nothing of it is touched afterwards.
        ObjectHandlers* owner = parent;
        owner->deactivate();
        if (hadText)
            Undo::shared().snapshot(QStringLiteral("Text edit"));
        return;
    }
    Undo::shared().snapshot(QStringLiteral("Text edit"));
}

// Works only during typing. "Hello" with two trailing blanks plus " world " becomes "Hello world".
// After a line break no gap is added, and with nothing typed the outer trim removes the gap.
void ObjText::appendText(const QString& addition)
{
    if (state != "editing" || !editor)
        return;
    // One space between the typed text and the addition, whatever blanks the typing ended with.
    QString typed = editor->toPlainText();
    while (!typed.isEmpty() && (typed.back() == QLatin1Char(' ') || typed.back() == QLatin1Char('\t')))
        typed.chop(1);
    const QString gap = typed.endsWith(QLatin1Char('\n')) ? QString() : QStringLiteral(" ");
    editor->setPlainText((typed + gap + addition.trimmed()).trimmed());
    editor->moveCursor(QTextCursor::End);
}

void ObjText::applyEditorGeometry()
{
    if (!editor)
        return;
    const QPointF inset = textInsets();
    const double z = editorScale();
    // The plain zoom is noted, not editorScale(), because layout() compares it with the canvas's
    // zoom to see whether the editor must be laid out again.
    editorZoom_ = Framer::shared().zoom();
    // The wrap width stays at least one pixel, even where the insets use up maxWidth.
    editor->setLineWrapColumnOrWidth(int(std::max(1.0, (maxWidth - 2 * inset.x()) * z)));
    QTextFrameFormat frame = editor->document()->rootFrame()->frameFormat();
    frame.setLeftMargin(inset.x() * z);
    frame.setRightMargin(inset.x() * z);
    frame.setTopMargin(inset.y() * z);
    frame.setBottomMargin(inset.y() * z);
    editor->document()->rootFrame()->setFrameFormat(frame);
    const QSizeF box = boxSize(editor->toPlainText());
    // The box is measured in points and scaled afterwards; rounding up keeps the last pixel row
    // and column inside the view.
    editor->resize(int(std::ceil(box.width() * z)), int(std::ceil(box.height() * z)));
}

void ObjText::applyEditorStyle()
{
    if (!editor)
        return;
    const double z = editorScale();
    const double fs = fontSize();
    const QColor ink = textColor();
    const QString sheet =
        QStringLiteral("QTextEdit#textAnnotationEditor { background: %1; color: %2; border: none; border-radius: %3px;"
                       " selection-background-color: rgba(0,0,0,0.3); selection-color: %2; }")
            .arg(nobg ? QStringLiteral("transparent") : rgba(color), rgba(ink), QString::number(fs * 0.25 * z));
    // Setting a style sheet makes Qt style the widget anew, so an unchanged one is skipped. The
    // view's own sheet is compared too, since another text may have styled it in between.
    if (sheet != editorSheet_ || editor->styleSheet() != sheet) {
        editorSheet_ = sheet;
        editor->setStyleSheet(sheet);
    }
    QFont font = textFont();
    const double dpi = editor->logicalDpiY() > 0 ? editor->logicalDpiY() : 96;
    // Qt turns points into pixels by the screen's resolution, and this undoes it: at 96 dpi and
    // zoom 1 a 20-point font is set as 15 points, which is 20 pixels.
    font.setPointSizeF(font.pointSizeF() * z * 72.0 / dpi);
    // The shared view is given a font only when it changes: each change lays the text out anew.
    static QFont applied;
    if (cachedLineHeight() < 0 || applied != font) {
        applied = font;
        editor->setFont(font);
        editor->document()->setDefaultFont(font);
        cachedLineHeight() = -1;
    }
    applyLineHeight(lineHeight());
}

void ObjText::applyLineHeight(double height)
{
    if (!editor)
        return;
    const double h = std::round(height) * editorScale();
    if (h == cachedLineHeight())
        return;
    cachedLineHeight() = h;
    QTextBlockFormat format;
    format.setLineHeight(h, QTextBlockFormat::FixedHeight);
    // A separate cursor selects the whole document, so the user's own selection is not replaced.
    QTextCursor all(editor->document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(format);
    QTextCursor typing = editor->textCursor();
    typing.mergeBlockFormat(format);
    editor->setTextCursor(typing);
}

void ObjText::refreshEditor()
{
    if (!editor)
        return;
    editor->setPlainText(text);
    cachedLineHeight() = -1;
    applyEditorGeometry();
    applyEditorStyle();
    placeEditor();
    editor->hide();
    editor->show();
}

// Headless rendering is the default and only fills the view; otherwise the view is also attached,
// shown and focused.
void ObjText::loadEditor()
{
    boxshape::onMainThread([this] {
        if (!Settings::shared().getBool(QStringLiteral("headlessTextRendering"), true)) {
            attachEditor();
            refreshEditor();
        } else {
            loadEditorHeadless();
        }
    });
}

void ObjText::loadEditorHeadless()
{
    // The view holds another text that is being typed: that text stays.
    if (viewBusyElsewhere())
        return;
    editor = OTHelper::sharedTextEditorView();
    if (!editor)
        return;
    // Switching undo off drops the history, so the loading cannot be undone later and no step of
    // an earlier text remains.
    editor->setUndoRedoEnabled(false);
    editor->setPlainText(QString());
    editor->setPlainText(text);
    editor->setUndoRedoEnabled(true);
    cachedLineHeight() = -1;
    applyEditorGeometry();
    applyEditorStyle();
}

void ObjText::placeEditor()
{
    if (!editor)
        return;
    const Framer& f = Framer::shared();
    // Image y grows upwards, so y1 + height is the top edge.
    const QPointF topLeft = f.viewToWidget(f.imageToView(QPointF(rect.x1, rect.y1 + rect.height)));
    editor->move(int(std::lround(topLeft.x())), int(std::lround(topLeft.y())));
}

void ObjText::followEditor(bool repaint)
{
    if (state != "editing" || !editor)
        return;
    const double dpr = boxshape::dpr(), z = editorScale();
    const QSizeF box = boxSize(editor->toPlainText());
    // The top edge is held and the box grows downwards: with y1 100 and height 60 the top is 160,
    // and a new height of 106 moves y1 to 54. The rect is in points times the device-pixel ratio,
    // the view in points times the zoom.
    const double top = rect.y1 + rect.height;
    rect.width = box.width() * dpr;
    rect.height = box.height() * dpr;
    rect.y1 = top - rect.height;
    editor->resize(int(std::ceil(box.width() * z)), int(std::ceil(box.height() * z)));
    if (!repaint)
        return;
    Painter::shared().repaintRequested = 1;
    Painter::shared().honourRequest();
}
