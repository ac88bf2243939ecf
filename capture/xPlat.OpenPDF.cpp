/*
 * Opens a PDF in a top-level viewer window. Open checks that the path names an existing file, then
 * ShowViewerForm builds a form with a back-button tool bar over a PDF view and shows it. The back
 * button passes its own pointer to TCloseParentFormHelper, which finds the enclosing window and
 * disposes of it.
 */
#include "xPlat.OpenPDF.h"

#include "Application.h"
#include "SysUtils.h"
#include "ui/PdfViewer.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

int ViewerPosition = 0;
int ViewerHeight = 0;
int ViewerWidth = 0;

namespace {
// A form made in code starts at this size where the settings leave it.
constexpr int DefaultWidth = 640;
constexpr int DefaultHeight = 480;
} // namespace

void TOpenPDF::Open(const QString& AFilename)
{
    const QFileInfo file(AFilename);
    if (!file.isFile())
        throw Exception(QStringLiteral("Arquivo não existe.") + QStringLiteral("\r\n") + AFilename);
    ShowViewerForm(AFilename);
}

QWidget* TOpenPDF::ShowViewerForm(const QString& AFilename)
{
    auto* form = new QWidget(nullptr, Qt::Window);
    form->setObjectName(QStringLiteral("PDFViewerForm"));
    // Closed with the window's own button it goes too; an open viewer does not keep the program running.
    form->setAttribute(Qt::WA_DeleteOnClose);
    form->setAttribute(Qt::WA_QuitOnClose, false);
    form->resize(DefaultWidth, DefaultHeight);
    // Each size setting replaces only its own dimension, and only when positive: height 900 with
    // width 0 gives 640 by 900.
    if (ViewerHeight > 0) form->resize(form->width(), ViewerHeight);
    if (ViewerWidth > 0) form->resize(ViewerWidth, form->height());

    auto* toolBar = new QWidget(form);
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    toolBar->setFixedHeight(44);
    // A plain QWidget paints a style-sheet background only with this attribute.
    toolBar->setAttribute(Qt::WA_StyledBackground);
    toolBar->setStyleSheet(
        QStringLiteral("QWidget#ToolBar { background-color: #1565C0; } QToolButton { color: "
                       "white; background: transparent; border: none; font-size: 15px; }"));
    auto* back = new QToolButton(toolBar);
    back->setObjectName(QStringLiteral("BackButton"));
    back->setText(QStringLiteral("Voltar"));
    back->setArrowType(Qt::LeftArrow);
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setFixedHeight(44);
    auto* bar = new QHBoxLayout(toolBar);
    bar->setContentsMargins(8, 0, 0, 0);
    bar->addWidget(back);
    bar->addStretch();

    auto* browser = new TPdfViewer(form);
    browser->setObjectName(QStringLiteral("Browser"));
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(browser);

    connectGuarded(back, &QToolButton::clicked, form, [back] { TCloseParentFormHelper::OnClickClose(back); });
    browser->Navigate(AFilename);
    form->show();
    form->raise();
    return form;
}

void TCloseParentFormHelper::OnClickClose(QObject* Sender)
{
    auto* control = qobject_cast<QWidget*>(Sender);
    // A sender that is null or not a widget does nothing.
    if (QWidget* form = control ? control->window() : nullptr) {
        form->hide();
        // Hidden at once but deleted later, so the button whose click called this is not destroyed
        // while its signal is still running.
        form->deleteLater();
    }
}
