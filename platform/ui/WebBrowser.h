#pragma once
// A web view that shows one page at a time from an address. The browser engine behind it starts
// only when the first page is asked for, so that a screen holding one costs nothing until then.
//
// The engine (Chromium) needs, headless or as root, QTWEBENGINE_DISABLE_SANDBOX=1 and
// QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu in the environment: the scripts that start the program
// set them, never the program itself.
#include <QString>
#include <QWidget>

class QWebEngineView;

class TWebBrowser : public QWidget
{
    Q_OBJECT
public:
    explicit TWebBrowser(QWidget* parent = nullptr);
    ~TWebBrowser() override;

    // The address asked for last; empty before the first.
    QString URL() const { return FURL; }
    // Shows the page at url (web addresses only; anything else shows an empty page).
    void Navigate(const QString& url);
    QString Title() const;
    bool IsLoading() const { return FLoading; }
    // The engine's own widget; null until the first page was asked for.
    QWebEngineView* View() const { return FView; }

Q_SIGNALS:
    void OnLoadFinished(bool ok);

private:
    QString FURL;
    QWebEngineView* FView = nullptr;
    bool FLoading = false;
};
