#include "device/CredentialStore.h"

#include "Application.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcCredentials, "brindle.credentials")

namespace {

struct JobOutcome
{
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// Runs one keychain job to its end or to the time-out, whichever comes first. The job is never
// parented or deleted here: a timed-out job may still have a Secret Service call in flight whose
// completion refers to it, so it stays alive and deletes itself once it finishes (auto-delete).
// The handler's context is the local loop, so a late finish no longer reaches this frame.
JobOutcome runJob(QKeychain::Job* job, int timeoutMs)
{
    JobOutcome outcome;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&outcome, &loop](QKeychain::Job* done) {
        outcome.finished = true;
        outcome.error = done->error();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) outcome.text = read->textData();
        loop.quit();
    });
    job->setAutoDelete(true);
    // Never the plain-text QSettings fallback: a password must not reach a file.
    job->setInsecureFallback(false);
    job->start();
    timer.start(timeoutMs);
    // exec() would forget a quit() that came before it.
    if (!outcome.finished) WaitInEventLoop(loop);
    if (!outcome.finished)
        qCWarning(lcCredentials, "keychain operation timed out after %d ms", timeoutMs);
    else if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        qCWarning(lcCredentials, "keychain unavailable (error %d)", int(outcome.error));
    return outcome;
}

// The jobs need the main thread's event loop; from anywhere else the store is not usable.
bool canRunJobs()
{
    const auto* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) return true;
    qCWarning(lcCredentials, "keychain used without an application or off the main thread");
    return false;
}

std::unique_ptr<TCredentialStore>& currentStore()
{
    static std::unique_ptr<TCredentialStore> store;
    return store;
}

} // namespace

TKeychainCredentialStore::TKeychainCredentialStore(QString service) : FService(std::move(service)) {}

TCredentialStore::Status TKeychainCredentialStore::ReadPassword(const QString& account, QString& password)
{
    password.clear();
    if (!canRunJobs()) return Status::Unavailable;
    auto* job = new QKeychain::ReadPasswordJob(FService);
    job->setKey(account);
    JobOutcome outcome = runJob(job, FTimeoutMs);
    if (!outcome.finished) return Status::Unavailable;
    if (outcome.error == QKeychain::EntryNotFound) return Status::NotFound;
    if (outcome.error != QKeychain::NoError) return Status::Unavailable;
    password = std::move(outcome.text);
    return Status::Ok;
}

TCredentialStore::Status TKeychainCredentialStore::WritePassword(const QString& account,
                                                                 const QString& password)
{
    if (!canRunJobs()) return Status::Unavailable;
    auto* job = new QKeychain::WritePasswordJob(FService);
    job->setKey(account);
    job->setTextData(password);
    const JobOutcome outcome = runJob(job, FTimeoutMs);
    return outcome.finished && outcome.error == QKeychain::NoError ? Status::Ok : Status::Unavailable;
}

TCredentialStore::Status TKeychainCredentialStore::DeletePassword(const QString& account)
{
    if (!canRunJobs()) return Status::Unavailable;
    auto* job = new QKeychain::DeletePasswordJob(FService);
    job->setKey(account);
    const JobOutcome outcome = runJob(job, FTimeoutMs);
    if (!outcome.finished) return Status::Unavailable;
    return outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound
               ? Status::Ok
               : Status::Unavailable;
}

TCredentialStore::Status TMemoryCredentialStore::ReadPassword(const QString& account, QString& password)
{
    password.clear();
    if (FUnavailable) return Status::Unavailable;
    const auto it = FPasswords.constFind(account);
    if (it == FPasswords.constEnd()) return Status::NotFound;
    password = *it;
    return Status::Ok;
}

TCredentialStore::Status TMemoryCredentialStore::WritePassword(const QString& account,
                                                               const QString& password)
{
    if (FUnavailable) return Status::Unavailable;
    FPasswords.insert(account, password);
    return Status::Ok;
}

TCredentialStore::Status TMemoryCredentialStore::DeletePassword(const QString& account)
{
    if (FUnavailable) return Status::Unavailable;
    FPasswords.remove(account);
    return Status::Ok;
}

TCredentialStore& CredentialStore()
{
    auto& store = currentStore();
    if (!store) store = std::make_unique<TKeychainCredentialStore>();
    return *store;
}

void SetCredentialStore(std::unique_ptr<TCredentialStore> store)
{
    currentStore() = std::move(store);
}
