/*
 * Keeps the editor's commands and their keys in one static table and answers from it by name.
 * find() is the single lookup: sequence() turns its entry into a Qt key sequence, text() prints
 * that sequence, and matches() compares the entry with a key event.
 */
#include "editor/KeyEquivalents.h"

namespace keys = platform::keys;

namespace keyequivalents {

const std::vector<Entry>& table()
{
    static const std::vector<Entry> entries = {
        {"openImage", keys::O, true, true},
        {"save", keys::S, false, true},
        {"saveAs", keys::S, true, true},
        {"upload", keys::E, false, true},
        {"print", keys::P, true, true},
        {"pin", keys::P, false, true},
        {"preferences", keys::Comma, false, true},
        {"undo", keys::Z, false, true},
        {"redo", keys::Y, false, true},
        {"copy", keys::C, false, true},
        {"copyImage", keys::C, true, true},
        {"paste", keys::V, false, true},
        {"uncrop", keys::Z, true, true},
        {"addCapture", keys::A, false, true},
        {"ocr", keys::O, false, true},
        {"zoomTo100", keys::Digit0, false, true},
        {"zoomToFit", keys::Digit9, false, true},
    };
    return entries;
}

std::optional<Entry> find(const QString& name)
{
    for (const Entry& e : table())
        if (name == QLatin1String(e.name))
            return e;
    return std::nullopt;
}

QKeySequence sequence(const QString& name)
{
    const std::optional<Entry> e = find(name);
    if (!e)
        return {};
    keys::Modifiers m;
    m.shift = e->shift;
    m.command = e->command;
    const QKeyCombination key = keys::toQtKey(e->code);
    // A code without a Qt key gives an empty sequence, and thus empty text.
    if (key.key() == Qt::Key_unknown)
        return {};
    return QKeySequence(QKeyCombination(keys::toQt(m) | key.keyboardModifiers(), key.key()));
}

QString text(const QString& name)
{
    return sequence(name).toString(QKeySequence::NativeText);
}

bool matches(const QString& name, const KeyEvt& key)
{
    const std::optional<Entry> e = find(name);
    // Shift is required where the entry has it but not refused elsewhere, so Command+Shift+S
    // matches both "saveAs" and "save".
    return e && key.code == e->code && key.modifiers.command == e->command && (!e->shift || key.modifiers.shift);
}

} // namespace keyequivalents
