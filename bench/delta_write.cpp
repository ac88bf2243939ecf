// Writing the delta of an upload. First the picture upload: 50 new attachment rows, each with a 150 KB
// JPEG-sized blob, as the rate of blob bytes written per second, from the very first call (a send
// writes its delta once) and best of several. Then the checklist's shape: many rows of small fields.
#include "data/FDMemTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

namespace {
constexpr int kRuns = 5;

struct Timing
{
    double firstMs = 0;
    double bestMs = 1e18;
    qsizetype size = 0;
};

Timing timeDelta(TFDSchemaAdapter& schema)
{
    Timing t;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray delta = schema.DeltaDocument();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (run == 0) t.firstMs = ms;
        t.bestMs = std::min(t.bestMs, ms);
        t.size = delta.size();
    }
    return t;
}

void pictures()
{
    constexpr int kRows = 50;
    constexpr int kBlob = 150 * 1024;
    TFDSchemaAdapter schema;
    TFDTableAdapter adapter;
    adapter.SetSchemaAdapter(&schema);
    adapter.SetDatSTableName(QStringLiteral("FDMTAttachments"));
    adapter.SetUpdateTableName(QStringLiteral("Table"));
    TFDMemTable table;
    table.SetCachedUpdates(true);
    TField& user = table.AddField(QStringLiteral("USER_LOGIN_ID"), ftInteger);
    TField& recType = table.AddField(QStringLiteral("REC_TYPE"), ftString, 5);
    TField& latitude = table.AddField(QStringLiteral("LATITUDE"), ftFloat);
    TField& longitude = table.AddField(QStringLiteral("LONGITUDE"), ftFloat);
    TField& document = table.AddField(QStringLiteral("DOCUMENT_ID"), ftInteger);
    TField& bitmap = table.AddField(QStringLiteral("BITMAP"), ftBlob);
    TField& modified = table.AddField(QStringLiteral("Modified"), ftBoolean);
    TField& description = table.AddField(QStringLiteral("DESCRIPTION"), ftString, 100);
    table.AddField(QStringLiteral("TRUSS_INSPECTION_STATUS"), ftBoolean);
    table.SetAdapter(&adapter);
    table.Open();

    QRandomGenerator random(42);
    for (int i = 0; i < kRows; ++i) {
        QByteArray jpeg(kBlob, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(jpeg.data()), kBlob / 4);
        table.Append();
        user.SetAsInteger(7);
        recType.SetAsString(QStringLiteral("S-"));
        latitude.SetAsFloat(43.651070);
        longitude.SetAsFloat(-79.347015);
        document.SetAsInteger(104233);
        bitmap.SetAsBytes(jpeg);
        modified.SetAsBoolean(i % 2 == 0);
        description.SetAsString(QStringLiteral("104233-IMG%1").arg(i + 1));
        table.Post();
    }

    const Timing t = timeDelta(schema);
    const double blobBytes = double(kRows) * kBlob;
    const double firstGBs = blobBytes / (t.firstMs / 1e3) / 1e9;
    const double bestGBs = blobBytes / (t.bestMs / 1e3) / 1e9;
    std::printf("pictures: %d inserted rows with %d KB blobs, %.1f MB of JSON\n", kRows, kBlob / 1024,
                double(t.size) / (1024.0 * 1024.0));
    std::printf("  DeltaDocument first call %.2f ms, best of %d %.2f ms\n", t.firstMs, kRuns, t.bestMs);
    std::printf("rate blob bytes, first call: %.2f GB/s (goal >= 1.0) %s\n", firstGBs, firstGBs >= 1.0 ? "ok" : "MISSED");
    std::printf("rate blob bytes, best of %d: %.2f GB/s (goal >= 1.0) %s\n", kRuns, bestGBs, bestGBs >= 1.0 ? "ok" : "MISSED");
}

void checklist()
{
    // The checklist post: every row edited, as a send marks them.
    constexpr int kRows = 5000;
    TFDSchemaAdapter schema;
    TFDTableAdapter adapter;
    adapter.SetSchemaAdapter(&schema);
    adapter.SetDatSTableName(QStringLiteral("qrySiteHazards"));
    TFDMemTable table;
    table.SetCachedUpdates(true);
    TField& id = table.AddField(QStringLiteral("SO_SITE_HAZARD_ID"), ftInteger);
    TField& desc = table.AddField(QStringLiteral("DESCRIPTION"), ftString, 100);
    TField& status = table.AddField(QStringLiteral("DEFAULT_STATUS"), ftString, 1);
    TField& kind = table.AddField(QStringLiteral("HAZARD_TYPE"), ftString, 1);
    TField& severity = table.AddField(QStringLiteral("SEVERITY"), ftString, 1);
    TField& soId = table.AddField(QStringLiteral("SO_ID"), ftInteger);
    TField& faHdr = table.AddField(QStringLiteral("FA_HDR_ID"), ftInteger);
    TField& mileage = table.AddField(QStringLiteral("CURRENT_MILEAGE"), ftInteger);
    TField& user = table.AddField(QStringLiteral("USER_LOGIN_ID"), ftInteger);
    TField& process = table.AddField(QStringLiteral("ProcessRec"), ftBoolean);
    TField& comment = table.AddField(QStringLiteral("COMMENT"), ftString, 255);
    table.SetAdapter(&adapter);
    table.Open();
    for (int i = 0; i < kRows; ++i) {
        table.Append();
        id.SetAsInteger(i + 1);
        desc.SetAsString(QStringLiteral("Overhead lines within 10 m of the drop zone %1").arg(i));
        status.SetAsString(QStringLiteral("N"));
        kind.SetAsString(i % 2 ? QStringLiteral("S") : QStringLiteral("A"));
        table.Post();
    }
    schema.CommitUpdates();
    table.First();
    while (!table.Eof()) {
        table.Edit();
        status.SetAsString(QStringLiteral("Y"));
        severity.SetAsString(QStringLiteral("M"));
        soId.SetAsInteger(104233);
        faHdr.SetAsInteger(0);
        mileage.SetAsInteger(120455);
        user.SetAsInteger(7);
        process.SetAsBoolean(true);
        comment.SetAsString(QStringLiteral("Checked with the driver on site"));
        table.Post();
        table.Next();
    }
    const Timing t = timeDelta(schema);
    const double mb = double(t.size) / (1024.0 * 1024.0);
    std::printf("checklist: %d modified rows of %d small fields, %.1f MB of JSON\n", kRows, table.FieldCount(), mb);
    std::printf("  DeltaDocument first call %.2f ms, best of %d %.2f ms\n", t.firstMs, kRuns, t.bestMs);
    std::printf("rate checklist rows, first call: %.0f rows/s (%.0f MB/s of JSON)\n", kRows / (t.firstMs / 1e3),
                mb / (t.firstMs / 1e3));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    pictures();
    checklist();
    return 0;
}
