#pragma once
#include <QString>

// The application's version as the bundle states it.
QString GetAppVersion();
// The device's name as the system reports it.
QString GetDeviceName();
// The device's unique identifier as text.
QString GetDeviceID();
