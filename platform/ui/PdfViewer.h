#pragma once
// The document viewer: shows a PDF file, every page one under the other, fitted to the width.
// Pages are drawn asynchronously after Navigate returns.
#include <QString>
#include <QWidget>

class QPdfDocument;
class QPdfView;

class TPdfViewer : public QWidget
{
    Q_OBJECT
public:
    explicit TPdfViewer(QWidget* parent = nullptr);
    ~TPdfViewer() override;

    // Opens a local file; a file that is not a readable PDF leaves the viewer empty (Loaded false).
    void Navigate(const QString& fileName);
    QString URL() const { return FURL; }
    bool Loaded() const;
    int PageCount() const;
    QPdfView* View() const { return FView; }

private:
    QPdfDocument* FDocument;
    QPdfView* FView;
    QString FURL;
};
