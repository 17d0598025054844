#include "foundation/Secrets.h"
#include "foundation/Settings.h"

// The upload token is a credential: it lives in the encrypted settings, never in the plain
// defaults, and no setting event carries it.
QString Settings::token()
{
    return Secrets::shared().getString(QStringLiteral("token"));
}

void Settings::setToken(const QString& v)
{
    Secrets::shared().setString(QStringLiteral("token"), v);
}
