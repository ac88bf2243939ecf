#pragma once
// Opening a PDF file in a viewer window of its own, with a "Voltar" button that closes it. The steps
// before it (the reply read, the file named and kept in the cache folder) are data/PdfDocuments.h.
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
