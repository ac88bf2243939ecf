#pragma once
// Exceptions and conversion helpers of the platform layer.
//
// Units throw these types with the text the user sees; the application object shows the
// message of any exception that no handler caught (see Application.h).
#include <QString>
#include <QVariant>
#include <exception>

class Exception : public std::exception
{
public:
    explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// A text that does not convert to the type asked for.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// A file that cannot be read or written.
class EFileError : public Exception
{
public:
    using Exception::Exception;
};

// The dataset layer: bad field names, bad documents, wrong states.
class EFDException : public Exception
{
public:
    using Exception::Exception;
};

// Transport failures: refused connections, time-outs, dropped replies.
class ENetHTTPClientException : public Exception
{
public:
    using Exception::Exception;
};

// The application server answered with an error status.
class EEMSHTTPError : public Exception
{
public:
    EEMSHTTPError(int code, QString message) : Exception(std::move(message)), FCode(code) {}
    int Code() const noexcept { return FCode; }

private:
    int FCode;
};

// Conversions that raise EConvertError naming the bad value, as the old run-time did.
int StrToInt(const QString& s);
qint64 StrToInt64(const QString& s);
double StrToFloat(const QString& s);
int StrToIntDef(const QString& s, int def);
bool TryStrToInt(const QString& s, int& value);
// Integer conversion of a variant; an unconvertible value raises EConvertError.
int VarToInt(const QVariant& v);
