#include "device/CredentialStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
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
// Set in the run that this binary starts inside a Secret Service of its own; only that run touches a
// keychain at all.
constexpr char PrivateVar[] = "BRINDLE_CREDENTIALS_PRIVATE_BUS";
// A service name of its own, besides the private Secret Service the keychain cases run in.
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
// Runs these tests again inside a session bus of their own, with an unlocked gnome-keyring whose files
// live in a scratch folder, so that no keychain case can ever reach the user's own keyring. Returns
// the run's exit code, or -1 when the tools are missing (the keychain cases then do not run).
int runInPrivateSecretService(const QStringList& arguments)
{
    const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (runner.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty())
        return -1;
    QTemporaryDir scratch;
    if (!scratch.isValid()) return -1;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(PrivateVar), QStringLiteral("1"));
    for (const char* var :
         {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString dir = scratch.filePath(QString::fromLatin1(var).toLower());
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QString::fromLatin1(var), dir);
    }
    // An empty unlock password would leave the daemon waiting for a prompt.
    const QString script =
        QStringLiteral("printf somepass | gnome-keyring-daemon --unlock --components=secrets >/dev/null ||"
                       " echo 'tst_credentials: gnome-keyring-daemon did not start' >&2; exec \"$@\"");
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(runner, QStringList{QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                  QStringLiteral("sh")} +
                          arguments);
    if (!run.waitForStarted() || !run.waitForFinished(-1)) return -1;
    return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : 1;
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
        if (!qEnvironmentVariableIsSet(PrivateVar)) {
            FKeychainMissing =
                QStringLiteral("no private Secret Service (it needs dbus-run-session and "
                               "gnome-keyring-daemon); the keychain is never used outside one");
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
        FKeychainMissing = QStringLiteral("the private Secret Service cannot store a password (%1)")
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
    if (!qEnvironmentVariableIsSet(PrivateVar)) {
        const int rc = runInPrivateSecretService(QCoreApplication::arguments());
        if (rc >= 0) return rc;
    }
    TestCredentials test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_credentials.moc"
