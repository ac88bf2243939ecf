#pragma once
// The companies the server serves, as it holds them: each one's datasets (the compiled-in samples,
// then as the posts change them) and the checklists received, which the report page shows.
#include "ServerDataset.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

struct Dataset
{
    ServerDataset::Document doc;
    QString table;  // the name of its one table
    QByteArray raw; // the file as written, served as it is where nothing needs picking
};

// A dataset document as the server keeps it, under the name of its first table; nothing when the
// document does not read or holds no table.
std::optional<Dataset> readDataset(const QByteArray& raw, QString& error);

// The document of set with table as its one table, as it is sent: the sign-in row carries the
// company web service's address, which is this server's own (serverUrl).
QByteArray serve(const Dataset& set, const QJsonObject& table, const QString& serverUrl);

// A JSON file of the compiled-in sample data; empty when it does not read.
QJsonObject readJsonResource(const QString& path);

struct Company
{
    QString name;
    QString folder;
    QString emsId;
    QStringList aliases;
    QHash<QString, Dataset> data; // by lower-case dataset name
};

// One checklist the server received, kept for the report page.
struct Checklist
{
    int companyIndex = -1;
    QJsonArray rows; // Current values
};

struct CompanyData
{
    QList<Company> companies;
    QMap<int, Checklist> checklists; // by SO_SITE_HAZARD_HDR_ID
    int nextChecklistId = 0;

    // The sample companies with their datasets; received checklists are numbered above the samples'.
    void loadSamples();
    // The company that lists alias among its database aliases (without regard to case); -1 for none.
    int companyIndex(const QString& alias) const;
};
