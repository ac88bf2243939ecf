// The large-library parts of the platform (web view, document viewer, camera) load on first use:
// they are found where the build puts them, and a missing module or function is an error the user
// can read, never a crash.
#include "Modules.h"
#include "SysUtils.h"

#include <QtTest>

class TestModules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsTheBuiltModules_data()
    {
        QTest::addColumn<QByteArray>("module");
        QTest::addColumn<QByteArray>("symbol");
        QTest::newRow("web view") << QByteArray("BrindleWebView") << QByteArray("BrindleNewWebView");
        QTest::newRow("document viewer") << QByteArray("BrindlePdfView") << QByteArray("BrindleNewPdfView");
        QTest::newRow("camera") << QByteArray("BrindleCamera") << QByteArray("BrindleNewCameraSession");
    }
    void findsTheBuiltModules()
    {
        QFETCH(QByteArray, module);
        QFETCH(QByteArray, symbol);
        QVERIFY(ModuleFunction(module.constData(), symbol.constData()));
    }

    void failuresAreReadable_data()
    {
        QTest::addColumn<QByteArray>("module");
        QTest::addColumn<QByteArray>("symbol");
        QTest::newRow("no such module")
            << QByteArray("BrindleNoSuchModule") << QByteArray("BrindleNewWebView");
        QTest::newRow("no such function")
            << QByteArray("BrindleWebView") << QByteArray("BrindleNoSuchFunction");
    }
    void failuresAreReadable()
    {
        QFETCH(QByteArray, module);
        QFETCH(QByteArray, symbol);
        try {
            ModuleFunction(module.constData(), symbol.constData());
            QFAIL("no error raised");
        } catch (const Exception& e) {
            QVERIFY2(e.Message().startsWith(
                         QStringLiteral("The %1 module cannot be loaded: ").arg(QLatin1String(module))),
                     qPrintable(e.Message()));
        }
    }
};

QTEST_MAIN(TestModules)
#include "tst_modules.moc"
