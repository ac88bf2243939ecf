// Waits on the server as the user meets them: while a slow server holds a look-up, the cursor says
// that the client is working, and a click made meanwhile does not act once the wait is over. The
// click comes the way the window system delivers one, queued until the event loop takes input, which
// is where a wait that set input aside used to leave it for later.
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "Frames.Brindle.h"
#include "Frames.GoogleMaps.h"
#include "MapService.h"
#include "RawHttpServer.h"
#include "SecurityClientdm.h"
#include "device/BarcodeReader.h"
#include "device/CredentialStore.h"
#include "ui/MultiView.h"

#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace {
// A press and a release on the middle of target, queued as the window system queues them.
void queueClick(QWidget* target)
{
    QWidget* top = target->window();
    const QPoint middle = target->rect().center();
    const QPointF local = target->mapTo(top, middle);
    const QPointF global = target->mapToGlobal(middle);
    using W = QWindowSystemInterface;
    W::handleMouseEvent<W::AsynchronousDelivery>(top->windowHandle(), local, global, Qt::LeftButton,
                                                 Qt::LeftButton, QEvent::MouseButtonPress);
    W::handleMouseEvent<W::AsynchronousDelivery>(top->windowHandle(), local, global, Qt::NoButton,
                                                 Qt::LeftButton, QEvent::MouseButtonRelease);
}

// Counts the presses that reach a window, and whether they came while the test was still waiting.
class PressWatch : public QObject
{
public:
    bool waiting = true;
    int duringWait = 0;
    int afterWait = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) ++(waiting ? duringWait : afterWait);
        return false;
    }
};
} // namespace

class TestWaits : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;

    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }
    BrindleServer& server() const { return Fixture::Server(); }

    // Signed in, with the map service at mapsRoot where one is given.
    void boot(const QString& mapsRoot = QString())
    {
        QString maps;
        if (!mapsRoot.isEmpty()) maps = QStringLiteral("\n[Maps]\nApiKey=test-key\nServiceURL=") + mapsRoot;
        Fixture::WriteConfig(QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\nDatabase=CR_CORROW\n"
                                            "Username=demo\nSiteHazardInfo=1\n")
                                 .arg(server().port()) +
                             maps);
        CredentialStore().WritePassword(QStringLiteral("demo"), QStringLiteral("demo"));
        form = Fixture::BootForm();
        QTRY_VERIFY(form->BrindleFrame() && frame()->isVisible());
    }
    void openScanner()
    {
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        QVERIFY(frame()->TMSFMXNativeBarCodeScannerPopup1);
        QVERIFY(frame()->TMSFMXNativeBarCodeScannerPopup1->isVisible());
    }

private Q_SLOTS:
    void initTestCase() { Fixture::UseMemoryCredentialStore(); }
    void cleanup()
    {
        server().clearFaults();
        dmSecurityClient->EMSProvider->SetTimeout(0);
        Fixture::TakeMessageBoxText();
        Fixture::DestroyForm();
    }

    void clickDuringALookUpIsDroppedAndTheCursorShowsTheWait()
    {
        boot();
        openScanner();
        QVERIFY(!form->MultiView1->IsShowed());
        PressWatch presses;
        form->windowHandle()->installEventFilter(&presses);
        // The look-up's first request is answered late; meanwhile the user taps the drawer's cog.
        server().delayNext(1500);
        QTimer::singleShot(0, form, [this] { queueClick(form->btnConfig); });
        QList<int> cursors; // the override cursor's shape as the wait goes on, -1 for none
        QTimer sampler;
        connect(&sampler, &QTimer::timeout, this, [&cursors] {
            const QCursor* c = QGuiApplication::overrideCursor();
            cursors << (c ? int(c->shape()) : -1);
        });
        sampler.start(50);
        frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(QStringLiteral("S-10452"));
        sampler.stop();
        presses.waiting = false;
        QCOMPARE(frame()->lbMessage->text(), QStringLiteral("Sales Order: 10452"));

        QVERIFY2(cursors.contains(int(Qt::WaitCursor)), qPrintable(QString::number(cursors.size())));
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        // The click reached the window while the look-up waited, and nothing is left to arrive later.
        QCOMPARE(presses.duringWait, 1);
        QWindowSystemInterface::flushWindowSystemEvents();
        QCoreApplication::processEvents();
        QCOMPARE(presses.afterWait, 0);
        QVERIFY(!form->MultiView1->IsShowed());
        // Input after the wait is the user's as ever.
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        QVERIFY(form->MultiView1->IsShowed());
        form->MultiView1->HideMaster();
        QTRY_VERIFY(!form->MultiView1->isVisible());
    }

    // An error that no handler catches (here a look-up the server does not answer in time) opens
    // over the client's window, not somewhere on the screen behind it.
    void uncaughtErrorOpensOverTheWindow()
    {
        boot();
        openScanner();
        dmSecurityClient->EMSProvider->SetTimeout(300);
        server().delayNext(3000);
        frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(QStringLiteral("S-10452"));
        QTRY_VERIFY(TApplication::LastMessageBox());
        QMessageBox* box = TApplication::LastMessageBox();
        QVERIFY(!box->text().isEmpty());
        QCOMPARE(box->parentWidget(), form);
        QVERIFY(box->isWindow());
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    // The map asks for the distance and waits for it; Back tapped meanwhile does not close the map
    // once the answer is in.
    void backDuringASlowDistanceIsDropped()
    {
        RawHttpServer maps;
        maps.answer = [](const RawRequest& r) {
            RecordedRequest rec;
            const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(r.target));
            rec.method = r.method;
            rec.path = url.path();
            rec.queryItems = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
            const MapService::Answer a = MapService::answer(rec);
            RawAnswer answer = RawAnswer::Reply(a.status, a.body, a.contentType);
            if (rec.path.endsWith(QLatin1String("/distancematrix/json"))) answer.delayMs = 1500;
            return answer;
        };
        boot(maps.url(QStringLiteral("/maps/api/")));
        openScanner();
        frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(QStringLiteral("S-10452"));
        QCOMPARE(frame()->lbMessage->text(), QStringLiteral("Sales Order: 10452"));
        TGoogleMapsFrame* mapFrame = form->GoogleMapsFrame();
        QTimer::singleShot(0, form, [mapFrame] { queueClick(mapFrame->btnGoogleMapPrev); });
        QTest::mouseClick(form->btnMap, Qt::LeftButton);
        QVERIFY(mapFrame->lbDirections->text().startsWith(QStringLiteral("Distance: ")));
        QWindowSystemInterface::flushWindowSystemEvents();
        QCoreApplication::processEvents();
        QVERIFY(mapFrame->isVisible());
        QTest::mouseClick(mapFrame->btnGoogleMapPrev, Qt::LeftButton);
        QTRY_VERIFY(!mapFrame->isVisible());
    }
};

BRINDLE_TEST_MAIN(TestWaits)
#include "tst_waits.moc"
