/*
 * Qt Test cases that drive the signed-in main form through the door shop board: opening it from
 * the configuration drawer, loading its four tables from the recorded test server, the colour
 * rules of its grids and panels, fitting a narrow window, the record view's comment handling, and
 * the start, end and shipping-tag questions. initTestCase boots once and opens the board. init
 * then puts each test back on the day filter, 14 June 2022 and no stored resource, reloads the
 * data sets and clears the server's request log, so every count of requests covers only the test's
 * own steps. All tests share one form and one data module, so anything init does not reset, such
 * as comments kept earlier, carries into later tests. The helpers find rows by SO_ID in the orders
 * table, click real grid cells and switch the date filter through its Tag property.
 */
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "DoorShopClientdm.h"
#include "Frames.Config.h"
#include "Frames.DoorShop.h"
#include "Frames.Login.h"
#include "Frames.Wait.h"
#include "Global.h"
#include "SecurityClientdm.h"
#include "ui/Bindings.h"
#include "ui/DBGrid.h"
#include "ui/LayoutGrid.h"

#include <QAbstractItemView>
#include <QDateEdit>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>

// One main form serves the whole run. The accessors below reach the board and the data module's
// tables through it, so they are only usable after initTestCase has set form.
class TestDoorShop : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;

    // Dereferences form and the door shop frame without checks, so it needs the board frame to
    // exist, as it does once openBoard has run.
    TDoorShopFrame* board() const { return form->DoorShopFrame()->Frame(); }
    BrindleServer& server() const { return Fixture::Server(); }
    // The schedule of orders; each row is one order on one resource, so an SO_ID can appear on
    // several rows.
    TFDMemTable* orders() const { return dmDoorShopClient->FDMTDoorShop; }
    // The door lines of the current order. The additional lines live in FDMTAdditional, which is
    // filled from the same configurator reply.
    TFDMemTable* lines() const { return dmDoorShopClient->FDMTConfigurator; }

    void openBoard()
    {
        // The drawer has to be opened first; the door shop item is checked for visibility before
        // it is clicked, so a hidden item fails here rather than on a silent click.
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        QVERIFY(form->lbiDoorShop->isVisible());
        QTest::mouseClick(form->lbiDoorShop, Qt::LeftButton);
        QVERIFY(form->DoorShopFrame() && form->DoorShopFrame()->IsVisible());
    }
    // Every full load of the board sends four DoorShop requests (statuses, resources, schedule,
    // configurator), and the tests count them through this filter.
    QList<RecordedRequest> doorShopRequests() const
    {
        QList<RecordedRequest> out;
        // Matches the path case-insensitively, so sign-in and other calls in the log are left out
        // and only board traffic is counted.
        for (const RecordedRequest& r : server().requests())
            if (r.path.contains(QLatin1String("/DoorShop/"), Qt::CaseInsensitive)) out << r;
        return out;
    }
    // Returns a 0-based view row, while the table's RecNo is 1-based; callers that move the cursor
    // add one, as in startAndEndQuestions.
    int rowOf(int soId, int resourceId = 0) const
    {
        for (int row = 0; row < orders()->RecordCount(); ++row) {
            const bool so = orders()->ViewValue(row, orders()->FieldByName("SO_ID").Index()).toInt() == soId;
            const int res = orders()->ViewValue(row, orders()->FieldByName("RESOURCE_ID").Index()).toInt();
            // A resourceId of 0 means any resource, so the first row of the order wins. Passing
            // soId 0 finds the row with no order. The result is -1 when nothing matches.
            if (so && (resourceId == 0 || res == resourceId)) return row;
        }
        return -1;
    }
    void clickCell(int row, int column)
    {
        TDBGrid* grid = board()->dbgDoorShopOrders;
        const QModelIndex index = grid->model()->index(row, column);
        // Scrolling first keeps the target row on screen; an off-screen index would give an
        // invalid rect and fail the check below.
        grid->scrollTo(index);
        const QRect cell = grid->visualRect(index);
        // A failed QVERIFY only returns from this helper; QTest still records the failure, so the
        // calling test is marked failed.
        QVERIFY(cell.isValid());
        // A real click on the viewport at the cell's centre, so the grid's own click handling
        // chooses the record and starts what that column does.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void showAll()
    {
        // A Tag of 0 means the board shows the chosen day, because init's showDay leaves the
        // filter on the day. The action toggles the mode, so it is triggered only when needed,
        // which makes both helpers safe to call twice.
        if (board()->btnDateFilter->property("Tag").toInt() == 0) board()->btnDateFilterAction->trigger();
    }
    void showDay()
    {
        if (board()->btnDateFilter->property("Tag").toInt() != 0) board()->btnDateFilterAction->trigger();
    }
    void openRecordView(int soId)
    {
        // Shows all active orders first, so an order scheduled on another day than the editor's
        // can still be found.
        showAll();
        const int row = rowOf(soId);
        QVERIFY(row >= 0);
        // Column 7 is the cell that opens the record view; the checks confirm both the tab switch
        // and that the cursor moved to the order.
        clickCell(row, 7);
        QCOMPARE(board()->tcDoorShop->currentWidget(), board()->tabRecordView);
        QCOMPARE(orders()->FieldByName("SO_ID").AsInteger(), soId);
    }
    void backToOrders()
    {
        // Starts the slide back only when the record view is in front; the comment-change flag is
        // cleared either way, so no earlier edit can raise the comments question in a later test.
        if (board()->tcDoorShop->currentWidget() == board()->tabRecordView) board()->SetTransition(true);
        form->SetCommentChange(false);
    }
    // Types at the end of a comment memo of the record view, as a user does.
    void typeInto(const QString& memo, const QString& text)
    {
        auto* edit = board()->findChild<QPlainTextEdit*>(memo);
        QVERIFY(edit);
        // Clicking the viewport gives the memo focus the way a user would; the focus check fails
        // early if the main window is not active.
        QTest::mouseClick(edit->viewport(), Qt::LeftButton);
        QVERIFY(edit->hasFocus());
        // Ctrl+End moves the cursor past the last character, so the typed text is appended to the
        // loaded comment instead of being inserted at the start.
        QTest::keyClick(edit, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }
    QColor pixel(QWidget* widget, const QPoint& at) const
    {
        // grab() renders at the device pixel ratio, so the logical point is scaled: with a ratio
        // of 2, the point (25, 25) reads image pixel (50, 50).
        return widget->grab().toImage().pixelColor(at * widget->devicePixelRatioF());
    }
    // The first line (in widget coordinates) of an image's rect that holds dark text, or -1.
    static int inkTop(const QImage& image, const QRect& rect, qreal ratio)
    {
        // The widget rect is scaled into image pixels, then scanned row by row from the top, so
        // the first dark pixel gives the top of the text; the loops also stop at the image's
        // edges.
        const QRect scaled(rect.topLeft() * ratio, rect.size() * ratio);
        for (int y = scaled.top(); y <= scaled.bottom() && y < image.height(); ++y)
            for (int x = scaled.left(); x <= scaled.right() && x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 90) return qRound(y / ratio);
        return -1;
    }
    // Through the configuration frame's Log Out, then the sign-in frame as a user types.
    void signOutAndIn(const QString& user, const QString& password)
    {
        // The configuration frame is shown by its action; its Log Out asks first, and the Yes
        // answer is what actually signs out.
        form->ConfigAction->trigger();
        QTest::mouseClick(form->ConfigFrame()->Frame()->btnLogOut, Qt::LeftButton);
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QTRY_VERIFY(form->LoginFrame()->IsVisible());
        TLoginFrame* login = form->LoginFrame()->Frame();
        // After signing out, the username box is expected to be empty, so the sign-in that follows
        // cannot rely on a remembered name.
        QCOMPARE(login->edUsername->text(), QString());
        login->edUsername->setText(user);
        login->edPassword->setText(password);
        QTest::mouseClick(login->btnLogin, Qt::LeftButton);
        // QTRY waits, because the main frame appears only after the sign-in request has been
        // answered.
        QTRY_VERIFY(form->BrindleFrame()->IsVisible());
        QVERIFY(dmSecurityClient->BackendAuth->LoggedIn());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The default locale is set before the form is built; the day filter then reads
        // "SCHEDULE_DATE = '6/14/22'", as dateFilter expects.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Fixture::UseMemoryCredentialStore();
        // One signed-in form is booted for the whole run; cleanupTestCase destroys it.
        form = Fixture::BootSignedIn();
        QVERIFY(form->BrindleFrame() && form->BrindleFrame()->IsVisible());
        form->resize(1280, 960);
        // The form must be the active window for focus to land in the memos and the combo box,
        // which typeInto and the key clicks depend on.
        QApplication::setActiveWindow(form);
        // Sign-in traffic is cleared before the board is opened the first time.
        server().clearRequests();
        openBoard();
    }
    void init()
    {
        // Hides any wait frame or dialog a failed earlier test left open.
        if (form->WaitFrame()) form->WaitFrame()->Hide(0);
        backToOrders();
        // No stored resource, so the load lists the first resource, 11 in the test data.
        Global::ResourceID = 0;
        showDay();
        // When the date differs, this already reloads the board; OpenDataSets then loads again in
        // any case, so every test starts from the server's data.
        board()->deScheduleDate->setDate(QDate(2022, 6, 14));
        board()->OpenDataSets(); // every resource's schedule, as loaded
        // Cleared last, after both loads, so a test counts only the requests it causes itself.
        server().clearRequests();
    }
    void cleanupTestCase() { Fixture::DestroyForm(); }

    // ---- drawer and loading

    void drawerOpensTheLoadedBoard()
    {
        QStringList items;
        for (QPushButton* item : form->ListBox1->findChildren<QPushButton*>())
            items << item->objectName();
        // In the drawer, the door shop item has to come directly after the manual PO item in child
        // order.
        QCOMPARE(items.indexOf("lbiDoorShop"), items.indexOf("lbiManualPO") + 1);
        QCOMPARE(board()->lbUsername->text(), QStringLiteral("Username: demo"));
        // Statuses, orders and lines must all be open after the first load.
        QVERIFY(orders()->Active() && lines()->Active() && dmDoorShopClient->FDMTStatuses->Active());
        QCOMPARE(board()->cbResources->count(), 3);
        // Three resources are listed, and the first has the id 11 that the other tests take as the
        // default.
        QCOMPARE(board()->cbResources->itemData(0).toInt(), 11);

        // The back arrow leaves the board; the drawer opens it again, loaded afresh.
        QTest::mouseClick(board()->btnCloseDoorShop, Qt::LeftButton);
        QTRY_VERIFY(!form->DoorShopFrame()->IsVisible());
        openBoard();
        // Reopening from the drawer loads afresh: exactly one full load of four requests, not a
        // reuse of what was shown.
        QCOMPARE(doorShopRequests().size(), 4);
    }

    // Signing in does not store the name it signed in with as the form's user name; the heading
    // names whoever is signed in all the same.
    void headingNamesTheSignedInUser()
    {
        // Signs in as yard and then as demo, so the run ends signed in as demo, the name the other
        // tests' headings expect.
        for (const QString& user : {QStringLiteral("yard"), QStringLiteral("demo")}) {
            signOutAndIn(user, user);
            // Signing out closes the board, so it has to be reopened before its heading can be
            // read.
            QVERIFY(!form->DoorShopFrame()->IsVisible());
            openBoard();
            QCOMPARE(board()->lbUsername->text(), QStringLiteral("Username: ") + user);
        }
    }

    // Cases for the stored resource: 0 and an id that is not in the list (99) both fall back to
    // the first listed resource, 11, while a listed id (13) is kept.
    void loadingOrderAndParameters_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("listed"); // the resource the list shows after the load
        QTest::newRow("none chosen") << 0 << 11;
        QTest::newRow("stored resource") << 13 << 13;
        QTest::newRow("stored resource not found") << 99 << 11;
    }
    void loadingOrderAndParameters()
    {
        QFETCH(int, stored);
        QFETCH(int, listed);
        Global::ResourceID = stored;
        // The refresh button runs a full load, and the checks below run right after the click, so
        // they read the finished load.
        board()->btnRefresh->click();
        const QList<RecordedRequest> requests = doorShopRequests();
        QStringList resources;
        for (const RecordedRequest& r : requests) {
            // section('/', -2) keeps the last two path parts, turning ".../DoorShop/GetStatuses"
            // into "DoorShop/GetStatuses", so the order of the calls is compared without the host.
            resources << r.path.section('/', -2);
            QCOMPARE(r.method, QByteArray("GET"));
            // Every request names the database in its query.
            QCOMPARE(r.queryValue("Database"), QStringLiteral("CR_CORROW"));
        }
        // One configurator request fills both line tables.
        QCOMPARE(resources, (QStringList{"DoorShop/GetStatuses", "DoorShop/GetResources",
                                         "DoorShop/GetDoorShop", "DoorShop/GetConfigurator"}));
        // Parameters are replaced, never repeated, and only the schedule carries the resource.
        QCOMPARE(requests.at(2).queryItems.size(), 2);
        // The schedule sends the stored id as it is, even 99, which the list does not contain; the
        // fallback to 11 happens only on the client.
        QCOMPARE(requests.at(2).queryValue("ResourceID"), QString::number(stored));
        // Statuses, resources and configurator each carry only the database parameter.
        for (int i : {0, 1, 3})
            QCOMPARE(requests.at(i).queryItems.size(), 1);
        QCOMPARE(board()->cbResources->currentData().toInt(), listed);
        // The list keeps the shown resource in its Tag property as well as in its current data.
        QCOMPARE(board()->cbResources->property("Tag").toInt(), listed);
        const QStandardItem* item = qobject_cast<QStandardItemModel*>(board()->cbResources->model())->item(0);
        // The first item of the list's model is set to a 24-point font and a 36-pixel height.
        QCOMPARE(item->font().pointSize(), 24);
        QCOMPARE(item->sizeHint().height(), 36);
    }

    void choosingAResource()
    {
        // A server config is written first, so the file can be compared before and after the
        // choice.
        Fixture::WriteServerConfig();
        const QString before = Fixture::ReadConfig();
        QComboBox* list = board()->cbResources;
        // The resource already stored: nothing written, nothing loaded.
        Global::ResourceID = 11;
        // Activating the resource already stored changes nothing: the config file stays byte for
        // byte the same and no request is sent.
        list->setCurrentIndex(0);
        Q_EMIT list->activated(0);
        QCOMPARE(Fixture::ReadConfig(), before);
        QVERIFY(doorShopRequests().isEmpty());

        list->setFocus();
        // A key press on the focused list moves to index 1, resource 12; that choice is stored in
        // the config and reloads the board with ResourceID=12.
        QTest::keyClick(list, Qt::Key_Down); // the next resource, "Pre-hang"
        QCOMPARE(Global::ResourceID, 12);
        QVERIFY(Fixture::ReadConfig().contains("ResourceID=12"));
        QCOMPARE(doorShopRequests().size(), 4);
        QCOMPARE(doorShopRequests().at(2).queryValue("ResourceID"), QStringLiteral("12"));
        QCOMPARE(list->currentText(), QStringLiteral("Pre-hang"));
        QCOMPARE(list->property("Tag").toInt(), 12);
    }

    void dateFilter()
    {
        // The day in the editor (14 June 2022): only its orders, sorted by order number.
        QCOMPARE(orders()->Filter(), QStringLiteral("SCHEDULE_DATE = '6/14/22'"));
        // The test data has 27 active orders, only some of them on 14 June, so the day must show
        // more than one and fewer than all.
        const int day = orders()->RecordCount();
        QVERIFY(day > 1 && day < 27);
        // The button's caption names the other mode: "All Active" while a day is shown, "Today"
        // while all are.
        QCOMPARE(board()->btnDateFilter->text(), QStringLiteral("All Active"));
        // The cursor is moved to the end to show that switching the filter puts it back on the
        // first record.
        orders()->Last();
        board()->btnDateFilter->click();
        QCOMPARE(board()->btnDateFilter->text(), QStringLiteral("Today"));
        // Showing everything clears the filter expression, while the table still reports Filtered
        // as true.
        QCOMPARE(orders()->Filter(), QString());
        QVERIFY(orders()->Filtered());
        QCOMPARE(orders()->RecordCount(), 27);
        QCOMPARE(orders()->RecNo(), 1);
        QCOMPARE(board()->dbgDoorShopOrders->currentIndex().row(), 0);
        board()->btnDateFilter->click();
        QCOMPARE(orders()->RecordCount(), day);

        // A new date reloads everything; a day without orders shows an empty grid.
        board()->deScheduleDate->setDate(QDate(2022, 6, 18));
        QCOMPARE(doorShopRequests().size(), 4);
        QCOMPARE(orders()->RecordCount(), 0);
        QCOMPARE(board()->dbgDoorShopOrders->model()->rowCount(), 0);
        board()->btnDateFilter->click();
        QCOMPARE(orders()->RecordCount(), 27);
    }

    void failureMidLoadKeepsEarlierTablesAndTheFilter()
    {
        const int shown = orders()->RecordCount();
        const QString filter = orders()->Filter();
        // The statuses are emptied, so their 4 rows after the refresh prove that the first call
        // was answered and applied.
        dmDoorShopClient->FDMTStatuses->EmptyDataSet();
        // The statuses answer, then the resources fail.
        const auto arm = connect(&server(), &BrindleServer::requestLogged, this, [this](const QString& line) {
            if (line.contains("GetStatuses"))
                server().failNext(500, R"({"error":"Internal Server Error","description":"boom"})");
        });
        board()->btnRefresh->click();
        // The load has run by the time the click returns, so the hook is removed before anything
        // else talks to the server.
        disconnect(arm);
        QVERIFY(Fixture::DialogText().startsWith("An Error Occured: "));
        QVERIFY(form->WaitFrame()->Frame()->btnOK->isVisible());
        // The load stops at the failure: only statuses and resources were asked for.
        QCOMPARE(doorShopRequests().size(), 2);
        QCOMPARE(dmDoorShopClient->FDMTStatuses->RecordCount(), 4);
        // The schedule is left as it was, with the same row count and the same day filter.
        QCOMPARE(orders()->RecordCount(), shown);
        QCOMPARE(orders()->Filter(), filter);
        QVERIFY(Fixture::AnswerDialog("btnOK"));
        // Answering OK clears the message type back to mtNone.
        QCOMPARE(form->MsgType(), mtNone);
    }

    void bothLineTablesFromOneReply()
    {
        // What the server's query holds, by order: its door lines and its additional lines.
        QFile sample(":/serverdata/corrow/qryConfigurator.json");
        QVERIFY(sample.open(QIODevice::ReadOnly));
        // The sample is the server's stored reply for the configurator: FDBS, Manager, the first
        // table's RowList, and each row's Original values.
        const QJsonObject manager =
            QJsonDocument::fromJson(sample.readAll()).object()["FDBS"].toObject()["Manager"].toObject();
        const QJsonArray rows = manager["TableList"].toArray().at(0).toObject()["RowList"].toArray();
        QHash<int, QList<int>> doorLines, additionalLines;
        for (const QJsonValue& row : rows) {
            const QJsonObject line = row.toObject()["Original"].toObject();
            (line["Additional"].toBool() ? additionalLines : doorLines)[line["SO_ID"].toInt()]
                << line["CONFIGURATOR_DETAIL_ID"].toInt();
        }
        // The ids are sorted, so only which lines a table shows is compared, not their order.
        const auto shown = [](TFDMemTable* table) {
            QList<int> ids;
            const int id = table->FieldByName("CONFIGURATOR_DETAIL_ID").Index();
            for (int row = 0; row < table->RecordCount(); ++row)
                ids << table->ViewValue(row, id).toInt();
            std::sort(ids.begin(), ids.end());
            return ids;
        };
        showAll();
        TFDMemTable* additional = dmDoorShopClient->FDMTAdditional;
        // Moves through every order by RecNo. The detail tables follow the current order, and an
        // order without lines gets an empty list from value(), so such orders check that their
        // tables are empty.
        for (int row = 1; row <= orders()->RecordCount(); ++row) {
            orders()->SetRecNo(row);
            const int soId = orders()->FieldByName("SO_ID").AsInteger();
            QCOMPARE(shown(lines()), doorLines.value(soId));
            QCOMPARE(shown(additional), additionalLines.value(soId));
        }
        QVERIFY(orders()->Locate("SO_ID", 5009));
        // Order 5009 has an additional line with a header comment, which loads unmodified: filling
        // the tables is not counted as an edit.
        QCOMPARE(additional->FieldByName("HdrComment").AsString(), QStringLiteral("Closet shelving kit"));
        QCOMPARE(additional->UpdateStatus(), usUnmodified);
    }

    void loadShowsItsProgress()
    {
        QStringList texts;
        QList<int> steps;
        // At each logged request, the wait dialog's text and the progress value are noted, with -1
        // when the bar is hidden.
        const auto watch = connect(&server(), &BrindleServer::requestLogged, this, [&] {
            texts << Fixture::DialogText();
            QProgressBar* bar = form->WaitFrame()->Frame()->ProgressBar1;
            steps << (bar->isVisible() ? bar->value() : -1);
        });
        board()->btnRefresh->click();
        disconnect(watch);
        QCOMPARE(texts, QStringList(4, QStringLiteral("Loading Door Shop - Please Wait...")));
        // The same text is shown for all four requests, and the bar stands at 0, 0, 1 and 2 as
        // they go out.
        QCOMPARE(steps, (QList<int>{0, 0, 1, 2}));
        QCOMPARE(Fixture::DialogText(), QString());
        // After the load, the text is cleared and the bar hidden.
        QVERIFY(!form->WaitFrame()->Frame()->ProgressBar1->isVisible());
    }

    void weekOverTheReplyLimitLeavesTheBoard()
    {
        showAll();
        // Marks on what the board shows now, which a new load would replace.
        orders()->First();
        // Posts a marked subject on the first order, which only survives if the board's tables are
        // not replaced.
        orders()->Edit();
        orders()->FieldByName("SUBJECT").SetAsString("shown before");
        orders()->Post();
        QVERIFY(orders()->Locate("SO_ID", 5004));
        // The current line comment of order 5004 is noted, so the door lines can be shown to be
        // untouched as well.
        const QString lineBefore = lines()->FieldByName("DetailComment").AsString();
        dmDoorShopClient->FDMTStatuses->EmptyDataSet();
        // The door lines' reply is one byte over the limit; the schedule's fits.
        const qint64 linesReply = QFileInfo(":/serverdata/corrow/qryConfigurator.json").size();
        TEMSProvider* provider = dmSecurityClient->EMSProvider;
        const qint64 limit = provider->MaxReplySize();
        // The limit is set one byte under the configurator reply, so only that reply, the last of
        // the four, exceeds it. The old limit is put back right after the click, so later tests
        // are unaffected.
        provider->SetMaxReplySize(linesReply - 1);
        board()->btnRefresh->click();
        provider->SetMaxReplySize(limit);

        // The message names the port, the reply's size and the limit; for a reply of 12000 bytes
        // it would read 12000 and 11999.
        QCOMPARE(Fixture::DialogText(),
                 QStringLiteral("An Error Occured: The answer of the server 127.0.0.1:%1 is %2 bytes, larger "
                                "than %3 bytes, the limit; it was stopped")
                     .arg(server().port())
                     .arg(linesReply)
                     .arg(linesReply - 1));
        // All four requests were made, and the statuses were refilled, but the schedule keeps its
        // 27 rows with the mark and the door lines keep their comment.
        QCOMPARE(doorShopRequests().size(), 4);
        QCOMPARE(dmDoorShopClient->FDMTStatuses->RecordCount(), 4);
        QCOMPARE(orders()->RecordCount(), 27);
        QVERIFY(orders()->Locate("SUBJECT", "shown before"));
        QVERIFY(orders()->Locate("SO_ID", 5004));
        QCOMPARE(lines()->FieldByName("DetailComment").AsString(), lineBefore);
        QVERIFY(Fixture::AnswerDialog("btnOK"));
    }

    // ---- drawing rules

    void ordersCellRules_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("soId");
        QTest::addColumn<QVariant>("inProgress");
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<bool>("rejected");
        // An invalid colour means the draw leaves the cell's colour unset; none is fully
        // transparent, which is compared by rgba, so its alpha of 0 counts.
        QTest::addColumn<QColor>("colour"); // invalid: the cell's own
        QTest::addColumn<bool>("drawn");
        // "before" as the caption means the draw left the button's caption alone.
        QTest::addColumn<QString>("caption"); // of the Start column's button afterwards
        const QColor none = QColor::fromRgba(0), green(0x00, 0x80, 0x00), red(0xFF, 0, 0),
                     yellow(0xFF, 0xFF, 0);
        const QVariant null;
        QTest::newRow("indicator, no order") << "Indicator" << QVariant(0) << QVariant(0) << QVariant("W")
                                             << false << none << false << "before";
        QTest::newRow("indicator, order") << "Indicator" << QVariant(5) << QVariant(0) << QVariant("W")
                                          << false << QColor() << true << "before";
        // The Start cell is green with caption "   Start" when InProgress is 0 or null, and red
        // with "   End" when it is above 0. A negative value gives red with "   Start".
        QTest::newRow("start, not started")
            << "Start" << QVariant(5) << QVariant(0) << QVariant("R") << false << green << true << "   Start";
        QTest::newRow("start, in progress")
            << "Start" << QVariant(5) << QVariant(1) << QVariant("R") << false << red << true << "   End";
        QTest::newRow("start, two stations")
            << "Start" << QVariant(5) << QVariant(2) << QVariant("R") << false << red << true << "   End";
        QTest::newRow("start, negative")
            << "Start" << QVariant(5) << QVariant(-1) << QVariant("R") << false << red << true << "   Start";
        QTest::newRow("start, null progress")
            << "Start" << QVariant(5) << null << QVariant("R") << false << green << true << "   Start";
        // With SO_ID 0 or null, the Start cell is transparent and not drawn, but the caption still
        // follows InProgress: "   End" for 1, "   Start" for 0.
        QTest::newRow("start, no order")
            << "Start" << QVariant(0) << QVariant(1) << QVariant("W") << false << none << false << "   End";
        QTest::newRow("start, null order")
            << "Start" << null << QVariant(0) << null << false << none << false << "   Start";
        // While an operation is marked rejected, the colour still follows the row, but the caption
        // is left as it was.
        QTest::newRow("start while rejected")
            << "Start" << QVariant(5) << QVariant(1) << QVariant("R") << true << red << true << "before";
        // The customer cell is yellow for status "W" even without an order, and keeps its own
        // colour for other statuses; a lower-case "w" on the date column is left unchanged.
        QTest::newRow("customer, W") << "SUBJECT" << QVariant(5) << QVariant(0) << QVariant("W") << false
                                     << yellow << true << "before";
        QTest::newRow("customer, W, no order") << "SUBJECT" << QVariant(0) << QVariant(0) << QVariant("W")
                                               << false << yellow << true << "before";
        QTest::newRow("customer, other status") << "SUBJECT" << QVariant(5) << QVariant(0) << QVariant("R")
                                                << false << QColor() << true << "before";
        QTest::newRow("date, lower-case w") << "SCHEDULE_DATE" << QVariant(5) << QVariant(0) << QVariant("w")
                                            << false << QColor() << true << "before";
    }
    void ordersCellRules()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, soId);
        QFETCH(QVariant, inProgress);
        QFETCH(QVariant, status);
        QFETCH(bool, rejected);
        QFETCH(QColor, colour);
        QFETCH(bool, drawn);
        QFETCH(QString, caption);
        // The caption is set to "before" so that any change made by the draw can be seen.
        board()->btnStartEnd->setText("before");
        board()->SetOperationRejected(rejected);
        TwwCustomDrawCellArgs args;
        args.FieldName = field;
        // The lambda answers only the three fields the rules read; every other name gets a null
        // QVariant.
        args.FieldValue = [&](const QString& name) {
            return name == "SO_ID"        ? soId
                   : name == "InProgress" ? inProgress
                   : name == "STATUS"     ? status
                                          : QVariant();
        };
        board()->dbgDoorShopOrdersCustomDrawCell(board()->dbgDoorShopOrders, args);
        // The rejected flag is reset right after the draw, so no later case or test starts with it
        // set.
        board()->SetOperationRejected(false);
        QCOMPARE(args.Color.isValid(), colour.isValid());
        if (colour.isValid()) QCOMPARE(args.Color.rgba(), colour.rgba());
        QCOMPARE(args.DefaultDrawing, drawn);
        QCOMPARE(board()->btnStartEnd->text(), caption);
        // Titles are never touched.
        args = TwwCustomDrawCellArgs();
        args.FieldName = field;
        args.CellType = TwwCellType::Title;
        args.FieldValue = [&](const QString&) { return QVariant("W"); };
        board()->dbgDoorShopOrdersCustomDrawCell(board()->dbgDoorShopOrders, args);
        QVERIFY(!args.Color.isValid());
    }

    void startCircle_data()
    {
        QTest::addColumn<int>("soId");
        QTest::addColumn<int>("inProgress");
        QTest::addColumn<QColor>("centre");
        QTest::newRow("not started") << 5 << 0 << QColor(0x00, 0x80, 0x00);
        QTest::newRow("in progress") << 5 << 1 << QColor(0xFF, 0, 0);
        QTest::newRow("negative") << 5 << -1 << QColor(0xFF, 0, 0);
        // Without an order nothing coloured is painted, so the centre stays white.
        QTest::newRow("no order") << 0 << 1 << QColor(Qt::white);
    }
    void startCircle()
    {
        QFETCH(int, soId);
        QFETCH(int, inProgress);
        QFETCH(QColor, centre);
        // A 110 by 50 white canvas stands in for the Start cell.
        QImage canvas(110, 50, QImage::Format_ARGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        TwwCustomDrawCellArgs args;
        args.FieldName = "Start";
        args.Rect = QRect(0, 0, 110, 50);
        args.Canvas = &painter;
        // SO_ID gets soId, and any other field name gets inProgress.
        args.FieldValue = [&](const QString& name) { return QVariant(name == "SO_ID" ? soId : inProgress); };
        board()->dbgDoorShopOrdersCustomAfterDrawCell(board()->dbgDoorShopOrders, args);
        painter.end();
        // Half the cell's height across, a quarter of the height in from the top left corner.
        QCOMPARE(canvas.pixelColor(25, 25), centre);
        QCOMPARE(canvas.pixelColor(25, 10), QColor(Qt::white));
        QCOMPARE(canvas.pixelColor(40, 25), QColor(Qt::white));
    }

    void lineCellRules_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QColor>("colour");
        const QColor yellow(0xFF, 0xFF, 0), pink(0xFF, 0xC0, 0xCB), orange(0xFF, 0xA5, 0x00),
            sky(0x87, 0xCE, 0xFA), lime(0, 0xFF, 0);
        // In the line grid, a non-zero left-hand quantity is yellow, right-hand pink, double door
        // orange and slab sky blue; 0 or a missing value leaves the colour unset.
        QTest::newRow("L/H") << "LHQty" << QVariantMap{{"LHQty", 1}} << yellow;
        QTest::newRow("L/H none") << "LHQty" << QVariantMap{{"LHQty", 0}} << QColor();
        QTest::newRow("R/H") << "RHQty" << QVariantMap{{"RHQty", 3}} << pink;
        QTest::newRow("D/D") << "DDQty" << QVariantMap{{"DDQty", 2}} << orange;
        QTest::newRow("slab") << "SlabQty" << QVariantMap{{"SlabQty", 1}} << sky;
        QTest::newRow("slab null") << "SlabQty" << QVariantMap{} << QColor();
        // A jamb is lime only when it is not empty and DEFAULT_JAMB is false.
        QTest::newRow("jamb, not default")
            << "Jamb" << QVariantMap{{"Jamb", "6 9/16 pine"}, {"DEFAULT_JAMB", false}} << lime;
        QTest::newRow("jamb, default")
            << "Jamb" << QVariantMap{{"Jamb", "6 9/16 pine"}, {"DEFAULT_JAMB", true}} << QColor();
        QTest::newRow("jamb empty") << "Jamb" << QVariantMap{{"Jamb", ""}, {"DEFAULT_JAMB", false}}
                                    << QColor();
        // The FB/RC/MC and drilling cells take the double door's orange when DDQty is above 0;
        // with single doors only, they stay unset.
        QTest::newRow("FB/RC/MC of a double door") << "FBRCMC" << QVariantMap{{"DDQty", 1}} << orange;
        QTest::newRow("drilling of a double door") << "Drilling" << QVariantMap{{"DDQty", 2}} << orange;
        QTest::newRow("drilling, single doors")
            << "Drilling" << QVariantMap{{"DDQty", 0}, {"LHQty", 4}} << QColor();
        QTest::newRow("height has no rule here") << "Height" << QVariantMap{{"Height", "7' 0\""}} << QColor();
    }
    void lineCellRules()
    {
        QFETCH(QString, field);
        QFETCH(QVariantMap, row);
        QFETCH(QColor, colour);
        TwwCustomDrawCellArgs args;
        args.FieldName = field;
        args.FieldValue = [&](const QString& name) { return row.value(name); };
        // CellValue is the row's value for the field itself; keys that are missing give an invalid
        // QVariant, as in "slab null".
        args.CellValue = row.value(field);
        board()->dbgConfiguratorCustomDrawCell(board()->wwDataGrid1, args);
        QCOMPARE(args.Color.isValid(), colour.isValid());
        if (colour.isValid()) QCOMPARE(args.Color.rgba(), colour.rgba());
    }

    void lineTitleRules()
    {
        // Title cells of the four quantity columns take the same colours as their data cells,
        // while the Jamb title stays unset.
        const QHash<QString, QColor> expected{{"LHQty", QColor(0xFF, 0xFF, 0)},
                                              {"RHQty", QColor(0xFF, 0xC0, 0xCB)},
                                              {"DDQty", QColor(0xFF, 0xA5, 0)},
                                              {"SlabQty", QColor(0x87, 0xCE, 0xFA)},
                                              {"Jamb", QColor()}};
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            TwwCustomDrawCellArgs args;
            args.FieldName = it.key();
            args.CellType = TwwCellType::Title;
            // No values are given, so a title's colour can depend only on its field name.
            args.FieldValue = [](const QString&) { return QVariant(); };
            board()->dbgConfiguratorCustomDrawCell(board()->wwDataGrid1, args);
            QCOMPARE(args.Color, it.value());
        }
    }

    void panelRules_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("font");
        const QColor navy(0, 0, 0x80), white(Qt::white), black(Qt::black), purple(0x80, 0, 0x80),
            orange(0xFF, 0xA5, 0), lime(0, 0xFF, 0), yellow(0xFF, 0xFF, 0);
        // The height box is black on its own background only for exactly "6' 8\""; any other text,
        // including "6'8\"" without the blank or an empty text, is white on navy.
        QTest::newRow("standard height")
            << "edHeight" << QVariantMap{{"Height", "6' 8\""}} << QColor() << black;
        QTest::newRow("tall door") << "edHeight" << QVariantMap{{"Height", "7' 0\""}} << navy << white;
        QTest::newRow("height without blank")
            << "edHeight" << QVariantMap{{"Height", "6'8\""}} << navy << white;
        QTest::newRow("height empty") << "edHeight" << QVariantMap{{"Height", ""}} << navy << white;
        // The quantity boxes colour only their background: L/H yellow, B/F purple when non-zero,
        // D/D orange; the jamb box is lime as in the line grid.
        QTest::newRow("L/H") << "edLH" << QVariantMap{{"LHQty", 2}} << yellow << QColor();
        QTest::newRow("B/F") << "edBF" << QVariantMap{{"BFQty", 1}} << purple << QColor();
        QTest::newRow("B/F none") << "edBF" << QVariantMap{{"BFQty", 0}} << QColor() << QColor();
        QTest::newRow("jamb") << "edJamb" << QVariantMap{{"Jamb", "5 1/4 oak"}, {"DEFAULT_JAMB", false}}
                              << lime << QColor();
        QTest::newRow("D/D box") << "edDD" << QVariantMap{{"DDQty", 2}} << orange << QColor();
        // The FB/RC/MC and drilling boxes take orange with D/D, but the FB/RC/MC quantity box has
        // no rule.
        QTest::newRow("FB/RC/MC with D/D") << "edFBRCMC" << QVariantMap{{"DDQty", 2}} << orange << QColor();
        QTest::newRow("drilling with D/D") << "edDrilling" << QVariantMap{{"DDQty", 2}} << orange << QColor();
        QTest::newRow("FB/RC/MC quantity has no rule")
            << "edFBRCMCQty" << QVariantMap{{"DDQty", 2}} << QColor() << QColor();
    }
    void panelRules()
    {
        QFETCH(QString, control);
        QFETCH(QVariantMap, row);
        QFETCH(QColor, background);
        QFETCH(QColor, font);
        TLayoutGridDrawControlArgs args;
        // The control is looked up by object name among the board's children, and the draw event
        // is handed that widget as the control to colour.
        args.Control = board()->findChild<QWidget*>(control);
        QVERIFY(args.Control);
        args.FieldValue = [&](const QString& name) { return row.value(name); };
        board()->wwLayoutGrid1CustomDrawControl(board()->logOrders, args);
        QCOMPARE(args.Background, background);
        QCOMPARE(args.FontColor, font);
    }

    void doorCountHook()
    {
        // Order 5001 has several door lines, which the check on the line count confirms.
        openRecordView(5001);
        // Every door line of the order, not only the current one.
        QCOMPARE(board()->lbNoofDoors->text(),
                 QStringLiteral("Doors:%1").arg(orders()->FieldByName("NUMBER_OF_DOORS").AsInteger()));
        QVERIFY(lines()->RecordCount() > 1);
        // The hook for the fourth link is given an empty value, which it must leave empty.
        QVariant empty = QString();
        bool handled = false;
        board()->LinkPropertyToFieldText4AssigningValue(board()->LinkPropertyToFieldText4, empty, handled);
        QCOMPARE(empty, QVariant(QString()));
    }

    // What the user sees: the rules reach the screen through the grids' drawing.
    void rulesOnScreen()
    {
        showAll();
        TDBGrid* grid = board()->dbgDoorShopOrders;
        // The cursor is moved to the last row, so none of the rows sampled below is drawn as
        // selected.
        orders()->Last();                    // the rows looked at are not selected
        const int started = rowOf(5001, 11); // in progress, status W
        const int waiting = rowOf(5005, 11); // not started
        // A row whose order is 0; it must show neither colour nor button.
        const int maintenance = rowOf(0);
        const int last = orders()->RecordCount() - 1;
        QVERIFY(started >= 0 && waiting >= 0 && maintenance >= 0);
        // The rows must differ from the last row, because that row is now the current one.
        QVERIFY(started != last && waiting != last && maintenance != last);
        const auto cell = [grid](int row, int column) {
            grid->scrollTo(grid->model()->index(row, column));
            // visualRect is in viewport coordinates, while pixel grabs the whole grid, so the rect
            // is shifted by the viewport's offset.
            return grid->visualRect(grid->model()->index(row, column)).translated(grid->viewport()->pos());
        };
        QRect start = cell(started, 0);
        // 2 pixels in from the left is the cell's background; 25 pixels in is the circle's centre
        // in a 50-pixel-high row.
        QCOMPARE(pixel(grid, start.topLeft() + QPoint(2, 25)), QColor(0xFF, 0, 0));
        QCOMPARE(pixel(grid, start.topLeft() + QPoint(25, 25)), QColor(0xFF, 0, 0));
        // Five pixels in from the right edge of column 1, halfway down: the customer cell's yellow
        // for status W.
        QCOMPARE(pixel(grid, cell(started, 1).topRight() - QPoint(5, -25)), QColor(0xFF, 0xFF, 0));
        start = cell(waiting, 0);
        QCOMPARE(pixel(grid, start.topLeft() + QPoint(2, 25)), QColor(0x00, 0x80, 0x00));
        const QRect none = cell(maintenance, 0);
        const QColor blank = pixel(grid, none.topLeft() + QPoint(2, 25));
        QVERIFY(blank != QColor(0xFF, 0, 0) && blank != QColor(0x00, 0x80, 0x00));
        // The cell's centre matches its edge, so no circle was painted.
        QCOMPARE(pixel(grid, none.center()), blank); // no button either

        // A tall door line: white on navy, live or painted.
        openRecordView(5004);
        // Order 5004 has two door lines, so two panels are compared.
        QCOMPARE(lines()->RecordCount(), 2);
        TLayoutGrid* layout = board()->logOrders;
        // Processes pending events, so the layout has placed its panels before they are measured.
        QApplication::processEvents();
        const QPoint height = board()->edHeight->mapTo(board()->logOrdersPanel, QPoint(3, 3));
        for (int row : {0, 1}) {
            // The height box's point in the template panel is moved to each panel row and mapped
            // from the viewport into layout coordinates.
            const QPoint at = layout->viewport()->mapTo(layout, layout->PanelRect(row).topLeft() + height);
            QCOMPARE(pixel(layout, at), QColor(0, 0, 0x80));
        }

        // The hidden line grid colours its quantity titles when it is shown.
        TDBGrid* lineGrid = board()->wwDataGrid1;
        // The line grid is normally hidden; it is shown only for this check and hidden again at
        // the end.
        lineGrid->setVisible(true);
        QHeaderView* titles = lineGrid->horizontalHeader();
        QTRY_VERIFY(titles->isVisible());
        // Section 2 is the L/H quantity column; its title is yellow, while section 0's title is
        // not.
        const int lh = titles->sectionViewportPosition(2);
        QCOMPARE(pixel(titles, QPoint(lh + 3, 3)), QColor(0xFF, 0xFF, 0));
        QVERIFY(pixel(titles, QPoint(3, 3)) != QColor(0xFF, 0xFF, 0));
        lineGrid->setVisible(false);
    }

    // ---- fitting a desktop window

    void boardWidensANarrowWindow()
    {
        // The board is closed first, so the window's own minimum width can be read without it.
        QTest::mouseClick(board()->btnCloseDoorShop, Qt::LeftButton);
        QTRY_VERIFY(!form->DoorShopFrame()->IsVisible());
        const int ownMinimum = form->minimumWidth();
        // A narrow window, 414 by 736, which the board must widen when it opens.
        form->resize(414, 736);
        const QPoint at = form->pos();
        openBoard();
        // As wide as the board needs, as far as the screen allows; then no panel is squeezed.
        const int screen =
            form->screen()->availableGeometry().width() - (form->frameGeometry().width() - form->width());
        // The minimum becomes the board's needed width, capped at the screen, and the window is
        // made exactly that wide.
        QCOMPARE(form->minimumWidth(), qMin(board()->minimumSizeHint().width(), screen));
        QCOMPARE(form->width(), form->minimumWidth());
        for (QWidget* panel : {board()->Panel1, board()->ToolBar5})
            QVERIFY2(panel->width() >= panel->minimumSizeHint().width(), qPrintable(panel->objectName()));
        // Closed, the board gives the window back as it was.
        QTest::mouseClick(board()->btnCloseDoorShop, Qt::LeftButton);
        QTRY_VERIFY(!form->DoorShopFrame()->IsVisible());
        // Closing the board restores the window's minimum, size and position.
        QCOMPARE(form->minimumWidth(), ownMinimum);
        QCOMPARE(form->size(), QSize(414, 736));
        QCOMPARE(form->pos(), at);

        // A size the user gave the window while the board was shown stays.
        openBoard();
        // A size the user set while the board was shown is kept after it closes rather than
        // undone.
        form->resize(form->width() + 40, 800);
        const QSize chosen = form->size();
        QTest::mouseClick(board()->btnCloseDoorShop, Qt::LeftButton);
        QTRY_VERIFY(!form->DoorShopFrame()->IsVisible());
        QCOMPARE(form->size(), chosen);
        // The standard size is put back and the board reopened for the tests that follow.
        form->resize(1280, 960);
        openBoard();
    }

    void dateColumnsShowWholeDates()
    {
        showAll();
        TDBGrid* grid = board()->dbgDoorShopOrders;
        QStyle* style = grid->style();
        // The style's focus margin plus one pixel is kept clear on each side of the text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1;
        // Columns 2 and 6 hold dates; order 5001's values are formatted as MM/dd/yyyy, which is
        // always 10 characters.
        for (int column : {2, 6}) {
            const QString field = grid->Columns(column)->FieldName();
            const QModelIndex cell = grid->model()->index(rowOf(5001), column);
            const QString date = orders()
                                     ->ViewValue(cell.row(), orders()->FieldByName(field).Index())
                                     .toDateTime()
                                     .toString("MM/dd/yyyy");
            QCOMPARE(date.size(), 10);
            // Where the style lays out (and elides) a cell's text.
            QStyleOptionViewItem option;
            option.initFrom(grid->viewport());
            option.font = grid->font();
            option.fontMetrics = QFontMetrics(option.font);
            option.features = QStyleOptionViewItem::HasDisplay;
            option.text = date;
            option.rect = grid->visualRect(cell);
            const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, grid);
            // The whole date must fit in that rect without elision.
            QVERIFY2(option.fontMetrics.horizontalAdvance(date) <= text.width() - 2 * margin,
                     qPrintable(field));
            QVERIFY(grid->columnWidth(column) >= 110);
        }
    }

    void dateEditorShowsEveryDate_data()
    {
        QTest::addColumn<QLocale>("locale");
        // The C locale, the United States and Germany each give the editor a different date
        // format.
        QTest::newRow("month names") << QLocale::c();
        QTest::newRow("United States") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("Germany") << QLocale(QLocale::German, QLocale::Germany);
    }
    void dateEditorShowsEveryDate()
    {
        QFETCH(QLocale, locale);
        const QLocale before;
        // The default locale is changed only while the frame is built, then restored at once, so
        // only this frame sees the region.
        QLocale::setDefault(locale);
        TDoorShopFrame frame; // a board made in that region
        QLocale::setDefault(before);
        frame.resize(1235, 890);
        // Shown without activation, so the main form stays the active window.
        frame.setAttribute(Qt::WA_ShowWithoutActivating);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QDateEdit* editor = frame.deScheduleDate;
        // A freshly built board starts on 14 June 2022, and its editor is at least 130 pixels
        // wide.
        QCOMPARE(editor->date(), QDate(2022, 6, 14));
        QVERIFY(editor->width() >= 130);
        const QLineEdit* text = editor->findChild<QLineEdit*>();
        QVERIFY(text);
        // Date changes would reload the board, so the editor's signals are blocked for the loop.
        const QSignalBlocker quiet(editor); // a changed date would reload the board
        for (int month = 1; month <= 12; ++month) {
            // The 28th exists in every month, so all twelve dates are valid.
            editor->setDate(QDate(2022, month, 28));
            // The line edit keeps 2 pixels each side and a cursor.
            QVERIFY2(text->fontMetrics().horizontalAdvance(text->text()) + 5 <= text->contentsRect().width(),
                     qPrintable(text->text()));
        }
    }

    void resourceDropDownShowsWholeNames()
    {
        QComboBox* list = board()->cbResources;
        // The popup is shown, and the check waits until its view is visible before measuring.
        list->showPopup();
        QAbstractItemView* dropDown = list->view();
        QTRY_VERIFY(dropDown->isVisible());
        for (int row = 0; row < list->count(); ++row) {
            const QModelIndex item = list->model()->index(row, 0);
            // Each item is measured with its own font, the 24-point one from the model, not the
            // combo box's.
            const QFontMetrics metrics(item.data(Qt::FontRole).value<QFont>());
            QVERIFY2(metrics.horizontalAdvance(list->itemText(row)) < dropDown->visualRect(item).width(),
                     qPrintable(list->itemText(row)));
        }
        list->hidePopup();
        // Reactivates the form, because the popup took the active window.
        QApplication::setActiveWindow(form); // the popup took it
    }

    // ---- record view

    // The record view as drawn: each line's comment beside its label, live or painted; every box of
    // a door line wide enough for its text, its legend above it; the additional lines yellow, the
    // table's empty part not.
    void recordViewDrawing()
    {
        openRecordView(5001);
        // Waits for the slide animation to end with the record view at (0, 0) before grabbing it.
        QTRY_COMPARE(board()->tabRecordView->pos(), QPoint(0, 0));
        TLayoutGrid* layout = board()->logOrders;
        // The first line is current, so panel row 0 is the live widgets and row 2 is a painted
        // copy.
        QCOMPARE(lines()->RecNo(), 1);
        const qreal ratio = layout->devicePixelRatioF();
        const QImage shown = layout->grab().toImage();
        QWidget* panel = board()->logOrdersPanel;
        // Maps a widget of the template panel into layout coordinates for a given panel row.
        const auto inPanel = [&](QWidget* w, int row) {
            const QRect r(w->mapTo(panel, QPoint(0, 0)), w->size());
            return r.translated(layout->viewport()->mapTo(layout, layout->PanelRect(row).topLeft()));
        };
        // Line 1 is live, line 3 painted; line 2 has no comment.
        for (int row : {0, 2}) {
            // The memo is inset by 3 pixels, so its border does not count as ink.
            const QRect memo = inPanel(board()->Memo2, row).adjusted(3, 3, -3, -3);
            const int label = inkTop(shown, inPanel(board()->lbComment, row), ratio);
            const int comment = inkTop(shown, memo, ratio);
            QVERIFY2(label >= 0 && comment >= 0, qPrintable(QStringLiteral("row %1").arg(row)));
            // The comment's first line of text must sit within 3 pixels of its label's.
            QVERIFY2(
                qAbs(label - comment) <= 3,
                qPrintable(
                    QStringLiteral("row %1: label at %2, comment at %3").arg(row).arg(label).arg(comment)));
        }

        const QList<QPair<QLineEdit*, QLabel*>> boxes{{board()->edJamb, board()->rectLegendJamb},
                                                      {board()->edStop, board()->rectLegendStop},
                                                      {board()->edHinges, board()->rectLegendHinges},
                                                      {board()->edFinish, board()->rectLegendFinish},
                                                      {board()->edFBRCMC, board()->rectLegendRCFBMC},
                                                      {board()->edDrilling, board()->rectLegendDrilling}};
        // Field names in the same order as the boxes.
        const QStringList fields{"Jamb", "DoorStop", "Hinges", "Finish", "FBRCMC", "Drilling"};
        bool longHinges = false;
        for (int row = 0; row < lines()->RecordCount(); ++row) {
            for (int i = 0; i < boxes.size(); ++i) {
                QLineEdit* box = boxes.at(i).first;
                const QString text =
                    lines()->ViewValue(row, lines()->FieldByName(fields.at(i)).Index()).toString();
                // Requires the test data to contain this hinges text, so the widest known value is
                // among those measured.
                longHinges |= text == QLatin1String("3 1/2 oil rubbed bronze");
                // The painted box draws 3 pixels in from either edge, the live one a little further.
                QVERIFY2(QFontMetrics(box->font()).horizontalAdvance(text) + 8 <= box->width(),
                         qPrintable(box->objectName() + ": " + text));
            }
        }
        QVERIFY(longHinges);
        // Each legend must start within 3 pixels of its box and be within 3 pixels of its width.
        for (const auto& [box, legend] : boxes) {
            const int boxX = box->mapTo(board(), QPoint(0, 0)).x();
            const int legendX = legend->mapTo(board(), QPoint(0, 0)).x();
            QVERIFY2(qAbs(boxX - legendX) <= 3 && qAbs(box->width() - legend->width()) <= 3,
                     qPrintable(box->objectName()));
        }

        TDBGrid* additional = board()->dgAdditional;
        QVERIFY(additional->isVisible());
        const QImage table = additional->grab().toImage();
        const auto at = [&](const QPoint& p) {
            return table.pixelColor(p * additional->devicePixelRatioF());
        };
        const QRect cell = additional->visualRect(additional->model()->index(0, 0))
                               .translated(additional->viewport()->pos());
        // 20 pixels below the first row lies the empty part of the table, still inside the
        // viewport.
        const QPoint below(cell.left() + 20, cell.bottom() + 20);
        QVERIFY(additional->viewport()->geometry().contains(below));
        QVERIFY(at(below) != QColor(0xFF, 0xFF, 0));
        // That empty part takes the orders grid's base colour, not the additional lines' yellow.
        QCOMPARE(at(below), board()->dbgDoorShopOrders->palette().color(QPalette::Base));
        // Sampled 4 pixels in from the first cell's right edge, so cell text is unlikely to cover
        // the point.
        const QColor data = at(cell.center() + QPoint(cell.width() / 2 - 4, 0));
        // Yellow, perhaps under the selection's shade.
        QVERIFY2(data.red() > 150 && data.green() > 150 && data.blue() < 100, qPrintable(data.name()));
    }

    void recordViewOpensAndCloses_data()
    {
        QTest::addColumn<int>("soId");
        QTest::addColumn<bool>("additional");
        // Order 5001 has additional lines, while 5003 has none, so its additional grid stays
        // hidden.
        QTest::newRow("with additional lines") << 5001 << true;
        QTest::newRow("without additional lines") << 5003 << false;
    }
    void recordViewOpensAndCloses()
    {
        QFETCH(int, soId);
        QFETCH(bool, additional);
        openRecordView(soId);
        QCOMPARE(board()->lbConfiguratorSONo->text(),
                 "Order#: " + orders()->FieldByName("SUBJECT").AsString());
        QCOMPARE(board()->dgAdditional->isVisible(), additional);
        // While the record view is open, the resource list and the close button are disabled.
        QVERIFY(!board()->cbResources->isEnabled());
        QVERIFY(!board()->btnCloseDoorShop->isEnabled());
        // One panel row is shown for each door line, and the class box shows the current line's
        // Specifications.
        QCOMPARE(board()->logOrders->RowCount(), lines()->RecordCount());
        QCOMPARE(board()->edClass->text(), lines()->FieldByName("Specifications").AsString());
        QTest::mouseClick(board()->SpeedButton1, Qt::LeftButton);
        // Going back without an edit asks nothing and turns to the orders tab.
        QCOMPARE(Fixture::DialogText(), QString());
        QCOMPARE(board()->tcDoorShop->currentWidget(), board()->tabOrders);
        QVERIFY(board()->cbResources->isEnabled());
        QVERIFY(board()->btnCloseDoorShop->isEnabled());
    }

    void commentQuestion_data()
    {
        QTest::addColumn<int>("soId");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("answer");
        // Memo2 edits the door line's DetailComment and Memo1 the HdrComment; each case uses its
        // own order.
        QTest::newRow("line comment, kept") << 5006 << "Memo2"
                                            << "DetailComment"
                                            << "btnYes";
        QTest::newRow("line comment, dropped") << 5007 << "Memo2"
                                               << "DetailComment"
                                               << "btnNo";
        QTest::newRow("header comment, kept") << 5008 << "Memo1"
                                              << "HdrComment"
                                              << "btnYes";
        QTest::newRow("header comment, dropped") << 5010 << "Memo1"
                                                 << "HdrComment"
                                                 << "btnNo";
    }
    void commentQuestion()
    {
        QFETCH(int, soId);
        QFETCH(QString, memo);
        QFETCH(QString, field);
        QFETCH(QString, answer);
        openRecordView(soId);
        // The change count before the edit is noted, to measure the one change a kept comment
        // adds.
        const int changes = lines()->ChangeCount();
        const QString loaded = lines()->FieldByName(field).AsString();
        typeInto(memo, " - rush");
        QTest::mouseClick(board()->SpeedButton1, Qt::LeftButton);
        // Typing sets the form's comment flag, so the back button asks and stays on the record
        // view until the question is answered.
        QVERIFY(form->CommentChange());
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Save Changes to Comments?"));
        QCOMPARE(board()->tcDoorShop->currentWidget(), board()->tabRecordView);

        QVERIFY(Fixture::AnswerDialog(answer.toLatin1().constData()));
        // Either answer leaves the message type at mtDoorShopConfirm, turns to the orders tab and
        // clears the flag.
        QCOMPARE(form->MsgType(), mtDoorShopConfirm);
        QCOMPARE(board()->tcDoorShop->currentWidget(), board()->tabOrders);
        QVERIFY(!form->CommentChange());
        QCOMPARE(lines()->State(), dsBrowse);
        if (answer == "btnYes") {
            QCOMPARE(lines()->ChangeCount(), changes + 1);
            QCOMPARE(lines()->FieldByName(field).AsString(), loaded + " - rush");
            // A kept comment adds one change, appends the text and sets the field's "Updated"
            // companion, for example DetailCommentUpdated.
            QVERIFY(lines()->FieldByName(field + "Updated").AsBoolean());
        } else {
            QCOMPARE(lines()->ChangeCount(), changes);
            QCOMPARE(lines()->FieldByName(field).AsString(), loaded);
        }
        // Nothing is sent to the server for either answer.
        QVERIFY(doorShopRequests().isEmpty());
        // The way back is free again.
        openRecordView(soId);
        QTest::mouseClick(board()->SpeedButton1, Qt::LeftButton);
        QCOMPARE(board()->tcDoorShop->currentWidget(), board()->tabOrders);
    }

    void droppingOneOrderKeepsAnothersComments()
    {
        const int changes = lines()->ChangeCount();
        openRecordView(5002);
        lines()->Edit();
        lines()->FieldByName("DetailComment").SetAsString("kept");
        lines()->Post();
        // Answers the question directly: 6 for order 5002 and 7 for order 5004. The checks below
        // show one change left and 5002's comment still reading "kept".
        board()->SaveCommentsAnswered(6);
        openRecordView(5004);
        lines()->Edit();
        lines()->FieldByName("DetailComment").SetAsString("dropped");
        lines()->Post();
        board()->SaveCommentsAnswered(7);
        QCOMPARE(lines()->ChangeCount(), changes + 1);
        // The door lines follow the order, so locating 5002 brings its line back into view.
        orders()->Locate("SO_ID", 5002);
        QCOMPARE(lines()->FieldByName("DetailComment").AsString(), QStringLiteral("kept"));
    }

    void noPutsBackEveryLineOfTheOrder()
    {
        openRecordView(5001);
        const int changes = lines()->ChangeCount();
        QStringList loaded;
        for (int row = 1; row <= lines()->RecordCount(); ++row) {
            lines()->SetRecNo(row);
            loaded << lines()->FieldByName("DetailComment").AsString();
        }
        // Order 5001 has three door lines.
        QCOMPARE(loaded.size(), 3);
        // The first lines as the panels post them, the last one typed and still in hand.
        for (int row = 1; row < lines()->RecordCount(); ++row) {
            // The first two lines are posted one by one, the way the panels post them.
            lines()->SetRecNo(row);
            lines()->Edit();
            lines()->FieldByName("DetailComment").SetAsString(QStringLiteral("changed %1").arg(row));
            lines()->Post();
        }
        // The last line is edited by typing and is still being edited when the question comes.
        lines()->Last();
        typeInto("Memo2", " - changed too");
        QTest::mouseClick(board()->SpeedButton1, Qt::LeftButton);
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Save Changes to Comments?"));
        QVERIFY(Fixture::AnswerDialog("btnNo"));

        // Answering No puts back every line of the order, the posted ones as well, and leaves them
        // all unmodified.
        QCOMPARE(lines()->ChangeCount(), changes);
        QStringList shown;
        for (int row = 1; row <= lines()->RecordCount(); ++row) {
            lines()->SetRecNo(row);
            shown << lines()->FieldByName("DetailComment").AsString();
            QCOMPARE(lines()->UpdateStatus(), usUnmodified);
        }
        QCOMPARE(shown, loaded);
    }

    void savedCommentsOutliveReloads_data()
    {
        QTest::addColumn<QString>("reload");
        // Four ways to load the board again: refresh, another date, another resource, or closing
        // and reopening it.
        QTest::newRow("refresh") << "refresh";
        QTest::newRow("another day") << "date";
        QTest::newRow("another operation") << "operation";
        QTest::newRow("board opened again") << "drawer";
    }
    void savedCommentsOutliveReloads()
    {
        QFETCH(QString, reload);
        // A server config is written because choosing another resource stores the choice in the
        // config.
        Fixture::WriteServerConfig();
        openRecordView(5005);
        const int line = lines()->FieldByName("CONFIGURATOR_DETAIL_ID").AsInteger();
        typeInto("Memo2", " - " + reload);
        // The memo's full text after typing, to be compared after the reload.
        const QString kept = board()->Memo2->toPlainText();
        QTest::mouseClick(board()->SpeedButton1, Qt::LeftButton);
        QVERIFY(Fixture::AnswerDialog("btnYes"));

        if (reload == "refresh") {
            board()->btnRefresh->click();
        } else if (reload == "date") {
            board()->deScheduleDate->setDate(QDate(2022, 6, 15));
        } else if (reload == "operation") {
            board()->cbResources->setFocus();
            QTest::keyClick(board()->cbResources, Qt::Key_Down);
            // One step down from 11 reaches resource 12.
            QCOMPARE(Global::ResourceID, 12);
        } else {
            QTest::mouseClick(board()->btnCloseDoorShop, Qt::LeftButton);
            QTRY_VERIFY(!form->DoorShopFrame()->IsVisible());
            openBoard();
        }
        // Each way is one full load of four requests.
        QCOMPARE(doorShopRequests().size(), 4);
        // Nothing is sent anywhere: the server has no resource for comments.
        for (const RecordedRequest& r : server().requests())
            QCOMPARE(r.method, QByteArray("GET"));
        // Put back, it is no edit of the user's: nothing asks on the way out.
        QVERIFY(!form->CommentChange());
        openRecordView(5005);
        QVERIFY(lines()->Locate("CONFIGURATOR_DETAIL_ID", line));
        QCOMPARE(board()->Memo2->toPlainText(), kept);
        // The line is still marked modified, with only its DetailComment's "Updated" flag set.
        QCOMPARE(lines()->UpdateStatus(), usModified);
        QVERIFY(lines()->FieldByName("DetailCommentUpdated").AsBoolean());
        QVERIFY(!lines()->FieldByName("HdrCommentUpdated").AsBoolean());
        QTest::mouseClick(board()->SpeedButton1, Qt::LeftButton);
        QCOMPARE(Fixture::DialogText(), QString());
        QCOMPARE(board()->tcDoorShop->currentWidget(), board()->tabOrders);

        // Dropping a later edit goes back to the saved text, not to the server's.
        openRecordView(5005);
        QVERIFY(lines()->Locate("CONFIGURATOR_DETAIL_ID", line));
        typeInto("Memo2", " - not this");
        QTest::mouseClick(board()->SpeedButton1, Qt::LeftButton);
        QVERIFY(Fixture::AnswerDialog("btnNo"));
        QVERIFY(lines()->Locate("CONFIGURATOR_DETAIL_ID", line));
        // Dropping the later edit returns the line to the kept text, not to the server's.
        QCOMPARE(lines()->FieldByName("DetailComment").AsString(), kept);
    }

    // A kept comment goes back on its own door line, not on another line of the same order: the third
    // of three is edited, below lines that come first on the board and first from the server.
    void savedCommentStaysOnItsLine()
    {
        openRecordView(5001);
        QCOMPARE(lines()->RecordCount(), 3);
        QHash<int, QString> loaded;
        for (int row = 1; row <= lines()->RecordCount(); ++row) {
            lines()->SetRecNo(row);
            loaded.insert(lines()->FieldByName("CONFIGURATOR_DETAIL_ID").AsInteger(),
                          lines()->FieldByName("DetailComment").AsString());
        }
        TLayoutGrid* layout = board()->logOrders;
        // The third panel must be on screen, so the click lands on it and makes it the current
        // line.
        const QRect third = layout->PanelRect(2);
        QVERIFY(layout->viewport()->rect().contains(third.center()));
        QTest::mouseClick(layout->viewport(), Qt::LeftButton, {}, third.center());
        QCOMPARE(lines()->RecNo(), 3);
        const int line = lines()->FieldByName("CONFIGURATOR_DETAIL_ID").AsInteger();
        typeInto("Memo2", " - third line");
        QTest::mouseClick(board()->SpeedButton1, Qt::LeftButton);
        QVERIFY(Fixture::AnswerDialog("btnYes"));

        // After a refresh, each line is compared by id: only the edited one carries the appended
        // text and is modified.
        board()->btnRefresh->click();
        openRecordView(5001);
        QCOMPARE(lines()->RecordCount(), 3);
        for (int row = 1; row <= lines()->RecordCount(); ++row) {
            lines()->SetRecNo(row);
            const int id = lines()->FieldByName("CONFIGURATOR_DETAIL_ID").AsInteger();
            QVERIFY(loaded.contains(id));
            QCOMPARE(lines()->FieldByName("DetailComment").AsString(),
                     id == line ? loaded.value(id) + " - third line" : loaded.value(id));
            QCOMPARE(lines()->UpdateStatus(), id == line ? usModified : usUnmodified);
        }
    }

    void leavingTheLinesPostsOnlyAPendingEdit()
    {
        openRecordView(5003);
        const int changes = lines()->ChangeCount();
        // With the table not in edit mode, focus leaving the panels posts nothing.
        board()->logOrders->setFocus();
        // A disabled widget cannot take focus, so the button is enabled only for these steps and
        // disabled again at the end.
        board()->SpeedButton3->setEnabled(true);
        board()->SpeedButton3->setFocus(); // focus leaves the grid with nothing pending
        QCOMPARE(lines()->ChangeCount(), changes);
        // A pending edit is posted when focus leaves the panels: the table returns to browse state
        // with one more change.
        lines()->Edit();
        board()->logOrders->setFocus();
        board()->SpeedButton3->setFocus();
        board()->SpeedButton3->setEnabled(false);
        QCOMPARE(lines()->State(), dsBrowse);
        QCOMPARE(lines()->ChangeCount(), changes + 1);
    }

    // ---- operations and shipping tags

    void startAndEndQuestions_data()
    {
        QTest::addColumn<int>("soId");
        QTest::addColumn<int>("resourceId");
        QTest::addColumn<QVariant>("inProgress"); // the order's InProgress is set to a number or null
        QTest::addColumn<QString>("question");
        // "as loaded" keeps the order's InProgress from the data; any other value is written into
        // the row before the click.
        const QVariant asLoaded = QStringLiteral("as loaded"), null;
        QTest::newRow("not started") << 5005 << 11 << asLoaded << "Please Confirm Start of Operation.";
        QTest::newRow("in progress") << 5001 << 11 << asLoaded << "Please Confirm End of Operation.";
        QTest::newRow("two stations") << 5004 << 11 << asLoaded << "Please Confirm End of Operation.";
        // Negative or null counts as not started, so the question is about the start; a different
        // operation of the same order is asked about on its own row.
        QTest::newRow("negative") << 5005 << 11 << QVariant(-1) << "Please Confirm Start of Operation.";
        QTest::newRow("null") << 5001 << 11 << null << "Please Confirm Start of Operation.";
        // Order 5009 has no door lines and is still asked about its start.
        QTest::newRow("order without door lines")
            << 5009 << 11 << asLoaded << "Please Confirm Start of Operation.";
        QTest::newRow("same order, later operation")
            << 5001 << 13 << asLoaded << "Please Confirm Start of Operation.";
    }
    void startAndEndQuestions()
    {
        QFETCH(int, soId);
        QFETCH(int, resourceId);
        QFETCH(QVariant, inProgress);
        QFETCH(QString, question);
        showAll();
        const int row = rowOf(soId, resourceId);
        QVERIFY(row >= 0);
        if (inProgress != QVariant(QStringLiteral("as loaded"))) {
            // rowOf gives a 0-based row, while RecNo is 1-based, hence the added one.
            orders()->SetRecNo(row + 1);
            orders()->Edit();
            orders()->FieldByName("InProgress").SetValue(inProgress);
            orders()->Post();
            // The edit must not move the row, or the click below would hit another order.
            QCOMPARE(rowOf(soId, resourceId), row);
        }
        // The rejected flag is set before the click, to show that a new question clears it.
        board()->SetOperationRejected(true);
        // Clicking column 0 makes the row current and asks the question.
        clickCell(row, 0);
        QCOMPARE(Fixture::DialogText(), question);
        QCOMPARE(orders()->FieldByName("SO_ID").AsInteger(), soId);
        QCOMPARE(orders()->FieldByName("RESOURCE_ID").AsInteger(), resourceId);
        QVERIFY(!board()->OperationRejected());
        // Neither answer leads anywhere.
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        QCOMPARE(form->MsgType(), mtDoorShopConfirm);
        QCOMPARE(board()->tcDoorShop->currentWidget(), board()->tabOrders);
        // A Yes answer stays on the orders tab and sends nothing.
        QVERIFY(doorShopRequests().isEmpty());
    }

    void startAndEndAnswersLeadNowhere_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Yes") << "btnYes";
        QTest::newRow("No") << "btnNo";
    }
    void startAndEndAnswersLeadNowhere()
    {
        // The questions share the comments question's message type; their answers neither close a
        // record view again (the board would slide in anew) nor touch comments kept before.
        QFETCH(QString, answer);
        openRecordView(5001);
        typeInto("Memo2", " - rush");
        QTest::mouseClick(board()->SpeedButton1, Qt::LeftButton);
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        // Waits until the slide back to the orders has finished, so the check below can only see
        // an animation the answer starts.
        QTRY_VERIFY(!board()->tabOrders->findChild<QPropertyAnimation*>());
        const int changes = lines()->ChangeCount();
        const QString kept = lines()->FieldByName("DetailComment").AsString();
        QVERIFY(kept.endsWith(" - rush"));
        // Order 5001 on resource 11 is in progress, so its question is about the end.
        clickCell(rowOf(5001, 11), 0);
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Please Confirm End of Operation."));
        QVERIFY(Fixture::AnswerDialog(answer.toLatin1().constData()));
        QCOMPARE(form->MsgType(), mtDoorShopConfirm);
        QVERIFY(!board()->tabOrders->findChild<QPropertyAnimation*>());
        // The comment kept before is untouched by either answer.
        QCOMPARE(lines()->ChangeCount(), changes);
        QCOMPARE(lines()->FieldByName("DetailComment").AsString(), kept);
    }

    void noOrderAsksNothing()
    {
        showAll();
        const int row = rowOf(0);
        // Column 1 only makes the row with no order current; column 0 shows no button there.
        clickCell(row, 1);
        QCOMPARE(orders()->FieldByName("SO_ID").AsInteger(), 0);
        clickCell(row, 0); // no button there
        QCOMPARE(Fixture::DialogText(), QString());
        board()->SetOperationRejected(true);
        // With no order current, the Start/End button asks nothing but still clears the rejected
        // flag.
        board()->btnStartEnd->click();
        QCOMPARE(Fixture::DialogText(), QString());
        QVERIFY(!board()->OperationRejected());
        // Column 7 does not open a record view for a row without an order.
        clickCell(row, 7);
        QCOMPARE(board()->tcDoorShop->currentWidget(), board()->tabOrders);
    }

    void shippingTags()
    {
        QTest::mouseClick(board()->btnShippingTags, Qt::LeftButton);
        QCOMPARE(Fixture::DialogText(), QStringLiteral("Print Shipping Tags?"));
        QVERIFY(Fixture::AnswerDialog("btnYes"));
        // A Yes answer leaves the message type at mtPrintShippingTags.
        QCOMPARE(form->MsgType(), mtPrintShippingTags);
        // No request of any kind goes to the server, DoorShop or not.
        QVERIFY(server().requests().isEmpty());
    }
};

BRINDLE_TEST_MAIN(TestDoorShop)
#include "tst_doorshop.moc"
