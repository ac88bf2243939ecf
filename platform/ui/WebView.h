#pragma once
// The browser engine's view as TWebBrowser sees it. Qt WebEngine and the very large libraries it brings
// live in a module of their own (modules/WebView.cpp), loaded when the first view is asked for, so that
// a start without a web page does not pay for them (see Modules.h). The module sees only this header
// and the navigation filter (WebNavigation.h).
//
// The view reports through the functions it was made with, on the UI thread.
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QWidget;

class TWebView
{
public:
    struct TOptions
    {
        std::function<void()> OnLoadStarted;
        // The page has loaded, or failed to (ok false).
        std::function<void(bool ok)> OnLoadFinished;
    };

    TWebView() = default;
    TWebView(const TWebView&) = delete;
    TWebView& operator=(const TWebView&) = delete;
    // Deletes the engine's widget, unless its parent took it along first.
    virtual ~TWebView() = default;

    // The engine's own widget, a child of the parent the view was made with.
    virtual QWidget* Widget() const = 0;
    // Shows the page at url. Every navigation, this one and whatever the page does after, passes the
    // navigation filter, and the page opens no window of its own.
    virtual void Load(const QUrl& url) = 0;
    // The address of the page shown, as the engine has it.
    virtual QUrl URL() const = 0;
    virtual QString Title() const = 0;
};

// A new view in parent. Raises Exception when the engine's module cannot be loaded.
std::unique_ptr<TWebView> NewWebView(QWidget* parent, const TWebView::TOptions& options);
