#pragma once
// The document viewer: shows a PDF file, every page one under the other, fitted to the width.
// Pages are drawn asynchronously after Navigate returns. The renderer is a module of its own, loaded
// when the first viewer is made (see Modules.h).
#include <QString>
#include <QWidget>
#include <memory>

class TPdfView;

class TPdfViewer : public QWidget
{
    Q_OBJECT
public:
    // Raises when the renderer cannot be loaded.
    explicit TPdfViewer(QWidget* parent = nullptr);
    ~TPdfViewer() override;

    // Opens a local file; a file that is not a readable PDF leaves the viewer empty (Loaded false).
    void Navigate(const QString& fileName);
    QString URL() const { return FURL; }
    bool Loaded() const;
    int PageCount() const;
    // The renderer's own widget.
    QWidget* View() const;

private:
    std::unique_ptr<TPdfView> FView;
    QString FURL;
};
