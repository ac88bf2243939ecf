#pragma once
// The PDF renderer's view as TPdfViewer sees it. Qt PDF lives in a module of its own
// (modules/PdfView.cpp), loaded when the first view is made, so that a start without a document does
// not pay for it (see Modules.h). The module sees only this header.
#include <QString>
#include <memory>

class QWidget;

class TPdfView
{
public:
    TPdfView() = default;
    TPdfView(const TPdfView&) = delete;
    TPdfView& operator=(const TPdfView&) = delete;
    // Deletes the renderer's widget, unless its parent took it along first.
    virtual ~TPdfView() = default;

    // The renderer's own widget, a child of the parent the view was made with: every page one under
    // the other, fitted to the width.
    virtual QWidget* Widget() const = 0;
    // Opens a local file in place of the one shown; one that is not a readable PDF leaves the view
    // empty. Pages are drawn asynchronously after it returns.
    virtual void Load(const QString& fileName) = 0;
    virtual bool Loaded() const = 0;
    virtual int PageCount() const = 0;
};

// A new view in parent. Raises Exception when the renderer's module cannot be loaded.
std::unique_ptr<TPdfView> NewPdfView(QWidget* parent);
