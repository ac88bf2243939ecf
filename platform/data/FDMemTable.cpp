/*
 * Keeps a table's rows in memory with a cursor over a derived view, the edit and insert states
 * around it, cached-update bookkeeping, aggregates, and the adapters that load and write several
 * tables as one document. Rows live in FRecords in natural order. rebuildView derives FView from
 * them by master link, filter and index order, while FDataVersion and FVersion tell the cached
 * sorted order, the link index and aggregate values when to recompute. Fields read and write
 * through the table, which picks the row or buffer from the state. Every load is prepared, where
 * failures happen, before any table is installed.
 */
#include "data/FDMemTable.h"

#include "SysUtils.h"
#include "Threading.h"
#include "data/FDFilter.h"
#include "data/FDJsonDocument.h"
#include "data/FDRecord.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <exception>

namespace {

// One sequence across all tables, so a schema's changes keep their order between tables too.
qint64 gChangeSeq = 0;

QStringList splitNames(const QString& names)
{
    QStringList out;
    // Names are separated by ';' and trimmed, and empty pieces are skipped, so "A; ;B" gives A and
    // B.
    for (const QString& part : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty()) out << name;
    }
    return out;
}

QVariant fitToField(const TField& field, const QVariant& value)
{
    // The value is converted to the field's type first, then cut to Size for sized text types, so
    // Size 3 turns "abcde" into "abc". Other values keep their converted form.
    QVariant v = FDValue::Convert(value, field.DataType());
    // A sized text holds at most Size characters, like the column it stands for.
    const TFieldType t = field.DataType();
    if (field.Size() > 0 &&
        (t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar) &&
        v.typeId() == QMetaType::QString && v.toString().size() > field.Size())
        v = v.toString().left(field.Size());
    return v;
}

// A value of an index field made ready for sorting: integers, Booleans, dates and date-times as
// integers (dates at midnight, date-times without their zone), fractions as doubles, texts as texts.
// Anything else keeps its value and compares as the field layer compares it. Only texts and those
// others hold on to the value itself.
struct SortKey
{
    // Null marks an absent value; sortByIndex puts such keys before all others.
    enum Kind : quint8 { Null, Integer, Real, Text, Other };
    Kind kind = Null;
    qint64 i = 0;
    // i holds integers, Booleans and dates, d holds fractions, and v holds texts and other values.
    double d = 0;
    QVariant v;
};

qint64 naiveMSecs(const QDate& date, const QTime& time)
{
    // The Julian day times the milliseconds in a day, plus the time of day. No time zone enters,
    // so two date-times with the same wall clock give the same key.
    return date.toJulianDay() * qint64(86400000) + time.msecsSinceStartOfDay();
}

SortKey sortKey(const QVariant& v)
{
    SortKey k;
    if (v.isNull()) return k;
    switch (v.typeId()) {
    // Every integer type, the character types included, sorts by its numeric value.
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char:
        k.kind = SortKey::Integer;
        k.i = v.toLongLong();
        break;
    // false sorts before true, as 0 before 1.
    case QMetaType::Bool:
        k.kind = SortKey::Integer;
        k.i = v.toBool() ? 1 : 0;
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        k.kind = SortKey::Real;
        k.d = v.toDouble();
        break;
    case QMetaType::QDate:
        k.kind = SortKey::Integer;
        // A date sorts as midnight of its day, in line with date-times of the same field.
        k.i = naiveMSecs(v.toDate(), QTime(0, 0));
        break;
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        k.kind = SortKey::Integer;
        k.i = naiveMSecs(dt.date(), dt.time());
        break;
    }
    case QMetaType::QString:
        k.kind = SortKey::Text;
        k.v = v;
        break;
    default:
        k.kind = SortKey::Other;
        k.v = v;
        break;
    }
    return k;
}

// Both keys are not null.
int compareKeys(const SortKey& a, const SortKey& b)
{
    // Two integers compare exactly, without going through double.
    if (a.kind == SortKey::Integer && b.kind == SortKey::Integer) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    if (a.kind == SortKey::Text && b.kind == SortKey::Text)
        return QString::compare(a.v.toString(), b.v.toString());
    const bool numberA = a.kind == SortKey::Integer || a.kind == SortKey::Real;
    const bool numberB = b.kind == SortKey::Integer || b.kind == SortKey::Real;
    // An integer compared with a fraction compares as doubles, so 2 against 2.5 gives -1.
    if (numberA && numberB) {
        const double x = a.kind == SortKey::Integer ? double(a.i) : a.d;
        const double y = b.kind == SortKey::Integer ? double(b.i) : b.d;
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Texts and other values keep theirs; a field's values are all of one kind.
    return FDValue::Compare(a.v, b.v);
}

// Rows a table lets go of. A large set is freed a slice at a time while the event loop is idle:
// freeing the previous load of a big table cost a sixth of reading its replacement, which the user was
// waiting for. (Freed on a worker instead, the rows' memory contended with the next load's.) Without
// an event loop of this thread to run the slices, rows are freed at once.
class TRowReaper : public QObject
{
public:
    static void Retire(std::vector<std::unique_ptr<TFDRecord>>&& rows)
    {
        // Below 4096 rows, freeing costs little, so it is done at once.
        constexpr size_t FreedAtOnce = 4096;
        // Pending rows are capped at 4 << 20, which is 4194304; a set that would pass the cap is
        // freed at once instead of being queued.
        constexpr size_t MostPending = size_t(4) << 20;
        QCoreApplication* app = QCoreApplication::instance();
        // Slices need this thread's event loop to run them, which is missing off the application
        // thread, before the application exists and while it is closing down.
        if (rows.size() < FreedAtOnce || !app || QThread::currentThread() != app->thread() ||
            QCoreApplication::closingDown()) {
            rows.clear();
            return;
        }
        // One reaper serves the process as a child of the application object; the QPointer notices
        // when it has been deleted, and a new one is made.
        static QPointer<TRowReaper> reaper;
        if (!reaper) reaper = new TRowReaper(app);
        if (reaper->FPendingRows + rows.size() > MostPending) {
            rows.clear();
            return;
        }
        reaper->FPendingRows += rows.size();
        reaper->FPending.push_back(std::move(rows));
        // arm() starts a timer only when none is pending.
        reaper->arm();
    }

private:
    explicit TRowReaper(QObject* owner) : QObject(owner) {}

    void arm()
    {
        if (FArmed) return;
        FArmed = true;
        // A zero-delay single shot runs when the event loop next gets control; because it is bound
        // to this, it is dropped if the reaper is deleted first.
        QTimer::singleShot(0, this, [this] { freeSlice(); });
    }

    void freeSlice()
    {
        // Cleared first so that the re-arm below can start the next timer.
        FArmed = false;
        constexpr size_t SliceRows = 16384; // a few milliseconds
        size_t freed = 0;
        while (!FPending.empty() && freed < SliceRows) {
            // Rows are freed from the back of the last queued set by shrinking it, which destroys
            // the dropped unique_ptrs. With 40000 rows queued, three turns free 16384, 16384 and
            // 7232.
            std::vector<std::unique_ptr<TFDRecord>>& rows = FPending.back();
            const size_t n = std::min(rows.size(), SliceRows - freed);
            rows.resize(rows.size() - n);
            freed += n;
            if (rows.empty()) FPending.pop_back();
        }
        FPendingRows -= freed;
        if (!FPending.empty()) arm();
    }

    // Sets waiting to be freed, and the total of their rows, which Retire checks against the cap.
    std::vector<std::vector<std::unique_ptr<TFDRecord>>> FPending;
    size_t FPendingRows = 0;
    // True while a timer is pending, so each turn of the loop frees at most one slice.
    bool FArmed = false;
};

// Only Int and LongLong master keys use the link index; other key types fall back to a scan of
// every row.
bool isIntegerKey(const QVariant& v)
{
    const int t = v.typeId();
    return t == QMetaType::Int || t == QMetaType::LongLong;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TFieldDefs

void TFieldDefs::Add(const QString& name, TFieldType type, int size)
{
    TFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    Add(def);
}

void TFieldDefs::Add(const TFieldDef& def)
{
    // Names are compared without regard to case, so "ID" and "id" count as duplicates.
    if (def.Name.isEmpty()) throw EFDException(QStringLiteral("A field definition needs a name"));
    if (IndexOf(def.Name) >= 0) throw EFDException(QStringLiteral("Duplicate field name '%1'").arg(def.Name));
    FItems.push_back(def);
}

int TFieldDefs::IndexOf(const QString& name) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(TFDMemTable* table, const TFieldDef& def, TFieldKind kind)
    : FTable(table), FName(def.Name), FDataType(def.DataType), FKind(kind), FSize(def.Size),
      FPrecision(def.Precision), FScale(def.Scale)
{
    // Auto-increment settings come from the column source, so they are worked out here as well.
    setColumnSource(def.ColumnSource);
}

void TField::setColumnSource(const QJsonObject& source)
{
    FColumnSource = source;
    bool marked = false;
    int seed = -1, step = -1;
    // Keys are matched in any case; a missing or non-integer seed or step stays -1.
    for (auto it = source.begin(); it != source.end(); ++it) {
        if (it.key().compare(QLatin1String("AutoInc"), Qt::CaseInsensitive) == 0)
            marked = it->toBool();
        else if (it.key().compare(QLatin1String("AutoIncrementSeed"), Qt::CaseInsensitive) == 0)
            seed = it->toInt(-1);
        else if (it.key().compare(QLatin1String("AutoIncrementStep"), Qt::CaseInsensitive) == 0)
            step = it->toInt(-1);
    }
    // Only data fields of an integer type auto-increment, either because their type is ftAutoInc
    // or because the source marks them.
    FAutoInc = FKind == fkData && FDValue::IsIntegerType(FDataType) && (FDataType == ftAutoInc || marked);
    FAutoIncSeed = seed;
    // A step of 0 would give every new row the same key.
    FAutoIncStep = step == 0 ? -1 : step;
}

bool TField::IsNull() const
{
    return Value().isNull();
}

QVariant TField::Value() const
{
    // The table decides which values the field reads: the current row, the edit buffer, the key
    // buffer or the row being calculated.
    return FTable->fieldValue(*this);
}

QVariant TField::OldValue() const
{
    return FTable->oldFieldValue(*this);
}

QString TField::AsString() const
{
    return FDValue::ToText(Value());
}

QString TField::DisplayText() const
{
    const QVariant v = Value();
    // The number of decimals is the count of characters after the first '.' in the format: "0.00"
    // has its point at 1, giving 4 - 1 - 1 = 2. A format without '.' gives 0.
    const int point = FDisplayFormat.indexOf(QLatin1Char('.'));
    // Nulls, fields without a format and non-numeric fields show their plain text.
    if (v.isNull() || FDisplayFormat.isEmpty() ||
        !(FDValue::IsFloatType(FDataType) || FDValue::IsIntegerType(FDataType)))
        return FDValue::ToText(v);
    return FDValue::ToFixedText(v, point < 0 ? 0 : int(FDisplayFormat.size()) - point - 1);
}

int TField::AsInteger() const
{
    const QVariant v = Value();
    // A null reads as 0, not as an error.
    if (v.isNull()) return 0;
    return FDValue::Convert(v, ftInteger).toInt();
}

qint64 TField::AsLargeInt() const
{
    const QVariant v = Value();
    if (v.isNull()) return 0;
    return FDValue::Convert(v, ftLargeint).toLongLong();
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    if (v.isNull()) return 0;
    return FDValue::Convert(v, ftFloat).toDouble();
}

bool TField::AsBoolean() const
{
    return FDValue::ToBoolean(Value());
}

QDateTime TField::AsDateTime() const
{
    const QVariant v = Value();
    // A null reads as FDValue's zero date-time.
    if (v.isNull()) return FDValue::ZeroDateTime();
    return FDValue::Convert(v, ftDateTime).toDateTime();
}

QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    if (v.isNull()) return QByteArray();
    // Byte arrays come back unchanged; other values come back as the UTF-8 of their text.
    if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
    return FDValue::ToText(v).toUtf8();
}

void TField::SetValue(const QVariant& value)
{
    // All checks on state and field kind happen in the table.
    FTable->setFieldValue(*this, value);
}

void TField::SetAsString(const QString& value)
{
    SetValue(QVariant(value));
}

// ---------------------------------------------------------------------------------------------
// TFDAggregate

TFDAggregate::TFDAggregate(TFDMemTable* table, const QString& name, const QString& expression, bool active)
    : FTable(table), FName(name), FExpression(expression), FActive(active)
{
    // The pattern is one of five functions around a single argument: '*', a name in brackets
    // (which may hold spaces) or a plain identifier. The whole expression is matched in any case,
    // so "Sum( [Unit Price] )" gives Sum over the field Unit Price.
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^\s*(sum|count|min|max|avg)\s*\(\s*(\*|\[[^\]]+\]|[A-Za-z_][A-Za-z0-9_]*)\s*\)\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(expression);
    if (!m.hasMatch())
        throw EFDException(
            QStringLiteral("Aggregate '%1': cannot evaluate expression '%2'").arg(name, expression));
    const QString fn = m.captured(1).toLower();
    FKind = fn == QLatin1String("sum")     ? Sum
            : fn == QLatin1String("count") ? Count
            : fn == QLatin1String("min")   ? Min
            : fn == QLatin1String("max")   ? Max
                                           : Avg;
    QString field = m.captured(2);
    // The brackets are stripped, so "[Unit Price]" becomes "Unit Price".
    if (field.startsWith(QLatin1Char('['))) field = field.mid(1, field.size() - 2);
    if (field == QLatin1String("*")) {
        if (FKind != Count)
            throw EFDException(QStringLiteral("Aggregate '%1': only count takes '*'").arg(name));
        // An empty field name means counting every visible row.
        field.clear();
    }
    FFieldName = field;
}

QVariant TFDAggregate::Value() const
{
    // The value is null while the aggregate, the table's aggregates or the table itself is
    // inactive.
    if (!FActive || !FTable->FAggregatesActive || !FTable->Active()) return QVariant();
    // The cached value holds until the table's FVersion moves, which rebuildView, clearRows and
    // Delete bump.
    if (FCachedVersion == FTable->FVersion) return FCachedValue;
    int fieldIndex = -1;
    // The field is looked up at each recompute, so an unknown name raises here and not when the
    // aggregate is added.
    if (!FFieldName.isEmpty()) fieldIndex = FTable->FieldByName(FFieldName).Index();

    qint64 count = 0;
    qint64 intSum = 0;
    double floatSum = 0;
    bool floating = false;
    QVariant best;
    // Only rows in the current view count, so a filter or a master link narrows the aggregate.
    for (TFDRecord* r : FTable->FView) {
        if (fieldIndex < 0) {
            ++count;
            continue;
        }
        const QVariant v = FTable->recordValue(r, fieldIndex);
        // Nulls are skipped, so count(field) counts the non-null values and avg divides by that
        // count.
        if (v.isNull()) continue;
        ++count;
        if (FKind == Sum || FKind == Avg) {
            const int id = v.typeId();
            // Exact decimals are summed as doubles: the aggregate is arithmetic at the point of use.
            if ((id != QMetaType::Int && id != QMetaType::LongLong && id != QMetaType::Bool) || floating) {
                if (!floating) floatSum = double(intSum);
                floating = true;
                floatSum += FDValue::Convert(v, ftFloat).toDouble();
            } else {
                intSum += v.toLongLong();
            }
        } else if (FKind == Min || FKind == Max) {
            // The first non-null value seeds best. A later value replaces it only when strictly
            // less (Min) or greater (Max), so ties keep the earlier row's value.
            const int c = best.isNull() ? 0 : FDValue::Compare(v, best);
            if (best.isNull() || (FKind == Min ? c < 0 : c > 0)) best = v;
        }
    }
    QVariant result;
    switch (FKind) {
    case Count:
        result = count;
        break;
    case Sum:
        // Over no values, Sum and Avg stay null while Count gives 0.
        if (count > 0) result = floating ? QVariant(floatSum) : QVariant(intSum);
        break;
    case Avg:
        // An all-integer average is still a double, so 1 and 2 give 1.5.
        if (count > 0) result = (floating ? floatSum : double(intSum)) / double(count);
        break;
    default:
        result = best;
        break;
    }
    FCachedValue = result;
    FCachedVersion = FTable->FVersion;
    return result;
}

// ---------------------------------------------------------------------------------------------
// TDataSource

TDataSource::TDataSource(QObject* owner) : QObject(owner) {}

void TDataSource::SetDataSet(TFDMemTable* dataSet)
{
    if (FDataSet == dataSet) return;
    // The old table's connections are dropped first, so its signals stop reaching this source.
    for (const QMetaObject::Connection& c : FConnections)
        disconnect(c);
    FConnections.clear();
    FDataSet = dataSet;
    if (dataSet) {
        FConnections << connect(dataSet, &TFDMemTable::DataChanged, this, &TDataSource::DataChange);
        FConnections << connect(dataSet, &TFDMemTable::StateChanged, this, &TDataSource::StateChange);
        // A deleted table is announced like a change of data set, so listeners let go of its rows.
        FConnections << connect(dataSet, &QObject::destroyed, this, [this] {
            Q_EMIT DataSetChanged();
            Q_EMIT DataChange(nullptr);
        });
    }
    // These are emitted also when the data set becomes null.
    Q_EMIT DataSetChanged();
    Q_EMIT DataChange(nullptr);
}

TDataSetState TDataSource::State() const
{
    return FDataSet ? FDataSet->State() : dsInactive;
}

// ---------------------------------------------------------------------------------------------
// TFDMemTable: structure

TFDMemTable::TFDMemTable(QObject* owner) : QObject(owner) {}

TFDMemTable::~TFDMemTable()
{
    // The adapter's back link is cleared only while it still points here, so an adapter moved to
    // another table is left alone.
    if (FAdapter && FAdapter->FDataSet == this) FAdapter->FDataSet = nullptr;
}

void TFDMemTable::raise(const QString& message) const
{
    throw EFDException(message);
}

QString TFDMemTable::displayName() const
{
    return objectName().isEmpty() ? QStringLiteral("TFDMemTable") : objectName();
}

void TFDMemTable::checkActive() const
{
    if (!Active())
        raise(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(displayName()));
}

TField& TFDMemTable::AddField(const QString& name, TFieldType type, int size, TFieldKind kind)
{
    // Fields are fixed while the table is open, because rows are laid out by their slots.
    if (Active()) raise(QStringLiteral("%1: Cannot add fields to an open dataset").arg(displayName()));
    if (name.isEmpty()) raise(QStringLiteral("%1: A field needs a name").arg(displayName()));
    if (FindField(name)) raise(QStringLiteral("%1: Duplicate field name '%2'").arg(displayName(), name));
    // The first field added replaces any fields made from FieldDefs; from then on the table keeps
    // its own fields across Close and Open.
    if (!FPersistentFields) FFields.clear();
    FPersistentFields = true;
    TFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    auto field = std::unique_ptr<TField>(new TField(this, def, kind));
    field->FPersistent = true;
    FFields.push_back(std::move(field));
    // Renumbering gives the new field its index and its slot.
    numberFields();
    return *FFields.back();
}

void TFDMemTable::numberFields()
{
    // Data fields and calculated fields are numbered separately. Fields [data A, calc B, data C]
    // give slots A 0, B 0 and C 1, with two data slots and one calculated slot. A row's Values
    // hold the data slots, and its Calc holds the calculated ones.
    FDataCount = FCalcCount = 0;
    for (size_t i = 0; i < FFields.size(); ++i) {
        TField& f = *FFields[i];
        f.FIndex = int(i);
        f.FSlot = f.FKind == fkData ? FDataCount++ : FCalcCount++;
    }
}

TField& TFDMemTable::Fields(int index) const
{
    if (index < 0 || size_t(index) >= FFields.size())
        raise(QStringLiteral("%1: Field index %2 out of range").arg(displayName()).arg(index));
    return *FFields[size_t(index)];
}

QList<TField*> TFDMemTable::Fields() const
{
    QList<TField*> out;
    for (const auto& f : FFields)
        out << f.get();
    return out;
}

std::vector<TField*> TFDMemTable::fieldPointers() const
{
    std::vector<TField*> out;
    out.reserve(FFields.size());
    for (const auto& f : FFields)
        out.push_back(f.get());
    return out;
}

TField* TFDMemTable::FindField(const QString& name) const
{
    // The search is linear and case-insensitive, and the first match wins.
    for (const auto& f : FFields)
        if (f->FName.compare(name, Qt::CaseInsensitive) == 0) return f.get();
    return nullptr;
}

TField& TFDMemTable::FieldByName(const QString& name) const
{
    TField* f = FindField(name);
    if (!f) raise(QStringLiteral("Field '%1' not found").arg(name));
    return *f;
}

std::vector<std::unique_ptr<TField>> TFDMemTable::fieldsFromDefs(const std::vector<TFieldDef>& defs)
{
    std::vector<std::unique_ptr<TField>> out;
    // Every field made from a definition is a data field; the caller numbers them.
    for (const TFieldDef& def : defs)
        out.push_back(std::unique_ptr<TField>(new TField(this, def, fkData)));
    return out;
}

std::vector<int> TFDMemTable::resolveFieldList(const QString& names, const std::vector<TField*>& fields) const
{
    std::vector<int> out;
    // Names are resolved against the given list, which may hold fields not yet installed, and any
    // unknown name raises. An empty string gives no fields.
    for (const QString& name : splitNames(names)) {
        auto it = std::find_if(fields.begin(), fields.end(), [&](const TField* f) {
            return f->FieldName().compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it == fields.end()) raise(QStringLiteral("Field '%1' not found").arg(name));
        out.push_back((*it)->Index());
    }
    return out;
}

std::unique_ptr<TFDFilterExpression> TFDMemTable::compileFilter(const QString& text, bool filtered,
                                                                const std::vector<TField*>& fields) const
{
    // A null expression stands for no filter, whether filtering is off or the text is blank.
    if (!filtered || text.trimmed().isEmpty()) return nullptr;
    return std::make_unique<TFDFilterExpression>(text, fields);
}

void TFDMemTable::SetAdapter(TFDTableAdapter* adapter)
{
    if (FAdapter == adapter) return;
    // The link stays one to one: this table leaves its old adapter, and the new adapter's previous
    // table loses its link.
    if (FAdapter && FAdapter->FDataSet == this) FAdapter->FDataSet = nullptr;
    FAdapter = adapter;
    if (adapter) {
        if (adapter->FDataSet && adapter->FDataSet != this) adapter->FDataSet->FAdapter = nullptr;
        adapter->FDataSet = this;
    }
}

// ---------------------------------------------------------------------------------------------
// Open, close, state

void TFDMemTable::setState(TDataSetState state)
{
    // Signals only on a real change.
    if (FState == state) return;
    FState = state;
    Q_EMIT StateChanged();
}

void TFDMemTable::Open()
{
    if (Active()) return;
    // Fields are built only after BeforeOpen, so its handlers can still add fields or definitions.
    Q_EMIT BeforeOpen(this);
    if (!FPersistentFields) {
        if (FFieldDefs.Count() == 0) raise(QStringLiteral("%1: No fields defined").arg(displayName()));
        FFields = fieldsFromDefs(FFieldDefs.FItems);
        numberFields();
    }
    // Everything that can fail is worked out before the table changes state.
    try {
        const std::vector<TField*> fields = fieldPointers();
        auto filter = compileFilter(FFilter, FFiltered, fields);
        auto sort = resolveFieldList(FIndexFieldNames, fields);
        if (FMasterSource) {
            // Detail names are resolved here only so that an unknown one raises early; their
            // indexes are taken again at each view rebuild.
            resolveFieldList(detailNames(), fields);
        }
        FFilterExpr = std::move(filter);
        FSortFields = std::move(sort);
    } catch (...) {
        // Fields made from definitions are dropped again, so a failed Open leaves the table closed
        // and without fields.
        if (!FPersistentFields) FFields.clear();
        throw;
    }
    // The state is set directly, and StateChanged is emitted only once the view is built, so
    // listeners see a complete table.
    FState = dsBrowse;
    FNextRowID = 0;
    // Auto-increment counters start from the seed, past any rows already held.
    resetAutoIncrement();
    rebuildView(Place::First);
    Q_EMIT StateChanged();
    announceView();
    Q_EMIT AfterOpen(this);
}

void TFDMemTable::Close()
{
    if (!Active()) return;
    Q_EMIT BeforeClose(this);
    // A pending edit is dropped, not posted.
    discardEdits();
    clearRows();
    // Fields made from definitions exist only while the table is open, and persistent fields stay.
    // The filter text is kept and only its compiled form is dropped.
    if (!FPersistentFields) FFields.clear();
    numberFields();
    FFilterExpr.reset();
    FState = dsInactive;
    FCurrent = -1;
    FEof = FBof = true;
    Q_EMIT StateChanged();
    Q_EMIT ViewReset();
    Q_EMIT DataChanged(nullptr);
    Q_EMIT AfterClose(this);
}

void TFDMemTable::clearRows()
{
    // The data version moves so that the cached sorted rows and the link index are rebuilt; the
    // view is cleared first because it points into the rows.
    ++FDataVersion;
    FView.clear();
    // Large sets of rows are freed later by the reaper; the clear() after the move leaves FRecords
    // empty in every case.
    TRowReaper::Retire(std::move(FRecords));
    FRecords.clear();
    ++FVersion;
}

void TFDMemTable::EmptyDataSet()
{
    checkActive();
    discardEdits();
    setState(dsBrowse);
    clearRows();
    rebuildView(Place::First);
    announceView();
}

void TFDMemTable::discardEdits()
{
    FBuffer.clear();
    FCalcBuffer.clear();
    FKeyBuffer.clear();
    FEditRecord = nullptr;
    FEditViewIndex = -1;
    FModified = false;
    // Browse, calculation and inactive states are left as they are.
    if (FState == dsEdit || FState == dsInsert || FState == dsSetKey) FState = dsBrowse;
}

// ---------------------------------------------------------------------------------------------
// Values

const std::vector<QVariant>* TFDMemTable::activeData() const
{
    switch (FState) {
    case dsCalcFields:
        // During OnCalcFields, data fields read the row being calculated.
        return FCalcData;
    case dsEdit:
    case dsInsert:
        return &FBuffer;
    case dsSetKey:
        return &FKeyBuffer;
    default:
        // In browse, this is the current view row, or null when the view is empty.
        return FCurrent >= 0 ? &FView[size_t(FCurrent)]->Values : nullptr;
    }
}

QVariant TFDMemTable::fieldValue(const TField& field) const
{
    checkActive();
    if (field.FKind == fkData) {
        const std::vector<QVariant>* data = activeData();
        // A missing active row reads as null.
        return data ? (*data)[size_t(field.FSlot)] : QVariant();
    }
    switch (FState) {
    case dsCalcFields:
        // Calculated fields read what the handler has written so far for this row.
        return (*FCalcTarget)[size_t(field.FSlot)];
    case dsEdit:
    case dsInsert:
        return FCalcBuffer[size_t(field.FSlot)];
    case dsSetKey:
        // A key being set has no calculated values.
        return QVariant();
    default:
        if (FCurrent < 0) return QVariant();
        // Calculated values are worked out on first read and kept until the row changes.
        ensureCalculated(FView[size_t(FCurrent)]);
        return FView[size_t(FCurrent)]->Calc[size_t(field.FSlot)];
    }
}

QVariant TFDMemTable::recordValue(TFDRecord* record, int fieldIndex) const
{
    const TField& f = *FFields[size_t(fieldIndex)];
    // The field's index picks its slot in Values or in Calc.
    if (f.FKind == fkData) return record->Values[size_t(f.FSlot)];
    ensureCalculated(record);
    return record->Calc[size_t(f.FSlot)];
}

QVariant TFDMemTable::ViewValue(int row, int fieldIndex) const
{
    checkActive();
    // Out-of-range rows or fields read as null rather than raising.
    if (row < 0 || size_t(row) >= FView.size() || fieldIndex < 0 || size_t(fieldIndex) >= FFields.size())
        return QVariant();
    return recordValue(FView[size_t(row)], fieldIndex);
}

QVariant TFDMemTable::oldFieldValue(const TField& field) const
{
    checkActive();
    // Calculated fields and new rows have no old value.
    if (field.FKind != fkData || FState == dsInsert) return QVariant();
    // In edit this is the row being edited; otherwise it is the current row.
    const TFDRecord* r = FState == dsEdit ? FEditRecord : (FCurrent >= 0 ? FView[size_t(FCurrent)] : nullptr);
    return r ? r->OriginalValues()[size_t(field.FSlot)] : QVariant();
}

void TFDMemTable::setFieldValue(TField& field, const QVariant& value)
{
    checkActive();
    if (field.FKind == fkCalculated) {
        // Calculated fields are written only by OnCalcFields, into the row being calculated.
        if (FState != dsCalcFields) raise(QStringLiteral("Field '%1' cannot be modified").arg(field.FName));
        (*FCalcTarget)[size_t(field.FSlot)] = fitToField(field, value);
        return;
    }
    if (FState != dsEdit && FState != dsInsert && FState != dsSetKey)
        raise(QStringLiteral("%1: Dataset not in edit or insert mode").arg(displayName()));
    const QVariant v = fitToField(field, value);
    // A key value goes into the key buffer without marking the table modified and without signals.
    if (FState == dsSetKey) {
        FKeyBuffer[size_t(field.FSlot)] = v;
        return;
    }
    FBuffer[size_t(field.FSlot)] = v;
    FModified = true;
    // Calculated fields follow each change of the buffer. DataChanged names the field, which lets
    // detail tables ignore changes to fields they are not linked by.
    recalcBuffer();
    Q_EMIT DataChanged(&field);
}

void TFDMemTable::calculate(const std::vector<QVariant>& data, std::vector<QVariant>& calc) const
{
    // The calculated values start as nulls each time, so fields a handler leaves unset stay null.
    calc.assign(size_t(FCalcCount), QVariant());
    if (!OnCalcFields || FCalcCount == 0) return;
    auto* self = const_cast<TFDMemTable*>(this);
    // Nested calculation (a handler reading another row) must come back to the outer row.
    const TDataSetState prior = FState;
    const std::vector<QVariant>* priorData = FCalcData;
    std::vector<QVariant>* priorTarget = FCalcTarget;
    // FState is set directly, so the calculation emits no StateChanged.
    self->FState = dsCalcFields;
    FCalcData = &data;
    FCalcTarget = &calc;
    auto restore = [&] {
        self->FState = prior;
        FCalcData = priorData;
        FCalcTarget = priorTarget;
    };
    try {
        OnCalcFields(self);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

void TFDMemTable::ensureCalculated(TFDRecord* record) const
{
    // CalcValid is cleared when a row's values change by Post, revert or load.
    if (record->CalcValid) return;
    calculate(record->Values, record->Calc);
    record->CalcValid = true;
}

void TFDMemTable::recalcBuffer()
{
    if (FCalcCount > 0) calculate(FBuffer, FCalcBuffer);
}

// ---------------------------------------------------------------------------------------------
// View: master link, filter and index order

QString TFDMemTable::detailNames() const
{
    // Without detail fields, the detail links by fields named like the master's.
    return FDetailFields.isEmpty() ? FMasterFields : FDetailFields;
}

bool TFDMemTable::masterKey(std::vector<QVariant>& key) const
{
    key.clear();
    TFDMemTable* master = FMasterSource ? FMasterSource->DataSet() : nullptr;
    // There is no key while the master is closed or browses without a current row, and an empty
    // list of master fields gives none either.
    if (!master || !master->Active()) return false;
    if (master->FState == dsBrowse && master->FCurrent < 0) return false;
    for (const QString& name : splitNames(FMasterFields))
        key.push_back(master->FieldByName(name).Value());
    return !key.empty();
}

bool TFDMemTable::inView(TFDRecord* record) const
{
    // Rows deleted under cached updates stay stored but are never shown.
    if (record->State == usDeleted) return false;
    if (FMasterSource) {
        // A detail without a master key shows no rows.
        if (!FHasMasterKey) return false;
        // Pairs are compared up to the shorter of the two lists, and a null on either side never
        // matches.
        for (size_t i = 0; i < FDetailIndexes.size() && i < FMasterKey.size(); ++i) {
            const QVariant& k = FMasterKey[i];
            const QVariant v = recordValue(record, FDetailIndexes[i]);
            if (k.isNull() || v.isNull() || FDValue::Compare(v, k) != 0) return false;
        }
    }
    if (FFilterExpr)
        return FFilterExpr->Matches([&](int fieldIndex) { return recordValue(record, fieldIndex); });
    return true;
}

namespace {
bool byLinkKey(const TFDLinkEntry& a, const TFDLinkEntry& b)
{
    return a.key < b.key;
}

// Rows by link value, each value's rows in their natural order.
std::vector<TFDLinkEntry> linkIndexOf(const std::vector<std::unique_ptr<TFDRecord>>& rows, int slot)
{
    std::vector<TFDLinkEntry> index;
    index.reserve(rows.size());
    for (const auto& r : rows) {
        const QVariant& v = r->Values[size_t(slot)];
        // Rows with a null link value are left out, since no master key matches them.
        if (!v.isNull()) index.push_back({v.toLongLong(), r.get()});
    }
    // Lines come grouped by their master's key as a rule, which is then sorted already.
    if (!std::is_sorted(index.begin(), index.end(), byLinkKey))
        std::stable_sort(index.begin(), index.end(), byLinkKey);
    return index;
}
} // namespace

int TFDMemTable::indexedLinkField() const
{
    if (!FMasterSource) return -1;
    const QStringList names = splitNames(detailNames());
    // Only a link of one field can be indexed.
    if (names.size() != 1) return -1;
    const TField* field = FindField(names.first());
    // Gives -1 for a calculated or non-integer link field.
    return field && field->FKind == fkData && FDValue::IsIntegerType(field->FDataType) ? field->FIndex : -1;
}

void TFDMemTable::indexLinks(TFDLoadedTable& load) const
{
    // Only the fields this table keeps are known before the load.
    const int field = FPersistentFields ? indexedLinkField() : -1;
    // Smaller loads are scanned when the view is built; only loads of 1024 rows or more get an
    // index ahead of time.
    if (field < 0 || load.Records.size() < 1024) return;
    load.LinkIndex = linkIndexOf(load.Records, FFields[size_t(field)]->FSlot);
    load.LinkField = field;
}

bool TFDMemTable::detailCandidates(const TFDLinkEntry*& first, const TFDLinkEntry*& last)
{
    // Only a link of one integer field is indexed; other links look at every row.
    if (FDetailIndexes.size() != 1 || FMasterKey.size() != 1 || !isIntegerKey(FMasterKey[0])) return false;
    const TField& field = *FFields[size_t(FDetailIndexes[0])];
    if (field.FKind != fkData || !FDValue::IsIntegerType(field.FDataType)) return false;
    // The index is rebuilt when the rows have changed since it was built, or when the link has
    // moved to another field.
    if (FDetailIndexData != FDataVersion || FDetailIndexField != FDetailIndexes[0]) {
        FDetailIndex = linkIndexOf(FRecords, field.FSlot);
        FDetailIndexData = FDataVersion;
        FDetailIndexField = FDetailIndexes[0];
    }
    // A binary search finds the master's key: with keys [1, 1, 2, 2, 2, 5] and key 2, first and
    // last bound the entries 2 to 4. The pointers stay valid until the index is next rebuilt.
    const auto range = std::equal_range(FDetailIndex.begin(), FDetailIndex.end(),
                                        TFDLinkEntry{FMasterKey[0].toLongLong(), nullptr}, byLinkKey);
    first = FDetailIndex.data() + (range.first - FDetailIndex.begin());
    last = FDetailIndex.data() + (range.second - FDetailIndex.begin());
    return true;
}

void TFDMemTable::rebuildView(Place place)
{
    // The row to keep is remembered before FView is cleared.
    TFDRecord* keep = place == Place::KeepRecord && FCurrent >= 0 ? FView[size_t(FCurrent)] : nullptr;
    const int oldIndex = FCurrent;
    // Detail indexes are resolved at every rebuild, so changed detail names take effect.
    if (FMasterSource) FDetailIndexes = resolveFieldList(detailNames(), fieldPointers());
    FHasMasterKey = FMasterSource ? masterKey(FMasterKey) : false;
    FView.clear();
    // Up to this many rows, sorting what the view shows costs less than keeping every row sorted.
    constexpr size_t SortedRowsFrom = 4096;
    bool sorted = false;
    // The view is built in one of three ways: for a detail through the link index, for a large
    // table through its cached sorted order, or otherwise by a scan of every row in natural order.
    if (FMasterSource && !FHasMasterKey) {
        // A detail of no master row shows nothing.
    } else if (const TFDLinkEntry* first = nullptr, *last = nullptr;
               FMasterSource && detailCandidates(first, last)) {
        // The rows of the master's key, in their natural order: a move of the master costs its own rows.
        for (const TFDLinkEntry* e = first; e != last; ++e)
            if (inView(e->record)) FView.push_back(e->record);
    } else if (!FMasterSource && !FSortFields.empty() && FRecords.size() >= SortedRowsFrom) {
        // Only tables of 4096 rows or more without a master take this path, using the cached order
        // of all non-deleted rows so that a new filter needs no sort.
        const std::vector<TFDRecord*>& all = sortedRows();
        auto first = all.begin(), last = all.end();
        // A filter on one value of the first index field looks at that value's rows only.
        int field = -1;
        QVariant value;
        // The range is narrowed by binary search only when the filter requires one value of the
        // first index field and that value is an integer.
        if (FFilterExpr && FFilterExpr->RequiredEquality(field, value) && field == FSortFields[0]) {
            const SortKey wanted = sortKey(value);
            if (wanted.kind == SortKey::Integer) {
                // Nulls sort first, so they lie below any wanted key.
                const auto below = [this, field](const TFDRecord* r, qint64 key) {
                    const SortKey k = sortKey(recordValue(const_cast<TFDRecord*>(r), field));
                    return k.kind == SortKey::Null || (k.kind == SortKey::Integer && k.i < key);
                };
                const auto above = [this, field](qint64 key, const TFDRecord* r) {
                    const SortKey k = sortKey(recordValue(const_cast<TFDRecord*>(r), field));
                    return k.kind == SortKey::Integer && key < k.i;
                };
                // lower_bound finds the first row not below the key and upper_bound the first row
                // above it; the rows between them hold the wanted value.
                first = std::lower_bound(all.begin(), all.end(), wanted.i, below);
                last = std::upper_bound(first, all.end(), wanted.i, above);
            }
        }
        FView.reserve(size_t(last - first));
        // With no filter, the range is the view as it stands.
        if (!FFilterExpr)
            FView.assign(first, last);
        else
            for (auto it = first; it != last; ++it)
                if (inView(*it)) FView.push_back(*it);
        // The rows are already in index order, so the sort below is skipped.
        sorted = true;
    } else {
        FView.reserve(FRecords.size());
        // Natural order, sorted below when index fields are set.
        for (const auto& r : FRecords)
            if (inView(r.get())) FView.push_back(r.get());
    }
    if (!sorted && !FSortFields.empty() && FView.size() > 1) sortByIndex(FView);
    // A new view makes cached aggregate values stale.
    ++FVersion;
    if (FView.empty()) {
        FCurrent = -1;
        FEof = FBof = true;
        return;
    }
    if (place == Place::First) {
        FCurrent = 0;
        FBof = true;
        FEof = false;
        return;
    }
    const int found = keep ? viewIndexOf(keep) : -1;
    // The kept row is used if it is still shown; otherwise the old position is clamped to the
    // view, so index 7 in a view shrunk to 5 rows becomes 4.
    FCurrent = found >= 0 ? found : std::clamp(oldIndex, 0, int(FView.size()) - 1);
    FEof = FBof = false;
}

void TFDMemTable::sortByIndex(std::vector<TFDRecord*>& rows) const
{
    // Keys are worked out once per row, not at every comparison.
    const size_t width = FSortFields.size();
    // Keys are stored row by row, width keys per row, so key f of row r sits at r * width + f.
    std::vector<SortKey> keys(rows.size() * width);
    for (size_t row = 0; row < rows.size(); ++row)
        for (size_t f = 0; f < width; ++f)
            keys[row * width + f] = sortKey(recordValue(rows[row], FSortFields[f]));
    std::vector<size_t> order(rows.size());
    for (size_t row = 0; row < order.size(); ++row)
        order[row] = row;
    // The sort is stable, so rows equal on every index field keep their input order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t f = 0; f < width; ++f) {
            const SortKey& x = keys[a * width + f];
            const SortKey& y = keys[b * width + f];
            // Two nulls are equal on this field, and the next field decides.
            if (x.kind == SortKey::Null || y.kind == SortKey::Null) {
                if ((x.kind == SortKey::Null) != (y.kind == SortKey::Null))
                    return x.kind == SortKey::Null; // nulls first
                continue;
            }
            const int c = compareKeys(x, y);
            if (c != 0) return c < 0;
        }
        return false;
    });
    std::vector<TFDRecord*> sorted(rows.size());
    for (size_t row = 0; row < order.size(); ++row)
        sorted[row] = rows[order[row]];
    rows = std::move(sorted);
}

const std::vector<TFDRecord*>& TFDMemTable::sortedRows()
{
    // The cache holds until the rows or the index fields change; Post marks it current again when
    // an edit leaves the index fields alone.
    if (FSortedData == FDataVersion && FSortedFields == FSortFields) return FSortedRows;
    FSortedRows.clear();
    FSortedRows.reserve(FRecords.size());
    for (const auto& r : FRecords)
        if (r->State != usDeleted) FSortedRows.push_back(r.get());
    sortByIndex(FSortedRows);
    FSortedData = FDataVersion;
    FSortedFields = FSortFields;
    return FSortedRows;
}

int TFDMemTable::viewIndexOf(const TFDRecord* record) const
{
    // A linear search over the view.
    auto it = std::find(FView.begin(), FView.end(), record);
    return it == FView.end() ? -1 : int(it - FView.begin());
}

void TFDMemTable::announceView()
{
    // Views reset, values are read again and listeners are told the cursor moved.
    Q_EMIT ViewReset();
    Q_EMIT DataChanged(nullptr);
    Q_EMIT AfterScroll(this);
}

void TFDMemTable::SetFilter(const QString& filter)
{
    if (filter == FFilter) return;
    if (!Active()) {
        // While the table is closed the text is only stored; Open compiles it.
        FFilter = filter;
        return;
    }
    applyFilter(filter, FFiltered);
}

void TFDMemTable::SetFiltered(bool filtered)
{
    if (filtered == FFiltered) return;
    if (!Active()) {
        FFiltered = filtered;
        return;
    }
    applyFilter(FFilter, filtered);
}

void TFDMemTable::applyFilter(const QString& filter, bool filtered)
{
    // Compiled first and taken over last, so a bad text or a failing post leaves the old filter whole.
    std::unique_ptr<TFDFilterExpression> expr = compileFilter(filter, filtered, fieldPointers());
    // A pending edit is posted or cancelled before the view changes.
    CheckBrowseMode();
    FFilter = filter;
    FFiltered = filtered;
    FFilterExpr = std::move(expr);
    rebuildView(Place::First);
    announceView();
}

void TFDMemTable::SetIndexFieldNames(const QString& names)
{
    if (names == FIndexFieldNames) return;
    if (!Active()) {
        FIndexFieldNames = names;
        return;
    }
    // The names are resolved before anything changes, so unknown names raise and leave the old
    // order in place.
    std::vector<int> sort = resolveFieldList(names, fieldPointers());
    CheckBrowseMode();
    FIndexFieldNames = names;
    FSortFields = std::move(sort);
    // The cursor stays on the same row at its new place.
    rebuildView(Place::KeepRecord);
    announceView();
}

void TFDMemTable::SetMasterSource(TDataSource* source)
{
    if (FMasterSource == source) return;
    // Only one master connection is kept.
    disconnect(FMasterConnection);
    FMasterSource = source;
    // The detail follows the master's DataChange signal.
    if (source)
        FMasterConnection = connect(source, &TDataSource::DataChange, this, &TFDMemTable::masterChanged);
    if (Active()) {
        CheckBrowseMode();
        rebuildView(Place::First);
        announceView();
    }
}

void TFDMemTable::SetMasterFields(const QString& names)
{
    if (names == FMasterFields) return;
    FMasterFields = names;
    // Without a master, the names matter only once one is set.
    if (Active() && FMasterSource) {
        CheckBrowseMode();
        rebuildView(Place::First);
        announceView();
    }
}

void TFDMemTable::SetDetailFields(const QString& names)
{
    if (names == FDetailFields) return;
    FDetailFields = names;
    if (Active() && FMasterSource) {
        CheckBrowseMode();
        rebuildView(Place::First);
        announceView();
    }
}

void TFDMemTable::masterChanged(TField* field)
{
    if (!Active()) return;
    // A change of one field matters only if it is a link field; a null field means the whole row
    // may have changed.
    if (field) {
        const QStringList names = splitNames(FMasterFields);
        const bool linked = std::any_of(names.begin(), names.end(), [&](const QString& n) {
            return n.compare(field->FieldName(), Qt::CaseInsensitive) == 0;
        });
        if (!linked) return;
    }
    std::vector<QVariant> key;
    const bool has = masterKey(key);
    // An unchanged key, as when the master moves to another row with the same value, leaves the
    // view as it is.
    if (has == FHasMasterKey && key.size() == FMasterKey.size() &&
        std::equal(key.begin(), key.end(), FMasterKey.begin(), FDValue::Same))
        return;
    // A pending detail edit is posted before the rows change.
    CheckBrowseMode();
    rebuildView(Place::First);
    announceView();
}

// ---------------------------------------------------------------------------------------------
// Cursor

void TFDMemTable::scrollTo(int index, bool emitAlways)
{
    // No signals go out when the cursor does not move, unless the caller asks for them.
    if (index == FCurrent && !emitAlways) return;
    Q_EMIT BeforeScroll(this);
    FCurrent = index;
    Q_EMIT DataChanged(nullptr);
    Q_EMIT AfterScroll(this);
}

void TFDMemTable::First()
{
    checkActive();
    CheckBrowseMode();
    // First and Last signal even when the cursor is already there.
    FBof = true;
    FEof = FView.empty();
    scrollTo(FView.empty() ? -1 : 0, true);
}

void TFDMemTable::Last()
{
    checkActive();
    CheckBrowseMode();
    FEof = true;
    FBof = FView.empty();
    scrollTo(int(FView.size()) - 1, true);
}

void TFDMemTable::Next()
{
    checkActive();
    CheckBrowseMode();
    if (FCurrent + 1 < int(FView.size())) {
        FBof = FEof = false;
        scrollTo(FCurrent + 1, false);
    } else {
        // At the last row, Next only sets Eof and the cursor stays.
        FEof = true;
    }
}

void TFDMemTable::Prior()
{
    checkActive();
    CheckBrowseMode();
    if (FCurrent > 0) {
        FBof = FEof = false;
        scrollTo(FCurrent - 1, false);
    } else {
        // At the first row, Prior only sets Bof.
        FBof = true;
    }
}

int TFDMemTable::RecNo() const
{
    // A new row has no number.
    if (!Active() || FState == dsInsert) return 0;
    // During an edit this is the number of the row when the edit began, or 0 when that row was not
    // in the view.
    if (FState == dsEdit) return FEditViewIndex + 1;
    return FCurrent + 1;
}

void TFDMemTable::SetRecNo(int recNo)
{
    checkActive();
    // The range is checked before any pending edit is posted.
    if (recNo < 1 || recNo > int(FView.size()))
        raise(QStringLiteral("%1: Record number %2 out of range").arg(displayName()).arg(recNo));
    CheckBrowseMode();
    FBof = FEof = false;
    scrollTo(recNo - 1, false);
}

bool TFDMemTable::Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options)
{
    checkActive();
    const std::vector<int> fields = resolveFieldList(keyFields, fieldPointers());
    if (fields.empty()) raise(QStringLiteral("%1: Locate needs key fields").arg(displayName()));
    QVariantList values;
    // A single field takes a bare value or a list of one.
    if (fields.size() == 1)
        values << (keyValues.typeId() == QMetaType::QVariantList && keyValues.toList().size() == 1
                       ? keyValues.toList().first()
                       : keyValues);
    else
        values = keyValues.toList();
    // Several fields take a list of exactly one value each.
    if (size_t(values.size()) != fields.size())
        raise(QStringLiteral("%1: Locate needs one value per key field").arg(displayName()));
    const bool ci = options.testFlag(loCaseInsensitive);
    const bool partial = options.testFlag(loPartialKey);
    for (size_t i = 0; i < fields.size(); ++i) {
        const TField& f = *FFields[size_t(fields[i])];
        // Keys for non-text fields are converted to the field's type first, so "5" finds 5 in an
        // integer field. Keys for text fields are compared as text.
        if (!FDValue::IsStringType(f.DataType()))
            values[int(i)] = FDValue::Convert(values[int(i)], f.DataType());
    }
    CheckBrowseMode();
    // A linear scan of the view from the top makes the first matching row current. The cursor
    // stays where it is when nothing matches.
    for (size_t row = 0; row < FView.size(); ++row) {
        bool match = true;
        for (size_t i = 0; i < fields.size() && match; ++i) {
            const QVariant v = recordValue(FView[row], fields[i]);
            const QVariant& k = values[int(i)];
            if (v.isNull() || k.isNull()) {
                // A null matches only a null.
                match = v.isNull() && k.isNull();
            } else if (v.typeId() == QMetaType::QString) {
                const QString s = v.toString(), key = FDValue::ToText(k);
                const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
                // Partial keys match a prefix, so "ab" with loCaseInsensitive and loPartialKey
                // finds "ABC".
                match = partial ? s.startsWith(key, cs) : s.compare(key, cs) == 0;
            } else {
                match = FDValue::Compare(v, k, ci) == 0;
            }
        }
        if (match) {
            FBof = FEof = false;
            scrollTo(int(row), false);
            return true;
        }
    }
    return false;
}

bool TFDMemTable::EditStoredRow(const QString& keyField, const QVariant& key,
                                const std::function<void()>& edit)
{
    checkActive();
    const TField& field = FieldByName(keyField);
    if (field.FKind != fkData)
        raise(QStringLiteral("%1: '%2' is not a stored field").arg(displayName(), keyField));
    const QVariant wanted = FDValue::Convert(key, field.FDataType);
    CheckBrowseMode();
    TFDRecord* row = nullptr;
    // All stored rows are searched, not just the view, so a row hidden by the filter or the master
    // link can be edited.
    for (const auto& r : FRecords)
        if (r->State != usDeleted && FDValue::Same(r->Values[size_t(field.FSlot)], wanted)) {
            row = r.get();
            break;
        }
    if (!row) return false;
    // The cursor row is remembered so the cursor can return to it after the edit rebuilds the
    // view.
    TFDRecord* cursor = FCurrent >= 0 ? FView[size_t(FCurrent)] : nullptr;
    const auto backToCursor = [this, cursor] {
        // Only DataChanged is emitted, not the scroll signals, because the cursor returns to where
        // it was.
        const int at = cursor ? viewIndexOf(cursor) : -1;
        if (at < 0 || at == FCurrent) return;
        FCurrent = at;
        Q_EMIT DataChanged(nullptr);
    };
    Q_EMIT BeforeEdit(this);
    FBuffer = row->Values;
    FEditRecord = row;
    FEditViewIndex = viewIndexOf(row);
    recalcBuffer();
    FModified = false;
    setState(dsEdit);
    try {
        Q_EMIT AfterEdit(this);
        edit();
        // The row is posted only if edit() changed a value; otherwise the edit is cancelled,
        // leaving the row's change state as it was.
        if (FModified)
            Post();
        else
            Cancel();
    } catch (...) {
        // A failure cancels the edit if it is still open, and restores the cursor before
        // rethrowing.
        if (FState == dsEdit) Cancel();
        backToCursor();
        throw;
    }
    backToCursor();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Editing

qint64 TFDMemTable::nextChangeSeq()
{
    // One counter is shared by all tables in the process.
    return ++gChangeSeq;
}

void TFDMemTable::resetAutoIncrement()
{
    for (const auto& f : FFields) {
        if (!f->FAutoInc) continue;
        // Past the rows already held in the step's direction, so a new row never repeats their keys.
        qint64 next = f->FAutoIncSeed;
        for (const auto& r : FRecords) {
            const QVariant& v = r->Values[size_t(f->FSlot)];
            if (v.isNull()) continue;
            const qint64 x = v.toLongLong();
            // Seed 1 and step 1 with rows 5 and 9 give max(1, 6, 10) = 10; seed -1 and step -1
            // with a row -3 give min(-1, -4) = -4. Null values are skipped, and with no rows the
            // next key is the seed.
            next = f->FAutoIncStep < 0 ? std::min(next, x + f->FAutoIncStep)
                                       : std::max(next, x + f->FAutoIncStep);
        }
        f->FAutoIncNext = next;
    }
}

void TFDMemTable::CheckBrowseMode()
{
    checkActive();
    if (FState == dsEdit || FState == dsInsert) {
        // An unmodified edit is cancelled rather than posted, so it records no change.
        if (FModified)
            Post();
        else
            Cancel();
    } else if (FState == dsSetKey) {
        Cancel();
    }
}

void TFDMemTable::startInsert(bool append)
{
    checkActive();
    CheckBrowseMode();
    Q_EMIT BeforeInsert(this);
    // A new row starts with every data value null.
    FBuffer.assign(size_t(FDataCount), QVariant());
    for (const auto& f : FFields) {
        if (!f->FAutoInc) continue;
        // The key is taken when the insert starts and the counter moves on at once; cancelling the
        // insert does not give the key back.
        FBuffer[size_t(f->FSlot)] = fitToField(*f, QVariant(f->FAutoIncNext));
        f->FAutoIncNext += f->FAutoIncStep;
    }
    if (append || FCurrent < 0) {
        // An appended row goes to the end of the stored rows; an inserted row goes before the
        // current row in natural order.
        FInsertAt = FRecords.size();
    } else {
        const TFDRecord* current = FView[size_t(FCurrent)];
        auto it =
            std::find_if(FRecords.begin(), FRecords.end(), [&](const auto& r) { return r.get() == current; });
        FInsertAt = size_t(it - FRecords.begin());
    }
    FEditRecord = nullptr;
    FEditViewIndex = -1;
    // The state is set directly, and StateChanged goes out only after OnNewRecord succeeds.
    FState = dsInsert;
    // A new detail row belongs to the master's current row.
    if (FMasterSource && FHasMasterKey) {
        for (size_t i = 0; i < FDetailIndexes.size() && i < FMasterKey.size(); ++i) {
            const TField& f = *FFields[size_t(FDetailIndexes[i])];
            // The master's key is written into the detail's link fields, converted to their types.
            if (f.FKind == fkData) FBuffer[size_t(f.FSlot)] = fitToField(f, FMasterKey[i]);
        }
    }
    recalcBuffer();
    // Values written above do not count as changes, so CheckBrowseMode cancels a new row left
    // untouched.
    FModified = false;
    try {
        Q_EMIT OnNewRecord(this);
    } catch (...) {
        // A failing handler drops the new row before the exception propagates.
        discardEdits();
        throw;
    }
    Q_EMIT StateChanged();
    Q_EMIT DataChanged(nullptr);
    Q_EMIT AfterInsert(this);
}

void TFDMemTable::Append()
{
    startInsert(true);
}

void TFDMemTable::Insert()
{
    startInsert(false);
}

void TFDMemTable::Edit()
{
    checkActive();
    // When already editing or inserting there is nothing to do.
    if (FState == dsEdit || FState == dsInsert) return;
    if (FState == dsSetKey) Cancel();
    // Editing an empty view starts a new row instead.
    if (FView.empty()) {
        Append();
        return;
    }
    Q_EMIT BeforeEdit(this);
    TFDRecord* r = FView[size_t(FCurrent)];
    // The edit works on a copy; the row changes only at Post.
    FBuffer = r->Values;
    FEditRecord = r;
    FEditViewIndex = FCurrent;
    recalcBuffer();
    FModified = false;
    setState(dsEdit);
    Q_EMIT AfterEdit(this);
}

void TFDMemTable::Post()
{
    checkActive();
    if (FState != dsEdit && FState != dsInsert)
        raise(QStringLiteral("%1: Dataset not in edit or insert mode").arg(displayName()));
    Q_EMIT BeforePost(this);
    if (FState != dsEdit && FState != dsInsert) return; // a handler cancelled
    const bool inserting = FState == dsInsert;
    const int oldIndex = FEditViewIndex;
    TFDRecord* record = nullptr;
    // Whether the caches were current before this post is taken before the data version moves.
    const bool detailIndexCurrent = FDetailIndexData == FDataVersion;
    const bool sortedCurrent = FSortedData == FDataVersion;
    ++FDataVersion;
    if (!inserting) {
        // An edit that leaves a field alone leaves every row where an index of that field has it.
        const auto unchanged = [this](int fieldIndex) {
            const TField& f = *FFields[size_t(fieldIndex)];
            return f.FKind == fkData &&
                   FDValue::Same(FEditRecord->Values[size_t(f.FSlot)], FBuffer[size_t(f.FSlot)]);
        };
        // An edit that leaves the link or index fields alone marks those caches current again,
        // which saves a rebuild.
        if (detailIndexCurrent && FDetailIndexField >= 0 && unchanged(FDetailIndexField))
            FDetailIndexData = FDataVersion;
        if (sortedCurrent && FSortedFields == FSortFields &&
            std::all_of(FSortFields.begin(), FSortFields.end(), unchanged))
            FSortedData = FDataVersion;
    }
    if (inserting) {
        auto r = std::make_unique<TFDRecord>();
        // Row IDs count up within the table; installLoad sets the counter past the loaded rows.
        r->RowID = FNextRowID++;
        r->Values = std::move(FBuffer);
        if (FCachedUpdates) {
            r->State = usInserted;
            // Under cached updates, a new row is journaled as inserted with its change number.
            r->ChangeSeq = nextChangeSeq();
        }
        record = r.get();
        // The position is clamped because rows may have been removed since the insert began.
        FRecords.insert(FRecords.begin() + std::ptrdiff_t(std::min(FInsertAt, FRecords.size())),
                        std::move(r));
    } else {
        record = FEditRecord;
        // The first change of an unchanged row saves its values as the originals. Later edits of a
        // modified or inserted row keep the first originals and the first change number.
        if (FCachedUpdates && record->State == usUnmodified) {
            record->Original = std::make_unique<std::vector<QVariant>>(std::move(record->Values));
            record->State = usModified;
            record->ChangeSeq = nextChangeSeq();
        }
        record->Values = std::move(FBuffer);
    }
    record->CalcValid = false;
    FBuffer.clear();
    FCalcBuffer.clear();
    FEditRecord = nullptr;
    FEditViewIndex = -1;
    FModified = false;
    FState = dsBrowse;
    // Restoring the edited row's old index lets KeepRecord fall back to that position.
    if (!inserting && oldIndex >= 0) FCurrent = oldIndex;
    rebuildView(Place::KeepRecord);
    const int newIndex = viewIndexOf(record);
    // A posted row that the filter or the link hides is not made current.
    if (newIndex >= 0) {
        FCurrent = newIndex;
        FEof = FBof = false;
    }
    Q_EMIT StateChanged();
    // Listeners get the narrowest signal: a visible insert, an update in place, a removal from the
    // view, or a reset when the row moved.
    if (inserting) {
        if (newIndex >= 0) Q_EMIT RowInserted(newIndex);
    } else if (newIndex == oldIndex) {
        if (newIndex >= 0) Q_EMIT RowUpdated(newIndex); // else a row the view does not show
    } else if (newIndex < 0) {
        Q_EMIT RowRemoved(oldIndex);
    } else {
        Q_EMIT ViewReset();
    }
    Q_EMIT DataChanged(nullptr);
    Q_EMIT AfterPost(this);
}

void TFDMemTable::Cancel()
{
    checkActive();
    // Leaving set-key mode signals only the change of state.
    if (FState == dsSetKey) {
        FKeyBuffer.clear();
        setState(dsBrowse);
        return;
    }
    // In browse there is nothing to cancel.
    if (FState != dsEdit && FState != dsInsert) return;
    Q_EMIT BeforeCancel(this);
    discardEdits();
    Q_EMIT StateChanged();
    Q_EMIT DataChanged(nullptr);
    Q_EMIT AfterCancel(this);
}

void TFDMemTable::Delete()
{
    checkActive();
    // Deleting a row that is being inserted just cancels it.
    if (FState == dsInsert) {
        Cancel();
        return;
    }
    if (FState == dsEdit || FState == dsSetKey) Cancel();
    if (FView.empty())
        raise(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(displayName()));
    Q_EMIT BeforeDelete(this);
    ++FDataVersion;
    const int index = FCurrent;
    TFDRecord* record = FView[size_t(index)];
    // Under cached updates a stored row is only marked deleted and kept for the journal, and only
    // a first change takes a new change number, so a modified row keeps its place. An inserted
    // row, or any row without cached updates, is removed at once.
    if (FCachedUpdates && record->State != usInserted) {
        if (record->State == usUnmodified) record->ChangeSeq = nextChangeSeq();
        record->State = usDeleted;
    } else {
        FRecords.erase(
            std::find_if(FRecords.begin(), FRecords.end(), [&](const auto& r) { return r.get() == record; }));
    }
    // The view loses the row in place instead of being rebuilt; the cursor stays at the same
    // position, or moves to the new last row.
    FView.erase(FView.begin() + index);
    ++FVersion;
    FCurrent = FView.empty() ? -1 : std::min(index, int(FView.size()) - 1);
    FEof = FView.empty();
    FBof = FView.empty();
    Q_EMIT RowRemoved(index);
    Q_EMIT DataChanged(nullptr);
    Q_EMIT AfterDelete(this);
    Q_EMIT AfterScroll(this);
}

void TFDMemTable::SetKey()
{
    checkActive();
    CheckBrowseMode();
    // The key buffer has one slot per data field.
    FKeyBuffer.assign(size_t(FDataCount), QVariant());
    setState(dsSetKey);
}

bool TFDMemTable::GotoKey()
{
    checkActive();
    if (FState != dsSetKey) raise(QStringLiteral("%1: Dataset not in set-key mode").arg(displayName()));
    if (FSortFields.empty()) raise(QStringLiteral("%1: No index fields to search").arg(displayName()));
    std::vector<QVariant> key = std::move(FKeyBuffer);
    FKeyBuffer.clear();
    // The table goes back to browse before Locate, whose CheckBrowseMode would otherwise cancel
    // set-key mode.
    setState(dsBrowse);
    QStringList names;
    QVariantList values;
    for (int f : FSortFields) {
        const TField& field = *FFields[size_t(f)];
        // The search uses the leading index fields that have keys set and stops at the first one
        // without: with index A;B;C and keys for A and C, only A is searched.
        if (field.FKind != fkData || key[size_t(field.FSlot)].isNull()) break;
        names << field.FName;
        values << key[size_t(field.FSlot)];
    }
    if (names.isEmpty()) return false;
    // Locate compares whole values while it scans the view.
    return Locate(names.join(QLatin1Char(';')), values.size() == 1 ? values.first() : QVariant(values));
}

// ---------------------------------------------------------------------------------------------
// Cached updates

int TFDMemTable::ChangeCount() const
{
    // Deleted rows count as changes too.
    return int(std::count_if(FRecords.begin(), FRecords.end(),
                             [](const auto& r) { return r->State != usUnmodified; }));
}

TUpdateStatus TFDMemTable::UpdateStatus() const
{
    // A new row reports inserted before it is stored.
    if (FState == dsInsert) return usInserted;
    const TFDRecord* r = FState == dsEdit ? FEditRecord : (FCurrent >= 0 ? FView[size_t(FCurrent)] : nullptr);
    return r ? r->State : usUnmodified;
}

void TFDMemTable::CommitUpdates()
{
    // The rows removed here may still sit in the link index, so the data version moves.
    ++FDataVersion;
    FRecords.erase(
        std::remove_if(FRecords.begin(), FRecords.end(), [](const auto& r) { return r->State == usDeleted; }),
        FRecords.end());
    // Every kept row starts over as unchanged and drops its originals.
    for (const auto& r : FRecords) {
        r->State = usUnmodified;
        r->ChangeSeq = 0;
        r->Original.reset();
    }
}

void TFDMemTable::CancelUpdates()
{
    ++FDataVersion;
    if (Active()) discardEdits();
    // Rows inserted since the last commit are dropped; modified and deleted rows take back their
    // original values and show again.
    FRecords.erase(std::remove_if(FRecords.begin(), FRecords.end(),
                                  [](const auto& r) { return r->State == usInserted; }),
                   FRecords.end());
    for (const auto& r : FRecords) {
        if (r->Original) r->Values = std::move(*r->Original);
        r->Original.reset();
        r->State = usUnmodified;
        r->ChangeSeq = 0;
        r->CalcValid = false;
    }
    // A closed table has no view to rebuild.
    if (!Active()) return;
    FState = dsBrowse;
    rebuildView(Place::KeepRecord);
    Q_EMIT StateChanged();
    announceView();
}

void TFDMemTable::RevertRecord()
{
    checkActive();
    // A pending edit is cancelled first, so the revert applies to the current row as stored.
    Cancel();
    if (FCurrent < 0) return;
    TFDRecord* record = FView[size_t(FCurrent)];
    if (record->State == usUnmodified) return;
    ++FDataVersion;
    // Reverting an insert removes the row; other rows take back their originals.
    if (record->State == usInserted) {
        FRecords.erase(
            std::find_if(FRecords.begin(), FRecords.end(), [&](const auto& r) { return r.get() == record; }));
    } else {
        if (record->Original) record->Values = std::move(*record->Original);
        record->Original.reset();
        record->State = usUnmodified;
        record->ChangeSeq = 0;
        record->CalcValid = false;
    }
    // The old values may sort or filter the row elsewhere.
    rebuildView(Place::KeepRecord);
    announceView();
}

std::vector<const TFDRecord*> TFDMemTable::changedRecords() const
{
    std::vector<const TFDRecord*> out;
    for (const auto& r : FRecords)
        if (r->State != usUnmodified) out.push_back(r.get());
    // The rows are ordered by first change, the order the journal lists them in.
    std::stable_sort(out.begin(), out.end(),
                     [](const TFDRecord* a, const TFDRecord* b) { return a->ChangeSeq < b->ChangeSeq; });
    return out;
}

std::vector<const TFDRecord*> TFDMemTable::allRecords() const
{
    // Natural order, deleted rows included.
    std::vector<const TFDRecord*> out;
    out.reserve(FRecords.size());
    for (const auto& r : FRecords)
        out.push_back(r.get());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Aggregates

TFDAggregate& TFDMemTable::AddAggregate(const QString& name, const QString& expression, bool active)
{
    if (FindAggregate(name))
        raise(QStringLiteral("%1: Duplicate aggregate name '%2'").arg(displayName(), name));
    // The expression is parsed at once, so a bad one raises here.
    FAggregates.push_back(std::unique_ptr<TFDAggregate>(new TFDAggregate(this, name, expression, active)));
    return *FAggregates.back();
}

TFDAggregate* TFDMemTable::FindAggregate(const QString& name) const
{
    for (const auto& a : FAggregates)
        if (a->FName.compare(name, Qt::CaseInsensitive) == 0) return a.get();
    return nullptr;
}

TFDAggregate& TFDMemTable::AggregateByName(const QString& name) const
{
    TFDAggregate* a = FindAggregate(name);
    if (!a) raise(QStringLiteral("Aggregate '%1' not found").arg(name));
    return *a;
}

// ---------------------------------------------------------------------------------------------
// Loading a document

void TFDMemTable::prepareLoad(TFDLoadedTable& load) const
{
    std::vector<TField*> fields;
    // Everything that can fail happens here, before any table changes: the fields for the rows,
    // the compiled filter and the index fields.
    load.KeepFields = true;
    if (!FPersistentFields && load.ReplaceDefs) {
        // Keep the field objects when the structure is the same, so that holders of them stay valid.
        bool same = Active() && FFields.size() == load.Defs.size();
        for (size_t i = 0; same && i < FFields.size(); ++i)
            same = FFields[i]->FName == load.Defs[i].Name && FFields[i]->FDataType == load.Defs[i].DataType &&
                   FFields[i]->FSize == load.Defs[i].Size;
        load.KeepFields = same;
        if (!same) {
            load.NewFields = const_cast<TFDMemTable*>(this)->fieldsFromDefs(load.Defs);
            // Fields made from definitions are all data fields, so each slot equals its index.
            for (size_t i = 0; i < load.NewFields.size(); ++i) {
                load.NewFields[i]->FIndex = int(i);
                load.NewFields[i]->FSlot = int(i);
                fields.push_back(load.NewFields[i].get());
            }
        }
    } else if (!FPersistentFields && !Active()) {
        load.KeepFields = false;
        if (FFieldDefs.Count() == 0) raise(QStringLiteral("%1: No fields defined").arg(displayName()));
        load.NewFields = const_cast<TFDMemTable*>(this)->fieldsFromDefs(FFieldDefs.FItems);
        for (size_t i = 0; i < load.NewFields.size(); ++i) {
            load.NewFields[i]->FIndex = int(i);
            load.NewFields[i]->FSlot = int(i);
            fields.push_back(load.NewFields[i].get());
        }
    }
    // In every other case the current fields stay.
    if (load.KeepFields) fields = fieldPointers();
    load.FilterExpr = compileFilter(FFilter, FFiltered, fields);
    load.SortFields = resolveFieldList(FIndexFieldNames, fields);
    if (FMasterSource) resolveFieldList(detailNames(), fields);
}

void TFDMemTable::installLoad(TFDLoadedTable& load)
{
    // Nothing here is expected to fail; signals are left to announceLoad.
    discardEdits();
    if (load.ReplaceDefs) FFieldDefs.FItems = load.Defs;
    if (!load.KeepFields) {
        FFields = std::move(load.NewFields);
        numberFields();
    }
    // Persistent fields take their column's source by slot; fields made from definitions take
    // their definition's source.
    if (FPersistentFields) {
        for (const auto& f : FFields)
            if (f->FKind == fkData && size_t(f->FSlot) < load.FieldSources.size())
                f->setColumnSource(load.FieldSources[size_t(f->FSlot)]);
    } else {
        for (size_t i = 0; i < FFields.size() && i < FFieldDefs.FItems.size(); ++i)
            FFields[i]->setColumnSource(FFieldDefs.FItems[i].ColumnSource);
    }
    ++FDataVersion;
    FView.clear();
    // The old rows go to the reaper before the loaded ones take their place.
    TRowReaper::Retire(std::move(FRecords));
    FRecords = std::move(load.Records);
    // The link index built with the load is taken only if it is for the field this table links by
    // now.
    if (load.LinkField >= 0 && load.LinkField == indexedLinkField()) {
        FDetailIndex = std::move(load.LinkIndex);
        FDetailIndexField = load.LinkField;
        FDetailIndexData = FDataVersion;
    }
    FNextRowID = 0;
    for (const auto& r : FRecords) {
        // New rows get IDs past the largest loaded one.
        FNextRowID = std::max(FNextRowID, r->RowID + 1);
        r->Calc.clear();
        r->CalcValid = false;
        // Loaded changes get fresh change numbers in load order, after every change numbered so
        // far.
        if (r->State != usUnmodified) r->ChangeSeq = nextChangeSeq();
    }
    resetAutoIncrement();
    FSourceName = load.SourceName;
    FFilterExpr = std::move(load.FilterExpr);
    FSortFields = std::move(load.SortFields);
    FState = dsBrowse;
    rebuildView(Place::First);
}

// A column of rows being taken over: where its values sit in a row, and what the table it came from
// knew of it.
struct TFDMemTable::SourceColumn
{
    TFieldDef def;
    // Where the column's value lies in a source row.
    int slot = -1;
};

TFDLoadedTable TFDMemTable::copiedLoad(const std::vector<SourceColumn>& columns,
                                       const std::vector<std::unique_ptr<TFDRecord>>& rows,
                                       const QString& sourceName) const
{
    TFDLoadedTable load;
    load.Table = const_cast<TFDMemTable*>(this);
    load.SourceName = sourceName;
    // Where each of this table's data slots takes its value from in a source row, and how.
    struct From
    {
        int slot = -1;
        const TField* field = nullptr; // set when the value needs converting
    };
    std::vector<From> from;
    // A table with its own fields takes the source columns of the same names, matched in any case;
    // fields without such a column read null.
    if (FPersistentFields) {
        from.resize(size_t(FDataCount));
        load.FieldSources.resize(size_t(FDataCount));
        for (const auto& f : FFields) {
            if (f->FKind != fkData) continue;
            const auto s = std::find_if(columns.begin(), columns.end(), [&f](const SourceColumn& c) {
                return c.def.Name.compare(f->FName, Qt::CaseInsensitive) == 0;
            });
            if (s == columns.end()) continue;
            from[size_t(f->FSlot)].slot = s->slot;
            // The column source goes along only when both columns store their values the same way.
            if (FDValue::StorageTypeOf(s->def.DataType) == FDValue::StorageTypeOf(f->FDataType))
                load.FieldSources[size_t(f->FSlot)] = s->def.ColumnSource;
            // A value is converted when the type differs or when the field is shorter than the
            // column.
            if (s->def.DataType != f->FDataType || (f->FSize > 0 && f->FSize < s->def.Size))
                from[size_t(f->FSlot)].field = f.get();
        }
    } else {
        // Otherwise the table takes the source's columns as its definitions, in their order.
        load.ReplaceDefs = true;
        for (const SourceColumn& c : columns) {
            load.Defs.push_back(c.def);
            from.push_back({c.slot, nullptr});
        }
    }
    // The usual case, a table with the source's first fields, copies each row's first values as they are.
    bool leading = true;
    // Table fields A and B taken from source columns in slots 0, 1 and 2 make leading true, and
    // each row's first two values are copied without lookups.
    for (size_t i = 0; i < from.size() && leading; ++i)
        leading = from[i].slot == int(i) && !from[i].field;
    const auto project = [this, &from, leading](const std::vector<QVariant>& values) {
        if (leading)
            return std::vector<QVariant>(values.begin(), values.begin() + std::ptrdiff_t(from.size()));
        std::vector<QVariant> out;
        out.reserve(from.size());
        for (const From& f : from) {
            // An unmatched field reads null.
            if (f.slot < 0) {
                out.emplace_back();
                continue;
            }
            const QVariant& v = values[size_t(f.slot)];
            if (!f.field || v.isNull()) {
                out.push_back(v);
                continue;
            }
            out.push_back(FDValue::Convert(v, f.field->FDataType));
            // As a document's text longer than its field, such a value is refused, not cut.
            if (f.field->FSize > 0 && FDValue::IsStringType(f.field->FDataType) &&
                out.back().toString().size() > f.field->FSize)
                raise(QStringLiteral("Value of field '%1' is longer than %2 characters")
                          .arg(f.field->FName)
                          .arg(f.field->FSize));
        }
        return out;
    };
    // Each row goes to its own index in Records, so slices write separate parts.
    const auto copyRows = [&rows, &load, &project](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            const TFDRecord& r = *rows[i];
            auto copy = std::make_unique<TFDRecord>();
            copy->RowID = r.RowID;
            copy->State = r.State;
            copy->Values = project(r.Values);
            if (r.Original) copy->Original = std::make_unique<std::vector<QVariant>>(project(*r.Original));
            load.Records[i] = std::move(copy);
        }
    };
    load.Records.resize(rows.size());
    // A week of door lines is hundreds of thousands of rows: they are copied in slices side by side.
    // A value refused stops the copy at the first refused row, as a copy in order would.
    constexpr size_t slice = 4096;
    // The row count is rounded up to whole slices, so 10000 rows make 3.
    const size_t slices = (rows.size() + slice - 1) / slice;
    // A single slice is copied right here, and a refusal propagates at once.
    if (slices < 2) {
        copyRows(0, rows.size());
        return load;
    }
    std::vector<std::exception_ptr> refused(slices);
    ShareOut(slices, [&](size_t s) {
        try {
            copyRows(s * slice, std::min(rows.size(), (s + 1) * slice));
        } catch (...) {
            refused[s] = std::current_exception();
        }
    });
    for (const std::exception_ptr& e : refused)
        if (e) std::rethrow_exception(e);
    return load;
}

void TFDMemTable::AssignData(const TFDMemTable& source)
{
    // Assigning a table to itself does nothing.
    if (&source == this) return;
    source.checkActive();
    std::vector<SourceColumn> columns;
    // Only data fields are copied; calculated ones are worked out again.
    for (const auto& f : source.FFields) {
        if (f->FKind != fkData) continue;
        SourceColumn c;
        c.def.Name = f->FName;
        c.def.DataType = f->FDataType;
        c.def.Size = f->FSize;
        c.def.Precision = f->FPrecision;
        c.def.Scale = f->FScale;
        c.def.ColumnSource = f->FColumnSource;
        c.slot = f->FSlot;
        columns.push_back(c);
    }
    TFDLoadedTable load = copiedLoad(columns, source.FRecords, source.FSourceName);
    // The copy is prepared and installed like a document load, so a failure leaves this table as
    // it was.
    prepareLoad(load);
    const bool wasActive = Active();
    installLoad(load);
    announceLoad(wasActive);
}

void TFDMemTable::announceLoad(bool wasActive)
{
    Q_EMIT StateChanged();
    announceView();
    // AfterOpen goes out only for a table that was closed before the load.
    if (!wasActive) Q_EMIT AfterOpen(this);
}

// ---------------------------------------------------------------------------------------------
// Adapters

TFDTableAdapter::TFDTableAdapter(QObject* owner) : QObject(owner) {}

TFDTableAdapter::~TFDTableAdapter()
{
    if (FDataSet && FDataSet->FAdapter == this) FDataSet->FAdapter = nullptr;
    // Leaving the schema adapter removes this adapter from its list.
    SetSchemaAdapter(nullptr);
}

void TFDTableAdapter::SetSchemaAdapter(TFDSchemaAdapter* adapter)
{
    if (FSchemaAdapter == adapter) return;
    // QPointer entries compare by the adapter they point to.
    if (FSchemaAdapter) FSchemaAdapter->FAdapters.removeAll(QPointer<TFDTableAdapter>(this));
    FSchemaAdapter = adapter;
    if (adapter) adapter->FAdapters << QPointer<TFDTableAdapter>(this);
}

TFDMemTable* NewAdaptedTable(QObject* owner, const QString& name, TFDSchemaAdapter* schema,
                             TFDTableAdapter*& adapter, const QString& adapterName,
                             const QString& datSTableName)
{
    adapter = new TFDTableAdapter(owner);
    adapter->setObjectName(adapterName);
    adapter->SetDatSTableName(datSTableName);
    adapter->SetUpdateTableName(QStringLiteral("Table"));
    adapter->SetSchemaAdapter(schema);
    // Both objects have the same owner; the table keeps cached updates so that its edits can be
    // written as a delta.
    auto* table = new TFDMemTable(owner);
    table->setObjectName(name);
    table->SetCachedUpdates(true);
    table->SetAdapter(adapter);
    return table;
}

TFDSchemaAdapter::TFDSchemaAdapter(QObject* owner) : QObject(owner) {}

TFDSchemaAdapter::~TFDSchemaAdapter()
{
    // Adapters that outlive their schema adapter lose the link.
    for (const QPointer<TFDTableAdapter>& a : FAdapters)
        if (a) a->FSchemaAdapter = nullptr;
}

QList<TFDTableAdapter*> TFDSchemaAdapter::TableAdapters() const
{
    QList<TFDTableAdapter*> out;
    // Entries of deleted adapters are skipped.
    for (const QPointer<TFDTableAdapter>& a : FAdapters)
        if (a) out << a.data();
    return out;
}

void TFDSchemaAdapter::LoadFromDocument(const QByteArray& json)
{
    InstallDocument(*ReadDocument(json));
}

std::shared_ptr<TFDDocumentRead> TFDSchemaAdapter::ReadDocument(const QByteArray& json) const
{
    auto read = std::make_shared<TFDDocumentRead>();
    // Tables are matched to document tables by DatSTableName in any case, and several may share
    // one name.
    read->FLoads = FDJson::ReadDocument(json, [this](const QString& name) {
        std::vector<TFDMemTable*> tables;
        for (TFDTableAdapter* a : TableAdapters())
            if (a->DataSet() && a->DatSTableName().compare(name, Qt::CaseInsensitive) == 0)
                tables.push_back(a->DataSet());
        return tables;
    });
    for (TFDLoadedTable& load : read->FLoads)
        load.Table->indexLinks(load);
    return read;
}

void TFDSchemaAdapter::InstallDocument(TFDDocumentRead& read)
{
    std::vector<TFDLoadedTable> loads = std::move(read.FLoads);
    read.FLoads.clear();
    // Every table is prepared before any table installs, so one failure leaves all of them
    // untouched.
    for (TFDLoadedTable& load : loads)
        load.Table->prepareLoad(load);
    // Nothing below fails: every table is filled before any handler hears of it.
    std::vector<std::pair<QPointer<TFDMemTable>, bool>> filled;
    for (TFDLoadedTable& load : loads) {
        // Whether each table was open is noted before it is installed.
        filled.emplace_back(load.Table, load.Table->Active());
        load.Table->installLoad(load);
    }
    for (const auto& [table, wasActive] : filled)
        if (table) table->announceLoad(wasActive);
}

TFDDocumentRead::TFDDocumentRead() = default;
TFDDocumentRead::~TFDDocumentRead() = default;

void TFDDocumentRead::AlsoFill(TFDMemTable* table, const TFDMemTable* as)
{
    const auto source = std::find_if(FLoads.begin(), FLoads.end(),
                                     [as](const TFDLoadedTable& load) { return load.Table == as; });
    // Nothing happens when the read has no rows for 'as' or when the target is that same table.
    if (source == FLoads.end() || table == as) return;
    // The columns the rows were read with: the document's, or the fields of the table they were for.
    std::vector<TFDMemTable::SourceColumn> columns;
    // Rows read with the document's definitions lie in definition order.
    if (source->ReplaceDefs) {
        for (size_t i = 0; i < source->Defs.size(); ++i)
            columns.push_back({source->Defs[i], int(i)});
    } else {
        // Otherwise the rows lie in the data slots of the table they were read for.
        for (TField* f : as->Fields()) {
            if (f->FieldKind() != fkData) continue;
            TFDMemTable::SourceColumn c;
            c.def.Name = f->FieldName();
            c.def.DataType = f->DataType();
            c.def.Size = f->Size();
            c.def.Precision = f->Precision();
            c.def.Scale = f->Scale();
            if (size_t(f->DataSlot()) < source->FieldSources.size())
                c.def.ColumnSource = source->FieldSources[size_t(f->DataSlot())];
            c.slot = f->DataSlot();
            columns.push_back(c);
        }
    }
    TFDLoadedTable copy = table->copiedLoad(columns, source->Records, source->SourceName);
    // The copy gets its own link index for its own link field.
    table->indexLinks(copy);
    // A table the document named as well takes these rows instead.
    for (TFDLoadedTable& load : FLoads)
        if (load.Table == table) {
            load = std::move(copy);
            return;
        }
    FLoads.push_back(std::move(copy));
}

TFDWrittenDocument TFDSchemaAdapter::write(bool changesOnly) const
{
    std::vector<FDJson::WriteTable> tables;
    for (TFDTableAdapter* a : TableAdapters()) {
        FDJson::WriteTable t;
        t.Name = a->DatSTableName();
        TFDMemTable* table = a->DataSet();
        // The update table name comes first, then the table's source name, then its name in the
        // document.
        t.SourceName = !a->UpdateTableName().isEmpty()          ? a->UpdateTableName()
                       : table && !table->FSourceName.isEmpty() ? table->FSourceName
                                                                : t.Name;
        if (table) {
            if (table->FFields.empty()) {
                // Never opened: the columns are what the table would be opened with.
                for (const TFieldDef& def : table->FFieldDefs.Items())
                    t.Defs.push_back(def);
            } else {
                for (const auto& f : table->FFields)
                    if (f->FieldKind() == fkData) t.Fields.push_back(f.get());
            }
            // A delta holds the changed rows in change order; a full save holds every stored row,
            // deleted ones included.
            t.Rows = changesOnly ? table->changedRecords() : table->allRecords();
        }
        tables.push_back(std::move(t));
    }
    return FDJson::WriteDocument(tables);
}

QByteArray TFDSchemaAdapter::DeltaDocument() const
{
    return write(true).ToByteArray();
}

TFDWrittenDocument TFDSchemaAdapter::WriteDelta() const
{
    return write(true);
}

QByteArray TFDSchemaAdapter::SaveToDocument() const
{
    return write(false).ToByteArray();
}

void TFDSchemaAdapter::CommitUpdates()
{
    for (TFDTableAdapter* a : TableAdapters())
        if (a->DataSet()) a->DataSet()->CommitUpdates();
}

void TFDSchemaAdapter::CancelUpdates()
{
    for (TFDTableAdapter* a : TableAdapters())
        if (a->DataSet()) a->DataSet()->CancelUpdates();
}

int TFDSchemaAdapter::ChangeCount() const
{
    int n = 0;
    for (TFDTableAdapter* a : TableAdapters())
        if (a->DataSet()) n += a->DataSet()->ChangeCount();
    return n;
}
