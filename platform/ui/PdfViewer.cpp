#include "ui/PdfViewer.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

TPdfViewer::TPdfViewer(QWidget* parent)
    : QWidget(parent), FDocument(new QPdfDocument(this)), FView(new QPdfView(this))
{
    FView->setObjectName(QStringLiteral("PdfView"));
    FView->setDocument(FDocument);
    FView->setPageMode(QPdfView::PageMode::MultiPage);
    FView->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView);
}

TPdfViewer::~TPdfViewer()
{
    // The view must not draw a document that is going away.
    FView->setDocument(nullptr);
}

void TPdfViewer::Navigate(const QString& fileName)
{
    FURL = fileName;
    FDocument->close();
    FDocument->load(fileName);
}

bool TPdfViewer::Loaded() const
{
    return FDocument->status() == QPdfDocument::Status::Ready;
}

int TPdfViewer::PageCount() const
{
    return FDocument->pageCount();
}
