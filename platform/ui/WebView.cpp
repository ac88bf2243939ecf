#include "ui/WebView.h"

#include "Modules.h"

#include <QCoreApplication>
#include <QOpenGLContext>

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

std::unique_ptr<TWebView> NewWebView(QWidget* parent, const TWebView::TOptions& options)
{
    ensureShareContext();
    using NewView = TWebView* (*)(QWidget*, const TWebView::TOptions&);
    const auto newView = reinterpret_cast<NewView>(ModuleFunction("BrindleWebView", "BrindleNewWebView"));
    return std::unique_ptr<TWebView>(newView(parent, options));
}
