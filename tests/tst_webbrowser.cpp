// The web view frame with its real browser engine: it loads pages from the stand-in server and
// shows their titles, is reused for the next address, and shows nothing but web addresses, whatever
// a page asks for: a link of another kind is neither followed nor handed to the desktop, and a page
// opens no window of its own.
//
// The engine needs QTWEBENGINE_DISABLE_SANDBOX=1 and QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu when
// run headless or as root; the test command sets them.
#include "AppFixture.h"
#include "BrindleServer.h"
#include "CannedHttp.h"
#include "Frames.WebBrowser.h"
#include "WebEngineUnderSanitizers.h"
#include "ui/WebBrowser.h"
#include "ui/WebNavigation.h"

#include <QApplication>
#include <QDesktopServices>
#include <QSignalSpy>

namespace {
// One line of the links page: each link is a block of this height, one under the other.
constexpr int RowHeight = 40;
const char* const LinksPage =
    "<!DOCTYPE html><html><head><title>Links</title><style>"
    "body { margin: 0 } a, button { display: block; height: 40px; width: 300px; "
    "margin: 0; padding: 0; border: 0 }"
    "</style></head><body>"
    "<a href='mailto:someone@example.com'>mail</a>"
    "<a href='ssh://someone@example.com/'>ssh</a>"
    "<a href='tel:+15550100'>phone</a>"
    "<a href='brindle-test:open'>own scheme</a>"
    "<a href='file:///etc/hostname'>file</a>"
    "<a href='/elsewhere' target='_blank'>new window</a>"
    "<button onclick=\"window.open('/popup')\">popup</button>"
    "<a href='/next'>next page</a>"
    "<script>addEventListener('mousedown', e => { if (e.target === document.body || "
    "e.target === document.documentElement) document.title = 'Links, ready'; });"
    "</script></body></html>";
} // namespace

// Stands in for the desktop's opener: counts what reaches it.
class DesktopOpener : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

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

    static QList<QWidget*> visibleWindows()
    {
        QList<QWidget*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) out << w;
        return out;
    }

private Q_SLOTS:
    void navigationFilter_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("allowed");
        const int typed = int(TWebNavigationKind::Typed), link = int(TWebNavigationKind::LinkClicked);
        const int redirect = int(TWebNavigationKind::Redirect), form = int(TWebNavigationKind::FormSubmitted);
        QTest::newRow("http") << QUrl("http://127.0.0.1:8080/reporting/x?a=1") << typed << true << true;
        QTest::newRow("https link") << QUrl("https://maps.example.com/maps/dir/?api=1") << link << true
                                    << true;
        QTest::newRow("scheme in capitals") << QUrl("HTTPS://example.com/") << link << true << true;
        QTest::newRow("http redirect") << QUrl("http://example.com/b") << redirect << true << true;
        QTest::newRow("https frame") << QUrl("https://example.com/frame") << link << false << true;
        QTest::newRow("http without a host") << QUrl("http:///etc/passwd") << link << true << false;
        QTest::newRow("mailto") << QUrl("mailto:someone@example.com") << link << true << false;
        QTest::newRow("ssh") << QUrl("ssh://someone@example.com/") << link << true << false;
        QTest::newRow("tel") << QUrl("tel:+15550100") << link << true << false;
        QTest::newRow("own scheme") << QUrl("brindle-test:open") << link << true << false;
        QTest::newRow("own scheme typed") << QUrl("brindle-test:open") << typed << true << false;
        QTest::newRow("redirect to mailto") << QUrl("mailto:x@example.com") << redirect << true << false;
        QTest::newRow("form to ftp") << QUrl("ftp://example.com/") << form << true << false;
        QTest::newRow("file") << QUrl("file:///etc/hostname") << link << true << false;
        QTest::newRow("file typed") << QUrl("file:///etc/hostname") << typed << true << false;
        QTest::newRow("data") << QUrl("data:text/html,<b>x</b>") << link << true << false;
        QTest::newRow("javascript") << QUrl("javascript:alert(1)") << link << true << false;
        QTest::newRow("mailto frame") << QUrl("mailto:someone@example.com") << link << false << false;
        QTest::newRow("blank asked by the program") << QUrl("about:blank") << typed << true << true;
        QTest::newRow("blank asked by a page") << QUrl("about:blank") << link << true << false;
        QTest::newRow("blank frame") << QUrl("about:blank") << int(TWebNavigationKind::Other) << false
                                     << true;
        QTest::newRow("inline frame")
            << QUrl("about:srcdoc") << int(TWebNavigationKind::Other) << false << true;
        QTest::newRow("other about page") << QUrl("about:settings") << typed << true << false;
    }
    void navigationFilter()
    {
        QFETCH(QUrl, url);
        QFETCH(int, kind);
        QFETCH(bool, mainFrame);
        QFETCH(bool, allowed);
        QCOMPARE(WebNavigationAllowed(url, TWebNavigationKind(kind), mainFrame), allowed);
    }

    // A click on each link of a page, as a user's: only the web link leads anywhere, and that in the view.
    void clickedLinksStayInTheView_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("follows");
        QTest::newRow("mailto") << 0 << false;
        QTest::newRow("ssh") << 1 << false;
        QTest::newRow("tel") << 2 << false;
        QTest::newRow("own scheme") << 3 << false;
        QTest::newRow("file") << 4 << false;
        QTest::newRow("new window") << 5 << false;
        QTest::newRow("window.open") << 6 << false;
        QTest::newRow("web link") << 7 << true;
    }
    void clickedLinksStayInTheView()
    {
        QFETCH(int, row);
        QFETCH(bool, follows);
        CannedHttp site;
        site.headers = "Content-Type: text/html\r\n";
        site.body = LinksPage;
        DesktopOpener opener;
        const QStringList schemes{"mailto", "ssh", "tel", "brindle-test", "file", "http", "https"};
        for (const QString& scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &opener, "open");
        const auto unset = qScopeGuard([&] {
            for (const QString& scheme : schemes)
                QDesktopServices::unsetUrlHandler(scheme);
        });

        TWebBrowserFrame frame;
        frame.resize(400, 600);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        const QString page = site.root() + QStringLiteral("/links");
        QVERIFY(load(frame, page));
        QCOMPARE(frame.wbReports->Title(), QStringLiteral("Links"));
        const QList<QWidget*> windowsBefore = visibleWindows();
        site.targets.clear();

        QWidget* input = frame.wbReports->View()->focusProxy();
        QVERIFY(input);
        // A busy engine can drop the first clicks on a page just loaded: click beside the links until the
        // page hears one, so that a link that leads nowhere is known to have been clicked.
        for (int i = 0; i < 40 && frame.wbReports->Title() != QLatin1String("Links, ready"); ++i) {
            QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(360, 560));
            QTest::qWait(250);
        }
        QCOMPARE(frame.wbReports->Title(), QStringLiteral("Links, ready"));
        QCOMPARE(frame.wbReports->PageURL(), QUrl(page));
        const QPoint at(20, row * RowHeight + RowHeight / 2);
        QTest::mouseMove(input, at);
        QTest::mouseClick(input, Qt::LeftButton, {}, at);
        if (follows) {
            QTRY_COMPARE_WITH_TIMEOUT(frame.wbReports->PageURL(), QUrl(site.root() + QStringLiteral("/next")),
                                      10000);
        } else {
            // Long enough for the engine to act on the click: the web link's row follows well within it.
            QTest::qWait(1500);
            QCOMPARE(frame.wbReports->PageURL(), QUrl(page));
            site.targets.removeAll("/favicon.ico"); // the engine asks for it on its own
            QCOMPARE(site.targets, QList<QByteArray>());
        }
        QCOMPARE(opener.opened, QList<QUrl>());
        QCOMPARE(visibleWindows(), windowsBefore);
    }

    void loadsPagesFromTheServerAndReadsTheirTitles()
    {
        const QString root = Fixture::Server().baseUrl();
        TWebBrowserFrame frame;
        frame.resize(400, 600);
        frame.show();
        QVERIFY(!frame.wbReports->isVisibleTo(&frame)); // invisible until something is shown
        QVERIFY(!frame.wbReports->View());              // and no engine started for nothing

        QVERIFY(load(
            frame,
            root + QStringLiteral(
                       "/reporting/GetInspectionReport?Database=CR_CORROW&SO_SITE_HAZARD_HDR_ID=88001")));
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
