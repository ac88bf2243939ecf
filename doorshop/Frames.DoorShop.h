#pragma once
#include "ui/WindowFit.h"
#include "ui_Frames.DoorShop.h"

#include <QFrame>
#include <QVariant>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItem;
class TBindSourceDB;
class TDataSource;
class TLinkControlToField;
class TLinkFillControlToField;
class TLinkPropertyToField;
struct TLayoutGridDrawControlArgs;
struct TwwCustomDrawCellArgs;

// The door shop production board: the schedule of one operation as a grid of orders for a day or all
// active orders, each with its start/end button and a way into the order's record view (door lines,
// additional lines, comments).
class TDoorShopFrame : public QFrame, public Ui::TDoorShopFrame
{
    Q_OBJECT
public:
    explicit TDoorShopFrame(QWidget* parent = nullptr);

    // Bind sources, links and actions of the layout.
    TBindSourceDB* bsDoorShop;
    TBindSourceDB* bsConfigurator;
    TBindSourceDB* bsResources;
    TBindSourceDB* bsAdditional;
    QAction* btnRefreshAction;
    QAction* btnDateFilterAction;
    QAction* btnStartAction;
    QAction* btnIndicatorAction;
    QAction* btnShippingTagsAction;
    // The orders grid's column controls: one of each, drawn in every row that shows it.
    QPushButton* btnStartEnd;
    QPushButton* btnIndicator;
    TLinkFillControlToField* LinkFillControlToField1;
    TLinkPropertyToField* LinkPropertyToFieldTag;
    TLinkControlToField* LinkControlToField2;
    TLinkPropertyToField* LinkPropertyToFieldText4;
    TLinkPropertyToField* LinkPropertyToFieldTag2;

    bool OperationRejected() const { return FOperationRejected; }
    void SetOperationRejected(bool value) { FOperationRejected = value; }

    // Loading and filters
    void OpenDataSets();
    void SetFilter();
    void btnRefreshActionExecute(QObject* Sender);
    void btnDateFilterActionExecute(QObject* Sender);
    void deScheduleDateChange(QObject* Sender);
    void cbResourcesClosePopup(QObject* Sender);
    void LinkFillControlToField1FillingListItem(QObject* Sender, QStandardItem* AListItem);

    // Record view, operations, comments and shipping tags
    void btnIndicatorActionExecute(QObject* Sender);
    void btnStartActionExecute(QObject* Sender);
    void SetTransition(bool Reverse);
    void btnStartEndClick(QObject* Sender);
    void btnShippingTagsActionExecute(QObject* Sender);
    void logOrdersExit(QObject* Sender);
    // The answer to "Save Changes to Comments?": Yes keeps the edited lines in the cached updates and
    // their comments on the device, No puts this order's lines back as last saved; either way the
    // record view closes.
    void SaveCommentsAnswered(int MsgResult);

    // Drawing rules
    void dbgDoorShopOrdersCustomDrawCell(QObject* Sender, TwwCustomDrawCellArgs& Args);
    void dbgDoorShopOrdersCustomAfterDrawCell(QObject* Sender, TwwCustomDrawCellArgs& Args);
    void dbgConfiguratorCustomDrawCell(QObject* Sender, TwwCustomDrawCellArgs& Args);
    void wwLayoutGrid1CustomDrawControl(QObject* Sender, TLayoutGridDrawControlArgs& Args);
    void LinkPropertyToFieldText4AssigningValue(QObject* Sender, QVariant& Value, bool& Handled);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setupGrids();
    void fitToFonts();
    void setupBindings();
    void slideTo(QWidget* page, bool reverse);
    void fitLineBoxes();
    void fitLinesGridToPanel();
    int dateFilterState() const;

    // A box of a door line's detail row, its field and its legend, at their design widths.
    struct TLineBox
    {
        QLineEdit* Box;
        QString Field;
        QLabel* Legend;
        int BoxWidth;
        int LegendWidth;
    };
    std::vector<TLineBox> FLineBoxes;
    bool FOperationRejected = false;
    TWindowFit FWindowFit;
};
