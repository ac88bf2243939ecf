#include "AppVersion.h"

QString GetAppVersion()
{
    return QStringLiteral(BRINDLE_VERSION);
}
