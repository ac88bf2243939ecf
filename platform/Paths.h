#pragma once
#include <QByteArray>
#include <QString>

// The application's documents folder (created when missing, owner-only) and files in it.
QString GetDocumentsPath();
QString DocumentsFile(const QString& fileName);
// The application's cache folder (not created here): what can be fetched again if lost.
QString GetCachePath();

// What the client writes may hold credentials, customers' documents and photos, so its files and
// folders are the user's alone (0600 and 0700) from the moment they exist.

// Creates the folder and every missing folder above it, each owner-only. True when the folder exists;
// one that was there keeps its permissions.
bool MakeOwnerOnlyPath(const QString& path);
// Takes every permission of group and others off an existing file or folder (the owner's stay); true
// when none is left.
bool RestrictToOwner(const QString& path);
// Writes bytes as the whole new content of the file, atomically (a failed write leaves an old file as
// it was, and no new one), into an owner-only file: a new file is owner-only from its first byte, an
// existing one is made so first. The folder must exist. False with the reason in error.
bool WriteOwnerOnlyFile(const QString& path, const QByteArray& bytes, QString& error);
