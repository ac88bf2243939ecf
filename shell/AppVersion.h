#pragma once
#include <QString>

// The application's version as the bundle states it.
QString GetAppVersion();
