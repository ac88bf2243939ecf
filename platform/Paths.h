#pragma once
#include <QString>

// The application's documents folder (created when missing) and files in it.
QString GetDocumentsPath();
QString DocumentsFile(const QString& fileName);
// The application's cache folder (created when missing): files the app can fetch again.
QString GetCachePath();
