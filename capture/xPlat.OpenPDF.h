#pragma once
// Opening a PDF file in a viewer window of its own, with a "Voltar" button that closes it; and the
// steps before it: the server's reply turned into the document's bytes, the description turned into
// a file name, and the file kept in the cache folder.
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

class QWidget;

// Viewer settings: where the viewer form goes (0: where the window system puts it) and its height
// and width (0: the form's default size). Nothing changes them.
extern int ViewerPosition;
extern int ViewerHeight;
extern int ViewerWidth;

class TOpenPDF
{
public:
    // Shows the file in a new viewer; a path that is not an existing file (a folder is not) raises
    // "Arquivo não existe." + CR LF + the path, and no viewer is made.
    static void Open(const QString& AFilename);
    // Builds and shows the viewer form at once (not modal); it belongs to nobody and lives until its
    // back button or the window's close button destroys it.
    static QWidget* ShowViewerForm(const QString& AFilename);
};

class TCloseParentFormHelper : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Destroys the form that holds Sender, once the click that called this has been handled.
    static void OnClickClose(QObject* Sender);
};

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
