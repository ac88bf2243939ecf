/*
 * Makes the engine view only on the first Navigate, with callbacks that track loading and re-emit
 * the finish, and reuses it after.
 */
#include "ui/WebBrowser.h"

#include "ui/WebView.h"

#include <QVBoxLayout>

TWebBrowser::TWebBrowser(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

TWebBrowser::~TWebBrowser()
{
    // The page goes before the engine's profile does.
    FView.reset();
}

void TWebBrowser::Navigate(const QString& url)
{
    FURL = url;
    if (!FView) {
        TWebView::TOptions options;
        // The callbacks capture this; the destructor resets FView first, so they never outlive the
        // browser.
        options.OnLoadStarted = [this] { FLoading = true; };
        options.OnLoadFinished = [this](bool ok) {
            FLoading = false;
            Q_EMIT OnLoadFinished(ok);
        };
        FView = NewWebView(this, options);
        layout()->addWidget(FView->Widget());
    }
    const QUrl address(url);
    // An unparseable address, a local file or any scheme but http and https loads about:blank
    // instead.
    const bool web = address.isValid() && (address.scheme() == QLatin1String("http") ||
                                           address.scheme() == QLatin1String("https"));
    FView->Load(web ? address : QUrl(QStringLiteral("about:blank")));
}

QWidget* TWebBrowser::View() const
{
    return FView ? FView->Widget() : nullptr;
}

QString TWebBrowser::Title() const
{
    return FView ? FView->Title() : QString();
}

QUrl TWebBrowser::PageURL() const
{
    return FView ? FView->URL() : QUrl();
}
