#include "ReportService.h"

#include <QDir>
#include <QFile>

namespace ReportService {

const char* const Resource = "Reporting/GetReport";

namespace {
// MIME-style lines, as a text column or a memo would hold the document.
QByteArray base64Lines(const QByteArray& bytes)
{
    const QByteArray text = bytes.toBase64();
    QByteArray out;
    out.reserve(text.size() + text.size() / 38 + 2);
    for (qsizetype i = 0; i < text.size(); i += 76) {
        out += text.mid(i, 76);
        out += "\r\n";
    }
    return out;
}

Answer refuse(int status, const QString& error)
{
    Answer a;
    a.status = status;
    a.error = error;
    return a;
}
} // namespace

Answer getReport(const QByteArray& method, bool hasFileName, const QString& fileName,
                 const QString& documentsFolder)
{
    if (method != "GET") return refuse(405, QStringLiteral("Use GET"));
    if (!hasFileName || fileName.trimmed().isEmpty())
        return refuse(400, QStringLiteral("Missing parameter FileName"));
    // The name is looked up among the folder's own entries, never joined into a path on its own.
    if (fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')))
        return refuse(400, QStringLiteral("FileName must name a document, not a path"));
    const QDir folder(documentsFolder);
    if (!folder.entryList(QDir::Files).contains(fileName))
        return refuse(404, QStringLiteral("No document %1").arg(fileName));
    QFile file(folder.filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return refuse(500, QStringLiteral("The server could not read the document %1").arg(fileName));
    Answer a;
    a.contentType = QByteArrayLiteral("text/plain; charset=us-ascii");
    a.body = base64Lines(file.readAll());
    return a;
}

} // namespace ReportService
