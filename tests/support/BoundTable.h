#pragma once
#include "data/FDMemTable.h"

// A memory table bound to a schema adapter through its table adapter, as every data module wires them.
struct BoundTable
{
    TFDSchemaAdapter schema;
    TFDTableAdapter adapter;
    TFDMemTable table;

    explicit BoundTable(const QString& datSTableName)
    {
        adapter.SetSchemaAdapter(&schema);
        adapter.SetDatSTableName(datSTableName);
        table.SetCachedUpdates(true);
        table.SetAdapter(&adapter);
    }
};
