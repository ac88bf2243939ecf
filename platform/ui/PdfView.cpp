/*
 * Looks up the factory the renderer's module exports and hands the caller ownership of its view.
 */
#include "ui/PdfView.h"

#include "Modules.h"

std::unique_ptr<TPdfView> NewPdfView(QWidget* parent)
{
    using NewView = TPdfView* (*)(QWidget*);
    const auto newView = reinterpret_cast<NewView>(ModuleFunction("BrindlePdfView", "BrindleNewPdfView"));
    return std::unique_ptr<TPdfView>(newView(parent));
}
