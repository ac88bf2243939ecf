#include "ui/WebBrowser.h"

#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

TWebBrowser::TWebBrowser(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

TWebBrowser::~TWebBrowser()
{
    // The page goes before the engine's profile does.
    delete FView;
}

void TWebBrowser::Navigate(const QString& url)
{
    FURL = url;
    if (!FView) {
        FView = new QWebEngineView(this);
        layout()->addWidget(FView);
        connect(FView, &QWebEngineView::loadStarted, this, [this] { FLoading = true; });
        connect(FView, &QWebEngineView::loadFinished, this, [this](bool ok) {
            FLoading = false;
            Q_EMIT OnLoadFinished(ok);
        });
    }
    const QUrl address(url);
    const bool web = address.isValid() && (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https"));
    FView->setUrl(web ? address : QUrl(QStringLiteral("about:blank")));
}

QString TWebBrowser::Title() const
{
    return FView ? FView->title() : QString();
}
