// Loading a large security reply into a memory table through its schema adapter, against parsing the
// same bytes with QJsonDocument alone. Goals: at most twice QJsonDocument's time, and a peak memory
// growth of at most four times the document's size.
#include "BenchMemory.h"
#include "data/FDMemTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <cstdio>

namespace {

constexpr int kRows = 50000;
constexpr int kRuns = 5;

struct Column
{
    const char* name;
    TFieldType type;
    int size;
    const char* dataType;
};

const Column kColumns[] = {
    {"USER_LOGIN_ID", ftInteger, 0, "Int32"},
    {"NAME", ftString, 10, "AnsiString"},
    {"USERPASSWORD", ftString, 10, "AnsiString"},
    {"DEPARTMENT_ID", ftInteger, 0, "Int32"},
    {"FULL_NAME", ftString, 20, "AnsiString"},
    {"LATITUDE", ftFloat, 0, "Double"},
    {"LONGITUDE", ftFloat, 0, "Double"},
    {"TimeClockAccess", ftString, 1, "AnsiString"},
    {"TimeClockAdmin", ftString, 1, "AnsiString"},
    {"EMS_USER", ftBoolean, 0, "Boolean"},
    {"MobileDeviceType", ftInteger, 0, "Int32"},
    {"MobileDeviceName", ftString, 50, "AnsiString"},
    {"MobileDeviceID", ftString, 50, "AnsiString"},
    {"EMS_USER_ID", ftString, 255, "AnsiString"},
    {"AppVersion", ftString, 255, "AnsiString"},
    {"CompanyEMSID", ftString, 255, "AnsiString"},
    {"CompanyBaseURL", ftString, 255, "AnsiString"},
};

// A reply as a server writes it: full column list, then one unchanged row per user.
QByteArray makeDocument()
{
    QByteArray doc;
    doc.reserve(kRows * 700);
    doc +=
        R"({"FDBS":{"Version":15,"Manager":{"UpdatesRegistry":true,"TableList":[{"class":"Table",)"
        R"("Name":"qrySecurity","SourceName":"USER_LOGIN","SourceID":1,"TabID":0,"EnforceConstraints":false,)"
        R"("MinimumCapacity":50,"ColumnList":[)";
    int id = 1;
    for (const Column& c : kColumns) {
        if (id > 1) doc += ',';
        doc += QStringLiteral(
                   R"({"class":"Column","Name":"%1","SourceName":"%1","SourceID":%2,"DataType":"%3",)")
                   .arg(QLatin1String(c.name))
                   .arg(id++)
                   .arg(QLatin1String(c.dataType))
                   .toUtf8();
        if (c.size > 0) doc += "\"Size\":" + QByteArray::number(c.size) + ',';
        doc +=
            R"("Searchable":true,"AllowNull":true,"Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,)"
            R"("OriginColName":")" +
            QByteArray(c.name) + "\"}";
    }
    doc += R"(],"ConstraintList":[],"ViewList":[],"RowList":[)";
    char row[1024];
    for (int i = 0; i < kRows; ++i) {
        const int n = std::snprintf(
            row, sizeof row,
            R"(%s{"RowID":%d,"Original":{"USER_LOGIN_ID":%d,"NAME":"user%05d","USERPASSWORD":"pw%06d",)"
            R"("DEPARTMENT_ID":%d,"FULL_NAME":"Field User %05d","LATITUDE":%.6f,"LONGITUDE":%.6f,)"
            R"("TimeClockAccess":"%s","TimeClockAdmin":"F","EMS_USER":%s,"MobileDeviceType":1,)"
            R"("MobileDeviceName":"iPhone of user%05d","MobileDeviceID":"%08X-1A2B-4C3D-8E9F-%012X",)"
            R"("EMS_USER_ID":"%08X-5D6E-4F70-8192-A3B4C5D6E7F8","AppVersion":"1.0.%d",)"
            R"("CompanyEMSID":"0F1E2D3C-4B5A-4968-8776-655443322110",)"
            R"("CompanyBaseURL":"https://corrow.example.com/api"}})",
            i ? "," : "", i, i + 1, i, i * 7 % 1000000, i % 40, i, 43.0 + (i % 1000) / 1000.0,
            -79.0 - (i % 997) / 997.0, i % 3 ? "T" : "F", i % 2 ? "true" : "false", i,
            unsigned(i * 2654435761u), unsigned(i), unsigned(i * 40503u), i % 20);
        doc.append(row, n);
    }
    doc += R"(]}],"RelationList":[],"UpdatesJournal":{"Changes":[]}}}})";
    return doc;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray doc = makeDocument();
    const double mb = double(doc.size()) / (1024.0 * 1024.0);
    std::printf("document: %d rows x %d columns, %.1f MB\n", kRows, int(std::size(kColumns)), mb);

    TFDSchemaAdapter schema;
    TFDTableAdapter adapter;
    adapter.SetSchemaAdapter(&schema);
    adapter.SetDatSTableName(QStringLiteral("qrySecurity"));
    TFDMemTable table;
    table.SetCachedUpdates(true);
    for (const Column& c : kColumns)
        table.AddField(QString::fromLatin1(c.name), c.type, c.size);
    table.SetAdapter(&adapter);

    // Memory first, while the process has not yet grown for this work.
    const bool peakReset = Bench::ResetPeak();
    const qint64 before = peakReset ? Bench::StatusKb("VmRSS:") : Bench::StatusKb("VmHWM:");
    schema.LoadFromDocument(doc);
    const qint64 peak = Bench::StatusKb("VmHWM:");
    const double growthMb = double(peak - before) / 1024.0;
    if (table.RecordCount() != kRows) {
        std::printf("loaded %d rows, expected %d\n", table.RecordCount(), kRows);
        return 1;
    }

    qint64 loadNs = -1, parseNs = -1;
    for (int run = 0; run < kRuns; ++run) {
        table.Close();
        QElapsedTimer timer;
        timer.start();
        schema.LoadFromDocument(doc);
        const qint64 ns = timer.nsecsElapsed();
        loadNs = loadNs < 0 ? ns : std::min(loadNs, ns);
    }
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        QJsonDocument parsed = QJsonDocument::fromJson(doc);
        const qint64 ns = timer.nsecsElapsed();
        if (!parsed.isObject()) return 1;
        parseNs = parseNs < 0 ? ns : std::min(parseNs, ns);
    }

    const double loadMbs = mb / (double(loadNs) / 1e9);
    const double parseMbs = mb / (double(parseNs) / 1e9);
    const double ratio = double(loadNs) / double(parseNs);
    std::printf("TFDSchemaAdapter::LoadFromDocument: %7.1f MB/s (%.1f ms, best of %d)\n", loadMbs,
                loadNs / 1e6, kRuns);
    std::printf("QJsonDocument::fromJson:            %7.1f MB/s (%.1f ms, best of %d)\n", parseMbs,
                parseNs / 1e6, kRuns);
    std::printf("time ratio load / fromJson: %.2f (goal <= 2.0) %s\n", ratio, ratio <= 2.0 ? "ok" : "MISSED");
    std::printf("peak RSS growth during the first load: %.1f MB = %.2f x document (goal <= 4.0) %s%s\n",
                growthMb, growthMb / mb, growthMb / mb <= 4.0 ? "ok" : "MISSED",
                peakReset ? "" : " [peak could not be reset; figure is an upper bound]");
    return 0;
}
