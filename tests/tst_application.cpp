// Handlers connected with connectGuarded: what they raise is shown, and stops at the handler.
#include "Application.h"
#include "SysUtils.h"
#include "TestMain.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <stdexcept>

class TestApplication : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { Fixture::TakeMessageBoxText(); }

    void raisedFromAClickIsShown_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ours") << 0 << "Nothing To Send";
        QTest::newRow("conversion") << 1 << "'A12' is not a valid integer value";
        QTest::newRow("standard") << 2 << "disk full";
        QTest::newRow("anything else") << 3 << "Unknown error";
    }
    void raisedFromAClickIsShown()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        QWidget window;
        auto* button = new QPushButton(QStringLiteral("Send"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int calls = 0;
        connectGuarded(button, &QPushButton::clicked, &window, [&] {
            ++calls;
            switch (kind) {
            case 0:
                throw Exception(QStringLiteral("Nothing To Send"));
            case 1:
                StrToInt(QStringLiteral("A12"));
                break;
            case 2:
                throw std::runtime_error("disk full");
            default:
                throw 42;
            }
        });
        // Connected after the handler: it hears the click only when the exception stayed inside it.
        QSignalSpy laterReceiver(button, &QPushButton::clicked);
        QSignalSpy messages(qobject_cast<TApplication*>(qApp), &TApplication::MessageShown);

        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(calls, 1);
        QCOMPARE(messages.count(), 1);
        QCOMPARE(Fixture::TakeMessageBoxText(), shown);
        QCOMPARE(laterReceiver.count(), 1);
        QVERIFY(!button->isDown());
        // And the program goes on.
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(calls, 2);
        QCOMPARE(laterReceiver.count(), 2);
    }

    // While the main thread waits, what the user does is dropped and no later acts; only the release
    // of a press made before the wait still comes, so that no button is left held down.
    void waitDropsInputButEndsAPressMadeBefore()
    {
        QWidget window;
        auto* before = new QPushButton(QStringLiteral("Before"), &window);
        auto* during = new QPushButton(QStringLiteral("During"), &window);
        during->move(0, 40);
        auto* edit = new QLineEdit(&window);
        edit->move(0, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy beforeClicks(before, &QPushButton::clicked), duringClicks(during, &QPushButton::clicked);
        QTest::mousePress(before, Qt::LeftButton);
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            QTest::mouseRelease(before, Qt::LeftButton);
            QTest::mouseClick(during, Qt::LeftButton);
            QTest::keyClicks(edit, QStringLiteral("abc"));
            loop.quit();
        });
        WaitInEventLoop(loop);
        QCOMPARE(beforeClicks.count(), 1);
        QVERIFY(!before->isDown());
        QCOMPARE(duringClicks.count(), 0);
        QCOMPARE(edit->text(), QString());
        // After the wait the user's input acts as ever.
        QTest::mouseClick(during, Qt::LeftButton);
        QCOMPARE(duringClicks.count(), 1);
    }

    void handlerTakesTheArgumentsItNames()
    {
        QSpinBox spin;
        int value = 0, bare = 0;
        const QMetaObject::Connection withValue =
            connectGuarded(&spin, &QSpinBox::valueChanged, this, [&](int v) { value = v; });
        connectGuarded(&spin, &QSpinBox::valueChanged, this, [&] { ++bare; });
        spin.setValue(7);
        QCOMPARE(value, 7);
        QCOMPARE(bare, 1);
        // The connection is Qt's own: it can be dropped as any other.
        QVERIFY(disconnect(withValue));
        spin.setValue(9);
        QCOMPARE(value, 7);
        QCOMPARE(bare, 2);
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestApplication)
#include "tst_application.moc"
