// The browser engine's view, loaded on first use by TWebBrowser. It speaks to its host through Qt's
// meta-object system only (properties "url" and "title", signals loadStarted and loadFinished).
#include <QQuickWindow>
#include <QWebEngineView>

extern "C" Q_DECL_EXPORT QWidget* BrindleNewWebView(QWidget* parent)
{
    // What the engine sets for itself when it is linked into a program and starts with it.
    static const bool once = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
        return true;
    }();
    Q_UNUSED(once);
    return new QWebEngineView(parent);
}
