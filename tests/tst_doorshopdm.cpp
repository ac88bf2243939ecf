/*
 * Qt Test suite for the door-shop client data module. Each test builds a one-table JSON dataset
 * document in memory and feeds it through the module's schema adapters with load(). It then reads
 * back the module's memory tables to check the derived specification text, how line tables follow
 * the current order, door totals, and comment-update flags. initTestCase boots the shared client
 * form before creating the module, because the last test reads and resets that form's
 * comment-change notice.
 */
#include "AppFixture.h"
#include "BrindleClient.h"
#include "DoorShopClientdm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// A data-only dataset document: one table, rows as loaded from the server (a missing key is null).
QByteArray document(const QString& table, const QList<QJsonObject>& rows)
{
    // Each row carries its values only under "Original" with its position as RowID, so the rows
    // load as unchanged data and ChangeCount starts at zero.
    QJsonArray list;
    for (int i = 0; i < rows.size(); ++i)
        list.append(QJsonObject{{"RowID", i}, {"Original", rows.at(i)}});
    const QJsonObject t{{"class", "Table"}, {"Name", table}, {"RowList", list}};
    const QJsonObject manager{{"UpdatesRegistry", true}, {"TableList", QJsonArray{t}}};
    return QJsonDocument(QJsonObject{{"FDBS", QJsonObject{{"Version", 15}, {"Manager", manager}}}})
        .toJson(QJsonDocument::Compact);
}

// SO_NO is 10000 + soId, so order(1) gets 10001 and order(2) gets 10002. All orders share one
// schedule date, which leaves the order number to decide their sort order.
QJsonObject order(int soId)
{
    return {{"SO_ID", soId},
            {"SUBJECT", QStringLiteral("Order %1").arg(soId)},
            {"SO_NO", 10000 + soId},
            {"SCHEDULE_DATE", "20220614T000000"}};
}

// Defaults describe a plain two-door Masonite line drilled 36 @ 2 3/8. Entries in values replace
// or add keys, so a Null entry blanks out a default.
QJsonObject doorLine(int soId, int detailId, QJsonObject values = {})
{
    QJsonObject line{{"SO_ID", soId},       {"CONFIGURATOR_DETAIL_ID", detailId},
                     {"Additional", false}, {"ClassDesc", "Masonite"},
                     {"DrillHeight", "36"}, {"DrillBackSet", "2 3/8"},
                     {"NoOfDoors", 2},      {"Height", "6' 8\""},
                     {"Size", "2/8"}};
    for (auto it = values.begin(); it != values.end(); ++it)
        line.insert(it.key(), it.value());
    return line;
}
} // namespace

class TestDoorShopDataModule : public QObject
{
    Q_OBJECT
    TdmDoorShopClient* dm = nullptr;

    // Each adapter is given the table name used in the document before that document is loaded.
    // Both line adapters read the same qryConfigurator rows, and the tests expect the module to
    // split them into ordinary and additional lines.
    void load(const QList<QJsonObject>& orders, const QList<QJsonObject>& lines)
    {
        dm->FDTADoorShop->SetDatSTableName("qryDoorShop");
        dm->FDSADoorShop->LoadFromDocument(document("qryDoorShop", orders));
        for (TFDTableAdapter* a : {dm->FDTAConfigurator, dm->FDTAAdditional}) {
            a->SetDatSTableName("qryConfigurator");
            a->SchemaAdapter()->LoadFromDocument(document("qryConfigurator", lines));
        }
    }
    TFDMemTable* lines() const { return dm->FDMTConfigurator; }
    // Reads a field of the configurator table's current record.
    TField& line(const char* name) const { return lines()->FieldByName(QLatin1String(name)); }

private Q_SLOTS:
    void initTestCase()
    {
        // A fixed C locale keeps string and number formatting the same on every machine.
        QLocale::setDefault(QLocale::c());
        Fixture::BootForm();
        // Parented to the application object, so the one module instance serves every test. Each
        // test replaces its data through load().
        dm = new TdmDoorShopClient(QCoreApplication::instance());
    }
    void cleanupTestCase() { Fixture::DestroyForm(); }

    void specificationText_data()
    {
        // Specification text is the class description and "; ", followed by "height@backset; " for
        // ordinary doors. A French door shows "French Door: " instead and takes precedence over
        // bought in, and a bought-in door shows no drilling.
        QTest::addColumn<QJsonObject>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("French door") << QJsonObject{{"FRENCH_DOOR", true}} << "Masonite; French Door: ";
        QTest::newRow("French wins over bought in")
            << QJsonObject{{"FRENCH_DOOR", true}, {"Buyin", true}} << "Masonite; French Door: ";
        QTest::newRow("bought in") << QJsonObject{{"Buyin", true}} << "Masonite; ";
        QTest::newRow("ordinary") << QJsonObject{{"FRENCH_DOOR", false}, {"Buyin", false}}
                                  << "Masonite; 36@2 3/8; ";
        // Missing flags load as null and are treated like false.
        QTest::newRow("flags null") << QJsonObject{} << "Masonite; 36@2 3/8; ";
        QTest::newRow("empty class") << QJsonObject{{"ClassDesc", ""}} << "; 36@2 3/8; ";
        QTest::newRow("no drilling data")
            << QJsonObject{{"DrillHeight", QJsonValue::Null}, {"DrillBackSet", QJsonValue::Null}}
            << "Masonite; @; ";
    }
    void specificationText()
    {
        QFETCH(QJsonObject, values);
        QFETCH(QString, expected);
        load({order(1)}, {doorLine(1, 11, values)});
        QCOMPARE(line("Specifications").AsString(), expected);
    }

    // The line tables show the current order's lines of their own kind, in index order, and sum
    // their doors.
    void linesFollowTheCurrentOrder()
    {
        load({order(2), order(1)},
             {doorLine(1, 11, {{"NoOfDoors", 4}}), doorLine(2, 21, {{"Size", "2/8"}, {"NoOfDoors", 3}}),
              doorLine(2, 22, {{"Size", "2/4"}, {"NoOfDoors", 5}}),
              doorLine(2, 23, {{"Additional", true}, {"NoOfDoors", QJsonValue::Null}})});
        TFDMemTable* orders = dm->FDMTDoorShop;
        QCOMPARE(orders->FieldByName("SO_ID").AsInteger(), 1); // sorted by date, then order number
        QCOMPARE(lines()->RecordCount(), 1);
        QCOMPARE(lines()->AggregateByName("TotalDoors").Value().toInt(), 4);
        QCOMPARE(dm->FDMTAdditional->RecordCount(), 0);
        orders->Next();
        QCOMPARE(lines()->RecordCount(), 2);
        QCOMPARE(line("Size").AsString(), QStringLiteral("2/4"));
        QCOMPARE(lines()->AggregateByName("TotalDoors").Value().toInt(), 8);
        QCOMPARE(dm->FDMTAdditional->RecordCount(), 1);
        QCOMPARE(dm->FDMTAdditional->FieldByName("CONFIGURATOR_DETAIL_ID").AsInteger(), 23);
        QVERIFY(dm->FDMTAdditional->AggregateByName("TotalDoors").Value().isNull());
    }

    void commentFlags_data()
    {
        QTest::addColumn<QJsonValue>("loadedHdr");
        QTest::addColumn<QJsonValue>("loadedDetail");
        QTest::addColumn<QString>("newDetail"); // what the user leaves in the line comment
        QTest::addColumn<bool>("hdrUpdated");
        QTest::addColumn<bool>("detailUpdated");
        // A null header comment counts as updated even though only the detail comment changed.
        QTest::newRow("null header, detail edited")
            << QJsonValue() << QJsonValue("old") << "new" << true << true;
        QTest::newRow("both as loaded")
            << QJsonValue("Lot 3") << QJsonValue("old") << "old" << false << false;
        QTest::newRow("detail edited") << QJsonValue("Lot 3") << QJsonValue("old") << "new" << false << true;
        QTest::newRow("empty stays empty") << QJsonValue("Lot 3") << QJsonValue("") << "" << false << false;
        // Null and empty differ: a null detail saved as "" is flagged as updated, while "" saved
        // as "" is not.
        QTest::newRow("null detail left empty") << QJsonValue("Lot 3") << QJsonValue() << "" << false << true;
    }
    void commentFlags()
    {
        QFETCH(QJsonValue, loadedHdr);
        QFETCH(QJsonValue, loadedDetail);
        QFETCH(QString, newDetail);
        QFETCH(bool, hdrUpdated);
        QFETCH(bool, detailUpdated);
        const QJsonObject values{{"HdrComment", loadedHdr}, {"DetailComment", loadedDetail}};
        load({order(1)}, {doorLine(1, 11, values)});
        lines()->Edit();
        // The interim value shows that only the final value is compared with the loaded one, as
        // the "both as loaded" row expects no flag.
        line("DetailComment").SetAsString("changed on the way");
        line("DetailComment").SetAsString(newDetail);
        lines()->Post();
        QCOMPARE(line("HdrCommentUpdated").AsBoolean(), hdrUpdated);
        QCOMPARE(line("DetailCommentUpdated").AsBoolean(), detailUpdated);
        // The post stays in the cached updates: nothing goes to the server.
        QCOMPARE(lines()->ChangeCount(), 1);
    }

    void editNoticeEvenWhenCancelled()
    {
        // The notice lives on the shared form, so it is cleared before this test.
        frmBrindleClient->SetCommentChange(false);
        load({order(1)}, {doorLine(1, 11)});
        QVERIFY(!frmBrindleClient->CommentChange());
        lines()->Edit();
        lines()->Cancel();
        // Starting an edit alone raises the notice; cancelling neither clears it nor leaves a
        // cached change.
        QVERIFY(frmBrindleClient->CommentChange());
        QCOMPARE(lines()->ChangeCount(), 0);
    }
};

BRINDLE_TEST_MAIN(TestDoorShopDataModule)
#include "tst_doorshopdm.moc"
