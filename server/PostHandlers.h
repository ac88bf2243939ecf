#pragma once
// The three posts a client sends: its device report ("Security/PostLogin"), photos
// ("Capture/PostAttachments") and checklists ("Capture/PostHazards"). A delta is checked whole and
// applied all or nothing: every problem found is answered at once, and nothing is stored then. What a
// post brings is written to the data folder; device reports and checklists change the company's data.
#include "CompanyData.h"
#include "HttpBasics.h"

#include <QDir>
#include <QHash>
#include <QJsonArray>
#include <QString>
#include <QStringList>

class StagedFiles;
struct RecordedRequest;
struct User;

class PostHandlers
{
public:
    explicit PostHandlers(CompanyData& data);

    // Where received photos, checklists and device reports are written; empty keeps them in memory
    // only. Temporary files a killed server left there are removed.
    void setDataFolder(const QString& folder);
    QString dataFolder() const;
    // Files written to the data folder, absolute paths, oldest first.
    QStringList savedFiles() const;

    // A post to resource by user, the request's session's. received, when given, keeps the rows
    // applied, each as it arrived, by lower-case resource.
    Reply post(const RecordedRequest& rec, const QString& resource, const User& user,
               QHash<QString, QJsonArray>* received);

private:
    QStringList applyPostLogin(const QJsonArray& rows, const QString& alias, Company& company,
                               const User& user);
    QStringList applyAttachments(const QJsonArray& rows, const QString& alias,
                                 const ServerDataset::Blobs& blobs);
    QStringList applyHazards(const QJsonArray& rows, const QString& alias, int companyIndex);

    QDir storageFolder(const QString& alias, const QString& folder) const;
    QString newFilePath(const QDir& dir, const QString& stem, const QString& ext);
    bool writeFile(const QString& path, const QByteArray& bytes);
    bool commit(StagedFiles& files);

    CompanyData& data;
    QString storage; // the data folder
    int fileCounter = 0;
    QStringList saved;
};
