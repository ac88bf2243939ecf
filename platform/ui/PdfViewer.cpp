/*
 * Lays the renderer's widget edge to edge and forwards loading and queries to the view.
 */
#include "ui/PdfViewer.h"

#include "ui/PdfView.h"

#include <QVBoxLayout>

TPdfViewer::TPdfViewer(QWidget* parent) : QWidget(parent), FView(NewPdfView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView->Widget());
}

TPdfViewer::~TPdfViewer() = default;

void TPdfViewer::Navigate(const QString& fileName)
{
    // Kept even when the file fails to load.
    FURL = fileName;
    FView->Load(fileName);
}

bool TPdfViewer::Loaded() const
{
    return FView->Loaded();
}

int TPdfViewer::PageCount() const
{
    return FView->PageCount();
}

QWidget* TPdfViewer::View() const
{
    return FView->Widget();
}
