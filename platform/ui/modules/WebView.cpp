// Qt WebEngine behind TWebView, loaded on first use by NewWebView. Everything the host sees of it is
// the view's interface and the factory below.
#include "ui/WebView.h"
#include "ui/WebNavigation.h"

#include <QPointer>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

TWebNavigationKind kindOf(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeTyped:
        return TWebNavigationKind::Typed;
    case QWebEnginePage::NavigationTypeLinkClicked:
        return TWebNavigationKind::LinkClicked;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return TWebNavigationKind::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return TWebNavigationKind::BackForward;
    case QWebEnginePage::NavigationTypeReload:
        return TWebNavigationKind::Reload;
    case QWebEnginePage::NavigationTypeRedirect:
        return TWebNavigationKind::Redirect;
    default:
        return TWebNavigationKind::Other;
    }
}

// Every navigation of the page and of its frames passes the filter, not only the address the
// program asks for; and a page gets no window outside the view.
class WebPage : public QWebEnginePage
{
public:
    explicit WebPage(QObject* parent) : QWebEnginePage(parent)
    {
        // The engine would hand an address it cannot show to the desktop after a click, before any
        // filter is asked.
        settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        return WebNavigationAllowed(url, kindOf(type), isMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

class View final : public TWebView
{
public:
    View(QWidget* parent, const TOptions& options)
    {
        auto* view = new QWebEngineView(parent);
        view->setPage(new WebPage(view));
        if (options.OnLoadStarted)
            QObject::connect(view, &QWebEngineView::loadStarted, view, options.OnLoadStarted);
        if (options.OnLoadFinished)
            QObject::connect(view, &QWebEngineView::loadFinished, view, options.OnLoadFinished);
        FView = view;
    }
    ~View() override { delete FView; }

    QWidget* Widget() const override { return FView; }
    void Load(const QUrl& url) override { FView->setUrl(url); }
    QUrl URL() const override { return FView->url(); }
    QString Title() const override { return FView->title(); }

private:
    // Guarded: the parent may take the widget along before the view goes.
    QPointer<QWebEngineView> FView;
};

} // namespace

extern "C" Q_DECL_EXPORT TWebView* BrindleNewWebView(QWidget* parent, const TWebView::TOptions& options)
{
    // What the engine sets for itself when it is linked into a program and starts with it.
    static const bool once = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
        return true;
    }();
    Q_UNUSED(once);
    return new View(parent, options);
}
