// Writing the delta of an upload. First the picture upload: 50 new attachment rows, each with a 150 KB
// JPEG-sized blob, as the rate of blob bytes written per second, from the very first call (a send
// writes its delta once: the median of that call in 5 fresh processes, one after the other) and best
// of several: as a send writes it, read out into the upload's 64 KB buffer, and whole in memory. Then
// the checklist's shape: many rows of small fields.
//
//   delta_write --first-call   one fresh process's first call as a send makes it: "first-call <ms>"
#include "AttachmentTable.h"
#include "data/FDMemTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {
constexpr int kRuns = 5;

struct Timing
{
    double firstMs = 0;
    double bestMs = 1e18;
    qint64 size = 0;
};

// Times write kRuns times: the first call, and the best.
Timing timeRuns(const std::function<qint64()>& write)
{
    Timing t;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        t.size = write();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (run == 0) t.firstMs = ms;
        t.bestMs = std::min(t.bestMs, ms);
    }
    return t;
}

// As a send writes it: the text first, then everything read out into the upload buffer.
qint64 writeAsSent(const TFDSchemaAdapter& schema)
{
    static char buffer[64 * 1024];
    const TFDWrittenDocument delta = schema.WriteDelta();
    qint64 at = 0;
    while (const qsizetype n = delta.Read(at, buffer, sizeof buffer))
        at += n;
    return at;
}

Timing timeDelta(const TFDSchemaAdapter& schema)
{
    return timeRuns([&schema] { return qint64(schema.DeltaDocument().size()); });
}

constexpr int kRows = 50;
constexpr int kBlob = 150 * 1024;
constexpr int kFreshProcesses = 5;

void fillPhotos(Bench::AttachmentTable& photos)
{
    QRandomGenerator random(42);
    for (int i = 0; i < kRows; ++i) {
        QByteArray jpeg(kBlob, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(jpeg.data()), kBlob / 4);
        photos.Add(jpeg, i);
    }
}

// The expected size of the pictures' delta, which every fresh process must write.
qint64 expectedSize = 0;

// The first call of fresh processes, each of which writes the delta once as a send does; -1 for a
// process that failed or wrote the wrong size.
std::vector<double> firstCallsOfFreshProcesses()
{
    std::vector<double> out;
    for (int i = 0; i < kFreshProcesses; ++i) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-call")});
        double ms = -1;
        if (child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit &&
            child.exitCode() == 0) {
            const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
            if (words.size() == 3 && words[0] == "first-call" && words[2].toLongLong() == expectedSize)
                ms = words[1].toDouble();
        }
        out.push_back(ms);
    }
    return out;
}

int firstCallOnly()
{
    Bench::AttachmentTable photos;
    fillPhotos(photos);
    QElapsedTimer timer;
    timer.start();
    const qint64 size = writeAsSent(photos.schema);
    std::printf("first-call %.6f %lld\n", double(timer.nsecsElapsed()) / 1e6, size);
    return 0;
}

void pictures()
{
    Bench::AttachmentTable photos;
    fillPhotos(photos);

    // The send's way first, so that it pays for whatever a process does once.
    const Timing sent = timeRuns([&photos] { return writeAsSent(photos.schema); });
    const Timing whole = timeDelta(photos.schema);
    if (sent.size != whole.size) {
        std::printf("the two ways wrote %lld and %lld bytes\n", sent.size, whole.size);
        std::exit(1);
    }
    expectedSize = sent.size;
    std::vector<double> fresh = firstCallsOfFreshProcesses();
    const bool freshOk = std::none_of(fresh.begin(), fresh.end(), [](double ms) { return ms < 0; });
    std::sort(fresh.begin(), fresh.end());
    const double blobBytes = double(kRows) * kBlob;
    const auto rate = [blobBytes](double ms) { return blobBytes / (ms / 1e3) / 1e9; };
    std::printf("pictures: %d inserted rows with %d KB blobs, %.1f MB of JSON\n", kRows, kBlob / 1024,
                double(whole.size) / (1024.0 * 1024.0));
    std::printf("  as sent (WriteDelta, read out): first call %.2f ms, best of %d %.2f ms\n", sent.firstMs,
                kRuns, sent.bestMs);
    std::printf("  whole (DeltaDocument):          first call %.2f ms, best of %d %.2f ms\n", whole.firstMs,
                kRuns, whole.bestMs);
    const auto verdict = [](double r) { return r >= 1.0 ? "ok" : "MISSED"; };
    if (freshOk) {
        std::printf("  first call in %d fresh processes: fastest %.2f ms, median %.2f ms, slowest %.2f ms\n",
                    kFreshProcesses, fresh.front(), fresh[fresh.size() / 2], fresh.back());
        std::printf(
            "rate blob bytes as sent, first call, median of %d fresh processes: %.2f GB/s (goal >= 1.0) %s\n",
            kFreshProcesses, rate(fresh[fresh.size() / 2]), verdict(rate(fresh[fresh.size() / 2])));
    } else {
        std::printf("rate blob bytes as sent, first call, median of %d fresh processes: FAILED\n",
                    kFreshProcesses);
    }
    std::printf("rate blob bytes as sent, best of %d: %.2f GB/s (goal >= 1.0) %s\n", kRuns, rate(sent.bestMs),
                verdict(rate(sent.bestMs)));
    // No send builds it whole any more; shown for what a caller of DeltaDocument pays.
    std::printf("rate blob bytes whole in memory, first call: %.2f GB/s; best of %d: %.2f GB/s\n",
                rate(whole.firstMs), kRuns, rate(whole.bestMs));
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
    std::printf("checklist: %d modified rows of %d small fields, %.1f MB of JSON\n", kRows,
                table.FieldCount(), mb);
    std::printf("  DeltaDocument first call %.2f ms, best of %d %.2f ms\n", t.firstMs, kRuns, t.bestMs);
    std::printf("rate checklist rows, first call: %.0f rows/s (%.0f MB/s of JSON)\n",
                kRows / (t.firstMs / 1e3), mb / (t.firstMs / 1e3));
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--first-call") == 0) return firstCallOnly();
    pictures();
    checklist();
    return 0;
}
