#pragma once
// "Reporting/GetReport": a document of the server's own documents folder, named by the request's
// FileName, sent as Base64 text. Only a plain name of a file in that folder is served; anything with
// a path in it, or a name the folder does not hold, is refused.
#include <QByteArray>
#include <QString>

namespace ReportService {

extern const char* const Resource; // "Reporting/GetReport"

struct Answer
{
    int status = 200;
    QByteArray contentType; // for a status of 200
    QByteArray body;        // for a status of 200
    QString error;          // for any other status: the text the client shows
};

// documentsFolder: where the served files live (the compiled-in samples by default).
Answer getReport(const QByteArray& method, bool hasFileName, const QString& fileName,
                 const QString& documentsFolder = QStringLiteral(":/serverdata/documents"));

} // namespace ReportService
