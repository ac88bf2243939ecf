// Loading a wide table (5,000 and 100,000 Int32 columns, two rows: one listing its values in column
// order, one backwards) into a memory table, with a column list and as a data-only document, against
// QJsonDocument parsing the same bytes, the least that reading them could cost. A reader whose cost
// grows with the columns alone keeps about the same ratio to the parse at both widths; caches being
// what they are, a column costs up to twice as much among 100,000 as among 5,000 (a reader that looks
// every key up among all columns takes twenty times and more). Times are the thread's processor time,
// the sides interleaved in each round, median and (fastest - slowest) of the rounds. Memory: the peak
// growth of a fresh process that loads the wide document once, against the document's size; a wide
// table takes its fields, their descriptions and one reader each, all in proportion to the names.
//
//   wide_documents [rounds]   (default 9)
#include "BenchMemory.h"
#include "BenchStats.h"
#include "data/FDMemTable.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int kNarrow = 5000;
constexpr int kWide = 100000;

struct Documents
{
    QByteArray withColumns, dataOnly;
};

Documents makeDocuments(int width)
{
    QByteArray columns, inOrder, reversed;
    for (int i = 0; i < width; ++i) {
        const QByteArray comma = i ? "," : "";
        const QByteArray name = "C" + QByteArray::number(i);
        columns += comma + R"({"class":"Column","Name":")" + name + R"(","DataType":"Int32"})";
        inOrder += comma + '"' + name + "\":" + QByteArray::number(i);
        const int back = width - 1 - i;
        reversed += comma + "\"C" + QByteArray::number(back) + "\":" + QByteArray::number(back);
    }
    const QByteArray rows = "[{\"Original\":{" + inOrder + "}},{\"Original\":{" + reversed + "}}]";
    const auto document = [](const QByteArray& table) {
        return R"({"FDBS":{"Version":15,"Manager":{"UpdatesRegistry":true,"TableList":[)" + table +
               R"(],"RelationList":[],"UpdatesJournal":{"Changes":[]}}}})";
    };
    return {
        document(R"({"class":"Table","Name":"T","ColumnList":[)" + columns + "],\"RowList\":" + rows + "}"),
        document(R"({"class":"Table","Name":"T","RowList":)" + rows + "}")};
}

struct Bound
{
    TFDSchemaAdapter schema;
    TFDTableAdapter adapter;
    TFDMemTable table;

    Bound()
    {
        adapter.SetSchemaAdapter(&schema);
        adapter.SetDatSTableName(QStringLiteral("T"));
        table.SetCachedUpdates(true);
        table.SetAdapter(&adapter);
    }
};

double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Loads and checks that every column came, with its value; the load's time in ms, or -1.
double timeLoad(const QByteArray& json, int width)
{
    Bound bound;
    const double start = threadMs();
    bound.schema.LoadFromDocument(json);
    const double ms = threadMs() - start;
    bound.table.Last();
    if (bound.table.RecordCount() != 2 || bound.table.FieldCount() != width ||
        bound.table.Fields(width - 2).AsInteger() != width - 2)
        return -1;
    return ms;
}

double timeParse(const QByteArray& json)
{
    const double start = threadMs();
    const QJsonDocument parsed = QJsonDocument::fromJson(json);
    const double ms = threadMs() - start;
    return parsed.isObject() ? ms : -1;
}

// The child side of the memory figure: loads one document in a process that has done nothing else
// and prints the growth of its peak in KB and whether the peak could be reset.
int childRun(bool dataOnly)
{
    const Documents docs = makeDocuments(kWide);
    const QByteArray& json = dataOnly ? docs.dataOnly : docs.withColumns;
    Bound bound;
    const bool peakReset = Bench::ResetPeak();
    const qint64 before = peakReset ? Bench::StatusKb("VmRSS:") : Bench::StatusKb("VmHWM:");
    bound.schema.LoadFromDocument(json);
    const qint64 growthKb = Bench::StatusKb("VmHWM:") - before;
    if (bound.table.FieldCount() != kWide) return 1;
    std::printf("%lld %d\n", static_cast<long long>(growthKb), int(peakReset));
    return 0;
}

bool memoryFigure(bool dataOnly, const char* title, double documentMb)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--memory"), dataOnly ? QStringLiteral("data-only") : QStringLiteral("columns")});
    if (!p.waitForFinished(300000) || p.exitCode() != 0) {
        std::printf("the memory run (%s) failed\n", title);
        return false;
    }
    const QList<QByteArray> words = p.readAllStandardOutput().trimmed().split(' ');
    const double growthMb = words.value(0).toDouble() / 1024.0;
    std::printf("  peak memory growth, %d columns (%s): %.1f MB for a %.1f MB document\n", kWide, title,
                growthMb, documentMb);
    std::printf("ratio peak memory growth / document, %d columns (%s): %.2f (goal <= 10.0)%s\n", kWide, title,
                growthMb / documentMb,
                words.value(1) == "1" ? "" : " [peak could not be reset; an upper bound]");
    return true;
}

struct Side
{
    std::vector<double> load, parse;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], "--memory") == 0) return childRun(qstrcmp(argv[2], "data-only") == 0);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 9;

    const Documents narrow = makeDocuments(kNarrow), wide = makeDocuments(kWide);
    struct Kind
    {
        const char* title;
        QByteArray Documents::*doc;
    };
    const Kind kinds[] = {{"column list", &Documents::withColumns}, {"data only", &Documents::dataOnly}};
    for (const Kind& kind : kinds) {
        const QByteArray& small = narrow.*kind.doc;
        const QByteArray& large = wide.*kind.doc;
        Side s, l;
        // Each round takes every side once, in turn, so that a busy moment of the machine spoils none
        // alone; the first round warms up and is not counted.
        for (int round = 0; round <= rounds; ++round) {
            const double sl = timeLoad(small, kNarrow), sp = timeParse(small);
            const double ll = timeLoad(large, kWide), lp = timeParse(large);
            if (sl < 0 || ll < 0 || sp < 0 || lp < 0) {
                std::printf("a load (%s) did not read every column\n", kind.title);
                return 1;
            }
            if (round == 0) continue;
            s.load.push_back(sl);
            s.parse.push_back(sp);
            l.load.push_back(ll);
            l.parse.push_back(lp);
        }
        const auto perColumnUs = [](const std::vector<double>& ms, int width) {
            std::vector<double> us;
            for (double v : ms)
                us.push_back(v * 1e3 / width);
            return us;
        };
        const std::vector<double> sPer = perColumnUs(s.load, kNarrow), lPer = perColumnUs(l.load, kWide);
        std::printf("%s: %d columns %.1f MB, %d columns %.1f MB, %d rounds\n", kind.title, kNarrow,
                    double(small.size()) / (1024.0 * 1024.0), kWide, double(large.size()) / (1024.0 * 1024.0),
                    rounds);
        std::printf("  load  %6d columns %8.2f ms %s, %5.2f us a column %s\n", kNarrow, Bench::Median(s.load),
                    qPrintable(Bench::Spread(s.load)), Bench::Median(sPer), qPrintable(Bench::Spread(sPer)));
        std::printf("  load  %6d columns %8.2f ms %s, %5.2f us a column %s\n", kWide, Bench::Median(l.load),
                    qPrintable(Bench::Spread(l.load)), Bench::Median(lPer), qPrintable(Bench::Spread(lPer)));
        std::printf("  parse %6d columns %8.2f ms %s; %6d columns %8.2f ms %s (QJsonDocument)\n", kNarrow,
                    Bench::Median(s.parse), qPrintable(Bench::Spread(s.parse)), kWide, Bench::Median(l.parse),
                    qPrintable(Bench::Spread(l.parse)));
        const double smallRatio = Bench::Median(s.load) / Bench::Median(s.parse);
        const double largeRatio = Bench::Median(l.load) / Bench::Median(l.parse);
        std::printf("  load / parse of the same bytes: %.2f at %d columns, %.2f at %d columns\n", smallRatio,
                    kNarrow, largeRatio, kWide);
        std::printf(
            "ratio (load / parse) at %d columns / (load / parse) at %d columns (%s): %.2f (goal <= 2.5)\n",
            kWide, kNarrow, kind.title, largeRatio / smallRatio);
    }
    const double mb = double(wide.withColumns.size()) / (1024.0 * 1024.0);
    if (!memoryFigure(false, "column list", mb)) return 1;
    if (!memoryFigure(true, "data only", double(wide.dataOnly.size()) / (1024.0 * 1024.0))) return 1;
    return 0;
}
