/*
 * Drives the signed-in client's capture frame against a recording backend server and checks each
 * screen state and request that scanning produces. initTestCase signs in once, so every later test
 * shares the same form, frame, data modules and server log. init and reset() return the frame to
 * idle between tests, and scan() clears the server's request log before it feeds a code, so
 * requestsTo() sees only the requests of the latest scan. Tests that change shared state put it
 * back themselves: the server port, a replaced server sample, the open drawer or configuration
 * frame, and the signed-in session.
 */
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "CaptureClientdm.h"
#include "Frames.Brindle.h"
#include "Frames.GoogleMaps.h"
#include "Frames.Login.h"
#include "Frames.Wait.h"
#include "Global.h"
#include "SecurityClientdm.h"
#include "device/BarcodeReader.h"
#include "device/CredentialStore.h"
#include "ui/DBGrid.h"

#include <QSignalSpy>

using Params = QList<QPair<QString, QString>>;

class TestCapture : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }
    BrindleServer& server() const { return Fixture::Server(); }
    // The job site marker is the second marker on the map; the tests only read it and never add
    // markers.
    TMapMarker jobMarker() const { return form->GoogleMapsFrame()->TMSFNCGoogleMaps1->Markers().at(1); }
    // The requests to one backend resource since the last clearRequests.
    QList<RecordedRequest> requestsTo(const QString& resource) const
    {
        QList<RecordedRequest> out;
        // The path compared is the backend's full resource path, so "Capture/SO" does not also
        // match "Capture/SOHazards".
        for (const RecordedRequest& r : server().requests())
            if (r.path == QStringLiteral("/RADServer11/EMSServer.dll/") + resource) out << r;
        return out;
    }
    void bootSignedIn(const QString& extra = QStringLiteral("SiteHazardInfo=1\n"))
    {
        form = Fixture::BootSignedIn(extra);
        // Fails the test unless sign-in ends on a visible capture frame, which every later test
        // reaches through frame().
        QVERIFY(form->BrindleFrame() && frame()->isVisible());
    }
    // Scan: the button opens the scanner, which reads the code as a person would type it.
    void scan(const QString& reference)
    {
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Scan"));
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        QVERIFY(frame()->TMSFMXNativeBarCodeScannerPopup1);
        QVERIFY(frame()->TMSFMXNativeBarCodeScannerPopup1->isVisible());
        // Cleared after the scanner is open and before the code is read, so requestsTo() and
        // lastRequest() hold only what this one scan sends.
        server().clearRequests();
        frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(reference);
    }
    void reset()
    {
        // Clicks only when the button's Tag is non-zero, so an idle frame is never sent into a new
        // scan by the same button.
        if (frame()->btnScanReset->property("Tag").toInt() != 0)
            QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase()
    {
        Fixture::UseMemoryCredentialStore();
        bootSignedIn();
    }
    void init()
    {
        // Throws away any message box text left by the previous test, so a later
        // TakeMessageBoxText() sees only this test's message.
        Fixture::TakeMessageBoxText();
        if (form->WaitFrame()) form->WaitFrame()->Hide(0);
        reset();
    }
    void cleanupTestCase() { Fixture::DestroyForm(); }

    void afterSignInTheCaptureFrameIsIdle()
    {
        // The device report sent at sign-in is read back from the server: the last row must carry
        // the app version, device type 1, a device name and id, and the row state "Modified".
        const QJsonArray report = server().receivedRows(QStringLiteral("Security/PostLogin"));
        QVERIFY(!report.isEmpty());
        const QJsonObject row = report.last().toObject().value(QStringLiteral("Current")).toObject();
        QCOMPARE(row.value(QStringLiteral("AppVersion")).toString(), QStringLiteral(BRINDLE_VERSION));
        QCOMPARE(row.value(QStringLiteral("MobileDeviceType")).toInt(), 1);
        QVERIFY(!row.value(QStringLiteral("MobileDeviceName")).toString().isEmpty());
        QVERIFY(!row.value(QStringLiteral("MobileDeviceID")).toString().isEmpty());
        QCOMPARE(report.last().toObject().value(QStringLiteral("RowState")).toString(),
                 QStringLiteral("Modified"));
        // After a successful report the security table has no pending changes;
        // failedDeviceReportStillOpensCapture expects the opposite when the report fails.
        QCOMPARE(dmSecurityClient->FDMTSecurity->ChangeCount(), 0);

        QCOMPARE(frame()->lbMessage->text(), QStringLiteral("Press 'Scan' To Scan Barcode..."));
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Scan"));
        QVERIFY(!frame()->btnCamera->isEnabled());
        QVERIFY(!frame()->btnSend->isEnabled());
        QVERIFY(!frame()->lbAddress->isVisible());
        QCOMPARE(frame()->tcBrindle->currentWidget(), frame()->tabPictures);
        QVERIFY(!frame()->IsTabVisible(frame()->tabSiteHazards));
        QVERIFY(!frame()->IsTabVisible(frame()->tabReceiving));
        QCOMPARE(frame()->btnSiteHazardConfirmed->text(), QStringLiteral("Confirm"));
        QVERIFY(form->LoggedIn());
        QCOMPARE(form->UserLoginID(),
                 dmSecurityClient->FDMTSecurity->FieldByName("USER_LOGIN_ID").AsInteger());
        // Sign-in must also have filled the company id the capture requests rely on.
        QVERIFY(!Global::CompanyEMSID.isEmpty());
    }

    // Each row gives a scanned code, the one backend resource and query it must reach, and the
    // screen it must leave; the prefix rows show that "DS", "CL", "CW", "W-" and "WO" codes reach
    // the same order lookups with different checklist results.
    void lookUps_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("resource");
        QTest::addColumn<Params>("params");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("address"); // empty: no site placed
        QTest::addColumn<bool>("checklistTab");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("attachmentsTab");
        QTest::addColumn<QString>("tabText");
        // The site hazard table is filtered to record type L for most codes and to A for assets,
        // whose checklist tab is titled "Inspection" instead of "Site Hazards".
        const QString L = QStringLiteral("REC_TYPE = 'L' ");
        const QString A = QStringLiteral("REC_TYPE = 'A' ");
        const QString D = QStringLiteral("CR_CORROW");
        QTest::newRow("sales order") << "S-10452"
                                     << "Capture/SO" << Params{{"Database", D}, {"SO_NO", "10452"}}
                                     << "Sales Order: 10452"
                                     << "1250 Victoria St N, Kitchener ON" << true << L << false
                                     << "Site Hazards";
        QTest::newRow("DS never shows the checklist")
            << "DS10452"
            << "Capture/SO" << Params{{"Database", D}, {"SO_NO", "10452"}} << "Sales Order: 10452"
            << "1250 Victoria St N, Kitchener ON" << false << L << false << "Site Hazards";
        // "CL10452-7" sends only the digits before the dash, 10452, as the sales order key.
        QTest::newRow("CL cuts at the dash")
            << "CL10452-7"
            << "Capture/SO" << Params{{"Database", D}, {"SO_NO", "10452"}} << "Sales Order: 10452"
            << "1250 Victoria St N, Kitchener ON" << false << L << false << "Site Hazards";
        QTest::newRow("work order with a sales order")
            << "CW3001-1"
            << "Capture/WO" << Params{{"Database", D}, {"WO_NO", "3001"}} << "Sales Order: 10471"
            << "27 Arthur St S, Elmira ON" << true << L << false << "Site Hazards";
        QTest::newRow("W- without a sales order")
            << "W-3002"
            << "Capture/WO" << Params{{"Database", D}, {"WO_NO", "3002"}} << "Work Order: 3002"
            << "" << true << L << false << "Site Hazards";
        QTest::newRow("WO without a sales order")
            << "WO3002"
            << "Capture/WO" << Params{{"Database", D}, {"WO_NO", "3002"}} << "Work Order: 3002"
            << "" << false << L << false << "Site Hazards";
        QTest::newRow("asset") << "F-501"
                               << "Capture/FA" << Params{{"Database", D}, {"FA_HDR_ID", "501"}}
                               << "Fixed Asset: 2016 Freightliner M2 Boom Truck"
                               << "" << true << A << true << "Inspection";
        QTest::newRow("serialized asset")
            << "FS7001"
            << "Capture/FASerialized" << Params{{"Database", D}, {"FA_SERIALIZED_ID", "7001"}}
            << "Fixed Asset: Forklift battery charger"
            << "" << true << A << true << "Inspection";
        QTest::newRow("employee") << "E-42"
                                  << "Capture/Employee" << Params{{"Database", D}, {"EMP_ID", "42"}}
                                  << "Employee: Marta Kowalski"
                                  << "" << false << L << false << "Site Hazards";
        QTest::newRow("purchase order") << "P-9001"
                                        << "Capture/PO" << Params{{"Database", D}, {"PO_ID", "9001"}}
                                        << "Purchase Order: SPF 2x6 lumber - Nordic Timber"
                                        << "" << true << L << false << "Site Hazards";
        QTest::newRow("truss job") << "TG21045"
                                   << "Capture/TGC" << Params{{"Database", D}, {"TGC_NO", "21045"}}
                                   << "TGC#: 21045 - 410 Erb St W"
                                   << "410 Erb St W, Waterloo ON" << true << L << true << "Site Hazards";
        // An asset code whose checklist is empty still loads, but its message reports that site
        // hazard info is not set up.
        QTest::newRow("empty checklist")
            << "F-503"
            << "Capture/FA" << Params{{"Database", D}, {"FA_HDR_ID", "503"}} << "Site Hazard Info Not Setup!"
            << "" << true << A << true << "Inspection";
    }
    void lookUps()
    {
        QFETCH(QString, reference);
        QFETCH(QString, resource);
        QFETCH(Params, params);
        QFETCH(QString, message);
        QFETCH(QString, address);
        QFETCH(bool, checklistTab);
        QFETCH(QString, filter);
        QFETCH(bool, attachmentsTab);
        QFETCH(QString, tabText);
        scan(reference);
        const QList<RecordedRequest> main = requestsTo(resource);
        // Exactly one request reaches the main resource, with the database first and then only
        // this row's key.
        QCOMPARE(main.size(), 1);
        QCOMPARE(main.first().queryItems, params);
        QCOMPARE(frame()->lbMessage->text(), message);
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Reset"));
        QVERIFY(frame()->btnCamera->isEnabled());
        QVERIFY(form->Scanned());
        // The address label is shown only when the row expects an address and then must match it.
        QCOMPARE(frame()->lbAddress->isVisible(), !address.isEmpty());
        if (!address.isEmpty()) QCOMPARE(frame()->lbAddress->text(), address);
        QCOMPARE(frame()->IsTabVisible(frame()->tabSiteHazards), checklistTab);
        QCOMPARE(dmCaptureClient->FDMTSiteHazards->Filter(), filter);
        QCOMPARE(frame()->IsTabVisible(frame()->tabAttachments), attachmentsTab);
        QCOMPARE(frame()->tcBrindle->tabText(frame()->tcBrindle->indexOf(frame()->tabSiteHazards)), tabText);
        // Codes starting with "F" are assets: they show the mileage box instead of the record type
        // choice and, when a checklist exists, open on the checklist tab.
        const bool asset = reference.startsWith(QLatin1String("F"));
        QCOMPARE(frame()->rectMileage->isVisibleTo(frame()->tabSiteHazards), asset);
        QCOMPARE(frame()->rectRecType->isVisibleTo(frame()->tabSiteHazards), !asset);
        if (asset && checklistTab) QCOMPARE(frame()->tcBrindle->currentWidget(), frame()->tabSiteHazards);
        // The checklist request carries the asset's class, or 0.
        const QList<RecordedRequest> hazards = requestsTo(QStringLiteral("Capture/SOHazards"));
        // The checklist request is optional here because some rows expect no checklist tab; when
        // it is sent, each asset row expects its own class id and every other row expects 0.
        if (!hazards.isEmpty())
            QCOMPARE(hazards.first().queryValue(QStringLiteral("FA_CLASS_ID")),
                     reference == QLatin1String("F-501")         ? QStringLiteral("3")
                     : reference.startsWith(QLatin1String("FS")) ? QStringLiteral("4")
                     : reference == QLatin1String("F-503")       ? QStringLiteral("9")
                                                                 : QStringLiteral("0"));
    }

    void assetLoadsItsHistory()
    {
        scan(QStringLiteral("F-501"));
        // Loading asset 501 sets its header id and takes the previous mileage from the sample,
        // then asks once each for attachments and inspections, two of which arrive.
        QCOMPARE(frame()->FAHdrID(), 501);
        QCOMPARE(frame()->PreviousMileage, 148230);
        QCOMPARE(requestsTo(QStringLiteral("Capture/FAAttachments")).size(), 1);
        QCOMPARE(requestsTo(QStringLiteral("Capture/FAInspections")).size(), 1);
        QCOMPARE(dmCaptureClient->FDMTInspections->RecordCount(), 2);
        // The drawer offers the inspection reports while an asset is loaded.
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        QVERIFY(form->lbiFAInspection->isVisible());
        QVERIFY(form->lbiLoadFromPhotos->isVisible() == frame()->lbAddress->isVisible());
        // Closes the drawer again so the next click or test starts with it closed.
        form->MultiView1->HideMaster();
        reset();
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        QVERIFY(!form->lbiFAInspection->isVisible());
        form->MultiView1->HideMaster();
    }

    void jobSitePlacement_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<bool>("geocoded");
        QTest::addColumn<QByteArray>("headerLatitude"); // the sample's S-10452 latitude replaced by this
        // Coordinates in the order header are used as they are when both are non-zero; if either
        // is zero the address is geocoded, as in the S-10453 and S-10460 rows.
        QTest::newRow("coordinates from the header")
            << "S-10452" << 43.46852 << -80.47233 << false << QByteArray();
        QTest::newRow("both zero: geocoded") << "S-10453" << 43.46509 << -80.52342 << true << QByteArray();
        QTest::newRow("one zero: geocoded") << "S-10460" << 43.39321 << -80.32014 << true << QByteArray();
        QTest::newRow("truss job without coordinates")
            << "TG21052" << 43.53868 << -80.55402 << true << QByteArray();
        // Off the globe is no place either: the address is asked for.
        QTest::newRow("latitude past the pole: geocoded")
            << "S-10452" << 43.46852 << -80.47233 << true << QByteArray("91");
        QTest::newRow("huge latitude: geocoded")
            << "S-10452" << 43.46852 << -80.47233 << true << QByteArray("1e308");
    }
    void jobSitePlacement()
    {
        QFETCH(QString, reference);
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(bool, geocoded);
        QFETCH(QByteArray, headerLatitude);
        // The sample is read from resources so the server copy can be changed for one row and put
        // back afterwards.
        QFile sample(QStringLiteral(":/serverdata/corrow/qrySOInfo.json"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        const QByteArray original = sample.readAll();
        struct Restore
        {
            const QByteArray& document;
            // Puts the original sample back when the test ends, including an early return from a
            // failed QVERIFY or QCOMPARE, so a changed latitude never reaches the next row or
            // test.
            ~Restore() { Fixture::Server().replaceSample(QStringLiteral("CR_CORROW"), document); }
        } restore{original};
        if (!headerLatitude.isEmpty()) {
            QByteArray changed = original;
            // The replacement matches the SO_NO and LATITUDE pair so only order 10452's latitude
            // changes; the QVERIFY below fails the row if the sample text no longer contains that
            // pair.
            changed.replace("\"SO_NO\":10452,\"LATITUDE\":43.46852",
                            "\"SO_NO\":10452,\"LATITUDE\":" + headerLatitude);
            QVERIFY(changed != original);
            QVERIFY(server().replaceSample(QStringLiteral("CR_CORROW"), changed));
        }
        scan(reference);
        // QTRY_COMPARE waits because a geocoded site is placed only when the map service answers.
        QTRY_COMPARE(form->DestinationRec().Latitude, latitude);
        QCOMPARE(form->DestinationRec().Longitude, longitude);
        QCOMPARE(jobMarker().Latitude, latitude);
        QCOMPARE(jobMarker().Longitude, longitude);
        QCOMPARE(jobMarker().Title, frame()->lbAddress->text());
        QVERIFY(jobMarker().Visible);
        // Looks through every logged request for a geocode call whose address equals the shown
        // label; it must be found exactly when the row expects geocoding.
        bool asked = false;
        for (const RecordedRequest& r : server().requests())
            asked |= r.path == QLatin1String("/maps/api/geocode/json") &&
                     r.queryValue(QStringLiteral("address")) == frame()->lbAddress->text();
        QCOMPARE(asked, geocoded);
        // Reset clears the destination and hides the marker.
        reset();
        // Reset sets the destination latitude back to 0 and hides the marker.
        QCOMPARE(form->DestinationRec().Latitude, 0.0);
        QVERIFY(!jobMarker().Visible);
    }

    void geocodingWithoutResultLeavesTheSite()
    {
        scan(QStringLiteral("S-10480")); // no address at all: ", " goes to the map service
        QCOMPARE(frame()->lbAddress->text(), QStringLiteral(", "));
        // Gives the geocode answer time to arrive, so the checks below see what happens once it
        // has come back with no place.
        QTest::qWait(300);
        QCOMPARE(form->DestinationRec().Latitude, 0.0);
        QVERIFY(!jobMarker().Visible);
    }

    // Each row gives a code the server rejects, the message shown for it, and the key expected in
    // the request, or empty when no request may be sent.
    void failedLookUps_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("sentKey");
        QTest::newRow("unknown key") << "S-99999"
                                     << "** Invalid Data: S-99999"
                                     << "99999";
        // Leading zeros are dropped from a sales order key, "0042" becoming "42", while a truss
        // code sends its number exactly as scanned.
        QTest::newRow("leading zeros") << "S-0042"
                                       << "** Invalid Data: S-0042"
                                       << "42";
        QTest::newRow("truss number unchanged") << "TG0042"
                                                << "** Invalid Data: TG0042"
                                                << "0042";
        // A lower-case prefix is not recognised, so nothing is sent and the code is reported as
        // invalid.
        QTest::newRow("lower-case prefix") << "s-123"
                                           << "** Invalid Data: s-123"
                                           << "";
    }
    void failedLookUps()
    {
        QFETCH(QString, reference);
        QFETCH(QString, message);
        QFETCH(QString, sentKey);
        scan(reference);
        QCOMPARE(frame()->lbMessage->text(), message);
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Scan"));
        QVERIFY(!frame()->btnCamera->isEnabled());
        QCOMPARE(frame()->SoNo(), 0);
        if (!sentKey.isEmpty()) {
            const RecordedRequest r = server().lastRequest();
            // A rejected request still carries only the database and the key, the key being the
            // second query item.
            QCOMPARE(r.queryItems.size(), 2);
            QCOMPARE(r.queryItems.at(1).second, sentKey);
        } else {
            QVERIFY(server().requests().isEmpty());
        }
    }

    void failedAssetLookUpLeavesNoAsset_data()
    {
        QTest::addColumn<bool>("serverError");
        QTest::newRow("no such asset") << false;
        QTest::newRow("server error") << true;
    }
    void failedAssetLookUpLeavesNoAsset()
    {
        QFETCH(bool, serverError);
        // failNext makes the server answer the next request with status 500 and this body; the
        // test expects the body's "error" text in a message box.
        if (serverError) server().failNext(500, R"({"error":"Internal Server Error"})");
        scan(serverError ? QStringLiteral("F-501") : QStringLiteral("F-99999"));
        if (serverError)
            QCOMPARE(Fixture::TakeMessageBoxText(), QStringLiteral("Internal Server Error"));
        else
            QCOMPARE(frame()->lbMessage->text(), QStringLiteral("** Invalid Data: F-99999"));
        // Either way no asset header id is kept, so the drawer below must not offer inspection
        // reports.
        QCOMPARE(frame()->FAHdrID(), 0);
        // So the idle drawer offers no inspection reports.
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        QVERIFY(!form->lbiFAInspection->isVisible());
        form->MultiView1->HideMaster();
    }

    void badKeyReachesTheApplicationHandler()
    {
        // "CL123" has no dash; the expected message shows an empty key reached integer conversion
        // and the error went to the application's message box without any request being sent.
        scan(QStringLiteral("CL123"));
        QCOMPARE(Fixture::TakeMessageBoxText(), QStringLiteral("'' is not a valid integer value"));
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Scan"));
        QVERIFY(server().requests().isEmpty());
    }

    void tooShortDoesNothing()
    {
        // "S-" carries no key: the message stays as it was and no request is made.
        const QString before = frame()->lbMessage->text();
        scan(QStringLiteral("S-"));
        QCOMPARE(frame()->lbMessage->text(), before);
        QVERIFY(server().requests().isEmpty());
    }

    void requestsCarryTheirOwnKeyOnly()
    {
        // Scanning a work order after a sales order and a reset must send only the work order key,
        // not the earlier SO_NO.
        scan(QStringLiteral("S-10452"));
        reset();
        scan(QStringLiteral("W-3001"));
        const RecordedRequest wo = requestsTo(QStringLiteral("Capture/WO")).first();
        QCOMPARE(wo.queryItems, (Params{{"Database", "CR_CORROW"}, {"WO_NO", "3001"}}));
    }

    void scanWithServerAwayOpensConfiguration()
    {
        // Points the client at a port where nothing listens, then restores the real port right
        // after the click, before any check can end the test, so later tests still reach the
        // server.
        const qint32 port = Global::PortNumber;
        Global::PortNumber = Fixture::ClosedPort();
        const QString before = frame()->lbMessage->text();
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        Global::PortNumber = port;
        // With the server unreachable the Scan button opens the configuration frame instead of the
        // scanner and leaves the message unchanged; Hide(0) closes that frame again.
        QVERIFY(form->ConfigFrame() && form->ConfigFrame()->IsVisible());
        QCOMPARE(frame()->lbMessage->text(), before);
        QVERIFY(!frame()->TMSFMXNativeBarCodeScannerPopup1->isVisible());
        form->ConfigFrame()->Hide(0);
    }

    void resetReturnsToIdle()
    {
        scan(QStringLiteral("F-501"));
        // Reset on a loaded asset clears the key ids, address, tabs and send button, sets the
        // hazard filter back to record type L with the lumber choice checked, and returns to the
        // pictures tab.
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Scan"));
        QCOMPARE(frame()->lbMessage->text(), QStringLiteral("Press 'Scan' To Scan Barcode."));
        QCOMPARE(dmCaptureClient->FDMTSiteHazards->Filter(), QStringLiteral("REC_TYPE = 'L' "));
        QVERIFY(frame()->rgSiteHazardLumber->isChecked());
        QVERIFY(!frame()->IsTabVisible(frame()->tabSiteHazards));
        QVERIFY(!frame()->IsTabVisible(frame()->tabAttachments));
        QVERIFY(!frame()->lbAddress->isVisible());
        QCOMPARE(frame()->lbAddress->text(), QString());
        QCOMPARE(frame()->SoNo(), 0);
        QCOMPARE(frame()->FAHdrID(), 0);
        QVERIFY(!frame()->btnSend->isEnabled());
        QVERIFY(!form->Scanned());
        QCOMPARE(frame()->tcBrindle->currentWidget(), frame()->tabPictures);
        // Scanning again after a reset shows the idle text, then the scanner.
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        QCOMPARE(frame()->lbMessage->text(), QStringLiteral("Press 'Scan' To Scan Barcode."));
        frame()->TMSFMXNativeBarCodeScannerPopup1->Hide();
    }

    void scannerIsCreatedOnce()
    {
        // The first click may create the scanner popup; the second must reuse that same object,
        // leaving one popup among the frame's children.
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        auto* first = frame()->TMSFMXNativeBarCodeScannerPopup1;
        first->Hide();
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        QCOMPARE(frame()->TMSFMXNativeBarCodeScannerPopup1, first);
        QCOMPARE(frame()->findChildren<TTMSFMXNativeBarCodeScannerPopup*>().size(), 1);
        first->Hide();
    }

    // Signs out through the confirmation dialog, then signs in again with the device report
    // answering with an error.
    void failedDeviceReportStillOpensCapture()
    {
        // Sign out, then sign in again with the device report failing.
        form->LogoutAction->trigger();
        QTest::mouseClick(form->WaitFrame()->Frame()->btnYes, Qt::LeftButton);
        QTRY_VERIFY(form->LoginFrame()->IsVisible());
        QVERIFY(!form->BrindleFrame()->IsVisible());
        auto* before = frame();
        // The attachments tab is chosen before signing in again so the check below shows that
        // sign-in brings the frame back to the pictures tab.
        frame()->tcBrindle->setCurrentWidget(frame()->tabAttachments);
        server().clearRequests();
        form->LoginFrame()->Frame()->edUsername->setText(QStringLiteral("demo"));
        form->LoginFrame()->Frame()->edPassword->setText(QStringLiteral("demo"));
        // login, Security/Login, then the report: fail the third request.
        QObject::connect(&server(), &BrindleServer::requestLogged, this, [this](const QString& line) {
            if (line.contains(QLatin1String("Security/Login")))
                server().failNext(500, R"({"error":"Internal","description":"report store offline"})");
        });
        QTest::mouseClick(form->LoginFrame()->Frame()->btnLogin, Qt::LeftButton);
        QTRY_VERIFY(form->BrindleFrame()->IsVisible());
        // Disconnected at once so later requests in this or other tests are not made to fail.
        QObject::disconnect(&server(), &BrindleServer::requestLogged, this, nullptr);
        // The error reaches a dialog with its prefix and the server's description, yet the same
        // capture frame object opens and the security table keeps pending changes.
        QVERIFY(Fixture::DialogText().startsWith(QStringLiteral("An Error Occured: ")));
        QVERIFY(Fixture::DialogText().contains(QStringLiteral("report store offline")));
        QCOMPARE(frame(), before);
        QCOMPARE(frame()->tcBrindle->currentWidget(), frame()->tabPictures);
        QVERIFY(dmSecurityClient->FDMTSecurity->ChangeCount() > 0);
    }
};

BRINDLE_TEST_MAIN(TestCapture)
#include "tst_capture.moc"
