#pragma once

#include <QString>

// The display text of a virtual key code: its name from the key-name table (its decimal number
// when the table has none), with "Shift+" and then "Cmd+" put in front when those are held.
QString keyLabel(int keyCode, bool shift, bool cmd);
