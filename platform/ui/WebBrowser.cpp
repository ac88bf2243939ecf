#include "ui/WebBrowser.h"

#include "Modules.h"

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QVBoxLayout>

// Qt's hook for the context that every OpenGL context of the program shares. The browser engine needs
// one before its first view; Qt makes it at start-up only when asked to, at the price of an OpenGL
// context at every start (the attribute for it costs more than the rest of start-up on X).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {
void ensureShareContext()
{
    if (QOpenGLContext::globalShareContext()) return;
    auto* context = new QOpenGLContext(QCoreApplication::instance());
    context->create(); // without OpenGL the engine draws in software; it still wants the context set
    qt_gl_set_global_share_context(context);
}
} // namespace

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
        ensureShareContext();
        using NewView = QWidget* (*)(QWidget*);
        const auto newView = reinterpret_cast<NewView>(ModuleFunction("BrindleWebView", "BrindleNewWebView"));
        FView = newView(this);
        layout()->addWidget(FView);
        connect(FView, SIGNAL(loadStarted()), this, SLOT(pageLoadStarted()));
        connect(FView, SIGNAL(loadFinished(bool)), this, SLOT(pageLoadFinished(bool)));
    }
    const QUrl address(url);
    const bool web = address.isValid() && (address.scheme() == QLatin1String("http") ||
                                           address.scheme() == QLatin1String("https"));
    FView->setProperty("url", web ? address : QUrl(QStringLiteral("about:blank")));
}

QString TWebBrowser::Title() const
{
    return FView ? FView->property("title").toString() : QString();
}

QUrl TWebBrowser::PageURL() const
{
    return FView ? FView->property("url").toUrl() : QUrl();
}

void TWebBrowser::pageLoadStarted()
{
    FLoading = true;
}

void TWebBrowser::pageLoadFinished(bool ok)
{
    FLoading = false;
    Q_EMIT OnLoadFinished(ok);
}
