/*
 * Builds the label from the key outward, so both modifiers on "A" give "Cmd+Shift+A".
 */
#include "foundation/KeyLabel.h"

#include "platform/keys/KeyCodes.h"

QString keyLabel(int keyCode, bool shift, bool cmd)
{
    QString label = platform::keys::keyName(keyCode).value_or(QString::number(keyCode));
    if (shift)
        label.prepend(QStringLiteral("Shift+"));
    if (cmd)
        label.prepend(QStringLiteral("Cmd+"));
    return label;
}
