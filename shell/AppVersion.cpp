#include "AppVersion.h"

#include <QSysInfo>

QString GetAppVersion()
{
    return QStringLiteral(BRINDLE_VERSION);
}

QString GetDeviceName()
{
    return QSysInfo::machineHostName();
}

QString GetDeviceID()
{
    // The machine's own id; a machine without one is told apart by its host name at least.
    const QByteArray id = QSysInfo::machineUniqueId();
    return id.isEmpty() ? QSysInfo::machineHostName() : QString::fromLatin1(id);
}
