// Qt PDF behind TPdfView, loaded on first use by NewPdfView. Everything the host sees of it is the
// view's interface and the factory below.
#include "ui/PdfView.h"

#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QVBoxLayout>

namespace {
class PdfPane : public QWidget
{
public:
    explicit PdfPane(QWidget* parent)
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
    ~PdfPane() override
    {
        // The view must not draw a document that is going away.
        FView->setDocument(nullptr);
    }

    void load(const QString& fileName)
    {
        FDocument->close();
        FDocument->load(fileName);
    }
    bool loaded() const { return FDocument->status() == QPdfDocument::Status::Ready; }
    int pageCount() const { return FDocument->pageCount(); }

private:
    QPdfDocument* FDocument;
    QPdfView* FView;
};

class View final : public TPdfView
{
public:
    explicit View(QWidget* parent) : FPane(new PdfPane(parent)) {}
    ~View() override { delete FPane; }

    QWidget* Widget() const override { return FPane; }
    void Load(const QString& fileName) override { FPane->load(fileName); }
    bool Loaded() const override { return FPane->loaded(); }
    int PageCount() const override { return FPane->pageCount(); }

private:
    // Guarded: the parent may take the widget along before the view goes.
    QPointer<PdfPane> FPane;
};
} // namespace

extern "C" Q_DECL_EXPORT TPdfView* BrindleNewPdfView(QWidget* parent)
{
    return new View(parent);
}
