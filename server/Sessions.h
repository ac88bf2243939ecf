#pragma once
// Who may use the server: the users (the samples, who belong to the companies whose user table lists
// them, and users added for every company), their passwords, and the two ways of signing in: the
// backend's sessions ("users/login", "users/logout") and the user table's "Security/Login". Both count
// against one throttle of failed sign-ins.
#include "HttpBasics.h"
#include "SignInThrottle.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct Company;
struct RecordedRequest;

struct User
{
    QString name;
    QString id;
    QByteArray salt;
    QByteArray hash;           // SHA-256 of salt + password, hexadecimal
    bool everyCompany = false; // else a user of the companies whose user table names it
};

// Whether user may use the databases of company.
bool belongs(const User& user, const Company& company);

class Sessions
{
public:
    Sessions();

    void loadSamples();
    void addUser(const QString& userName, const QString& password); // of every company

    Reply login(const RecordedRequest& rec);
    Reply logout(const RecordedRequest& rec);
    // The user table's row of a valid name and password with the password left out; no row otherwise.
    Reply securityLogin(const RecordedRequest& rec, const Company& company, const QString& serverUrl);

    // The user whose session token the request carries; nullptr without a live session.
    const User* sessionUser(const RecordedRequest& rec) const;

    QStringList tokens() const; // oldest first
    int logoutCount() const;
    void dropAll();

private:
    const User* findUser(const QString& name) const;
    bool checkPassword(const QString& name, const QString& password) const;
    std::optional<Reply> signInRefusal(const QString& name) const;
    bool trySignIn(const QString& name, const QString& password);

    QList<User> users;
    QHash<QString, QString> sessions; // token -> user name
    QStringList sessionOrder;
    int logouts = 0;
    SignInThrottle signIns; // both ways a password is checked count alike
    QElapsedTimer clock;
};
