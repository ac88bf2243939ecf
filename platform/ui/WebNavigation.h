#pragma once
// Which navigations the web view lets a page make. The view shows web pages and nothing else: an
// address of another kind (mailto:, ssh:, tel:, a program's own scheme, a local file) would otherwise
// reach the desktop's opener or the file system, whatever page asked for it and however.
#include <QString>
#include <QUrl>

// How a navigation came about, as the engine tells it.
enum class TWebNavigationKind { Typed, LinkClicked, FormSubmitted, BackForward, Reload, Redirect, Other };

inline bool WebNavigationAllowed(const QUrl& url, TWebNavigationKind kind, bool mainFrame)
{
    const QString scheme = url.scheme(); // QUrl keeps schemes in lower case
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.isValid() && !url.host().isEmpty();
    const bool blank = url == QUrl(QStringLiteral("about:blank"));
    // The view's own empty page, shown for an address that is not on the web; inside a page, empty
    // and inline frames stay in the page.
    if (mainFrame) return blank && kind == TWebNavigationKind::Typed;
    return blank || url == QUrl(QStringLiteral("about:srcdoc"));
}
