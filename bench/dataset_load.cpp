// Loading a large security reply into a memory table through its schema adapter, against parsing the
// same bytes with QJsonDocument alone: warm (in this process, the two sides interleaved, each first in
// turn, each into storage of its own made for the round and freed after it, untimed, so that both pay
// for fresh memory alike), and the first load in a fresh process against the first parse in a fresh
// process, which is what a user waits for at sign-in. Medians of the rounds with their spread; the
// figures are the medians of the rounds' ratios. A second document holds escaped and non-ASCII
// texts. Goals: at most twice QJsonDocument's time, and a peak memory growth of at most four times
// the document's size.
//
//   dataset_load [rounds]   (default 9)
#include "BenchMemory.h"
#include "BenchStats.h"
#include "data/FDMemTable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRows = 50000;
int rounds = 9;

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
    {"FULL_NAME", ftWideString, 60, "WideString"},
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
QByteArray makeDocument(bool escaped)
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
    // Quotes, backslashes, control characters as escapes, and names in several scripts, as a real
    // company's staff list has them.
    static const char* const kNames[] = {
        R"(Jos\u00e9 \"Pepe\" Mu\u00f1oz)", R"(Zo\u00eb O\\Brien)",
        "\u0141ukasz \u017b\u00f3\u0142w",  R"(Fran\u00e7ois\tLef\u00e8vre)",
        "\u674e\u534e \\/ Li Hua",          R"(\u0410\u043d\u043d\u0430 \ud83d\ude9a)"};
    for (int i = 0; i < kRows; ++i) {
        const int n = std::snprintf(
            row, sizeof row,
            R"(%s{"RowID":%d,"Original":{"USER_LOGIN_ID":%d,"NAME":"user%05d","USERPASSWORD":"pw%06d",)"
            R"("DEPARTMENT_ID":%d,"FULL_NAME":"%s %05d","LATITUDE":%.6f,"LONGITUDE":%.6f,)"
            R"("TimeClockAccess":"%s","TimeClockAdmin":"F","EMS_USER":%s,"MobileDeviceType":1,)"
            R"("MobileDeviceName":"iPhone of user%05d","MobileDeviceID":"%08X-1A2B-4C3D-8E9F-%012X",)"
            R"("EMS_USER_ID":"%08X-5D6E-4F70-8192-A3B4C5D6E7F8","AppVersion":"1.0.%d",)"
            R"("CompanyEMSID":"0F1E2D3C-4B5A-4968-8776-655443322110",)"
            R"("CompanyBaseURL":"https://corrow.example.com/api"}})",
            i ? "," : "", i, i + 1, i, i * 7 % 1000000, i % 40, escaped ? kNames[i % 6] : "Field User", i,
            43.0 + (i % 1000) / 1000.0, -79.0 - (i % 997) / 997.0, i % 3 ? "T" : "F",
            i % 2 ? "true" : "false", i, unsigned(i * 2654435761u), unsigned(i), unsigned(i * 40503u),
            i % 20);
        doc.append(row, n);
    }
    doc += R"(]}],"RelationList":[],"UpdatesJournal":{"Changes":[]}}}})";
    return doc;
}

} // namespace

namespace {
// The user table, bound to a schema adapter as the sign-in binds it.
struct SecurityTable
{
    TFDSchemaAdapter schema;
    TFDTableAdapter adapter;
    TFDMemTable table;

    SecurityTable()
    {
        adapter.SetSchemaAdapter(&schema);
        adapter.SetDatSTableName(QStringLiteral("qrySecurity"));
        table.SetCachedUpdates(true);
        for (const Column& c : kColumns)
            table.AddField(QString::fromLatin1(c.name), c.type, c.size);
        table.SetAdapter(&adapter);
    }
};

// One side in a fresh process: prints the time of its single load or parse, and for a load the
// growth of the process's peak memory in KB (a fresh process has no freed memory to reuse).
int childRun(const char* side, bool escaped)
{
    const QByteArray doc = makeDocument(escaped);
    QElapsedTimer timer;
    if (qstrcmp(side, "first-load") == 0) {
        SecurityTable bound;
        TFDSchemaAdapter& schema = bound.schema;
        TFDMemTable& table = bound.table;
        const bool peakReset = Bench::ResetPeak();
        const qint64 before = peakReset ? Bench::StatusKb("VmRSS:") : Bench::StatusKb("VmHWM:");
        timer.start();
        schema.LoadFromDocument(doc);
        const qint64 ns = timer.nsecsElapsed();
        const qint64 growthKb = Bench::StatusKb("VmHWM:") - before;
        if (table.RecordCount() != kRows) return 1;
        std::printf("%lld %lld %d\n", static_cast<long long>(ns), static_cast<long long>(growthKb),
                    int(peakReset));
    } else {
        timer.start();
        const QJsonDocument parsed = QJsonDocument::fromJson(doc);
        const qint64 ns = timer.nsecsElapsed();
        if (!parsed.isObject()) return 1;
        std::printf("%lld\n", static_cast<long long>(ns));
    }
    return 0;
}

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

struct FreshRun
{
    double ms = -1;
    qint64 growthKb = 0;
    bool peakReset = false;
};

FreshRun timeFreshProcess(const QString& side, bool escaped)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {side, escaped ? QStringLiteral("escaped") : QStringLiteral("plain")});
    FreshRun r;
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return r;
    const QList<QByteArray> words = p.readAllStandardOutput().trimmed().split(' ');
    bool ok = false;
    const double ns = words.value(0).toDouble(&ok);
    if (!ok) return r;
    r.ms = ns / 1e6;
    r.growthKb = words.value(1).toLongLong();
    r.peakReset = words.value(2) == "1";
    return r;
}

bool runDocument(const char* title, bool escaped)
{
    const QByteArray doc = makeDocument(escaped);
    const double mb = double(doc.size()) / (1024.0 * 1024.0);
    std::printf("%s: %d rows x %d columns, %.1f MB\n", title, kRows, int(std::size(kColumns)), mb);

    {
        SecurityTable bound;
        bound.schema.LoadFromDocument(doc);
        if (bound.table.RecordCount() != kRows) {
            std::printf("loaded %d rows, expected %d\n", bound.table.RecordCount(), kRows);
            return false;
        }
    }

    // Warm: each side's storage is made for the round and goes after it, outside the clock.
    std::vector<double> warmLoad, warmParse, warmRatio;
    for (int run = 0; run < rounds; ++run) {
        double load = 0, parse = 0;
        const auto loadSide = [&] {
            SecurityTable bound;
            QElapsedTimer timer;
            timer.start();
            bound.schema.LoadFromDocument(doc);
            load = double(timer.nsecsElapsed()) / 1e6;
            return bound.table.RecordCount() == kRows;
        };
        const auto parseSide = [&] {
            QElapsedTimer timer;
            timer.start();
            const QJsonDocument parsed = QJsonDocument::fromJson(doc);
            parse = double(timer.nsecsElapsed()) / 1e6;
            return parsed.isObject();
        };
        const bool ok = run % 2 == 0 ? loadSide() && parseSide() : parseSide() && loadSide();
        if (!ok) return false;
        warmLoad.push_back(load);
        warmParse.push_back(parse);
        warmRatio.push_back(load / parse);
    }
    // Cold: each figure from a process of its own that does nothing else first. Memory is the
    // largest growth any fresh load showed.
    std::vector<double> coldLoad, coldParse, coldRatio;
    qint64 growthKb = 0;
    bool peakReset = true;
    for (int run = 0; run < rounds; ++run) {
        FreshRun load, parse;
        if (run % 2 == 0) {
            load = timeFreshProcess(QStringLiteral("first-load"), escaped);
            parse = timeFreshProcess(QStringLiteral("first-parse"), escaped);
        } else {
            parse = timeFreshProcess(QStringLiteral("first-parse"), escaped);
            load = timeFreshProcess(QStringLiteral("first-load"), escaped);
        }
        if (load.ms < 0 || parse.ms < 0) {
            std::printf("a fresh process failed\n");
            return false;
        }
        coldLoad.push_back(load.ms);
        coldParse.push_back(parse.ms);
        coldRatio.push_back(load.ms / parse.ms);
        growthKb = std::max(growthKb, load.growthKb);
        peakReset = peakReset && load.peakReset;
    }
    const double growthMb = double(growthKb) / 1024.0;

    const double warmLoadMs = Bench::Median(warmLoad), warmParseMs = Bench::Median(warmParse);
    std::printf("  warm  LoadFromDocument %7.1f ms %s (%6.1f MB/s), fromJson %7.1f ms %s (%6.1f MB/s); the "
                "rounds' ratios %s\n",
                warmLoadMs, qPrintable(Bench::Spread(warmLoad)), mb / (warmLoadMs / 1e3), warmParseMs,
                qPrintable(Bench::Spread(warmParse)), mb / (warmParseMs / 1e3),
                qPrintable(Bench::Spread(warmRatio, 2)));
    std::printf("  fresh LoadFromDocument %7.1f ms %s, fromJson %7.1f ms %s, a process each; the rounds' "
                "ratios %s\n",
                Bench::Median(coldLoad), qPrintable(Bench::Spread(coldLoad)), Bench::Median(coldParse),
                qPrintable(Bench::Spread(coldParse)), qPrintable(Bench::Spread(coldRatio, 2)));
    std::printf("ratio load / parse, warm (%s): %.2f (goal <= 2.0)\n", title, Bench::Median(warmRatio));
    std::printf("ratio first load / first parse, fresh process (%s): %.2f (goal <= 2.0)\n", title,
                Bench::Median(coldRatio));
    std::printf("ratio peak memory growth / document (%s): %.2f (goal <= 4.0)%s\n", title, growthMb / mb,
                peakReset ? "" : " [peak could not be reset; an upper bound]");
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2) return childRun(argv[1], qstrcmp(argv[2], "escaped") == 0);
    if (argc > 1) rounds = std::max(1, QByteArray(argv[1]).toInt());
    std::printf("dataset_load: median of %d interleaved rounds (min - max); load average %.2f\n", rounds,
                loadAverage());
    if (!runDocument("plain texts", false)) return 1;
    if (!runDocument("escaped and non-ASCII texts", true)) return 1;
    return 0;
}
