// Building the delta of a picture upload: 50 new attachment rows, each with a 150 KB JPEG-sized blob.
#include "data/FDMemTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kRows = 50;
    constexpr int kBlob = 150 * 1024;
    constexpr int kRuns = 5;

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

    qint64 best = -1;
    qsizetype size = 0;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        const QByteArray delta = schema.DeltaDocument();
        const qint64 ns = timer.nsecsElapsed();
        size = delta.size();
        best = best < 0 ? ns : std::min(best, ns);
    }
    const double mb = double(size) / (1024.0 * 1024.0);
    std::printf("delta: %d inserted rows with %d KB blobs, %.1f MB of JSON\n", kRows, kBlob / 1024, mb);
    std::printf("TFDSchemaAdapter::DeltaDocument: %.1f MB/s (%.2f ms, best of %d)\n",
                mb / (double(best) / 1e9), best / 1e6, kRuns);
    return 0;
}
