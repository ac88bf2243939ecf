#include "ui/PdfViewer.h"

#include "Modules.h"

#include <QVBoxLayout>

namespace {
QWidget* newPdfView(QWidget* parent)
{
    using NewView = QWidget* (*)(QWidget*);
    return reinterpret_cast<NewView>(ModuleFunction("BrindlePdfView", "BrindleNewPdfView"))(parent);
}
} // namespace

TPdfViewer::TPdfViewer(QWidget* parent) : QWidget(parent), FView(newPdfView(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FView);
}

void TPdfViewer::Navigate(const QString& fileName)
{
    FURL = fileName;
    QMetaObject::invokeMethod(FView, "load", Qt::DirectConnection, Q_ARG(QString, fileName));
}

bool TPdfViewer::Loaded() const
{
    return FView->property("loaded").toBool();
}

int TPdfViewer::PageCount() const
{
    return FView->property("pageCount").toInt();
}
