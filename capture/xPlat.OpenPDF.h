#pragma once
// Opening a PDF file in a viewer window of its own, with a "Voltar" button that closes it; and the
// two steps before it: the server's reply turned into the document's bytes, and the description
// turned into a file name.
#include <QByteArray>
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
// a PDF. Pure: false with the reason in error, the reply being outside input.
bool DecodePdfReply(const QByteArray& reply, QByteArray& pdf, QString& error);

// A file name for a document: the description with every character but letters, digits, blank,
// dot, dash and underscore replaced by "_", no dots or blanks at its ends, cut to 100 characters,
// "document" when nothing is left, and ".pdf" appended. It never names a folder.
QString PdfFileName(const QString& description);
