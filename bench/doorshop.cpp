// The door shop board with a large schedule: 20,000 schedule rows and 100,000 configurator lines served
// by the stand-in server (on its own thread) on loopback. Prints the time to load the board, to switch
// the date filter each way, and to open an order's record view, each the best of several runs and
// including the repaint that follows. Goals: a filter switch within 50 ms, a record view within 100 ms.
#include "BenchServer.h"
#include "Application.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "CaptureClientdm.h"
#include "DoorShopClientdm.h"
#include "Frames.DoorShop.h"
#include "SecurityClientdm.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <functional>

namespace {

constexpr int kOrders = 20000;
constexpr int kLinesPerOrder = 5; // four door lines and one additional line
constexpr int kDays = 200;
constexpr int kRuns = 7;

QByteArray scheduleDocument()
{
    QByteArray doc;
    doc.reserve(kOrders * 420);
    doc += R"({"FDBS":{"Version":15,"Manager":{"UpdatesRegistry":true,"TableList":[{"class":"Table",)"
           R"("Name":"qryDoorShop","SourceName":"qryDoorShop","SourceID":1,"RowList":[)";
    const QDate first(2022, 1, 3);
    for (int i = 0; i < kOrders; ++i) {
        const int soId = i + 1;
        const QString day = first.addDays(i % kDays).toString("yyyyMMdd") + "T000000";
        const QString ship = first.addDays(i % kDays + 7).toString("yyyyMMdd") + "T000000";
        if (i > 0) doc += ',';
        doc +=
            QStringLiteral(
                R"({"RowID":%1,"Original":{"SO_ID":%2,"STATUS":"%3","JOB_SCHEDULE_ID":%4,"SUBJECT":"Customer %2 - Lot %5",)"
                R"("COLOR":-256,"NUMBER_OF_DOORS":%6,"SO_NO":%7,"SoStatus":"Open","HOLD":"N","EXP_SHIP_DATE":"%8",)"
                R"("SCHEDULE_DATE":"%9","SalesPerson":"R. Moretti","PONO":"PO-%2","InProgress":%10,"RESOURCE_ID":11,)"
                R"("JobStarts":0,"StartingResourceID":11,"EndingResourceID":12,"COMMENT":"Order notes for %2","JobStarted":0}})")
                .arg(i)
                .arg(soId)
                .arg(i % 3 == 0 ? "W" : "R")
                .arg(70000 + i)
                .arg(i % 97)
                .arg(16)
                .arg(100000 + soId)
                .arg(ship, day)
                .arg(i % 4 == 0 ? 1 : 0)
                .toUtf8();
    }
    doc += R"(]}],"RelationList":[],"UpdatesJournal":{"Changes":[]}}}})";
    return doc;
}

QByteArray configuratorDocument()
{
    QByteArray doc;
    doc.reserve(kOrders * kLinesPerOrder * 620);
    doc += R"({"FDBS":{"Version":15,"Manager":{"UpdatesRegistry":true,"TableList":[{"class":"Table",)"
           R"("Name":"qryConfigurator","SourceName":"qryConfigurator","SourceID":1,"RowList":[)";
    const char* heights[] = {"6' 8\\\"", "6' 8\\\"", "7' 0\\\"", "8' 0\\\""};
    int row = 0;
    for (int i = 0; i < kOrders; ++i) {
        for (int l = 0; l < kLinesPerOrder; ++l, ++row) {
            const bool additional = l == kLinesPerOrder - 1;
            if (row > 0) doc += ',';
            doc +=
                QStringLiteral(
                    R"({"RowID":%1,"Original":{"SO_ID":%2,"LHQty":%3,"Size":"2/%4","RHQty":2,"SlabQty":0,"DDQty":%5,)"
                    R"("Hinges":"3 1/2 satin nickel","Finish":"Primed","Jamb":"4 9/16 finger joint","DoorStop":"Colonial",)"
                    R"("Drilling":"2 1/8 bore","Height":"%6","DOUBLE_DOOR":false,"FRENCH_DOOR":%7,)"
                    R"("HdrComment":"Header comment of order %2","DetailComment":"Line %8","Salesperson":"R. Moretti",)"
                    R"("DEFAULT_JAMB":%9,"FB_RC_QUANTITY":1,"FBRCMC":"FB","NoOfDoors":%10,"ClassDesc":"Masonite Lincoln Park",)"
                    R"("Buyin":%11,"DrillHeight":"36","DrillBackSet":"2 3/8","BFQty":0,"Additional":%12,)"
                    R"("CONFIGURATOR_HDR_ID":%13,"CONFIGURATOR_DETAIL_ID":%14}})")
                    .arg(row)
                    .arg(i + 1)
                    .arg(additional ? 6 : 2)
                    .arg(4 + l * 2)
                    .arg(l == 2 ? 1 : 0)
                    .arg(QLatin1String(heights[l % 4]))
                    .arg(l == 2 ? "true" : "false")
                    .arg(l + 1)
                    .arg(l == 1 ? "false" : "true")
                    .arg(additional ? 0 : 4)
                    .arg(l == 3 ? "true" : "false")
                    .arg(additional ? "true" : "false")
                    .arg(400000 + i)
                    .arg(4000000 + row)
                    .toUtf8();
        }
    }
    doc += R"(]}],"RelationList":[],"UpdatesJournal":{"Changes":[]}}}})";
    return doc;
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The time of one step, until the board has painted what it changed.
double timed(TDoorShopFrame* board, const std::function<void()>& step)
{
    QElapsedTimer t;
    t.start();
    step();
    QCoreApplication::processEvents();
    board->repaint();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    Bench::UseScratchHome(home.path());
    TApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("BrindleClient"));

    const QByteArray schedule = scheduleDocument();
    const QByteArray lines = configuratorDocument();
    // The stand-in server on a thread of its own, so it answers while the client waits.
    auto* server = new BrindleServer;
    server->setDataFolder(QDir(home.path()).filePath(QStringLiteral("server")));
    server->setRecording(false);
    if (!server->replaceSample(QStringLiteral("CR_CORROW"), schedule) ||
        !server->replaceSample(QStringLiteral("CR_CORROW"), lines)) {
        std::fprintf(stderr, "the large samples do not parse\n");
        return 1;
    }
    QThread serverThread;
    server->moveToThread(&serverThread);
    serverThread.start();
    bool listening = false;
    quint16 port = 0;
    QMetaObject::invokeMethod(
        server,
        [&] {
            listening = server->listen(0);
            port = server->port();
        },
        Qt::BlockingQueuedConnection);
    if (!listening) return 1;

    if (!Bench::WriteSignedInConfig(port)) return 1;

    dmSecurityClient = new TdmSecurityClient(&app);
    dmCaptureClient = new TdmCaptureClient(&app);
    frmBrindleClient = new TfrmBrindleClient();
    frmBrindleClient->resize(1280, 960);
    frmBrindleClient->show();
    if (!waitFor(
            [] { return frmBrindleClient->BrindleFrame() && frmBrindleClient->BrindleFrame()->IsVisible(); },
            20000)) {
        std::fprintf(stderr, "sign-in did not complete\n");
        return 1;
    }

    // The drawer item opens the board and loads it once; the timed loads come after.
    frmBrindleClient->lbiDoorShopClick(nullptr);
    TDoorShopFrame* board = frmBrindleClient->DoorShopFrame()->Frame();
    TFDMemTable* orders = dmDoorShopClient->FDMTDoorShop;
    if (dmDoorShopClient->FDMTConfigurator->Fields().isEmpty() || orders->RecordCount() == 0) {
        std::fprintf(stderr, "the board did not load\n");
        return 1;
    }
    double load = 1e18;
    for (int run = 0; run < 3; ++run)
        load = qMin(load, timed(board, [board] { board->OpenDataSets(); }));
    const int dayRows = orders->RecordCount();

    // Both ways of the date filter, interleaved.
    double toAll = 1e18, toDay = 1e18;
    int allRows = 0;
    for (int run = 0; run < kRuns; ++run) {
        toAll = qMin(toAll, timed(board, [board] { board->btnDateFilterAction->trigger(); }));
        allRows = orders->RecordCount();
        toDay = qMin(toDay, timed(board, [board] { board->btnDateFilterAction->trigger(); }));
    }

    // The record view of different orders of the whole schedule, there and back.
    board->btnDateFilterAction->trigger();
    double open = 1e18, back = 1e18;
    for (int run = 0; run < kRuns; ++run) {
        // A tap on ">" of another order: the order becomes current, then its record view opens.
        const int recNo = 1 + (run * 2861) % orders->RecordCount();
        open = qMin(open, timed(board, [board, orders, recNo] {
                        orders->SetRecNo(recNo);
                        board->btnIndicatorAction->trigger();
                    }));
        back = qMin(back, timed(board, [board] { board->btnStartAction->trigger(); }));
    }
    const int doorLines = dmDoorShopClient->FDMTConfigurator->RecordCount();

    std::printf(
        "doorshop: %d schedule rows, %d configurator lines (%.1f MB and %.1f MB of documents), best of "
        "several runs, each with its repaint\n",
        kOrders, kOrders * kLinesPerOrder, double(schedule.size()) / 1048576.0,
        double(lines.size()) / 1048576.0);
    std::printf("  load (statuses, resources, schedule, lines twice): %8.1f ms\n", load);
    std::printf("  time date filter switch to all active (%d rows):   %8.1f ms (goal <= 50)\n", allRows,
                toAll);
    std::printf("  time date filter switch to one day (%d rows):        %8.1f ms (goal <= 50)\n", dayRows,
                toDay);
    std::printf("  time record view open (%d door lines):               %8.1f ms (goal <= 100)\n", doorLines,
                open);
    std::printf("  back to the orders:                                  %8.1f ms\n", back);

    delete frmBrindleClient;
    QMetaObject::invokeMethod(
        server, [server] { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    return 0;
}
