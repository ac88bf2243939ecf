#pragma once
// Filter expressions of memory tables: comparisons of fields with literals or fields, joined by
// AND, OR, NOT and parentheses, e.g. "REC_TYPE = 'L' ", "Additional=0", "SCHEDULE_DATE = '6/14/22'".
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

class TField;

class TFDFilterExpression
{
public:
    // Compiles `text` against the fields; raises EFDException naming the fault.
    TFDFilterExpression(const QString& text, const std::vector<TField*>& fields);
    ~TFDFilterExpression();
    bool IsEmpty() const { return FRoot < 0; }
    // `valueOf(i)` gives the value of field i (its position among the fields) in the row tested.
    bool Matches(const std::function<QVariant(int)>& valueOf) const;
    // A comparison "field = value" that every matching row passes (the expression, or one side of its
    // ANDs): the field's position and the value, as bound to the field's type. False when none.
    bool RequiredEquality(int& fieldIndex, QVariant& value) const;

private:
    struct Node;
    struct Parser;
    bool eval(int node, const std::function<QVariant(int)>& valueOf) const;

    std::vector<Node> FNodes;
    int FRoot = -1;
};
