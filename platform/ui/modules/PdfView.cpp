// The PDF renderer's view, loaded on first use by TPdfViewer. It speaks to its host through Qt's
// meta-object system only: load(file), and the properties "loaded" and "pageCount".
#include <QPdfDocument>
#include <QPdfView>
#include <QVBoxLayout>

namespace {
class PdfPane : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded)
    Q_PROPERTY(int pageCount READ pageCount)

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

    Q_INVOKABLE void load(const QString& fileName)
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
} // namespace

extern "C" Q_DECL_EXPORT QWidget* BrindleNewPdfView(QWidget* parent)
{
    return new PdfPane(parent);
}

#include "PdfView.moc"
