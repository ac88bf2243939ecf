#pragma once
// The stand-in application server: the backend session API, the dataset resources of both companies,
// the three posts, the inspection report page and the company web service, on 127.0.0.1 only.
//
// Tests start it in-process on port 0, steer the next reply into a fault and look at what arrived.
//
// Every backend resource but the session calls needs a live session, and a request that names a company
// database ("Database=") must come from a user of that company (Private::admit). Requests are screened
// from their head, before their body is read (RequestGuard.h), and received files are written all or
// nothing.
#include "RequestGuard.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>

#include "SmsService.h"

struct RecordedRequest
{
    QByteArray method;                         // "GET", "POST", ...
    QString path;                              // decoded, e.g. "/RADServer11/EMSServer.dll/Capture/SO"
    QByteArray rawQuery;                       // the query string as it arrived, without "?"
    QList<QPair<QString, QString>> queryItems; // decoded the way web servers do ("+" is a blank)
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int status = 0; // the status sent back; 0 when the connection was dropped

    bool hasQueryItem(const QString& name) const;
    QString queryValue(const QString& name) const; // the first item of that name
    bool hasHeader(const QByteArray& name) const;  // header names match without regard to case
    QByteArray header(const QByteArray& name) const;
};

class BrindleServer : public QObject
{
    Q_OBJECT

public:
    // The path every backend request is under.
    static const char* const BasePath; // "/RADServer11/EMSServer.dll"
    static const char* const FireDACContentType;

    explicit BrindleServer(QObject* parent = nullptr);
    ~BrindleServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one (read it back with port()). Call it in the thread the
    // server lives in; a test that needs a server answering while its own thread waits moves it first.
    Q_INVOKABLE bool listen(quint16 port = 0);
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // Where received photos, checklists and device reports are written; empty keeps them in memory only.
    void setDataFolder(const QString& folder);
    QString dataFolder() const;

    // Users valid on every company database, besides the sample users (who belong to the companies
    // whose user table lists them).
    void addUser(const QString& userName, const QString& password);
    // Serves a dataset document (one table) in place of the sample of the same table name of the
    // company that the alias names; false for an unknown alias or a document that does not parse.
    bool replaceSample(const QString& alias, const QByteArray& document);

    // Sizes and time-outs of requests; applies to connections accepted after the call.
    void setLimits(const ServerLimits& limits);
    ServerLimits limits() const;

    // Accounts of the text-message service's stand-in, and the messages it accepted (the last hundred).
    void addSmsAccount(const QString& accountSid, const QString& authToken);
    QList<SmsMessage> smsMessages() const;

    // Faults for the next request only; several may be combined.
    void failNext(int httpStatus, const QByteArray& body,
                  const QByteArray& contentType = QByteArrayLiteral("application/json"));
    void nextContentType(const QByteArray& contentType);
    void nextEmptyBody();
    void delayNext(int ms);
    // Closes the connection of the next request without a reply. An HTTP stack resends a request whose
    // connection was dropped, a varying number of times; so exact repeats of that request are dropped
    // too, until a different request arrives or clearFaults() is called.
    void dropNext();
    void clearFaults();

    // Recording of requests and received rows (on by default; the executable turns it off so that a
    // long run does not keep every photo in memory).
    void setRecording(bool on);
    QList<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const;
    void clearRequests();
    // Rows of the deltas accepted by a post resource ("Capture/PostAttachments" ...), each as it
    // arrived: {"RowState":..., "Original":{...}, "Current":{...}}.
    QJsonArray receivedRows(const QString& resource) const;
    // Files written to the data folder, absolute paths, oldest first.
    QStringList savedFiles() const;

    QStringList sessionTokens() const;
    int logoutCount() const;
    // Forgets every session, as a restarted server would.
    void dropSessions();

Q_SIGNALS:
    // One line per answered request: method, path (never the query, which may hold a password), status.
    void requestLogged(const QString& line);

private:
    class Private;
    friend class Private;
    std::unique_ptr<Private> d;
};
