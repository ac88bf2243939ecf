// The web view frame with its real browser engine: it loads pages from the stand-in server and
// shows their titles, is reused for the next address, and shows nothing but web addresses.
//
// The engine needs QTWEBENGINE_DISABLE_SANDBOX=1 and QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu when
// run headless or as root; the test command sets them.
#include "AppFixture.h"
#include "WebEngineUnderSanitizers.h"
#include "BrindleServer.h"
#include "Frames.WebBrowser.h"
#include "ui/WebBrowser.h"

#include <QSignalSpy>

class TestWebBrowser : public QObject
{
    Q_OBJECT

    // Shows url in the frame as its owners do, and waits for the page.
    static bool load(TWebBrowserFrame& frame, const QString& url)
    {
        QSignalSpy loaded(frame.wbReports, &TWebBrowser::OnLoadFinished);
        frame.SetURL(url);
        frame.wbReportsClick(frame.wbReports);
        if (!loaded.wait(60000) && loaded.isEmpty()) return false;
        return loaded.last().value(0).toBool();
    }

private Q_SLOTS:
    void loadsPagesFromTheServerAndReadsTheirTitles()
    {
        const QString root = Fixture::Server().baseUrl();
        TWebBrowserFrame frame;
        frame.resize(400, 600);
        frame.show();
        QVERIFY(!frame.wbReports->isVisibleTo(&frame)); // invisible until something is shown
        QVERIFY(!frame.wbReports->View());              // and no engine started for nothing

        QVERIFY(load(frame, root + QStringLiteral("/reporting/GetInspectionReport?Database=CR_CORROW&SO_SITE_HAZARD_HDR_ID=88001")));
        QCOMPARE(frame.wbReports->Title(), QStringLiteral("Inspection report 88001"));
        QVERIFY(frame.wbReports->isVisible());
        QCOMPARE(Fixture::Server().lastRequest().path, QStringLiteral("/reporting/GetInspectionReport"));

        // The same view takes the next address.
        auto* view = frame.wbReports->View();
        QVERIFY(load(frame, root + QStringLiteral("/maps/dir/?api=1&origin=43.45021%2C-80.49117"
                                                  "&destination=43.46852%2C-80.47233&dir_action=navigate")));
        QCOMPARE(frame.wbReports->Title(), QStringLiteral("Directions"));
        QCOMPARE(frame.wbReports->View(), view);

        // Only web addresses are shown.
        load(frame, QStringLiteral("file:///etc/hostname"));
        QVERIFY(!frame.wbReports->Title().contains(QStringLiteral("hostname")));
        QCOMPARE(frame.wbReports->PageURL(), QUrl(QStringLiteral("about:blank")));
    }
};

BRINDLE_TEST_MAIN(TestWebBrowser)
#include "tst_webbrowser.moc"
