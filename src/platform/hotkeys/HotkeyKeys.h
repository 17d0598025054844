#pragma once

#include <QtGlobal>

namespace platform {

// The keys a system-wide shortcut can use: virtual key code, Qt key and X keysym.
namespace HotkeyKeys {

bool isKnown(int code);
// 0 when the code has no key here.
int qtKey(int code);
quint32 keysym(int code);
// -1 when the Qt key has no code.
int codeForQtKey(int qtKey);

} // namespace HotkeyKeys

} // namespace platform
