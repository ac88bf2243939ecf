#pragma once
// The photo table of an upload as the capture frame binds it: cached inserts of attachment rows,
// whose delta is what a send posts.
#include "CaptureClientdm.h"
#include "data/FDMemTable.h"

namespace Bench {
struct AttachmentTable
{
    TFDSchemaAdapter schema;
    TFDTableAdapter adapter;
    TFDMemTable table;

    AttachmentTable()
    {
        adapter.SetSchemaAdapter(&schema);
        adapter.SetDatSTableName(QStringLiteral("FDMTAttachments"));
        adapter.SetUpdateTableName(QStringLiteral("Table"));
        table.SetCachedUpdates(true);
        TdmCaptureClient::DefineAttachmentFields(&table);
        table.SetAdapter(&adapter);
        table.Open();
    }

    // One more photo of job 104233, as the capture frame adds it.
    void Add(const QByteArray& jpeg, int i)
    {
        table.Append();
        table.FieldByName(QStringLiteral("USER_LOGIN_ID")).SetAsInteger(7);
        table.FieldByName(QStringLiteral("REC_TYPE")).SetAsString(QStringLiteral("S-"));
        table.FieldByName(QStringLiteral("LATITUDE")).SetAsFloat(43.651070);
        table.FieldByName(QStringLiteral("LONGITUDE")).SetAsFloat(-79.347015);
        table.FieldByName(QStringLiteral("DOCUMENT_ID")).SetAsInteger(104233);
        table.FieldByName(QStringLiteral("BITMAP")).SetAsBytes(jpeg);
        table.FieldByName(QStringLiteral("Modified")).SetAsBoolean(i % 2 == 0);
        table.FieldByName(QStringLiteral("DESCRIPTION"))
            .SetAsString(QStringLiteral("104233-IMG%1").arg(i + 1));
        table.Post();
    }
};
} // namespace Bench
