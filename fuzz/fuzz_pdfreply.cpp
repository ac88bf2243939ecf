// Any bytes as the report service's reply, and any text as a document's description: a reply is
// turned into a PDF or refused with a reason, and a description always gives a plain file name, one
// the cache takes for its own.
#include "data/PdfDocuments.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray pdf;
    QString error;
    const bool ok = DecodePdfReply(bytes, pdf, error);
    if (ok && (!error.isEmpty() || !pdf.startsWith("%PDF-"))) std::abort();
    if (!ok && (error.isEmpty() || !pdf.isEmpty())) std::abort();

    const QString name = PdfFileName(QString::fromUtf8(bytes));
    // 100 characters of description, "-" and 8 digits of digest, ".pdf".
    if (!name.endsWith(QLatin1String(".pdf")) || name.size() > 113 || name.startsWith(QLatin1Char('.')) ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0)) ||
        !IsPdfCacheName(name))
        std::abort();
    return 0;
}
