/*
 * Defines the process-wide settings with their starting values and the reset back to them. Adds
 * small helpers for the settings file's path, address text, variant-to-integer conversion and
 * removing one character.
 */
#include "Global.h"

#include "Paths.h"
#include "SysUtils.h"

namespace Global {
QString Database;
QString CorrowDB;
QString PalmoraDB;
QString CorrowTestDB;
QString PalmoraTestDB;
QString IPAddress;
qint32 PortNumber = 0;
QString BaseURL;
bool Testing = false;
qint32 ResourceID = 0;
QString EmsUserID;
QString CompanyEMSID;
QString CompanyBaseURL;
QFuture<bool> ConnectFuture;

void ResetGlobals()
{
    Database.clear();
    CorrowDB.clear();
    PalmoraDB.clear();
    CorrowTestDB.clear();
    PalmoraTestDB.clear();
    IPAddress.clear();
    PortNumber = 0;
    BaseURL.clear();
    Testing = false;
    ResourceID = 0;
    EmsUserID.clear();
    CompanyEMSID.clear();
    CompanyBaseURL.clear();
    ConnectFuture = QFuture<bool>();
}

bool IsCompanyDatabase(TCompany company)
{
    // Either alias matches, so Testing plays no part in this answer.
    return Database == CompanyDatabase(company, false) || Database == CompanyDatabase(company, true);
}

QString CompanyDatabase(TCompany company, bool testing)
{
    if (company == TCompany::Palmora) return testing ? PalmoraTestDB : PalmoraDB;
    // Every company other than Palmora falls to the Corrow aliases.
    return testing ? CorrowTestDB : CorrowDB;
}
} // namespace Global

QString ConfigIniPath()
{
    return DocumentsFile(QStringLiteral("Config.ini"));
}

QString JoinAddress(const QString& A, const QString& B, const QString& C)
{
    QString result = A + QStringLiteral(", ") + B;
    // Example: A "12 Main St", B "Springfield", C "" gives "12 Main St, Springfield"; with C "9"
    // it becomes "12 Main St, Springfield 9".
    if (!C.isEmpty()) result += QLatin1Char(' ') + C;
    return result;
}

qint32 VarToIntDef0(const QVariant& value)
{
    if (value.isNull()) return 0;
    return VarToInt(value);
}

QString RemoveChar(const QString& S, const QString& C)
{
    if (C.size() != 1) return S;
    QString result = S;
    result.remove(C.at(0));
    return result;
}
