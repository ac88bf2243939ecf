// Typed sales-order, truss and purchase-order numbers through the drawer's prompts, the purchase-order
// look-up against the company web service (the stand-in's, and a scripted one for every kind of
// reply), and the reading of that service's reply.
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "CompanyWebService.h"
#include "Frames.Brindle.h"
#include "Frames.Wait.h"
#include "Global.h"
#include "ScriptedHttp.h"
#include "device/CredentialStore.h"
#include "ui/MultiView.h"

#include <QInputDialog>
#include <QPushButton>

class TestTypedInput : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    // Each call goes through the form's current Brindle frame.
    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }
    BrindleServer& server() const { return Fixture::Server(); }
    // Holds the company base URL read at start-up. init() restores it, because several tests point
    // Global::CompanyBaseURL at other servers.
    QString companyBaseURL;

    // Only a visible prompt counts. A null result is how type() and callers check that no prompt
    // is open.
    QInputDialog* prompt() const
    {
        for (QInputDialog* d : form->findChildren<QInputDialog*>(QStringLiteral("InputQuery")))
            if (d->isVisible()) return d;
        return nullptr;
    }
    // Opens the drawer, taps the item and answers its prompt.
    void type(const QString& item, const QString& text, bool ok)
    {
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        // The drawer item is found by object name and must be visible in the opened drawer before
        // it is clicked.
        auto* button = form->findChild<QPushButton*>(item);
        QVERIFY(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QInputDialog* d = prompt();
        QVERIFY(d);
        d->setTextValue(text);
        if (ok)
            d->accept();
        else
            d->reject();
        // Whether it was accepted or rejected, the prompt must have closed.
        QVERIFY(!prompt());
    }
    QList<RecordedRequest> requestsTo(const QString& path) const
    {
        // Matching is on the exact path, so query items do not affect which requests are returned.
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server().requests())
            if (r.path == path) out << r;
        return out;
    }
    void reset()
    {
        // The reset button is only clicked when its Tag property is non-zero. Unlike the photo
        // tests, no confirmation is answered here.
        if (frame()->btnScanReset->property("Tag").toInt() != 0)
            QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase()
    {
        Fixture::UseMemoryCredentialStore();
        form = Fixture::BootSignedIn();
        QVERIFY(form->BrindleFrame() && frame()->isVisible());
        companyBaseURL = Global::CompanyBaseURL;
        QCOMPARE(companyBaseURL, server().baseUrl());
    }
    void init()
    {
        Global::CompanyBaseURL = companyBaseURL;
        Fixture::TakeMessageBoxText();
        if (form->WaitFrame()) form->WaitFrame()->Hide(0);
        reset();
        // "before" marks the scan data, so a test can tell that a typed entry changed nothing.
        frame()->SetScanData(QStringLiteral("before"));
        server().clearRequests();
    }
    void cleanupTestCase() { Fixture::DestroyForm(); }

    void prompts_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("label");
        QTest::newRow("sales order") << "lbiManualInput"
                                     << "Enter Sales Order"
                                     << "Sales Order#:";
        QTest::newRow("truss job") << "lbiManualInputTGC"
                                   << "Enter TGC#"
                                   << "TGC#:";
        QTest::newRow("purchase order") << "lbiManualPO"
                                        << "Enter PO#"
                                        << "PO#:";
    }
    void prompts()
    {
        QFETCH(QString, item);
        QFETCH(QString, caption);
        QFETCH(QString, label);
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        QVERIFY(form->MultiView1->IsShowed());
        // Clicking a drawer item closes the drawer before its prompt opens. Each prompt starts
        // empty.
        QTest::mouseClick(form->findChild<QPushButton*>(item), Qt::LeftButton);
        QVERIFY(!form->MultiView1->IsShowed());
        QInputDialog* d = prompt();
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), caption);
        QCOMPARE(d->labelText(), label);
        QVERIFY(d->textValue().isEmpty());
        d->reject();
    }

    void typedReferences_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        // Rows with an empty reference expect no change at all: scan data, requests, message label
        // and dialogs all stay as they were.
        QTest::addColumn<QString>("reference"); // empty: nothing happens at all
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("key"); // the number the look-up sends; empty: no look-up request
        QTest::addColumn<QString>("message");
        // Blanks are trimmed: "  10452 " becomes reference S-10452, and 10452 is sent as the
        // look-up key.
        QTest::newRow("sales order with blanks around") << "lbiManualInput"
                                                        << "  10452 " << true << "S-10452"
                                                        << "Capture/SO"
                                                        << "10452"
                                                        << "Sales Order: 10452";
        QTest::newRow("unknown sales order") << "lbiManualInput"
                                             << " 4711" << true << "S-4711"
                                             << "Capture/SO"
                                             << "4711"
                                             << "** Invalid Data: S-4711";
        // The typed text is kept as a string after trimming, so "0042\t" is sent as key 0042, not
        // 42.
        QTest::newRow("truss number keeps its zeros") << "lbiManualInputTGC"
                                                      << "0042\t" << true << "TG0042"
                                                      << "Capture/TGC"
                                                      << "0042"
                                                      << "** Invalid Data: TG0042";
        QTest::newRow("truss job") << "lbiManualInputTGC"
                                   << "21045" << true << "TG21045"
                                   << "Capture/TGC"
                                   << "21045"
                                   << "TGC#: 21045 - 410 Erb St W";
        // A typed "s-4711" gets the S- prefix too, giving "S-s-4711". No look-up is sent and a
        // message box names the bad value.
        QTest::newRow("a typed prefix gets a second one") << "lbiManualInput"
                                                          << "s-4711" << true << "S-s-4711"
                                                          << ""
                                                          << ""
                                                          << "'s-4711' is not a valid integer value";
        for (const char* item : {"lbiManualInput", "lbiManualInputTGC", "lbiManualPO"}) {
            // Each drawer item gets its own blanks-only row and Cancel row, named by addRow's
            // format.
            QTest::addRow("%s, OK with blanks only", item) << item << " \t " << true << ""
                                                           << ""
                                                           << ""
                                                           << "";
            QTest::addRow("%s, Cancel", item) << item << "10452" << false << ""
                                              << ""
                                              << ""
                                              << "";
        }
    }
    void typedReferences()
    {
        QFETCH(QString, item);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, reference);
        QFETCH(QString, resource);
        QFETCH(QString, key);
        QFETCH(QString, message);
        // The idle message is read first, so the no-op branch can check that the label did not
        // change.
        const QString idle = frame()->lbMessage->text();
        type(item, text, ok);
        if (reference.isEmpty()) {
            QCOMPARE(frame()->ScanData(), QStringLiteral("before"));
            QVERIFY(server().requests().isEmpty());
            QCOMPARE(frame()->lbMessage->text(), idle);
            QVERIFY(Fixture::DialogText().isEmpty());
            QVERIFY(Fixture::TakeMessageBoxText().isEmpty());
            return;
        }
        QCOMPARE(frame()->ScanData(), reference);
        // A reference with no key was refused before any request. Only the message box reports it.
        if (key.isEmpty()) {
            QVERIFY(server().requests().isEmpty());
            QCOMPARE(Fixture::TakeMessageBoxText(), message);
            return;
        }
        const QList<RecordedRequest> sent =
            requestsTo(QStringLiteral("/RADServer11/EMSServer.dll/") + resource);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().queryItems.value(1).second, key);
        QCOMPARE(frame()->lbMessage->text(), message);
    }

    void purchaseOrderFromTheStandIn()
    {
        // The number is trimmed before it goes into the path. The service call carries only the ID
        // query item and no session-token header.
        type(QStringLiteral("lbiManualPO"), QStringLiteral("  24117 "), true);
        const QList<RecordedRequest> service = requestsTo(QStringLiteral("/AP/GetPOID/24117"));
        QCOMPARE(service.size(), 1);
        QCOMPARE(service.first().queryItems, (QList<QPair<QString, QString>>{{"ID", "CORROW-EMS-7731"}}));
        QVERIFY(!service.first().hasHeader("X-Embarcadero-Session-Token"));
        // The PO_ID from the reply becomes reference P-9001. It is then looked up through
        // Capture/PO with PO_ID 9001, and the look-up's reply fills the message label.
        QCOMPARE(frame()->ScanData(), QStringLiteral("P-9001"));
        const QList<RecordedRequest> lookUp =
            requestsTo(QStringLiteral("/RADServer11/EMSServer.dll/Capture/PO"));
        QCOMPARE(lookUp.size(), 1);
        QCOMPARE(lookUp.first().queryValue(QStringLiteral("PO_ID")), QStringLiteral("9001"));
        QCOMPARE(frame()->lbMessage->text(),
                 QStringLiteral("Purchase Order: SPF 2x6 lumber - Nordic Timber"));

        // An unknown number is a 404, which shows nothing.
        reset();
        server().clearRequests();
        frame()->SetScanData(QStringLiteral("before"));
        type(QStringLiteral("lbiManualPO"), QStringLiteral("99999"), true);
        // A 404 ends the entry silently: no look-up follows, the scan data stays "before" and no
        // dialog or message box appears.
        QCOMPARE(requestsTo(QStringLiteral("/AP/GetPOID/99999")).first().status, 404);
        QCOMPARE(server().requests().size(), 1);
        QCOMPARE(frame()->ScanData(), QStringLiteral("before"));
        QVERIFY(Fixture::DialogText().isEmpty());
        QVERIFY(Fixture::TakeMessageBoxText().isEmpty());
    }

    void purchaseOrderReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Empty columns mean none expected. For reference, the scan data must then stay "before".
        QTest::addColumn<QString>("reference"); // looked up
        QTest::addColumn<QString>("dialog");    // shown in the message dialog
        QTest::addColumn<QString>("box");       // part of the plain message box's text
        QTest::newRow("PO_ID as a number") << 200 << QByteArray(R"({"PO_ID":9001})") << "P-9001"
                                           << ""
                                           << "";
        QTest::newRow("PO_ID as a string")
            << 200 << QByteArray(R"({"Message":"ok","PO_ID":"9001"})") << "P-9001"
            << ""
            << "";
        // The name is matched case-sensitively, so "po_id" is not found and the invalid-PO dialog
        // shows the typed number.
        QTest::newRow("lower-case name") << 200 << QByteArray(R"({"po_id":9001})") << ""
                                         << "** Invalid PO#: 24117"
                                         << "";
        QTest::newRow("404") << 404 << QByteArray(R"({"PO_ID":9001})") << ""
                             << ""
                             << "";
        QTest::newRow("500") << 500 << QByteArray("boom") << ""
                             << ""
                             << "";
        QTest::newRow("redirect is not followed") << 302 << QByteArray() << ""
                                                  << ""
                                                  << "";
        QTest::newRow("array") << 200 << QByteArray(R"([{"PO_ID":9001}])") << ""
                               << ""
                               << "The purchase-order reply is not a JSON object";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>PO 9001</html>") << ""
                                  << ""
                                  << "The purchase-order reply is not valid JSON";
        QTest::newRow("empty body") << 200 << QByteArray() << ""
                                    << ""
                                    << "The purchase-order reply is empty";
        QTest::newRow("PO_ID null") << 200 << QByteArray(R"({"PO_ID":null})") << ""
                                    << ""
                                    << "neither a number nor a string";
        // "9x" is accepted from the reply as P-9x. It then fails in the look-up, which reports it
        // as not an integer.
        QTest::newRow("id that the look-up rejects") << 200 << QByteArray(R"({"PO_ID":"9x"})") << "P-9x"
                                                     << ""
                                                     << "'9x' is not a valid integer value";
    }
    void purchaseOrderReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, reference);
        QFETCH(QString, dialog);
        QFETCH(QString, box);
        ScriptedHttp web;
        web.answer(status, body, "application/json",
                   {{"Location", (server().baseUrl() + "/AP/GetPOID/24117").toLatin1()}});
        Global::CompanyBaseURL = web.baseUrl();
        type(QStringLiteral("lbiManualPO"), QStringLiteral(" 24117 "), true);
        QCOMPARE(web.requests().size(), 1);
        // The target holds the trimmed number as the path segment, followed by the single ID query
        // item.
        QCOMPARE(web.requests().first().target, QByteArray("/AP/GetPOID/24117?ID=CORROW-EMS-7731"));
        QVERIFY(server().requests().size() <= 2); // the look-up (and its checklist) only
        QCOMPARE(frame()->ScanData(), reference.isEmpty() ? QStringLiteral("before") : reference);
        QCOMPARE(Fixture::DialogText(), dialog);
        const QString shown = Fixture::TakeMessageBoxText();
        // The message-box text need only contain the expected part. An empty expectation requires
        // that no message box appeared.
        QVERIFY2(box.isEmpty() ? shown.isEmpty() : shown.contains(box), qPrintable(shown));
    }

    void purchaseOrderServiceAway_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("box");
        // ClosedPort gives a local port with nothing listening, so the connection is refused.
        QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:%1").arg(Fixture::ClosedPort())
                                 << "refused";
        // Both an empty base and a file URL are refused before any request, with the same message.
        QTest::newRow("no address from the server") << ""
                                                    << "not a valid http or https address";
        QTest::newRow("not a web address") << "file:///etc"
                                           << "not a valid http or https address";
    }
    void purchaseOrderServiceAway()
    {
        QFETCH(QString, base);
        QFETCH(QString, box);
        Global::CompanyBaseURL = base;
        type(QStringLiteral("lbiManualPO"), QStringLiteral("24117"), true);
        QVERIFY(Fixture::TakeMessageBoxText().contains(box));
        // Whatever the failure, the scan data stays as it was.
        QCOMPARE(frame()->ScanData(), QStringLiteral("before"));
    }

    void purchaseOrderNumberIsOneSegment_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("path");
        // The typed number is percent-encoded as one path segment. "/", "?", "#", "&", "=" and
        // blanks cannot split the path or add query items.
        QTest::newRow("slash") << "24/117" << QByteArray("/AP/GetPOID/24%2F117");
        QTest::newRow("question mark") << "24?ID=OTHER" << QByteArray("/AP/GetPOID/24%3FID%3DOTHER");
        QTest::newRow("hash") << "24#117" << QByteArray("/AP/GetPOID/24%23117");
        // "%" is encoded too, so an already escaped "%2F" becomes "%252F" and is not read as a
        // slash.
        QTest::newRow("escaped slash") << "24%2F117" << QByteArray("/AP/GetPOID/24%252F117");
        QTest::newRow("ampersand and blank") << "24&ID=X 1" << QByteArray("/AP/GetPOID/24%26ID%3DX%201");
        // ".." cannot be one segment, so nothing is sent and a message box says it cannot be sent.
        QTest::newRow("dot dot") << ".." << QByteArray(); // cannot be one segment: refused
    }
    void purchaseOrderNumberIsOneSegment()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, path);
        ScriptedHttp web;
        web.answer(404, "{}");
        Global::CompanyBaseURL = web.baseUrl();
        type(QStringLiteral("lbiManualPO"), typed, true);
        if (path.isEmpty()) {
            QVERIFY(web.requests().isEmpty());
            QVERIFY(Fixture::TakeMessageBoxText().contains(QLatin1String("cannot be sent")));
            return;
        }
        QCOMPARE(web.requests().size(), 1);
        QCOMPARE(web.requests().first().path(), path);
        // The query stays only the fixed ID item, whatever was typed.
        QCOMPARE(web.requests().first().query(), QByteArray("ID=CORROW-EMS-7731"));
    }

    void readingTheReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("poId");
        const int found = TPOIDReply::Found, notFound = TPOIDReply::NotFound, invalid = TPOIDReply::Invalid;
        QTest::newRow("number") << QByteArray(R"({"PO_ID":5521})") << found << "5521";
        QTest::newRow("string") << QByteArray(R"({"PO_ID":"5521"})") << found << "5521";
        // A string value is kept exactly as sent, blanks included.
        QTest::newRow("string kept as sent") << QByteArray(R"({"PO_ID":" 55 21"})") << found << " 55 21";
        // A double cannot hold 9007199254740993 exactly, so the digits are kept as written rather
        // than passed through a double.
        QTest::newRow("large number keeps its digits")
            << QByteArray(R"({"PO_ID":9007199254740993})") << found << "9007199254740993";
        // Fractions and negatives still count as found, and their text is kept as written.
        QTest::newRow("fraction") << QByteArray(R"({"PO_ID":55.5})") << found << "55.5";
        QTest::newRow("negative") << QByteArray(R"({"PO_ID":-3})") << found << "-3";
        // Only a PO_ID at the top level of the object counts, so a nested one gives NotFound.
        QTest::newRow("nested PO_ID does not count") << QByteArray(R"({"PO":{"PO_ID":1}})") << notFound << "";
        // With duplicate names, the first PO_ID wins.
        QTest::newRow("the first of two PO_ID")
            << QByteArray(R"({"PO_ID":5521,"PO_ID":9001})") << found << "5521";
        QTest::newRow("the first of two, after others")
            << QByteArray(
                   " {\"PO\" : {\"PO_ID\":1, \"x\":[\"}\",{}]},\n\"PO_ID\" :\t\"a\\\"b,}\" , \"PO_ID\":2 }")
            << found << "a\"b,}";
        QTest::newRow("a name written with escapes")
            << QByteArray(R"({"PO\u005fID":7,"PO_ID":8})") << found << "7";
        // The first PO_ID decides the result: null there makes the reply invalid, even though a
        // usable one follows.
        QTest::newRow("an unusable first PO_ID")
            << QByteArray(R"({"PO_ID":null,"PO_ID":8})") << invalid << "";
        QTest::newRow("empty object") << QByteArray("{}") << notFound << "";
        // The reply must be a JSON object. Arrays, bare strings, cut-short text and blank bodies
        // are all invalid.
        QTest::newRow("array") << QByteArray(R"([{"PO_ID":1}])") << invalid << "";
        QTest::newRow("string document") << QByteArray(R"("5521")") << invalid << "";
        QTest::newRow("cut short") << QByteArray(R"({"PO_ID":55)") << invalid << "";
        QTest::newRow("blank") << QByteArray(" \r\n") << invalid << "";
        // Only numbers and strings are usable values. Booleans, null and objects make the reply
        // invalid.
        QTest::newRow("boolean") << QByteArray(R"({"PO_ID":true})") << invalid << "";
        QTest::newRow("object") << QByteArray(R"({"PO_ID":{}})") << invalid << "";
    }
    void readingTheReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, result);
        QFETCH(QString, poId);
        // The reader is called directly on the body, with no network involved.
        const TPOIDReply reply = ReadPOIDReply(body);
        QCOMPARE(int(reply.Result), result);
        QCOMPARE(reply.POID, poId);
        QCOMPARE(reply.Error.isEmpty(), result != TPOIDReply::Invalid);
    }
};

BRINDLE_TEST_MAIN(TestTypedInput)
#include "tst_typedinput.moc"
