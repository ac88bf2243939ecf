// The browser engine's view, loaded on first use by TWebBrowser. It speaks to its host through Qt's
// meta-object system only (properties "url" and "title", signals loadStarted and loadFinished).
#include "ui/WebNavigation.h"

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

} // namespace

extern "C" Q_DECL_EXPORT QWidget* BrindleNewWebView(QWidget* parent)
{
    // What the engine sets for itself when it is linked into a program and starts with it.
    static const bool once = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
        return true;
    }();
    Q_UNUSED(once);
    auto* view = new QWebEngineView(parent);
    view->setPage(new WebPage(view));
    return view;
}
