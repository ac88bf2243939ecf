#pragma once
// Every dataset of the door shop board: the schedule of one shop resource, the order statuses, the
// resources, the door configurator lines and additional lines of the orders, and shipping tags.
// The board sets the query names, resources and parameters and fills the tables.
#include "data/FDMemTable.h"
#include "net/EMSClient.h"

#include <QObject>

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

private:
    // A table with the module's common settings, bound to a new adapter in a new schema adapter.
    TFDMemTable* newTable(const char* name, TFDSchemaAdapter*& schema, const char* schemaName,
                          TFDTableAdapter*& adapter, const char* adapterName, const char* designTableName);
    TEMSFireDACClient* newClient(const char* name, TFDSchemaAdapter* schema, const char* resource);
    // The configurator's fields, the two comment flags only when withFlags.
    void addLineFields(TFDMemTable* table, bool withFlags);

    bool FInstanceOwner = false;
};

extern TdmDoorShopClient* dmDoorShopClient;
