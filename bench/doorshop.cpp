// The door shop board with a busy week: 2,000, 20,000 and 200,000 orders, each with four door lines and
// one additional line, served by the stand-in server (on its own thread) on loopback. For each size the
// board's load (Refresh, until the board has painted: the working notice, the four requests, reading
// the replies, the second line table, the filter) runs against one fetch of the same replies read into
// a second set of the board's tables the plain way (GetData for statuses, resources, schedule and
// lines, one after the other, on this thread). The two are interleaved, in rounds whose order
// alternates, with the board left idle for a moment before each, as a user leaves it between loads;
// every load is checked, and one that fails prints FAILED with its message instead of a time (the
// 200,000-order week's lines are over the client's reply cap, so the board refuses that week). The
// figure is the median of the rounds' ratios. Then the date filter switch with the largest size's
// schedule on the board (for 200,000 orders the schedule alone, as its label says), and the record
// view of an order.
//
//   doorshop [orders ...]   sizes to run (default 2000 20000 200000)
#include "Application.h"
#include "BenchServer.h"
#include "BenchStats.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "CaptureClientdm.h"
#include "DoorShopClientdm.h"
#include "Frames.DoorShop.h"
#include "Frames.Wait.h"
#include "Global.h"
#include "SecurityClientdm.h"
#include "SysUtils.h"
#include "net/HttpTransfer.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Each order gets this many lines. The last line of each order is marked additional, so checkWeek
// expects kLinesPerOrder - 1 door lines and one additional line for the located order.
constexpr int kLinesPerOrder = 5; // four door lines and one additional line
// Schedule dates cycle through this many day offsets (i % kDays). With 2000 orders, each offset
// holds 10 orders, and order index 205 shares its day with index 5.
constexpr int kDays = 200;
// Each round times both sides once. An odd count of nine makes every median a single middle value.
constexpr int kRounds = 9;
// This count is shared by the record-view runs and by the date filter switches.
constexpr int kFilterRounds = 9;

// Writes v in decimal with std::to_chars, so no locale is involved. 24 bytes hold any qint64,
// whose longest form is 20 characters with the sign.
void put(QByteArray& out, qint64 v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr - buf);
}

// Writes the date in compact yyyymmdd form followed by a fixed midnight time. This is the text the
// schedule's DateTimeStamp columns carry.
void putDate(QByteArray& out, const QDate& d)
{
    char b[16];
    std::snprintf(b, sizeof b, "%04d%02d%02dT000000", d.year(), d.month(), d.day());
    out.append(b);
}

// The column list as the server describes a query's columns.
QByteArray columnList(std::initializer_list<std::pair<const char*, const char*>> columns)
{
    // Column ids start at 1 and rise by one per column. The result ends with "],", so the caller
    // can append "RowList" directly.
    QByteArray out = R"("ColumnList":[)";
    int id = 0;
    for (const auto& [name, type] : columns) {
        if (id > 0) out += ',';
        const QByteArray t(type);
        // A type with a colon splits at it. "AnsiString:30" gives DataType "AnsiString" and Size
        // 30, while "Int32" has no colon and gets no Size.
        const qsizetype colon = t.indexOf(':'); // "AnsiString:30": a sized text
        out += R"({"class":"Column","Name":")" + QByteArray(name) + R"(","SourceName":")" + name +
               R"(","SourceID":)" + QByteArray::number(++id) + R"(,"DataType":")" +
               (colon < 0 ? t : t.left(colon)) + '"';
        if (colon > 0) out += R"(,"Size":)" + t.mid(colon + 1);
        out += R"(,"Searchable":true,"AllowNull":true,"Base":true,"OAllowNull":true,"OInUpdate":true,)"
               R"("OInWhere":true,"OriginColName":")" +
               QByteArray(name) + "\"}";
    }
    return out + "],";
}

QByteArray scheduleDocument(int orders)
{
    QByteArray doc;
    // Reserves about 440 bytes per order so the growing document does not reallocate repeatedly.
    // For 200,000 orders that is 88,000,000 bytes up front.
    doc.reserve(qsizetype(orders) * 440);
    doc += R"({"FDBS":{"Version":15,"Manager":{"UpdatesRegistry":true,"TableList":[{"class":"Table",)"
           R"("Name":"qryDoorShop","SourceName":"qryDoorShop","SourceID":1,)";
    doc += columnList({{"SO_ID", "Int32"},
                       {"STATUS", "AnsiString:1"},
                       {"JOB_SCHEDULE_ID", "Int32"},
                       {"SUBJECT", "AnsiString:100"},
                       {"COLOR", "Int32"},
                       {"NUMBER_OF_DOORS", "Int32"},
                       {"SO_NO", "Int32"},
                       {"SoStatus", "AnsiString:10"},
                       {"HOLD", "AnsiString:1"},
                       {"TGC_NO", "AnsiString:10"},
                       {"EXP_SHIP_DATE", "DateTimeStamp"},
                       {"SCHEDULE_DATE", "DateTimeStamp"},
                       {"SalesPerson", "AnsiString:25"},
                       {"PONO", "AnsiString:30"},
                       {"InProgress", "Int32"},
                       {"RESOURCE_ID", "Int32"},
                       {"JobStarts", "Int32"},
                       {"StartingResourceID", "Int32"},
                       {"EndingResourceID", "Int32"},
                       {"COMMENT", "WideMemo"},
                       {"JobStarted", "Int32"}});
    doc += R"("RowList":[)";
    // SCHEDULE_DATE is this day plus i % kDays, and EXP_SHIP_DATE is seven days after that.
    const QDate first(2022, 1, 3);
    for (int i = 0; i < orders; ++i) {
        // SO_ID is 1-based, so the last order's SO_ID equals orders. That is the value checkWeek
        // locates.
        const int soId = i + 1;
        if (i > 0) doc += ',';
        // RowID is 0-based and follows the loop index.
        doc += R"({"RowID":)";
        put(doc, i);
        doc += R"(,"Original":{"SO_ID":)";
        put(doc, soId);
        // Every third order, starting with index 0, gets status W; all the others get R.
        doc += i % 3 == 0 ? R"(,"STATUS":"W")" : R"(,"STATUS":"R")";
        doc += R"(,"JOB_SCHEDULE_ID":)";
        put(doc, 70000 + i);
        doc += R"(,"SUBJECT":"Customer )";
        put(doc, soId);
        doc += " - Lot ";
        // The lot number repeats every 97 orders.
        put(doc, i % 97);
        doc += R"(","COLOR":-256,"NUMBER_OF_DOORS":16,"SO_NO":)";
        put(doc, 100000 + soId);
        doc += R"(,"SoStatus":"Open","HOLD":"N","EXP_SHIP_DATE":")";
        putDate(doc, first.addDays(i % kDays + 7));
        doc += R"(","SCHEDULE_DATE":")";
        putDate(doc, first.addDays(i % kDays));
        doc += R"(","SalesPerson":"R. Moretti","PONO":"PO-)";
        put(doc, soId);
        doc += R"(","InProgress":)";
        // Every fourth order, starting with index 0, is marked in progress.
        put(doc, i % 4 == 0 ? 1 : 0);
        doc += R"(,"RESOURCE_ID":11,"JobStarts":0,"StartingResourceID":11,"EndingResourceID":12,)"
               R"("COMMENT":"Order notes for )";
        put(doc, soId);
        doc += R"(","JobStarted":0}})";
    }
    doc += R"(]}],"RelationList":[],"UpdatesJournal":{"Changes":[]}}}})";
    return doc;
}

QByteArray configuratorDocument(int orders)
{
    QByteArray doc;
    // Reserves about 630 bytes per line for five lines per order. For 200,000 orders that is
    // 630,000,000 bytes.
    doc.reserve(qsizetype(orders) * kLinesPerOrder * 630);
    doc += R"({"FDBS":{"Version":15,"Manager":{"UpdatesRegistry":true,"TableList":[{"class":"Table",)"
           R"("Name":"qryConfigurator","SourceName":"qryConfigurator","SourceID":1,)";
    doc += columnList({{"SO_ID", "Int32"},
                       {"LHQty", "Int32"},
                       {"Size", "AnsiString:10"},
                       {"RHQty", "Int32"},
                       {"SlabQty", "Int32"},
                       {"DDQty", "Int32"},
                       {"Hinges", "AnsiString:30"},
                       {"Finish", "AnsiString:30"},
                       {"Jamb", "AnsiString:30"},
                       {"DoorStop", "AnsiString:30"},
                       {"Drilling", "AnsiString:30"},
                       {"Height", "AnsiString:30"},
                       {"DOUBLE_DOOR", "Boolean"},
                       {"FRENCH_DOOR", "Boolean"},
                       {"HdrComment", "WideMemo"},
                       {"DetailComment", "WideMemo"},
                       {"Salesperson", "AnsiString:50"},
                       {"DEFAULT_JAMB", "Boolean"},
                       {"FB_RC_QUANTITY", "Int32"},
                       {"FBRCMC", "AnsiString:30"},
                       {"NoOfDoors", "Int32"},
                       {"ClassDesc", "AnsiString:255"},
                       {"Buyin", "Boolean"},
                       {"DrillHeight", "AnsiString:20"},
                       {"DrillBackSet", "AnsiString:20"},
                       {"BFQty", "Int32"},
                       {"Additional", "Boolean"},
                       {"CONFIGURATOR_HDR_ID", "Int32"},
                       {"CONFIGURATOR_DETAIL_ID", "Int32"}});
    doc += R"("RowList":[)";
    // The heights hold an escaped quote so they stay valid inside the JSON string. Line l takes
    // heights[l % 4], so the fifth, additional line (l = 4) reuses the first height.
    const char* heights[] = {R"(6' 8\")", R"(6' 8\")", R"(7' 0\")", R"(8' 0\")"};
    // row runs across all orders (row = i * 5 + l), so RowID and CONFIGURATOR_DETAIL_ID are unique
    // over the whole document.
    qint64 row = 0;
    for (int i = 0; i < orders; ++i) {
        for (int l = 0; l < kLinesPerOrder; ++l, ++row) {
            // Only the last line of each order (l = 4) is the additional one.
            const bool additional = l == kLinesPerOrder - 1;
            if (row > 0) doc += ',';
            doc += R"({"RowID":)";
            put(doc, row);
            doc += R"(,"Original":{"SO_ID":)";
            put(doc, i + 1);
            doc += R"(,"LHQty":)";
            // LHQty is 6 on the additional line and 2 on each door line.
            put(doc, additional ? 6 : 2);
            doc += R"(,"Size":"2/)";
            put(doc, 4 + l * 2);
            doc += R"(","RHQty":2,"SlabQty":0,"DDQty":)";
            put(doc, l == 2 ? 1 : 0);
            doc += R"(,"Hinges":"3 1/2 satin nickel","Finish":"Primed","Jamb":"4 9/16 finger joint",)"
                   R"("DoorStop":"Colonial","Drilling":"2 1/8 bore","Height":")";
            doc += heights[l % 4];
            doc += R"(","DOUBLE_DOOR":false,"FRENCH_DOOR":)";
            doc += l == 2 ? "true" : "false";
            doc += R"(,"HdrComment":"Header comment of order )";
            put(doc, i + 1);
            doc += R"(","DetailComment":"Line )";
            put(doc, l + 1);
            doc += R"(","Salesperson":"R. Moretti","DEFAULT_JAMB":)";
            doc += l == 1 ? "false" : "true";
            doc += R"(,"FB_RC_QUANTITY":1,"FBRCMC":"FB","NoOfDoors":)";
            // The additional line carries no doors; each door line carries four.
            put(doc, additional ? 0 : 4);
            doc += R"(,"ClassDesc":"Masonite Lincoln Park","Buyin":)";
            doc += l == 3 ? "true" : "false";
            doc += R"(,"DrillHeight":"36","DrillBackSet":"2 3/8","BFQty":0,"Additional":)";
            doc += additional ? "true" : "false";
            doc += R"(,"CONFIGURATOR_HDR_ID":)";
            // The header id is shared by an order's five lines, while the detail id below is
            // unique per line.
            put(doc, 400000 + i);
            doc += R"(,"CONFIGURATOR_DETAIL_ID":)";
            put(doc, 4000000 + row);
            doc += "}}";
        }
    }
    doc += R"(]}],"RelationList":[],"UpdatesJournal":{"Changes":[]}}}})";
    return doc;
}

// A user looks at the board between two loads: what the last one left to do when idle gets done.
void idle(int ms = 300)
{
    // Keeps handling events in slices of at most 10 ms until ms have passed. Work the previous
    // load queued for idle time is done here, outside the timed span.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

double loadAverage()
{
    // Returns the first field of /proc/loadavg. Where that file cannot be opened it returns -1,
    // which prints as -1.00.
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.readAll().split(' ').value(0).toDouble();
}

// The outcome of one timed step: its time, or why it failed.
struct Outcome
{
    // ms stays -1 unless the step succeeded. ok() depends only on failure being empty.
    double ms = -1;
    QString failure;
    bool ok() const { return failure.isEmpty(); }
};

// The message the board shows, if any; the board reports a failed load there.
QString boardMessage()
{
    // WaitFrame may be null. A message counts only while its frame is visible.
    auto* wait = frmBrindleClient->WaitFrame();
    return wait && wait->IsVisible() ? wait->Frame()->MessageText() : QString();
}

// The week is on these tables: every order when the schedule shows them all, and the last order's
// four door lines and one additional line.
QString checkWeek(TdmDoorShopClient* dm, int orders, bool showingAll, bool withAdditional = true)
{
    TFDMemTable* schedule = dm->FDMTDoorShop;
    if (!schedule->Active()) return QStringLiteral("the schedule is not open");
    // The count is compared only when every order is shown; under the one-day filter the board
    // holds a subset.
    if (showingAll && schedule->RecordCount() != orders)
        return QStringLiteral("%1 orders of %2 shown").arg(schedule->RecordCount()).arg(orders);
    // Locate moves the cursor, so the current record number is saved here and restored afterwards,
    // but only when it was positive.
    const int before = schedule->RecNo();
    const bool found = schedule->Locate(QStringLiteral("SO_ID"), orders);
    QString fault;
    // A missing last order is a fault only when all orders are shown. Under a day filter it may
    // lie on another day, and then the line tables are not checked either.
    if (!found && showingAll)
        fault = QStringLiteral("the last order is missing");
    else if (found && (dm->FDMTConfigurator->RecordCount() != kLinesPerOrder - 1 ||
                       (withAdditional && dm->FDMTAdditional->RecordCount() != 1)))
        fault = QStringLiteral("the last order shows %1 door lines and %2 additional lines")
                    .arg(dm->FDMTConfigurator->RecordCount())
                    .arg(dm->FDMTAdditional->RecordCount());
    if (before > 0) schedule->SetRecNo(before);
    return fault;
}

// The board's load as Refresh runs it, until the board has painted.
Outcome boardLoad(TDoorShopFrame* board, int orders)
{
    // Hides any notice left by an earlier load, so the boardMessage read after the timing reflects
    // only this load.
    if (auto* wait = frmBrindleClient->WaitFrame()) wait->Hide(0);
    idle();
    Outcome out;
    QElapsedTimer t;
    t.start();
    // The timed span covers the refresh action, the events it leaves pending and a synchronous
    // repaint of the window.
    board->btnRefreshAction->trigger();
    QCoreApplication::processEvents();
    frmBrindleClient->repaint();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // A visible notice is taken as the failure. Otherwise the week is checked, and a nonzero Tag
    // on the date filter button means all orders are shown.
    out.failure = boardMessage();
    if (out.failure.isEmpty())
        out.failure = checkWeek(dmDoorShopClient, orders, board->btnDateFilter->property("Tag").toInt() != 0);
    if (out.ok()) out.ms = ms;
    // Hides the notice again so it does not cover the board in the next round.
    if (auto* wait = frmBrindleClient->WaitFrame()) wait->Hide(0);
    return out;
}

// The least that shows the same week: each reply fetched once and read into a table of the board's kind.
Outcome fetchAndRead(TdmDoorShopClient* ref, int orders)
{
    // Points the adapter at the named dataset and the client at the resource, adds the database
    // parameter, and fetches. Only the schedule request also sends the resource id.
    const auto get = [](TFDTableAdapter* adapter, const char* dataset, TEMSFireDACClient* client,
                        const char* resource, bool withResource) {
        adapter->SetDatSTableName(QString::fromLatin1(dataset));
        client->SetResource(QString::fromLatin1(resource));
        client->AddParameter(QStringLiteral("Database"), Global::Database);
        if (withResource)
            client->AddParameter(QStringLiteral("ResourceID"), QString::number(Global::ResourceID));
        client->GetData();
    };
    idle();
    Outcome out;
    QElapsedTimer t;
    t.start();
    // The four fetches run one after another on this thread. A throw stops at the first failing
    // one, and its message becomes the failure with no time.
    try {
        get(ref->FDTAStatuses, "qryStatuses", ref->EMSFDClientStatuses, "DoorShop/GetStatuses", false);
        get(ref->FDTAResources, "qryResources", ref->EMSFDClientResources, "DoorShop/GetResources", false);
        get(ref->FDTADoorShop, "qryDoorShop", ref->EMSFDClientDoorShop, "DoorShop/GetDoorShop", true);
        get(ref->FDTAConfigurator, "qryConfigurator", ref->EMSFDClientConfigurator,
            "DoorShop/GetConfigurator", false);
    } catch (const std::exception& e) {
        // Exceptions of the program's own Exception type report through Message(); any other
        // std::exception uses what().
        const auto* ours = dynamic_cast<const Exception*>(&e);
        out.failure = ours ? ours->Message() : QString::fromUtf8(e.what());
        return out;
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // All orders are expected here. The additional table is not checked because these four fetches
    // do not fill it.
    out.failure = checkWeek(ref, orders, true, false);
    if (out.ok()) out.ms = ms;
    return out;
}

struct SizeResult
{
    int orders = 0;
    double scheduleMB = 0, linesMB = 0;
    // ratio gets an entry only in rounds where both sides succeeded, so the three vectors can
    // differ in length.
    std::vector<double> board, reference, ratio; // ratio: of the two sides of each round
    // Only the first failure of each side is kept; later ones are dropped.
    QString boardFailure, referenceFailure;
};

QString oneLine(QString text)
{
    // CRLF is replaced before LF so that a CRLF pair becomes one space rather than two.
    return text.replace(QLatin1String("\r\n"), QLatin1String(" "))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

void printSize(const SizeResult& r)
{
    // Sizes are bytes divided by 1048576.
    std::printf("  %d orders (%.1f MB schedule, %.1f MB lines):\n", r.orders, r.scheduleMB, r.linesMB);
    if (!r.boardFailure.isEmpty())
        std::printf("    board load: FAILED: %s\n", qPrintable(oneLine(r.boardFailure)));
    else
        std::printf("    board load median         %8.1f ms %s (%d rounds)\n", Bench::Median(r.board),
                    qPrintable(Bench::Spread(r.board)), int(r.board.size()));
    if (!r.referenceFailure.isEmpty())
        std::printf("    one fetch and read: FAILED: %s\n", qPrintable(oneLine(r.referenceFailure)));
    else
        std::printf("    one fetch and read median %8.1f ms %s (%d rounds)\n", Bench::Median(r.reference),
                    qPrintable(Bench::Spread(r.reference)), int(r.reference.size()));
    if (!r.ratio.empty())
        std::printf("    the rounds' ratios %.2f %s\n", Bench::Median(r.ratio),
                    qPrintable(Bench::Spread(r.ratio, 2)));
}

} // namespace

int main(int argc, char** argv)
{
    // The scratch home is set up before TApplication exists and is removed when home goes out of
    // scope at exit.
    QTemporaryDir home;
    Bench::UseScratchHome(home.path());
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrindleClient"));

    std::vector<int> sizes;
    // Non-numeric or non-positive arguments give 0 or less from toInt and are skipped. If none
    // remain, the three default sizes run.
    for (int i = 1; i < argc; ++i)
        if (const int n = QByteArray(argv[i]).toInt(); n > 0) sizes.push_back(n);
    if (sizes.empty()) sizes = {2000, 20000, 200000};

    // The stand-in server on a thread of its own, so it answers while the client waits.
    auto* server = new BrindleServer;
    server->setDataFolder(QDir(home.path()).filePath(QStringLiteral("server")));
    server->setRecording(false);
    QThread serverThread;
    // The server is created on this thread and moved before its thread starts, so its events are
    // handled there.
    server->moveToThread(&serverThread);
    serverThread.start();
    bool listening = false;
    quint16 port = 0;
    // A blocking queued call runs listen on the server's thread and waits. listening and port are
    // therefore written before this thread reads them, and listen(0) takes any free port.
    QMetaObject::invokeMethod(
        server,
        [&] {
            listening = server->listen(0);
            port = server->port();
        },
        Qt::BlockingQueuedConnection);
    if (!listening) return 1;
    // Both documents go to the server under the same sample name. Because of && the second is not
    // offered if the first is refused.
    const auto serve = [server](const QByteArray& schedule, const QByteArray& lines) {
        bool ok = false;
        QMetaObject::invokeMethod(
            server,
            [&] {
                ok = server->replaceSample(QStringLiteral("CR_CORROW"), schedule) &&
                     server->replaceSample(QStringLiteral("CR_CORROW"), lines);
            },
            Qt::BlockingQueuedConnection);
        return ok;
    };

    // The signed-in configuration points the client at the chosen loopback port. It must be
    // written before the client objects below are created.
    if (!Bench::WriteSignedInConfig(port)) return 1;
    dmSecurityClient = new TdmSecurityClient(&app);
    dmCaptureClient = new TdmCaptureClient(&app);
    frmBrindleClient = new TfrmBrindleClient();
    frmBrindleClient->resize(1280, 960);
    frmBrindleClient->show();
    // Waits until the main frame is visible, giving up after the limit passed here.
    if (!Bench::WaitFor(
            [] { return frmBrindleClient->BrindleFrame() && frmBrindleClient->BrindleFrame()->IsVisible(); },
            20000)) {
        std::fprintf(stderr, "sign-in did not complete\n");
        return 1;
    }

    // The drawer item opens the board (and loads the stand-in's own small week).
    frmBrindleClient->lbiDoorShopClick(nullptr);
    TDoorShopFrame* board = frmBrindleClient->DoorShopFrame()->Frame();
    // A visible notice right after opening means the board's first load failed, and the run stops.
    if (!boardMessage().isEmpty()) {
        std::fprintf(stderr, "the board did not load: %s\n", qPrintable(boardMessage()));
        return 1;
    }
    // Every order of the week on the board, as after "All Active".
    board->btnDateFilterAction->trigger();
    // A second data module of the board's kind, so the plain fetches fill tables that are not on
    // the board.
    auto* reference = new TdmDoorShopClient(&app);

    std::printf(
        "doorshop: the board's load (Refresh, to the painted board) against one fetch of the same replies\n"
        "read into tables of the board's kind; medians of %d rounds, sides interleaved, order alternating\n",
        kRounds);
    std::vector<SizeResult> results;
    // These stay empty unless every filter switch run succeeds.
    std::optional<double> filterToAll, filterToDay;
    QString filterFailure;
    int filterOrders = 0, dayOrders = 0;
    QString filterWeek; // what the board holds while the filter switches
    std::optional<double> recordView;
    for (const int orders : sizes) {
        SizeResult r;
        r.orders = orders;
        {
            // The documents live only in this block, so their memory is released once the server
            // has taken them; at 200,000 orders the lines alone were reserved at about 630 MB.
            const QByteArray schedule = scheduleDocument(orders);
            const QByteArray lines = configuratorDocument(orders);
            r.scheduleMB = double(schedule.size()) / 1048576.0;
            r.linesMB = double(lines.size()) / 1048576.0;
            if (!serve(schedule, lines)) {
                std::fprintf(stderr, "the stand-in server does not take the %d-order week\n", orders);
                return 1;
            }
        }
        for (int round = 0; round < kRounds; ++round) {
            Outcome boardSide, referenceSide;
            for (int side = 0; side < 2; ++side) {
                // Even rounds run the board first and odd rounds run the plain fetch first. In
                // round 0, side 0 satisfies (true) == (true) and the board goes first; in round 1,
                // side 0 gives (true) == (false), so the fetch goes first.
                if ((side == 0) == (round % 2 == 0))
                    boardSide = boardLoad(board, orders);
                else
                    referenceSide = fetchAndRead(reference, orders);
            }
            if (boardSide.ok())
                r.board.push_back(boardSide.ms);
            else if (r.boardFailure.isEmpty())
                r.boardFailure = boardSide.failure;
            if (referenceSide.ok())
                r.reference.push_back(referenceSide.ms);
            else if (r.referenceFailure.isEmpty())
                r.referenceFailure = referenceSide.failure;
            // The ratio pairs the two sides of the same round. A 120 ms board load against a 100
            // ms fetch gives 1.2.
            if (boardSide.ok() && referenceSide.ok()) r.ratio.push_back(boardSide.ms / referenceSide.ms);
        }
        printSize(r);
        std::fflush(stdout);
        results.push_back(r);

        // The record view is timed only for the 20,000-order week, and only when the board loaded
        // it.
        if (orders == 20000 && r.boardFailure.isEmpty()) {
            // The record view of different orders, there and back.
            std::vector<double> open;
            TFDMemTable* schedule = dmDoorShopClient->FDMTDoorShop;
            for (int run = 0; run < kFilterRounds; ++run) {
                // Steps through the schedule by 2861 records per run. For 20,000 records the runs
                // visit records 1, 2862, 5723 and so on, and run 7 wraps to 28.
                schedule->SetRecNo(1 + (run * 2861) % schedule->RecordCount());
                QElapsedTimer t;
                t.start();
                board->btnIndicatorAction->trigger();
                QCoreApplication::processEvents();
                board->repaint();
                open.push_back(double(t.nsecsElapsed()) / 1e6);
                // If the indicator did not open the record view tab, every time is discarded and
                // recordView stays empty.
                if (board->tcDoorShop->currentWidget() != board->tabRecordView) {
                    open.clear();
                    break;
                }
                // Returns to the start tab and gives the slide back 250 ms before the next run.
                board->btnStartAction->trigger();
                Bench::WaitFor([] { return false; }, 250); // the slide back
            }
            if (!open.empty()) recordView = Bench::Median(open);
        }

        // The filter switch with every order of the week on the board. The board's load needs the
        // lines as well, which may not fit the reply cap; the schedule alone fills the board's orders.
        if (orders == 200000 || orders == sizes.back()) {
            // Fetches only the schedule into the board's own module, so the filter works on the
            // full set of orders even when the lines are over the reply cap.
            TdmDoorShopClient* dm = dmDoorShopClient;
            try {
                dm->FDTADoorShop->SetDatSTableName(QStringLiteral("qryDoorShop"));
                dm->EMSFDClientDoorShop->SetResource(QStringLiteral("DoorShop/GetDoorShop"));
                dm->EMSFDClientDoorShop->GetData();
            } catch (const std::exception& e) {
                const auto* ours = dynamic_cast<const Exception*>(&e);
                filterFailure = ours ? ours->Message() : QString::fromUtf8(e.what());
            }
            filterOrders = orders;
            // The label names the schedule alone when the lines exceed the cap. The cap in MB uses
            // integer division.
            const qint64 cap = THttpRequest::DefaultMaxReplySize;
            filterWeek = r.linesMB * 1048576.0 > double(cap)
                             ? QStringLiteral("%1 orders, the schedule alone: its lines, %2 MB, are over the "
                                              "%3 MB reply cap")
                                   .arg(orders)
                                   .arg(r.linesMB, 0, 'f', 1)
                                   .arg(cap / 1048576)
                             : QStringLiteral("%1 orders").arg(orders);
            std::vector<double> toAll, toDay;
            // Toggles the filter and times the action, its pending events and a repaint. It
            // returns -1 if the button's Tag shows the wrong direction or, when expected is not
            // -1, the wrong count; otherwise it records the time and returns the count shown.
            const auto step = [board](std::vector<double>& into, int expected, bool toAllActive) {
                QElapsedTimer t;
                t.start();
                board->btnDateFilterAction->trigger();
                QCoreApplication::processEvents();
                board->repaint();
                const double ms = double(t.nsecsElapsed()) / 1e6;
                const bool shownAll = board->btnDateFilter->property("Tag").toInt() != 0;
                const int shown = dmDoorShopClient->FDMTDoorShop->RecordCount();
                if (shownAll != toAllActive || (expected >= 0 && shown != expected)) return -1;
                into.push_back(ms);
                return shown;
            };
            if (filterFailure.isEmpty()) {
                // Start from one day.
                if (board->btnDateFilter->property("Tag").toInt() != 0) board->btnDateFilterAction->trigger();
                for (int run = 0; run < kFilterRounds && filterFailure.isEmpty(); ++run) {
                    // Each run expects every order on all active and at least one order on one
                    // day. dayOrders keeps the last day's count.
                    if (step(toAll, orders, true) < 0)
                        filterFailure = QStringLiteral("all active did not show every order");
                    else if ((dayOrders = step(toDay, -1, false)) <= 0)
                        filterFailure = QStringLiteral("one day showed no order");
                }
            }
            if (filterFailure.isEmpty()) {
                filterToAll = Bench::Median(toAll);
                filterToDay = Bench::Median(toDay);
            }
            // After complete runs the board is on one day, so this toggle returns it to all
            // active.
            board->btnDateFilterAction->trigger(); // back to all active
            // The filter runs once, and the size loop ends here; sizes listed after this one are
            // not run.
            break;
        }
    }

    std::printf("load average %.2f\n", loadAverage());
    for (const SizeResult& r : results)
        if (r.orders == 20000) {
            // The ratio line is printed only when 20,000 was among the sizes, and it reads FAILED
            // if either side ever failed.
            if (r.boardFailure.isEmpty() && r.referenceFailure.isEmpty())
                std::printf("ratio board load / one fetch and read (20000 orders): %.2f (goal <= 1.2)\n",
                            Bench::Median(r.ratio));
            else
                std::printf("ratio board load / one fetch and read (20000 orders): FAILED\n");
        }
    if (filterToAll)
        std::printf("time date filter switch to all active (%s): %.1f ms (goal <= 50)\n"
                    "time date filter switch to one day (%d shown; %s): %.1f ms (goal <= 50)\n",
                    qPrintable(filterWeek), *filterToAll, dayOrders, qPrintable(filterWeek), *filterToDay);
    else if (filterOrders > 0)
        std::printf("time date filter switch to all active (%s): FAILED: %s\n", qPrintable(filterWeek),
                    qPrintable(oneLine(filterFailure)));
    if (recordView) std::printf("time record view open (20000 orders): %.1f ms (goal <= 100)\n", *recordView);

    // The client window goes first while the server is still answering.
    delete frmBrindleClient;
    // The server is deleted on its own thread through a blocking call. Only then is that thread
    // stopped and joined.
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
