#pragma once
// The documents the report service sends: its reply turned into the document's bytes, the
// description turned into a file name, and the file kept in the application's cache folder.
#include <QByteArray>
#include <QDateTime>
#include <QString>

// The document from the reply of "Reporting/GetReport": its Base64 text (line breaks and blanks
// allowed) or the PDF's own bytes, recognised by their "%PDF-" start. Either way the result must be
// a PDF. Pure: false with the reason in error, the reply being outside input. A reply handed over
// (moved) is decoded in its own buffer, which the document then keeps.
bool DecodePdfReply(QByteArray reply, QByteArray& pdf, QString& error);

// A file name for a document: the description with every character but letters, digits, blank,
// dot, dash and underscore replaced by "_", no dots or blanks at its ends, cut to 100 characters,
// "document" when nothing is left, and ".pdf" appended. When that changed the description, or left
// something that ends like such a suffix, "-" and the first 8 hexadecimal digits of the SHA-256 of
// the description (UTF-8) go before ".pdf": documents whose descriptions differ never share a file.
// It never names a folder.
QString PdfFileName(const QString& description);

// Whether a name is one that PdfFileName makes: the only files of the cache folder that are the
// document cache's to remove.
bool IsPdfCacheName(const QString& name);

constexpr qint64 PdfCacheMaxAgeSecs = 30 * 24 * 3600;
constexpr qint64 PdfCacheMaxBytes = 200 * 1024 * 1024;

// Makes room in the cache folder before a document of incomingBytes is written under the name keep:
// removes the documents (plain files named by PdfFileName, keep aside) last written more than
// maxAgeSecs before now, then, oldest first, as many as it takes for the rest and the new one to fit
// in maxBytes. Nothing else in the folder is touched.
void CleanPdfCache(const QString& folder, const QString& keep, qint64 incomingBytes, const QDateTime& now,
                   qint64 maxAgeSecs = PdfCacheMaxAgeSecs, qint64 maxBytes = PdfCacheMaxBytes);

// Keeps a document in the application's cache folder under the name PdfFileName makes of its
// description, after CleanPdfCache; folder and file are owner-only. Returns the file's path; raises
// EFileError when it cannot be written.
QString StorePdfInCache(const QString& description, const QByteArray& pdf);
