/*
 * Reads dataset documents into Dataset values named after their first table, writes a dataset back
 * out with one chosen table and this server's address, and loads the compiled-in sample companies.
 * loadSamples reads the company list from companies.json, then each company's folder of *.json
 * datasets. It then sets the next checklist id above every sample inspection id. companyIndex
 * looks companies up by database alias.
 */
#include "CompanyData.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace DS = ServerDataset;

namespace {
// Every occurrence in a served body is swapped for the server's address, so the sign-in row points
// back at this server on its current port.
const QByteArray ServerUrlPlaceholder("${SERVER_URL}");
} // namespace

std::optional<Dataset> readDataset(const QByteArray& raw, QString& error)
{
    Dataset set;
    set.raw = raw;
    if (!DS::parse(set.raw, set.doc, error)) return std::nullopt;
    const QJsonArray list = DS::tables(set.doc.root);
    // A document that parses but holds no table is dropped as well.
    if (list.isEmpty()) return std::nullopt;
    // Only the first table names the dataset.
    set.table = DS::tableName(list.at(0).toObject());
    return set;
}

QByteArray serve(const Dataset& set, const QJsonObject& table, const QString& serverUrl)
{
    DS::Document out;
    out.bom = set.doc.bom;
    out.root = DS::withTables(set.doc.root, QJsonArray{table});
    QByteArray body = DS::write(out);
    return body.replace(ServerUrlPlaceholder, serverUrl.toUtf8());
}

QJsonObject readJsonResource(const QString& path)
{
    QFile f(path);
    // An unreadable file, or JSON whose top level is not an object, gives an empty object.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

void CompanyData::loadSamples()
{
    const QJsonObject companyList = readJsonResource(QStringLiteral(":/serverdata/companies.json"));
    for (const QJsonValue& c : companyList.value(QStringLiteral("companies")).toArray()) {
        const QJsonObject o = c.toObject();
        Company company;
        company.name = o.value(QStringLiteral("name")).toString();
        company.folder = o.value(QStringLiteral("folder")).toString();
        company.emsId = o.value(QStringLiteral("emsId")).toString();
        for (const QJsonValue& a : o.value(QStringLiteral("aliases")).toArray())
            company.aliases.append(a.toString());
        const QDir dir(QStringLiteral(":/serverdata/") + company.folder);
        // Files are read in name order; a later file whose table has the same lower-case name
        // replaces the earlier one in company.data.
        for (const QString& file : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            QFile f(dir.filePath(file));
            if (!f.open(QIODevice::ReadOnly)) continue;
            QString error;
            const std::optional<Dataset> set = readDataset(f.readAll(), error);
            if (!error.isEmpty()) qWarning("Sample data %s: %s", qPrintable(file), qPrintable(error));
            // Keys are lower-cased so that lookups such as "qrygetfainspections" find the table
            // whatever case its file uses.
            if (set) company.data.insert(set->table.toLower(), *set);
        }
        companies.append(company);
    }
    // New checklists get ids above the sample ones.
    nextChecklistId = 90000;
    // If the highest sample id is 90250, the next id becomes 90251; if all sample ids are below
    // 90000, it stays 90000.
    for (const Company& company : companies) {
        const auto it = company.data.constFind(QStringLiteral("qrygetfainspections"));
        if (it == company.data.constEnd()) continue;
        // at(0) relies on readDataset having kept only documents with at least one table.
        for (const QJsonValue& r : DS::rows(DS::tables(it->doc.root).at(0).toObject()))
            nextChecklistId =
                qMax(nextChecklistId,
                     DS::value(r.toObject(), QStringLiteral("SO_SITE_HAZARD_HDR_ID")).toInt() + 1);
    }
}

int CompanyData::companyIndex(const QString& alias) const
{
    for (int i = 0; i < companies.size(); ++i)
        if (companies.at(i).aliases.contains(alias, Qt::CaseInsensitive)) return i;
    return -1;
}
