#pragma once
// The text-message service's messages resource, as the stand-in server answers it:
//
//   POST /2010-04-01/Accounts/<account>/Messages.json   (form fields From, To, Body)
//
// Basic credentials of a known account, for that account's own path, are required: without them the
// answer is 401 with a challenge and a JSON error. A good post is kept and answered 201 with the
// message as JSON. Nothing is sent anywhere.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

struct SmsMessage
{
    QString sid; // "SM" + 32 hexadecimal digits, made up here
    QString accountSid;
    QString from;
    QString to;
    QString body;
};

class SmsService
{
public:
    static const char* const PathPrefix;       // "/2010-04-01/Accounts/"
    static constexpr int MaxBodyLength = 1600; // characters of one message
    static constexpr int MaxKept = 100;        // messages kept, newest last

    struct Answer
    {
        int status = 0;
        QByteArray contentType;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // besides the content type
    };

    // Whether a (decoded) path belongs to this service.
    static bool handles(const QString& path);

    void addAccount(const QString& accountSid, const QString& authToken);
    Answer answer(const QByteArray& method, const QString& path, const QByteArray& authorization,
                  const QByteArray& contentType, const QByteArray& body);
    QList<SmsMessage> messages() const { return kept; }

private:
    QHash<QString, QByteArray> accounts; // account -> SHA-256 of its token
    QList<SmsMessage> kept;
};
