#pragma once
// A web view that shows one page at a time from an address. The browser engine behind it is loaded
// and started only when the first page is asked for, so that a screen holding one costs nothing
// until then (not even at program start: the engine is a module of its own, see Modules.h).
//
// The engine (Chromium) needs, headless or as root, QTWEBENGINE_DISABLE_SANDBOX=1 and
// QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu in the environment: the scripts that start the program
// set them, never the program itself.
#include <QString>
#include <QUrl>
#include <QWidget>
#include <memory>

class TWebView;

class TWebBrowser : public QWidget
{
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget* parent = nullptr);
    ~TWebBrowser() override;

    // The address asked for last; empty before the first.
    QString URL() const { return FURL; }
    // Shows the page at url (web addresses only; anything else shows an empty page). Whatever the page
    // does after, it stays on the web and in this view (WebNavigation.h). Raises when the engine
    // cannot be loaded.
    void Navigate(const QString& url);
    QString Title() const;
    // The address of the page shown, as the engine has it.
    QUrl PageURL() const;
    bool IsLoading() const { return FLoading; }
    // The engine's own widget; null until the first page was asked for.
    QWidget* View() const;

Q_SIGNALS:
    void OnLoadFinished(bool ok);

private:
    QString FURL;
    std::unique_ptr<TWebView> FView;
    bool FLoading = false;
};
