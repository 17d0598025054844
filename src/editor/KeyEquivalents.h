#pragma once

#include "canvas/KeyEvt.h"

#include <QKeySequence>
#include <QString>

#include <optional>
#include <vector>

// The editor's key equivalents in one table: the main menu binds its items to them, the toolbar's
// tooltips name them and the canvas's key handling tests for them, so that what a text names is
// what the key does.
namespace keyequivalents {

struct Entry {
    const char* name; // the command: "save", "pin", "ocr", ...
    int code;         // virtual key code
    bool shift;
    bool command;
};

const std::vector<Entry>& table();
std::optional<Entry> find(const QString& name);

// The key as the menu binds it (Command is Ctrl); empty for a name the table lacks.
QKeySequence sequence(const QString& name);
// The key as the desktop names it ("Ctrl+Shift+C"); empty for a name the table lacks.
QString text(const QString& name);
// Whether a key event is the command's key: its code and Command, and Shift where the entry has it.
bool matches(const QString& name, const KeyEvt& key);

} // namespace keyequivalents
