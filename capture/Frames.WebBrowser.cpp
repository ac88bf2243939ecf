#include "Frames.WebBrowser.h"

TWebBrowserFrame::TWebBrowserFrame(QWidget* parent) : QFrame(parent)
{
    setupUi(this);
    // A click inside the page is the page's (a link, a button); it does not reload the address.
}

void TWebBrowserFrame::wbReportsClick(QObject*)
{
    wbReports->setVisible(false);
    wbReports->Navigate(FURL);
    wbReports->setVisible(true);
}
