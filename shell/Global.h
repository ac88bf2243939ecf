#pragma once
// Process-wide settings that every part of the client reads. All start empty or zero; the main form
// fills them from Config.ini when it is created. Touched on the main thread only.
#include <QFuture>
#include <QString>
#include <QVariant>

namespace Global {
extern QString Database;
extern QString CorrowDB;
extern QString PalmoraDB;
extern QString CorrowTestDB;
extern QString PalmoraTestDB;
extern QString IPAddress;
extern qint32 PortNumber;
extern QString BaseURL;
extern bool Testing;
extern qint32 ResourceID;
extern QString EmsUserID;
extern QString CompanyEMSID;
extern QString CompanyBaseURL;
// The last reachability probe; its value stays readable once it has finished.
extern QFuture<bool> ConnectFuture;

// Back to the values at process start (tests boot the client more than once).
void ResetGlobals();

enum class TCompany { Corrow, Palmora };
// Whether Database names the company's live or test database. Each company is asked on its own, so
// an alias listed for both answers for both, and one listed for neither (a first start) for none.
bool IsCompanyDatabase(TCompany company);
// The alias the configuration saves for the company.
QString CompanyDatabase(TCompany company, bool testing);
} // namespace Global

// The settings file in the documents folder (the folder is made when missing).
QString ConfigIniPath();

// A + ", " + B, then " " + C when C is not empty.
QString JoinAddress(const QString& A, const QString& B, const QString& C);
// 0 for a null value, else the value as an integer; an unconvertible value raises EConvertError.
qint32 VarToIntDef0(const QVariant& value);
// S without any character equal to C; a C that is not one character long matches nothing.
QString RemoveChar(const QString& S, const QString& C);
