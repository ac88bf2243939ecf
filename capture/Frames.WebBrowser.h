#pragma once
#include "ui_Frames.WebBrowser.h"

#include <QFrame>
#include <functional>

// A web page inside a screen: the maps frame's navigation page and the inspection report. Its owner
// sets the address, calls wbReportsClick to show it, and runs OnClose from its own back button.
class TWebBrowserFrame : public QFrame, public Ui::TWebBrowserFrame
{
    Q_OBJECT
public:
    explicit TWebBrowserFrame(QWidget* parent = nullptr);

    QString URL() const { return FURL; }
    void SetURL(const QString& value) { FURL = value; }
    std::function<void()> OnClose() const { return FOnClose; }
    void SetOnClose(std::function<void()> value) { FOnClose = std::move(value); }

    // Loads URL into the web control, hidden while the load starts.
    void wbReportsClick(QObject* Sender);

private:
    QString FURL;
    std::function<void()> FOnClose;
};
