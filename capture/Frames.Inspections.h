#pragma once
#include "ui_Frames.Inspections.h"

#include "ui/FrameStand.h"

#include <QFrame>
#include <functional>

class TBindSourceDB;
class TField;
class TImageList;
class TWebBrowserFrame;

// The inspections of the loaded asset, one line each, and the report of the selected one, which the
// application server renders, in a web view over the list.
class TInspectionFrame : public QFrame, public Ui::TInspectionFrame
{
    Q_OBJECT
public:
    explicit TInspectionFrame(QWidget* parent = nullptr);

    TBindSourceDB* bsFAInspections;
    TFrameStand* FrameStand1;
    TImageList* ImageList1;
    QMenu* PopupMenu1;

    std::function<void()> OnClose() const { return FOnClose; }
    void SetOnClose(std::function<void()> value) { FOnClose = std::move(value); }
    int SoSiteHazardHdrID() const { return FSoSiteHazardHdrID; }
    void SetSoSiteHazardHdrID(int value) { FSoSiteHazardHdrID = value; }
    TFrameInfo<TWebBrowserFrame>* WebBrowserFrame() const { return FWebBrowserFrame; }
    // The report page of the current inspection on the application server.
    QString ReportURL() const;

    void btnTabConfigurationPrevClick(QObject* Sender);
    void WebBrowserActionExecute(QObject* Sender);
    void bsFAInspectionsSubDataSourceDataChange(QObject* Sender, TField* Field);
    void SpeedButton1Tap(QObject* Sender, const QPointF& Point);

private:
    std::function<void()> FOnClose;
    int FSoSiteHazardHdrID = 0;
    TFrameInfo<TWebBrowserFrame>* FWebBrowserFrame = nullptr;
};
