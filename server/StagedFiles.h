#pragma once
// Files that must appear together or not at all (the photos of one post). Each is written under a
// hidden temporary name beside its final one; only when every file is written do they take their
// names. A failure, or a kill before commit(), leaves no file under a final name: no torn photo and no
// part of a set.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class StagedFiles
{
public:
    StagedFiles() = default;
    StagedFiles(const StagedFiles&) = delete;
    StagedFiles& operator=(const StagedFiles&) = delete;
    ~StagedFiles(); // removes what was not committed

    // False when the bytes could not be written in full; the set is then failed.
    bool add(const QString& finalPath, const QByteArray& bytes);
    // Several files written side by side; the index of the first that could not be written in full,
    // or -1. Returns once every one is written or failed.
    qsizetype addAll(const QList<QPair<QString, QByteArray>>& files);
    // Gives every file its final name; false, with nothing left behind, when one cannot.
    bool commit();
    QStringList finalPaths() const;

    // Temporary files a killed process left under folder, at any depth.
    static void removeStale(const QString& folder);

private:
    QList<QPair<QString, QString>> files; // final path, temporary path
    bool committed = false;
};
