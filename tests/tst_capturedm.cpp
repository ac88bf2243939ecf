/*
 * Drives the capture data module directly against the test server, with no form shown. It signs in
 * once through the security module, then fetches each look-up into its memory table and checks one
 * field of the first row. The private get helper sets up every fetch the same way, so test cases
 * differ only by client, adapter and parameters. The inspection tests also check the computed
 * description field, once from server data and once from a document loaded straight into the
 * storage adapter under a fixed time zone. The last test checks that every checklist row fetched
 * for class 0 reads L in REC_TYPE.
 */
#include "AppFixture.h"
#include "BrindleServer.h"
#include "CaptureClientdm.h"
#include "Global.h"
#include "SecurityClientdm.h"

#include <ctime>

class TestCaptureDataModule : public QObject
{
    Q_OBJECT
    TdmCaptureClient* dm = nullptr;

    // One get through a client into a table, as the look-ups make it.
    void get(TEMSFireDACClient* client, TFDTableAdapter* adapter, const QString& dataset,
             const QString& resource, const QString& key, const QString& value)
    {
        // Adapter and table name are set before GetData, so the reply is stored under the table
        // name the dataset reads. The Database parameter is the same CR_CORROW for every call.
        adapter->DataSet()->SetAdapter(adapter);
        adapter->SetDatSTableName(dataset);
        client->SetResource(resource);
        client->AddParameter(QStringLiteral("Database"), QStringLiteral("CR_CORROW"));
        client->AddParameter(key, value);
        client->GetData();
    }

private Q_SLOTS:
    void initTestCase()
    {
        Fixture::EnsureDataModules();
        dm = dmCaptureClient;
        // Points the security module's provider at the fixture's local server. The fetches below
        // run after this demo login, so a failed login stops the whole test case at the QVERIFY.
        dmSecurityClient->EMSProvider->SetURLHost(QStringLiteral("127.0.0.1"));
        dmSecurityClient->EMSProvider->SetURLPort(Fixture::Server().port());
        dmSecurityClient->BackendAuth->SetUserName(QStringLiteral("demo"));
        dmSecurityClient->BackendAuth->SetPassword(QStringLiteral("demo"));
        dmSecurityClient->BackendAuth->Login();
        QVERIFY(dmSecurityClient->BackendAuth->LoggedIn());
    }

    // The server's replies fill the tables the look-ups read, under the names they read.
    void lookUpsFillTheirTables_data()
    {
        // Each row names the memory table, the table name inside the reply, the resource, one key
        // parameter, and the field whose first-row value is checked.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("dataset");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sales order") << "FDMTSoHdr"
                                     << "qrySOInfo"
                                     << "Capture/SO"
                                     << "SO_NO"
                                     << "10452"
                                     << "SHIP_TO_CITY"
                                     << "Kitchener";
        QTest::newRow("work order") << "FDMTWOHdr"
                                    << "qryWOInfo"
                                    << "Capture/WO"
                                    << "WO_NO"
                                    << "3001"
                                    << "SO_NO"
                                    << "10471";
        QTest::newRow("asset") << "FDMTFAHdr"
                               << "qryFAInfo"
                               << "Capture/FA"
                               << "FA_HDR_ID"
                               << "501"
                               << "CURRENT_MILEAGE"
                               << "148230";
        QTest::newRow("truss job") << "FDMTTGCNo"
                                   << "qryTGCInfo"
                                   << "Capture/TGC"
                                   << "TGC_NO"
                                   << "21045"
                                   << "ADDRESS_1"
                                   << "410 Erb St W";
        QTest::newRow("inspections") << "FDMTInspections"
                                     << "qryGetFAInspections"
                                     << "Capture/FAInspections"
                                     << "FA_HDR_ID"
                                     << "501"
                                     << "ODOMETER_READING"
                                     << "148120";
    }
    void lookUpsFillTheirTables()
    {
        QFETCH(QString, table);
        QFETCH(QString, dataset);
        QFETCH(QString, resource);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        // Tables are looked up by object name, so a row naming a table the module lacks fails at
        // the QVERIFY instead of dereferencing null.
        auto* t = dm->findChild<TFDMemTable*>(table);
        QVERIFY(t);
        TEMSFireDACClient* client = dm->EMSFDClientCapture;
        // Capture/TGC and inspections go through their own clients; every other look-up shares
        // EMSFDClientCapture.
        if (t == dm->FDMTTGCNo) client = dm->EMSFDClientTGCNo;
        if (t == dm->FDMTInspections) client = dm->EMSFDClientInspections;
        get(client, t->Adapter(), dataset, resource, key, value);
        // Active and not Eof together show at least one row arrived before the field is read.
        QVERIFY(t->Active());
        QVERIFY(!t->Eof());
        QCOMPARE(t->FieldByName(field).AsString(), expected);
    }

    void inspectionDescription()
    {
        // The C locale fixes the day and month names and the AM/PM text in the description.
        QLocale::setDefault(QLocale::c());
        get(dm->EMSFDClientInspections, dm->FDTAInspections, QStringLiteral("qryGetFAInspections"),
            QStringLiteral("Capture/FAInspections"), QStringLiteral("FA_HDR_ID"), QStringLiteral("501"));
        // The first row of the reply for asset 501 is the one the expected text describes.
        dm->FDMTInspections->First();
        QCOMPARE(dm->FDMTInspectionsDescription->AsString(),
                 QStringLiteral("Sun. March 5/2023, 02:07 PM; Mileage: 148120"));
        // Nulls: the zero date and a zero reading.
        dm->FDMTInspections->Append();
        // A freshly appended row has null DATE_SAVED and ODOMETER_READING, so the description
        // shows nulls turned into the zero date and 0.
        QCOMPARE(dm->FDMTInspectionsDescription->AsString(),
                 QStringLiteral("Sat. December 30/1899, 12:00 AM; Mileage: 0"));
        // Cancel drops the appended row, so later tests see only server rows.
        dm->FDMTInspections->Cancel();
    }

    // A time that the device's zone skips (a daylight-saving night) is shown as the server saved it.
    void inspectionTimeIsTheServersWallClock()
    {
        // The current TZ is saved, then replaced by a rule with daylight saving; tzset makes the C
        // library pick up the new value.
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "EST5EDT,M3.2.0,M11.1.0");
        tzset();
        QLocale::setDefault(QLocale::c());
        dm->FDTAInspections->SetDatSTableName(QStringLiteral("qryGetFAInspections"));
        // Loading the document into the storage adapter fills the table without the server. Its
        // one stamp lies in the hour that TZ rule skips, so any conversion through local time
        // would move it off 02:30.
        dm->FDSAInspections->LoadFromDocument(
            R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"class":"Table","Name":"qryGetFAInspections",)"
            R"("ColumnList":[{"Name":"FA_HDR_ID","DataType":"Int32"},{"Name":"DATE_SAVED","DataType":"DateTimeStamp"},)"
            R"({"Name":"ODOMETER_READING","DataType":"Int32"}],)"
            R"("RowList":[{"Original":{"FA_HDR_ID":501,"DATE_SAVED":"20240310T023000","ODOMETER_READING":5}}]}]}}})");
        const QString shown = dm->FDMTInspectionsDescription->AsString();
        // TZ is restored before QCOMPARE because a failed comparison returns from the test at once
        // and would leave the altered zone for later tests.
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        tzset();
        QCOMPARE(shown, QStringLiteral("Sun. March 10/2024, 02:30 AM; Mileage: 5"));
    }

    void checklistShowsLumberUntilTold()
    {
        get(dm->EMSFDClientSiteHazards, dm->FDTASiteHazards, QStringLiteral("qrySiteHazards"),
            QStringLiteral("Capture/SOHazards"), QStringLiteral("FA_CLASS_ID"), QStringLiteral("0"));
        // The count check keeps the loop below from passing on an empty table.
        QVERIFY(dm->FDMTSiteHazards->RecordCount() > 0);
        for (dm->FDMTSiteHazards->First(); !dm->FDMTSiteHazards->Eof(); dm->FDMTSiteHazards->Next())
            QCOMPARE(dm->FDMTSiteHazardsREC_TYPE->AsString(), QStringLiteral("L"));
    }
};

BRINDLE_TEST_MAIN(TestCaptureDataModule)
#include "tst_capturedm.moc"
