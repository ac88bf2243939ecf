#pragma once
// Every dataset of field capture: the job headers, the checklist, the outgoing pictures, an asset's
// attachments and inspections, the truss job and its documents.
#include "data/FDMemTable.h"
#include "net/BackendEndpoint.h"
#include "net/EMSClient.h"

#include <QObject>

class TdmCaptureClient : public QObject
{
    Q_OBJECT
public:
    explicit TdmCaptureClient(QObject* Owner = nullptr);

    // Job headers: one schema adapter, one client; the reply's dataset name picks the table.
    TFDSchemaAdapter* FDSACapture;
    TFDTableAdapter* FDTASOHdr;
    TFDTableAdapter* FDTAWOHdr;
    TFDTableAdapter* FDTAPOHdr;
    TFDTableAdapter* FDTAFAHdr;
    TFDTableAdapter* FDTAFASerInfo;
    TFDTableAdapter* FDTAEmployee;
    TFDMemTable* FDMTSoHdr;
    TFDMemTable* FDMTWOHdr;
    TFDMemTable* FDMTPOHdr;
    TFDMemTable* FDMTFAHdr;
    TFDMemTable* FDMTFASerialized;
    TFDMemTable* FDMTEmployee;
    TEMSFireDACClient* EMSFDClientCapture;

    TFDSchemaAdapter* FDSAAttachments;
    TFDTableAdapter* FDTAAttachments;
    TFDMemTable* FDMTAttachments;
    TEMSFireDACClient* EMSFDClientAttachments;

    TFDSchemaAdapter* FDSASiteHazards;
    TFDTableAdapter* FDTASiteHazards;
    TFDMemTable* FDMTSiteHazards;
    TEMSFireDACClient* EMSFDClientSiteHazards;

    TFDSchemaAdapter* FDSATGCNo;
    TFDTableAdapter* FDTATGCNo;
    TFDMemTable* FDMTTGCNo;
    TEMSFireDACClient* EMSFDClientTGCNo;

    TFDSchemaAdapter* FDSATGCAttachments;
    TFDTableAdapter* FDTATGCAttachments;
    TFDMemTable* FDMTTGCAttachments;
    TEMSFireDACClient* EMSFDClientTGCAttachments;

    TFDSchemaAdapter* FDSAFAAttach;
    TFDTableAdapter* FDTAFAAttach;
    TFDMemTable* FDMTFAAttach;
    TEMSFireDACClient* EMSFDClientFAAttach;

    TFDSchemaAdapter* FDSAInspections;
    TFDTableAdapter* FDTAInspections;
    TFDMemTable* FDMTInspections;
    TEMSFireDACClient* EMSFDClientInspections;

    // Purchase-order lines and images: bound or kept for screens that nothing fills.
    TFDSchemaAdapter* FDSAPODetail;
    TFDTableAdapter* FDTAPODetail;
    TFDMemTable* FDMTPODetail;
    TEMSFireDACClient* EMSFDClientPODetail;

    TFDSchemaAdapter* FDSAImages;
    TFDTableAdapter* FDTAImages;
    TFDMemTable* FDMTImages;
    TEMSFireDACClient* EMSFDClientImages;

    // Custom resources: an image and a report by file name, and the truss job's attachments.
    TBackendEndpoint* BackendEndpointGetImage;
    TBackendEndpoint* BackendEndpointGetReport;
    TBackendEndpoint* BackendEndpoint1;

    // Persistent fields of the checklist.
    TField* FDMTSiteHazardsSITE_HAZARD_CNTL_ID;
    TField* FDMTSiteHazardsSEQ;
    TField* FDMTSiteHazardsREC_TYPE;
    TField* FDMTSiteHazardsDESCRIPTION;
    TField* FDMTSiteHazardsSHORT_DESCRIPTION;
    TField* FDMTSiteHazardsProcessRec;
    TField* FDMTSiteHazardsSO_ID;
    TField* FDMTSiteHazardsWO_HDR_ID;
    TField* FDMTSiteHazardsUSER_LOGIN_ID;
    TField* FDMTSiteHazardsENG_JOBS_HDR_ID;
    TField* FDMTSiteHazardsDEFAULT_STATUS;
    TField* FDMTSiteHazardsCOMMENT;
    TField* FDMTSiteHazardsFA_HDR_ID;
    TField* FDMTSiteHazardsCURRENT_MILEAGE;
    TField* FDMTSiteHazardsPO_ID;
    TField* FDMTSiteHazardsSEVERITY;
    TField* FDMTInspectionsDescription;

    void FDMTInspectionsCalcFields(TFDMemTable* DataSet);

    // The fields of FDMTAttachments, the rows a send posts to "Capture/PostAttachments". The upload
    // benchmarks build their table from it too, so they measure what a send writes.
    static void DefineAttachmentFields(TFDMemTable* table);

private:
    // A table with the module's common settings, bound to a new adapter in the schema adapter.
    TFDMemTable* newTable(const char* name, TFDTableAdapter*& adapter, const char* adapterName,
                          const char* designTableName, TFDSchemaAdapter* schema);
    TEMSFireDACClient* newClient(const char* name, TFDSchemaAdapter* schema, const char* resource);
    TBackendEndpoint* newEndpoint(const char* name, const char* resource, bool fileName);

    bool FInstanceOwner = false;
};

extern TdmCaptureClient* dmCaptureClient;
