/*
 * Compiles a filter expression into a flat vector of nodes and tests rows against it. The Parser
 * first splits the whole text into tokens. It then descends by precedence: OR binds loosest, then
 * AND, then NOT and parentheses, then single comparisons. Each node is appended to the
 * expression's FNodes only after its children, and nodes refer to each other by index. A literal
 * compared with a field is converted to that field's type while parsing, so eval only compares
 * values. RequiredEquality walks the same nodes to find an equality that every matching row must
 * pass.
 */
#include "data/FDFilter.h"

#include "SysUtils.h"
#include "data/FDMemTable.h"

namespace {

// Keywords get kinds of their own and are matched without regard to case. Every comparison
// operator is a single Op kind. End marks the sentinel that follows the last token.
enum class Tok { End, Name, Text, Number, LParen, RParen, Op, And, Or, Not, Is, Null, True, False };

struct Token
{
    Tok kind = Tok::End;
    QString text;
    // Zero-based offset of the token's first character; messages add 1.
    int pos = 0;
};

enum class Cmp { Eq, Ne, Lt, Le, Gt, Ge };

// Texts compare without trailing blanks, as fixed-width columns pad them.
QString unpadded(const QString& s)
{
    // Only trailing spaces are dropped, so "L  " compares equal to "L", but leading blanks and
    // tabs still count.
    int n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return n == s.size() ? s : s.left(n);
}

} // namespace

// And, Or and Compare use both a and b; Not and IsNull use only a. A Field node holds the field's
// index, a Literal node its value, and negate marks IS NOT NULL.
struct TFDFilterExpression::Node
{
    enum Kind { And, Or, Not, Compare, IsNull, Field, Literal };
    explicit Node(Kind k) : kind(k) {}
    Kind kind;
    int a = -1;
    int b = -1;
    Cmp op = Cmp::Eq;
    bool negate = false;
    int field = -1;
    QVariant value;
};

struct TFDFilterExpression::Parser
{
    // These refer to the constructor's text and fields and to the expression's own node vector, so
    // the Parser must not outlive the constructor.
    const QString& text;
    const std::vector<TField*>& fields;
    std::vector<Node>& nodes;
    std::vector<Token> tokens;
    // Index of the next token. Every path that takes the End token raises at once, so peek never
    // reads past the sentinel.
    size_t at = 0;

    [[noreturn]] void fail(const QString& reason) const
    {
        // The message quotes the whole expression, trimmed, ahead of the reason.
        throw EFDException(QStringLiteral("Filter expression '%1': %2").arg(text.trimmed(), reason));
    }

    [[noreturn]] void unexpected(const Token& t) const
    {
        if (t.kind == Tok::End) fail(QStringLiteral("unexpected end of expression"));
        fail(QStringLiteral("unexpected '%1' at position %2").arg(t.text).arg(t.pos + 1));
    }

    void tokenize()
    {
        int i = 0;
        const int n = text.size();
        auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
        while (i < n) {
            const QChar c = text.at(i);
            if (c.isSpace()) {
                ++i;
                continue;
            }
            Token t;
            t.pos = i;
            // A doubled quote inside quotes is one quote, so 'O''Brien' yields O'Brien.
            if (c == QLatin1Char('\'')) {
                QString s;
                ++i;
                for (;;) {
                    if (i >= n)
                        fail(QStringLiteral("unterminated text starting at position %1").arg(t.pos + 1));
                    if (text.at(i) == QLatin1Char('\'')) {
                        if (i + 1 < n && text.at(i + 1) == QLatin1Char('\'')) {
                            s += QLatin1Char('\'');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    s += text.at(i++);
                }
                t.kind = Tok::Text;
                t.text = s;
            } else if (c == QLatin1Char('[')) {
                // The name runs to the first ']' with its blanks kept, so [Order Date] names
                // "Order Date". Bracketed names are never treated as keywords.
                const int close = text.indexOf(QLatin1Char(']'), i + 1);
                if (close < 0) fail(QStringLiteral("unterminated field name at position %1").arg(i + 1));
                t.kind = Tok::Name;
                t.text = text.mid(i + 1, close - i - 1);
                i = close + 1;
            } else if (c.isDigit() || ((c == QLatin1Char('-') || c == QLatin1Char('.')) && i + 1 < n &&
                                       (text.at(i + 1).isDigit() || text.at(i + 1) == QLatin1Char('.')))) {
                // Only digits and dots follow, so "-5" is one Number token, but "1e5" splits into
                // Number "1" and Name "e5". A '-' not followed by a digit or dot reaches the final
                // branch and is refused.
                int j = i + 1;
                while (j < n && (text.at(j).isDigit() || text.at(j) == QLatin1Char('.')))
                    ++j;
                t.kind = Tok::Number;
                t.text = text.mid(i, j - i);
                i = j;
            } else if (c.isLetter() || c == QLatin1Char('_')) {
                int j = i + 1;
                while (j < n && isNameChar(text.at(j)))
                    ++j;
                t.text = text.mid(i, j - i);
                i = j;
                static const struct
                {
                    const char* word;
                    Tok kind;
                } keywords[] = {{"AND", Tok::And},    {"OR", Tok::Or},     {"NOT", Tok::Not},
                                {"IS", Tok::Is},      {"NULL", Tok::Null}, {"TRUE", Tok::True},
                                {"FALSE", Tok::False}};
                t.kind = Tok::Name;
                // A bare word that spells a keyword, in any case, is taken as that keyword. Such a
                // field can only be named in brackets.
                for (const auto& k : keywords)
                    if (t.text.compare(QLatin1String(k.word), Qt::CaseInsensitive) == 0) t.kind = k.kind;
            } else if (c == QLatin1Char('(') || c == QLatin1Char(')')) {
                t.kind = c == QLatin1Char('(') ? Tok::LParen : Tok::RParen;
                t.text = c;
                ++i;
            } else if (c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
                       c == QLatin1Char('!')) {
                int j = i + 1;
                // Two-character operators are any of these characters followed by '=', and "<>".
                // "==" is tokenized here but later refused because the operator table does not
                // list it.
                if (j < n && (text.at(j) == QLatin1Char('=') ||
                              (c == QLatin1Char('<') && text.at(j) == QLatin1Char('>'))))
                    ++j;
                t.kind = Tok::Op;
                t.text = text.mid(i, j - i);
                // A lone '!' is refused here; only "!=" is allowed.
                if (t.text == QLatin1String("!")) unexpected(t);
                i = j;
            } else {
                t.text = c;
                unexpected(t);
            }
            tokens.push_back(t);
        }
        Token end;
        // The sentinel carries the text's length as its position, and unexpected() reports it as
        // "unexpected end of expression".
        end.pos = n;
        tokens.push_back(end);
    }

    const Token& peek() const { return tokens[at]; }
    Token take() { return tokens[at++]; }

    int add(Node node)
    {
        nodes.push_back(std::move(node));
        // The index is taken after the push, so it stays valid when the vector reallocates.
        // References into nodes do not.
        return int(nodes.size()) - 1;
    }

    int orExpr()
    {
        // Left-associative: "A=1 OR B=2 OR C=3" builds Or(Or(A,B),C).
        int left = andExpr();
        while (peek().kind == Tok::Or) {
            take();
            Node n(Node::Or);
            n.a = left;
            n.b = andExpr();
            left = add(std::move(n));
        }
        return left;
    }

    int andExpr()
    {
        // AND binds tighter than OR: "A=1 OR B=2 AND C=3" builds Or(A, And(B,C)).
        int left = unary();
        while (peek().kind == Tok::And) {
            take();
            Node n(Node::And);
            n.a = left;
            n.b = unary();
            left = add(std::move(n));
        }
        return left;
    }

    int unary()
    {
        // NOT takes only the next unary term: "NOT A=1 AND B=2" builds And(Not(A=1), B=2).
        if (peek().kind == Tok::Not) {
            take();
            Node n(Node::Not);
            n.a = unary();
            return add(std::move(n));
        }
        if (peek().kind == Tok::LParen) {
            // A parenthesis opens a nested condition; operands themselves are never parenthesised.
            take();
            const int inner = orExpr();
            if (peek().kind != Tok::RParen) unexpected(peek());
            take();
            return inner;
        }
        return comparison();
    }

    int operand()
    {
        const Token t = take();
        Node n(Node::Literal);
        switch (t.kind) {
        case Tok::Name: {
            n.kind = Node::Field;
            // The loop does not stop at a match, so if several fields match without regard to
            // case, the last one wins. The index found is then used to read fields back, so fields
            // must be in Index() order.
            for (const TField* f : fields)
                if (f->FieldName().compare(t.text, Qt::CaseInsensitive) == 0) n.field = f->Index();
            if (n.field < 0) fail(QStringLiteral("Field '%1' not found").arg(t.text));
            const TFieldType type = fields[size_t(n.field)]->DataType();
            if (type == ftBlob || type == ftBytes)
                fail(QStringLiteral("field '%1' cannot be compared").arg(t.text));
            break;
        }
        case Tok::Text:
            n.value = t.text;
            break;
        case Tok::Number: {
            bool ok = false;
            // An integer is tried first ("42" becomes 42, "-5" becomes -5). Otherwise an exact
            // decimal is tried, and a double only after that.
            const qlonglong i = t.text.toLongLong(&ok);
            TBcd exact;
            if (ok) {
                n.value = i;
            } else if (TBcd::FromText(t.text, exact)) {
                // Kept exact for decimal fields; others take it as they convert it.
                n.value = QVariant::fromValue(exact);
            } else {
                const double d = t.text.toDouble(&ok);
                if (!ok) fail(QStringLiteral("'%1' is not a number").arg(t.text));
                n.value = d;
            }
            break;
        }
        case Tok::True:
        case Tok::False:
            // TRUE and FALSE become bool literals, whatever the other side is.
            n.value = t.kind == Tok::True;
            break;
        default:
            unexpected(t);
        }
        return add(std::move(n));
    }

    // A literal compared with a field takes the field's type once, so rows compare like with like.
    void bind(int fieldNode, int literalNode)
    {
        const TField* f = fields[size_t(nodes[size_t(fieldNode)].field)];
        QVariant& v = nodes[size_t(literalNode)].value;
        // The checks run in order. Boolean fields keep non-text literals as they are. Text and
        // GUID fields take the literal's text form. Date and time fields refuse unquoted literals,
        // so SCHEDULE_DATE = 6 fails. Every other type goes through FDValue::Convert, and a null
        // result or an EConvertError becomes an EFDException naming the expression.
        const TFieldType type = f->DataType();
        if (type == ftBoolean && v.typeId() != QMetaType::QString) return; // numbers compare as 0 and 1
        if (FDValue::IsStringType(type) || type == ftGuid) {
            v = FDValue::ToText(v);
            return;
        }
        if (FDValue::IsDateTimeType(type) && v.typeId() != QMetaType::QString)
            fail(QStringLiteral("field '%1' needs a quoted date").arg(f->FieldName()));
        try {
            const QVariant converted = FDValue::Convert(v, type);
            if (converted.isNull()) fail(QStringLiteral("empty value for field '%1'").arg(f->FieldName()));
            v = converted;
        } catch (const EConvertError& e) {
            fail(e.Message());
        }
    }

    int comparison()
    {
        // The left side must be an operand, so a condition cannot start with NULL or an operator.
        const int left = operand();
        const Token t = take();
        if (t.kind == Tok::Is) {
            Node n(Node::IsNull);
            n.a = left;
            if (peek().kind == Tok::Not) {
                take();
                n.negate = true;
            }
            // The token just taken, at at - 1, is the one named in the message.
            if (take().kind != Tok::Null) unexpected(tokens[at - 1]);
            return add(std::move(n));
        }
        if (t.kind != Tok::Op) unexpected(t);
        Node n(Node::Compare);
        static const struct
        {
            const char* text;
            Cmp op;
        } ops[] = {{"=", Cmp::Eq},  {"<>", Cmp::Ne}, {"!=", Cmp::Ne}, {"<", Cmp::Lt},
                   {"<=", Cmp::Le}, {">", Cmp::Gt},  {">=", Cmp::Ge}};
        bool known = false;
        for (const auto& o : ops)
            if (t.text == QLatin1String(o.text)) n.op = o.op, known = true;
        if (!known) unexpected(t);
        n.a = left;
        n.b = operand();
        // A literal is converted only when exactly one side is a field. Field against field, or
        // literal against literal, compare as they are.
        const bool fieldA = nodes[size_t(n.a)].kind == Node::Field;
        const bool fieldB = nodes[size_t(n.b)].kind == Node::Field;
        if (fieldA && !fieldB) bind(n.a, n.b);
        if (fieldB && !fieldA) bind(n.b, n.a);
        return add(std::move(n));
    }
};

TFDFilterExpression::TFDFilterExpression(const QString& text, const std::vector<TField*>& fields)
{
    // The Parser appends straight into FNodes, and FRoot indexes into it.
    Parser p{text, fields, FNodes, {}, 0};
    p.tokenize();
    // Empty or all-blank text leaves FRoot at -1, and every row matches.
    if (p.peek().kind == Tok::End) return;
    FRoot = p.orExpr();
    // Tokens left over after a complete expression are refused: "A=1 B=2" reports unexpected 'B'
    // at position 5.
    if (p.peek().kind != Tok::End) p.unexpected(p.peek());
}

TFDFilterExpression::~TFDFilterExpression() = default;

bool TFDFilterExpression::Matches(const std::function<QVariant(int)>& valueOf) const
{
    return FRoot < 0 || eval(FRoot, valueOf);
}

bool TFDFilterExpression::eval(int index, const std::function<QVariant(int)>& valueOf) const
{
    const Node& n = FNodes[size_t(index)];
    auto operandValue = [&](int i) {
        const Node& o = FNodes[size_t(i)];
        return o.kind == Node::Field ? valueOf(o.field) : o.value;
    };
    switch (n.kind) {
    case Node::And:
        // && and || short-circuit, so fields on the right side are not read when the left side
        // already decides.
        return eval(n.a, valueOf) && eval(n.b, valueOf);
    case Node::Or:
        return eval(n.a, valueOf) || eval(n.b, valueOf);
    case Node::Not:
        return !eval(n.a, valueOf);
    case Node::IsNull:
        // With negate set the test flips, so IS NOT NULL is true for any non-null value.
        return operandValue(n.a).isNull() != n.negate;
    case Node::Compare: {
        const QVariant a = operandValue(n.a);
        const QVariant b = operandValue(n.b);
        // A comparison with a null is never true.
        if (a.isNull() || b.isNull()) return false;
        int c = 0;
        // Two texts compare case-sensitively without trailing spaces. Any other pair goes through
        // FDValue::Compare.
        if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
            c = QString::compare(unpadded(a.toString()), unpadded(b.toString()));
        else
            c = FDValue::Compare(a, b);
        switch (n.op) {
        case Cmp::Eq:
            return c == 0;
        case Cmp::Ne:
            return c != 0;
        case Cmp::Lt:
            return c < 0;
        case Cmp::Le:
            return c <= 0;
        case Cmp::Gt:
            return c > 0;
        case Cmp::Ge:
            return c >= 0;
        }
        return false;
    }
    default:
        return false;
    }
}

bool TFDFilterExpression::RequiredEquality(int& fieldIndex, QVariant& value) const
{
    std::vector<int> pending;
    // Only And nodes are descended. An equality under OR or NOT need not hold for every matching
    // row, so those subtrees are skipped.
    if (FRoot >= 0) pending.push_back(FRoot);
    while (!pending.empty()) {
        const Node& n = FNodes[size_t(pending.back())];
        pending.pop_back();
        if (n.kind == Node::And) {
            // The right side is pushed first so the left side is popped and searched first. For "A
            // = 1 AND (B = 2 OR C = 3)" this yields A and 1.
            pending.push_back(n.b);
            pending.push_back(n.a);
            continue;
        }
        if (n.kind != Node::Compare || n.op != Cmp::Eq) continue;
        const Node& a = FNodes[size_t(n.a)];
        const Node& b = FNodes[size_t(n.b)];
        const Node* field = a.kind == Node::Field ? &a : b.kind == Node::Field ? &b : nullptr;
        const Node* literal = a.kind == Node::Literal ? &a : b.kind == Node::Literal ? &b : nullptr;
        // Field-to-field comparisons and null literals do not qualify. The first qualifying
        // equality wins.
        if (!field || !literal || literal->value.isNull()) continue;
        fieldIndex = field->field;
        value = literal->value;
        return true;
    }
    return false;
}
