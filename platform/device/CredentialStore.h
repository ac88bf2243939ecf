#pragma once
// Where the sign-in password is kept between starts: the system's credential store, never a file.
//
// All calls block and belong on the main thread. A store that cannot be reached (no Secret
// Service, locked, refused, too slow) reports Unavailable; the caller then keeps nothing.
#include <QHash>
#include <QString>
#include <memory>

class TCredentialStore
{
public:
    enum class Status { Ok, NotFound, Unavailable };

    virtual ~TCredentialStore() = default;

    // Ok: password holds the stored text. Otherwise password is cleared.
    virtual Status ReadPassword(const QString& account, QString& password) = 0;
    // Ok or Unavailable; an existing entry is replaced.
    virtual Status WritePassword(const QString& account, const QString& password) = 0;
    // Ok once no entry is left, including when there was none; otherwise Unavailable.
    virtual Status DeletePassword(const QString& account) = 0;
};

// The platform keychain through QtKeychain (Secret Service on Linux, Keychain on Apple systems).
class TKeychainCredentialStore : public TCredentialStore
{
public:
    explicit TKeychainCredentialStore(QString service = QStringLiteral("BrindleClient"));

    const QString& Service() const { return FService; }
    // How long one keychain operation may take before it counts as Unavailable.
    int Timeout() const { return FTimeoutMs; }
    void SetTimeout(int msec) { FTimeoutMs = msec < 0 ? 0 : msec; }

    Status ReadPassword(const QString& account, QString& password) override;
    Status WritePassword(const QString& account, const QString& password) override;
    Status DeletePassword(const QString& account) override;

private:
    QString FService;
    int FTimeoutMs = 5000;
};

// Keeps passwords in memory only; for tests, which can also make it act unavailable.
class TMemoryCredentialStore : public TCredentialStore
{
public:
    bool Unavailable() const { return FUnavailable; }
    // While unavailable every call fails and nothing changes; the entries survive it.
    void SetUnavailable(bool unavailable) { FUnavailable = unavailable; }
    bool Contains(const QString& account) const { return FPasswords.contains(account); }

    Status ReadPassword(const QString& account, QString& password) override;
    Status WritePassword(const QString& account, const QString& password) override;
    Status DeletePassword(const QString& account) override;

private:
    QHash<QString, QString> FPasswords;
    bool FUnavailable = false;
};

// The process-wide store; a TKeychainCredentialStore unless replaced. Don't keep the reference
// across SetCredentialStore.
TCredentialStore& CredentialStore();
// Replaces the process-wide store (tests); nullptr goes back to the keychain store.
void SetCredentialStore(std::unique_ptr<TCredentialStore> store);
