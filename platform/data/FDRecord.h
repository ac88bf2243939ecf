#pragma once
// Stored rows of a memory table, and what the document reader hands to a table to install.
// Internal to the dataset layer.
#include "data/FDFilter.h"
#include "data/FDMemTable.h"

struct TFDRecord
{
    qint64 RowID = 0;
    qint64 ChangeSeq = 0; // order of the row's first cached change; 0 while unchanged
    TUpdateStatus State = usUnmodified;
    bool CalcValid = false;
    std::vector<QVariant> Values; // one per data field
    // The values before the row's first change, kept while it is modified.
    std::unique_ptr<std::vector<QVariant>> Original;
    std::vector<QVariant> Calc; // one per calculated field, filled on demand

    const std::vector<QVariant>& OriginalValues() const { return Original ? *Original : Values; }
};

// A row of a detail table by the value of its one integer link field.
struct TFDLinkEntry
{
    qint64 key;
    TFDRecord* record;
};

struct TFDLoadedTable
{
    TFDMemTable* Table = nullptr;
    QString SourceName;
    // The document's columns become the table's field definitions (tables without persistent fields).
    bool ReplaceDefs = false;
    std::vector<TFieldDef> Defs;
    // Tables with persistent fields: the document's column behind each data field, if any.
    std::vector<QJsonObject> FieldSources;
    std::vector<std::unique_ptr<TFDRecord>> Records;
    // The detail index of these rows, made where they were made (LinkField -1: none).
    int LinkField = -1;
    std::vector<TFDLinkEntry> LinkIndex;

    // Made by the table while preparing, moved in when installing.
    bool KeepFields = true;
    std::vector<std::unique_ptr<TField>> NewFields;
    std::unique_ptr<TFDFilterExpression> FilterExpr;
    std::vector<int> SortFields;
};
