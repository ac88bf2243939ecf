#pragma once
#include <QString>

// The application's documents folder (created when missing) and files in it.
QString GetDocumentsPath();
QString DocumentsFile(const QString& fileName);
// The application's cache folder (not created here): what can be fetched again if lost.
QString GetCachePath();
