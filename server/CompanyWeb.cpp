/*
 * Answers the company web service's two requests from the held CompanyData. inspectionReport finds
 * the company by the Database query item, the inspection row by its id, and that row's asset. It
 * takes the checklist items from a received checklist, or else from the sample hazards of the
 * asset's class, and fills the placeholders of a compiled-in HTML template. purchaseOrderId finds
 * the company by its emsId and returns the PO_ID of a purchase order number as JSON.
 */
#include "CompanyWeb.h"

#include "BrindleServer.h"

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QStringList>

namespace DS = ServerDataset;

namespace CompanyWeb {

Reply inspectionReport(const RecordedRequest& rec, const CompanyData& data)
{
    // Builds the short page used for every failure; title and text are HTML-escaped, including the
    // alias or id echoed from the query.
    const auto page = [](int status, const QString& title, const QString& text) {
        const QString html =
            QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
                           "</head><body><h1>%1</h1><p>%2</p></body></html>")
                .arg(title.toHtmlEscaped(), text.toHtmlEscaped());
        return Reply{status, QByteArrayLiteral("text/html; charset=utf-8"), html.toUtf8()};
    };
    const QString alias = rec.queryValue(QStringLiteral("Database"));
    // An empty or unknown alias gives 404; the lookup ignores case.
    const int ci = data.companyIndex(alias);
    if (ci < 0)
        return page(404, QStringLiteral("Inspection report"), QStringLiteral("Unknown database ") + alias);
    const QString idText = rec.queryValue(QStringLiteral("SO_SITE_HAZARD_HDR_ID"));
    const Company& company = data.companies.at(ci);

    QJsonObject inspection;
    const auto inspections = company.data.constFind(QStringLiteral("qrygetfainspections"));
    // If several rows share the id, the last one is used.
    if (inspections != company.data.constEnd())
        for (const QJsonValue& r : DS::rows(DS::tables(inspections->doc.root).at(0).toObject()))
            if (DS::matches(DS::value(r.toObject(), QStringLiteral("SO_SITE_HAZARD_HDR_ID")), idText))
                inspection = r.toObject();
    if (inspection.isEmpty())
        return page(404, QStringLiteral("Inspection report"), QStringLiteral("No inspection ") + idText);

    // When no asset row matches, asset stays empty and the report is still produced.
    const int assetId = DS::value(inspection, QStringLiteral("FA_HDR_ID")).toInt();
    QJsonObject asset;
    const auto assets = company.data.constFind(QStringLiteral("qryfainfo"));
    if (assets != company.data.constEnd())
        for (const QJsonValue& r : DS::rows(DS::tables(assets->doc.root).at(0).toObject()))
            if (DS::value(r.toObject(), QStringLiteral("FA_HDR_ID")).toInt() == assetId) asset = r.toObject();

    // Items: what the field user sent, or for a sample inspection its asset class's checklist, all passed.
    QJsonArray items;
    const int id = DS::value(inspection, QStringLiteral("SO_SITE_HAZARD_HDR_ID")).toInt();
    // A received checklist replaces the sample items entirely; it is never merged with them.
    if (data.checklists.contains(id)) {
        items = data.checklists.value(id).rows;
    } else {
        const auto hazards = company.data.constFind(QStringLiteral("qrysitehazards"));
        // The class id is turned into text so it is compared with DS::matches just as the
        // inspection id was.
        const QString assetClass = QString::number(DS::value(asset, QStringLiteral("FA_CLASS_ID")).toInt());
        if (hazards != company.data.constEnd())
            for (const QJsonValue& r : DS::rows(DS::tables(hazards->doc.root).at(0).toObject()))
                if (DS::matches(DS::value(r.toObject(), QStringLiteral("FA_CLASS_ID")), assetClass)) {
                    QJsonObject item = DS::original(r.toObject());
                    // Marks each sample item as passed.
                    item.insert(QStringLiteral("DEFAULT_STATUS"), true);
                    items.append(item);
                }
    }
    QString itemRows;
    for (const QJsonValue& v : items) {
        const QJsonObject item = v.toObject();
        const bool passed = DS::member(item, QStringLiteral("DEFAULT_STATUS")).toBool();
        const int severity = DS::member(item, QStringLiteral("SEVERITY")).toInt();
        // Severity 1 gives "Failed (High)", 2 "Failed (Med)", 3 "Failed (Low)"; any other severity
        // gives plain "Failed".
        const QString result =
            passed
                ? QStringLiteral("Passed")
                : QStringLiteral("Failed") +
                      (severity >= 1 && severity <= 3
                           ? QStringLiteral(" (%1)").arg(QStringList{"High", "Med", "Low"}.at(severity - 1))
                           : QString());
        // The description is escaped; result is built only from fixed strings.
        itemRows +=
            QStringLiteral("<tr class=\"%1\"><td>%2</td><td>%3</td></tr>\n")
                .arg(passed ? QStringLiteral("pass") : QStringLiteral("fail"),
                     DS::member(item, QStringLiteral("DESCRIPTION")).toString().toHtmlEscaped(), result);
    }
    // With no items, the table still gets one row spanning both columns.
    if (itemRows.isEmpty())
        itemRows = QStringLiteral("<tr><td colspan=\"2\">No checklist items recorded.</td></tr>");
    QString comment;
    // The report's comment is that of the first item with a non-empty COMMENT.
    for (const QJsonValue& v : items)
        if (comment.isEmpty()) comment = DS::member(v.toObject(), QStringLiteral("COMMENT")).toString();

    // Without the template, the reply is 500.
    QFile templateFile(QStringLiteral(":/serverdata/report/inspection.html"));
    if (!templateFile.open(QIODevice::ReadOnly))
        return page(500, QStringLiteral("Inspection report"),
                    QStringLiteral("The report template is missing"));
    QString html = QString::fromUtf8(templateFile.readAll());
    const QString saved = DS::value(inspection, QStringLiteral("DATE_SAVED")).toString();
    // DATE_SAVED is shown as "yyyy-MM-dd HH:mm" when it parses in this compact form; otherwise the
    // stored text is shown as it is.
    const QDateTime when = QDateTime::fromString(saved, QStringLiteral("yyyyMMdd'T'HHmmss"));
    // ITEMS already holds markup, so it is inserted unescaped; text values are escaped here.
    const QMap<QString, QString> fields{
        {QStringLiteral("{{COMPANY}}"), company.name.toHtmlEscaped()},
        {QStringLiteral("{{REPORT_ID}}"), QString::number(id)},
        {QStringLiteral("{{ASSET}}"),
         DS::value(asset, QStringLiteral("DESCRIPTION")).toString().toHtmlEscaped()},
        {QStringLiteral("{{UNIT_NO}}"),
         DS::value(asset, QStringLiteral("UNIT_NO")).toString().toHtmlEscaped()},
        {QStringLiteral("{{SERIAL_NO}}"),
         DS::value(asset, QStringLiteral("SERIAL_NO")).toString().toHtmlEscaped()},
        {QStringLiteral("{{DATE}}"),
         (when.isValid() ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : saved).toHtmlEscaped()},
        {QStringLiteral("{{ODOMETER}}"),
         QString::number(DS::value(inspection, QStringLiteral("ODOMETER_READING")).toInt())},
        {QStringLiteral("{{ITEMS}}"), itemRows},
        {QStringLiteral("{{COMMENT}}"), comment.toHtmlEscaped()},
    };
    // Every occurrence of each placeholder in the template is replaced.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        html.replace(it.key(), it.value());
    return {200, QByteArrayLiteral("text/html; charset=utf-8"), html.toUtf8()};
}

Reply purchaseOrderId(const RecordedRequest& rec, const CompanyData& data)
{
    // The number is the decoded path after "/AP/GetPOID/", trimmed, so "/AP/GetPOID/ 4711" looks
    // up "4711".
    const QString number = rec.path.mid(QStringLiteral("/AP/GetPOID/").size()).trimmed();
    const QString emsId = rec.queryValue(QStringLiteral("ID"));
    const Company* company = nullptr;
    for (const Company& c : data.companies)
        if (!emsId.isEmpty() && c.emsId == emsId) company = &c;
    if (!company) return errorReply(403, QStringLiteral("Unknown company id"));
    const auto it = company->data.constFind(QStringLiteral("qrypoinfo"));
    if (it != company->data.constEnd())
        for (const QJsonValue& r : DS::rows(DS::tables(it->doc.root).at(0).toObject()))
            if (!number.isEmpty() &&
                DS::matches(DS::value(r.toObject(), QStringLiteral("PO")), number, Qt::CaseInsensitive))
                return jsonReply(
                    200, {{QStringLiteral("PO_ID"), DS::value(r.toObject(), QStringLiteral("PO_ID"))}});
    // Also reached when the company has no purchase order dataset.
    return errorReply(404, QStringLiteral("No purchase order %1").arg(number));
}

} // namespace CompanyWeb
