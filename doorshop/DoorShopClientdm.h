#pragma once
// Every dataset of the door shop board: the schedule of one shop resource, the order statuses, the
// resources, the door configurator lines and additional lines of the orders, and shipping tags.
// The board sets the query names, resources and parameters and fills the tables.
#include "data/FDMemTable.h"
#include "net/EMSClient.h"

#include <QHash>
#include <QObject>
#include <QVariant>

class TdmDoorShopClient : public QObject
{
    Q_OBJECT
public:
    explicit TdmDoorShopClient(QObject* Owner = nullptr);

    // Built with the module's other clients; nothing uses it.
    TEMSFireDACClient* EMSFDClientCapture;

    TFDSchemaAdapter* FDSADoorShop;
    TFDTableAdapter* FDTADoorShop;
    TFDMemTable* FDMTDoorShop;
    TEMSFireDACClient* EMSFDClientDoorShop;
    // The schedule as master of the line tables.
    TDataSource* dsDoorShop;

    TFDSchemaAdapter* FDSAStatuses;
    TFDTableAdapter* FDTAStatuses;
    TFDMemTable* FDMTStatuses;
    TEMSFireDACClient* EMSFDClientStatuses;

    TFDSchemaAdapter* FDSAResources;
    TFDTableAdapter* FDTAResources;
    TFDMemTable* FDMTResources;
    TEMSFireDACClient* EMSFDClientResources;

    TFDSchemaAdapter* FDSAConfigurator;
    TFDTableAdapter* FDTAConfigurator;
    TFDMemTable* FDMTConfigurator;
    TEMSFireDACClient* EMSFDClientConfigurator;

    TFDSchemaAdapter* FDSAAdditional;
    TFDTableAdapter* FDTAAdditional;
    TFDMemTable* FDMTAdditional;
    TEMSFireDACClient* EMSFDClientAdditional;

    TFDSchemaAdapter* FDSAShippingTags;
    TFDTableAdapter* FDTAShippingTags;
    TFDMemTable* FDMTShippingTags;
    TEMSFireDACClient* EMSFDShippingTags;

    void FDMTConfiguratorCalcFields(TFDMemTable* DataSet);
    void FDMTConfiguratorBeforePost(TFDMemTable* DataSet);
    void FDMTConfiguratorAfterEdit(TFDMemTable* DataSet);

    // Comments the user chose to save stay on the device, by door line, for as long as the program
    // runs: nothing sends them (the server has no resource for comments), so a load would bring back
    // the server's texts. SaveComments keeps the changed comments of the door lines shown (the current
    // order's); ReapplySavedComments puts every kept comment back on its line, as an edit in the
    // cached updates, without counting as the user's edit.
    void SaveComments();
    void ReapplySavedComments();

private:
    // A table with the module's common settings, bound to a new adapter in a new schema adapter.
    TFDMemTable* newTable(const char* name, TFDSchemaAdapter*& schema, const char* schemaName,
                          TFDTableAdapter*& adapter, const char* adapterName, const char* designTableName);
    TEMSFireDACClient* newClient(const char* name, TFDSchemaAdapter* schema, const char* resource);
    // The configurator's fields, the two comment flags only when withFlags.
    void addLineFields(TFDMemTable* table, bool withFlags);

    bool FInstanceOwner = false;
    // By CONFIGURATOR_DETAIL_ID, the comment fields the user changed and their texts.
    QHash<qint64, QHash<QString, QVariant>> FSavedComments;
    bool FReapplying = false;
};

extern TdmDoorShopClient* dmDoorShopClient;
