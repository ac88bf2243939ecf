#include "device/CredentialStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <cstdio>
#include <memory>

using Status = TCredentialStore::Status;

char* toString(TCredentialStore::Status status)
{
    switch (status) {
    case Status::Ok:
        return qstrdup("Ok");
    case Status::NotFound:
        return qstrdup("NotFound");
    case Status::Unavailable:
        return qstrdup("Unavailable");
    }
    return qstrdup("?");
}

namespace {
// Set by the test command, which provides a Secret Service: there the keychain cases must not skip.
constexpr char RequireVar[] = "BRINDLE_REQUIRE_SECRET_SERVICE";
// Makes this binary act as the child process of keychainTimesOut.
constexpr char ChildVar[] = "BRINDLE_CREDENTIALS_CHILD";
// Kept apart from the application's own entries in case this runs on someone's desktop.
const QString TestService = QStringLiteral("BrindleClient-test");

QByteArray statusLine(std::initializer_list<Status> statuses)
{
    QByteArrayList names;
    for (Status s : statuses) {
        std::unique_ptr<char[]> name(toString(s));
        names << name.get();
    }
    return names.join(' ');
}

void spin(int msec)
{
    QEventLoop loop;
    QTimer::singleShot(msec, &loop, &QEventLoop::quit);
    loop.exec();
}

// Child side of keychainTimesOut: its session bus accepts connections and never answers, until the
// parent says "go" on stdin after taking the bus away altogether.
int runChild()
{
    TKeychainCredentialStore store(TestService);
    store.SetTimeout(300);
    QString password = QStringLiteral("stale");
    const Status read = store.ReadPassword(QStringLiteral("alice"), password);
    const Status write = store.WritePassword(QStringLiteral("alice"), QStringLiteral("child-secret"));
    std::printf("%s %s\n", statusLine({read, write}).constData(), password.isEmpty() ? "cleared" : "kept");
    std::fflush(stdout);

    char go[8] = {};
    if (!std::fgets(go, sizeof go, stdin)) return 2;
    // The abandoned jobs now fail and finish, long after the calls that started them returned.
    spin(500);

    // Nothing listens any more, so each call should fail at once; one still queued behind a stuck
    // job would instead run into this time-out.
    store.SetTimeout(10000);
    QElapsedTimer clock;
    clock.start();
    const Status read2 = store.ReadPassword(QStringLiteral("alice"), password);
    const Status write2 = store.WritePassword(QStringLiteral("alice"), QStringLiteral("child-secret"));
    const Status delete2 = store.DeletePassword(QStringLiteral("alice"));
    std::printf("%s %s\n", statusLine({read2, write2, delete2}).constData(),
                clock.elapsed() < 5000 ? "prompt" : "slow");
    std::fflush(stdout);
    return 0;
}
} // namespace

// Keychain cases skip where no usable Secret Service runs, except under the test command.
#define REQUIRE_KEYCHAIN()                                                                                   \
    do {                                                                                                     \
        if (!FKeychainMissing.isEmpty()) {                                                                   \
            if (qEnvironmentVariableIsSet(RequireVar)) QFAIL(qPrintable(FKeychainMissing));                  \
            QSKIP(qPrintable(FKeychainMissing));                                                             \
        }                                                                                                    \
    } while (false)

class TestCredentials : public QObject
{
    Q_OBJECT
    std::unique_ptr<TKeychainCredentialStore> FKeychain;
    QString FKeychainMissing; // why the keychain cases cannot run here; empty when they can
    QStringList FAccounts;    // keychain entries to remove after each case

    QString account(const QString& name)
    {
        // Unique per run, so entries left by an aborted run never satisfy a read.
        FAccounts << name + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        return FAccounts.last();
    }

    std::unique_ptr<TCredentialStore> makeStore(const QString& kind)
    {
        if (kind == QLatin1String("memory")) return std::make_unique<TMemoryCredentialStore>();
        return std::make_unique<TKeychainCredentialStore>(TestService);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            FKeychainMissing = QStringLiteral("no D-Bus session bus; run the tests through ./test, which "
                                              "starts one with a Secret Service");
            return;
        }
        FKeychain = std::make_unique<TKeychainCredentialStore>(TestService);
        // A write, not just a read: a Secret Service without an unlocked collection answers reads
        // but cannot store anything.
        const QString probe = QStringLiteral("probe.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const Status written = FKeychain->WritePassword(probe, QStringLiteral("probe"));
        if (written == Status::Ok) {
            FKeychain->DeletePassword(probe);
            return;
        }
        FKeychainMissing = QStringLiteral("the Secret Service here cannot store a password (%1); run the "
                                          "tests through ./test, which starts an unlocked one")
                               .arg(QString::fromLatin1(std::unique_ptr<char[]>(toString(written)).get()));
    }

    void cleanup()
    {
        if (FKeychainMissing.isEmpty())
            for (const QString& a : std::as_const(FAccounts))
                FKeychain->DeletePassword(a);
        FAccounts.clear();
    }

    // The same life cycle on both stores, so the memory store that frame tests use cannot drift
    // from what the real one does.
    void lifeCycle_data()
    {
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("accountName");
        QTest::addColumn<QString>("password");
        // clang-format off
        for (const char* store : {"keychain", "memory"}) {
            QTest::addRow("%s: ascii", store) << store << "alice" << "s3cret";
            QTest::addRow("%s: non-ASCII and =", store) << store << "alice" << "pä=ß€ ✓ 中文 =x=";
            QTest::addRow("%s: surrounding spaces kept", store) << store << "alice" << "  pass word  ";
            QTest::addRow("%s: odd account name", store) << store << "ünïcode=user@site;[Data]" << "p=w";
            QTest::addRow("%s: empty", store) << store << "alice" << "";
        }
        // clang-format on
    }
    void lifeCycle()
    {
        QFETCH(QString, store);
        QFETCH(QString, accountName);
        QFETCH(QString, password);
        if (store == QLatin1String("keychain")) REQUIRE_KEYCHAIN();
        auto credentials = makeStore(store);
        const QString acct = account(accountName);
        const QString neighbour = account(accountName + QStringLiteral("-other"));

        QString out = QStringLiteral("stale");
        QCOMPARE(credentials->ReadPassword(acct, out), Status::NotFound);
        QCOMPARE(out, QString());

        QCOMPARE(credentials->WritePassword(acct, password), Status::Ok);
        QCOMPARE(credentials->ReadPassword(acct, out), Status::Ok);
        QCOMPARE(out, password);
        QCOMPARE(credentials->ReadPassword(neighbour, out), Status::NotFound);

        const QString changed = password + QStringLiteral("-changed");
        QCOMPARE(credentials->WritePassword(acct, changed), Status::Ok);
        QCOMPARE(credentials->ReadPassword(acct, out), Status::Ok);
        QCOMPARE(out, changed);

        QCOMPARE(credentials->WritePassword(neighbour, password), Status::Ok);
        QCOMPARE(credentials->DeletePassword(acct), Status::Ok);
        out = QStringLiteral("stale");
        QCOMPARE(credentials->ReadPassword(acct, out), Status::NotFound);
        QCOMPARE(out, QString());
        QCOMPARE(credentials->ReadPassword(neighbour, out), Status::Ok);
        QCOMPARE(out, password);
        // Signing out twice, or with nothing stored, is not an error.
        QCOMPARE(credentials->DeletePassword(acct), Status::Ok);
    }

    // The keychain keeps entries for the next start: a second store object (as after a restart)
    // reads what the first wrote.
    void keychainEntryOutlivesStoreObject()
    {
        REQUIRE_KEYCHAIN();
        const QString acct = account(QStringLiteral("bob"));
        {
            TKeychainCredentialStore writer(TestService);
            QCOMPARE(writer.WritePassword(acct, QStringLiteral("kept")), Status::Ok);
        }
        TKeychainCredentialStore reader(TestService);
        QString out;
        QCOMPARE(reader.ReadPassword(acct, out), Status::Ok);
        QCOMPARE(out, QStringLiteral("kept"));
        TKeychainCredentialStore otherService(TestService + QStringLiteral("-other"));
        QCOMPARE(otherService.ReadPassword(acct, out), Status::NotFound);
    }

    // A Secret Service that never answers: each call gives up after the time-out and reports
    // Unavailable; the abandoned jobs completing later (once the bus goes away) must not reach freed
    // state, crash the process, or keep later calls waiting.
    void keychainTimesOut()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QLocalServer bus;
        bus.setSocketOptions(QLocalServer::UserAccessOption);
        QVERIFY2(bus.listen(dir.filePath(QStringLiteral("bus"))), qPrintable(bus.errorString()));
        QList<QLocalSocket*> held; // accepted and left unanswered
        connect(&bus, &QLocalServer::newConnection, this, [&] {
            while (QLocalSocket* s = bus.nextPendingConnection())
                held << s;
        });

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildVar), QStringLiteral("1"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("bus")));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.remove(QStringLiteral("DESKTOP_SESSION"));
        env.remove(QStringLiteral("KDE_FULL_SESSION"));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine() || child.state() == QProcess::NotRunning, 20000);
        QCOMPARE(child.readLine().trimmed(), QByteArray("Unavailable Unavailable cleared"));
        QVERIFY(!held.isEmpty()); // it did reach our bus and was left waiting there

        qDeleteAll(held);
        held.clear();
        bus.close();
        child.write("go\n");
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readLine().trimmed(), QByteArray("Unavailable Unavailable Unavailable prompt"));

        // No plain-text fallback: nothing was written under the child's home or config folders.
        QDirIterator files(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        QStringList written;
        while (files.hasNext())
            written << files.next();
        QCOMPARE(written, QStringList());
    }

    // Frame tests rely on this mode for the "no credential store" path.
    void memoryUnavailableChangesNothing()
    {
        TMemoryCredentialStore store;
        QCOMPARE(store.WritePassword(QStringLiteral("alice"), QStringLiteral("before")), Status::Ok);
        store.SetUnavailable(true);
        QString out = QStringLiteral("stale");
        QCOMPARE(store.ReadPassword(QStringLiteral("alice"), out), Status::Unavailable);
        QCOMPARE(out, QString());
        QCOMPARE(store.WritePassword(QStringLiteral("alice"), QStringLiteral("after")), Status::Unavailable);
        QCOMPARE(store.WritePassword(QStringLiteral("carol"), QStringLiteral("new")), Status::Unavailable);
        QCOMPARE(store.DeletePassword(QStringLiteral("alice")), Status::Unavailable);

        store.SetUnavailable(false);
        QCOMPARE(store.ReadPassword(QStringLiteral("alice"), out), Status::Ok);
        QCOMPARE(out, QStringLiteral("before"));
        QVERIFY(!store.Contains(QStringLiteral("carol")));
    }

    void processWideStore()
    {
        auto* keychain = dynamic_cast<TKeychainCredentialStore*>(&CredentialStore());
        QVERIFY(keychain);
        QCOMPARE(keychain->Service(), QStringLiteral("BrindleClient"));

        auto memory = std::make_unique<TMemoryCredentialStore>();
        TMemoryCredentialStore* installed = memory.get();
        SetCredentialStore(std::move(memory));
        QCOMPARE(&CredentialStore(), static_cast<TCredentialStore*>(installed));
        QCOMPARE(CredentialStore().WritePassword(QStringLiteral("alice"), QStringLiteral("x")), Status::Ok);
        QVERIFY(installed->Contains(QStringLiteral("alice")));

        SetCredentialStore(nullptr);
        QVERIFY(dynamic_cast<TKeychainCredentialStore*>(&CredentialStore()));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(ChildVar)) return runChild();
    TestCredentials test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_credentials.moc"
