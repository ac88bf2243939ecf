#include "AppFixture.h"
#include "Global.h"
#include "SysUtils.h"

class TestGlobal : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void joinAddress_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("c");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no third part") << "12 Main St"
                                       << "Springfield"
                                       << ""
                                       << "12 Main St, Springfield";
        QTest::newRow("third part") << "12 Main St"
                                    << "Springfield"
                                    << "T5X"
                                    << "12 Main St, Springfield T5X";
        // A blank third part still counts: "A" and "B" join as "A, B", then a space and the blank,
        // giving two trailing spaces.
        QTest::newRow("blank third part kept") << "A"
                                               << "B"
                                               << " "
                                               << "A, B  ";
    }
    void joinAddress()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, c);
        QFETCH(QString, expected);
        QCOMPARE(JoinAddress(a, b, c), expected);
    }

    void removeChar_data()
    {
        QTest::addColumn<QString>("s");
        QTest::addColumn<QString>("c");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hyphens") << "a-b-c"
                                 << "-"
                                 << "abc";
        QTest::newRow("empty char") << "a-b-c"
                                    << ""
                                    << "a-b-c";
        // RemoveChar strips only a one-character argument; an empty or two-character one leaves
        // the text unchanged.
        QTest::newRow("two chars") << "a-b-c"
                                   << "-b"
                                   << "a-b-c";
        QTest::newRow("phone number") << "+1 (555) 010-0000"
                                      << " "
                                      << "+1(555)010-0000";
    }
    void removeChar()
    {
        QFETCH(QString, s);
        QFETCH(QString, c);
        QFETCH(QString, expected);
        QCOMPARE(RemoveChar(s, c), expected);
    }

    void varToIntDef0()
    {
        // A null variant gives 0, numeric strings, whole doubles and 64-bit integers convert, and
        // a non-numeric string throws rather than defaulting.
        QCOMPARE(VarToIntDef0(QVariant()), 0);
        QCOMPARE(VarToIntDef0(QVariant(QStringLiteral("12"))), 12);
        QCOMPARE(VarToIntDef0(QVariant(7.0)), 7);
        QCOMPARE(VarToIntDef0(QVariant(qint64(42))), 42);
        QVERIFY_THROWS_EXCEPTION(EConvertError, VarToIntDef0(QVariant(QStringLiteral("twelve"))));
    }

    void strToIntNamesTheBadValue()
    {
        QCOMPARE(StrToInt(QStringLiteral("0042")), 42);
        QCOMPARE(StrToInt(QStringLiteral("-7")), -7);
        try {
            StrToInt(QStringLiteral("12a"));
            QFAIL("no error");
        } catch (const EConvertError& e) {
            // The message quotes the rejected text in single quotes.
            QCOMPARE(e.Message(), QStringLiteral("'12a' is not a valid integer value"));
        }
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToInt(QString()));
        // 99999999999 is above 2147483647, the largest int, so it throws instead of wrapping.
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToInt(QStringLiteral("99999999999")));
    }
};

BRINDLE_TEST_MAIN(TestGlobal)
#include "tst_global.moc"
