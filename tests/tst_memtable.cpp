// The memory table: cursor, states, filters, index order, master-detail, aggregates, calculated
// fields, old values, cached updates and the notifications that bound controls follow.
#include "SysUtils.h"
#include "data/FDMemTable.h"

#include <QLocale>
#include <QSignalSpy>
#include <QtTest>
#include <thread>

namespace {

// Checklist rows: what the capture screens filter, tick and post.
struct Checklist
{
    // The table the five rows live in; the constructor leaves it open, in cached-update mode, with
    // an empty change log and the cursor on the row with id 1.
    TFDMemTable table;
    // Pointers to the fields AddField returned; the tests read and write through them after Open,
    // Append and Post, so they rely on those field objects staying in place while the table lives.
    TField* id;
    TField* recType;
    TField* status;
    TField* mileage;
    TField* comment;

    // Defines the fields before Open, turns cached updates on, appends five rows and then commits
    // them, so each test starts from rows that count as loaded: ChangeCount is 0, UpdateStatus
    // reads unmodified and OldValue equals the value. The rows are 1 L true, 2 L null, 3 F false,
    // 4 A true, 5 L false; mileage and comment stay null.
    Checklist()
    {
        table.setObjectName(QStringLiteral("FDMTSiteHazards"));
        id = &table.AddField(QStringLiteral("SITE_HAZARD_CNTL_ID"), ftInteger);
        recType = &table.AddField(QStringLiteral("REC_TYPE"), ftString, 1);
        status = &table.AddField(QStringLiteral("DEFAULT_STATUS"), ftBoolean);
        mileage = &table.AddField(QStringLiteral("CURRENT_MILEAGE"), ftInteger);
        comment = &table.AddField(QStringLiteral("COMMENT"), ftMemo);
        table.SetCachedUpdates(true);
        table.Open();
        // id, kind, ticked
        const struct
        {
            int id;
            const char* kind;
            // A QVariant rather than a bool so that row 2 can hold a null status; the filter cases
            // "IS NULL" and "DEFAULT_STATUS <> 1" depend on that single null.
            QVariant ticked;
        } rows[] = {{1, "L", true}, {2, "L", QVariant()}, {3, "F", false}, {4, "A", true}, {5, "L", false}};
        for (const auto& r : rows) {
            table.Append();
            id->SetAsInteger(r.id);
            recType->SetAsString(QString::fromLatin1(r.kind));
            status->SetValue(r.ticked);
            // Each Append gets its own Post, so the rows go in one at a time in array order; with
            // no index the view keeps that order, which cursorWalksTheView expects.
            table.Post();
        }
        // Without this commit the five appends would stay logged as inserts;
        // editCancelPostAndOldValue expects row 3's OldValue to read "F" and ChangeCount to start
        // at 0.
        table.CommitUpdates();
        table.First();
    }

    // Returns the ids in view order, so it reflects the active filter and index. It reads through
    // ViewValue by row number instead of moving the cursor, so tests can call it and still check
    // RecNo and the current row afterwards.
    QList<int> ids()
    {
        QList<int> out;
        for (int row = 0; row < table.RecordCount(); ++row)
            out << table.ViewValue(row, id->Index()).toInt();
        return out;
    }
};

} // namespace

// Each private slot is one QTest case that builds its own tables; a slot with a _data twin runs
// once per row the twin adds, with QFETCH reading that row's columns.
class TestMemTable : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cursorWalksTheView();
    void closedTableReadsNothing();
    void nullReadsAsEmptyZeroFalse_data();
    void nullReadsAsEmptyZeroFalse();
    void writesConvertToTheFieldType_data();
    void writesConvertToTheFieldType();
    void writingOutsideEditRaises();
    void valuesBeyondTheTypeRaise_data();
    void valuesBeyondTheTypeRaise();
    void editOnEmptyViewAppends();
    void editCancelPostAndOldValue();
    void scrollingPostsAPendingEdit();
    void filters_data();
    void filters();
    void badFilterRaisesAndKeepsTheOldOne_data();
    void badFilterRaisesAndKeepsTheOldOne();
    void dateFilterInTheShortDateFormat_data();
    void dateFilterInTheShortDateFormat();
    void postedRowLeavesAFilteredView();
    void indexFieldNamesSort();
    void largeTableFiltersKeepIndexOrder();
    void locate();
    void masterDetail();
    void detailRowsFollowEveryChange();
    void documentReadAsideThenInstalled();
    void aggregates();
    void badAggregateRaises();
    void calculatedFields();
    void cachedUpdatesChangeLog();
    void revertRecordUndoesOneRow();
    void editStoredRowOutsideTheView();
    void assignDataTakesTheRowsAsStored();
    void assignDataCopiesManyRowsInOrder();
    void withoutCachedUpdatesNothingIsLogged();
    void hooksFollowEdits();
    void beforePostCanStopThePost();
    void modelNotifications();
    void exactDecimals_data();
    void exactDecimals();
    void exactDecimalsCompareExactly();
};

// RecNo counts from 1. Eof turns true only on a Next from the last row, not on arriving there: the
// loop sees id 5 and stops after the following Next, whereas Last below sets Eof at once.
void TestMemTable::cursorWalksTheView()
{
    Checklist c;
    QCOMPARE(c.table.RecordCount(), 5);
    QCOMPARE(c.table.RecNo(), 1);
    QVERIFY(c.table.Bof());
    QList<int> seen;
    while (!c.table.Eof()) {
        seen << c.id->AsInteger();
        c.table.Next();
    }
    QCOMPARE(seen, QList<int>({1, 2, 3, 4, 5}));
    // Next past the end stays on the last row.
    QCOMPARE(c.table.RecNo(), 5);
    QCOMPARE(c.id->AsInteger(), 5);
    // Prior from the Eof position moves to id 4 and clears Eof; a Prior on the first row sets Bof
    // and stays on id 1.
    c.table.Prior();
    QVERIFY(!c.table.Eof());
    QCOMPARE(c.id->AsInteger(), 4);
    c.table.First();
    c.table.Prior();
    QVERIFY(c.table.Bof());
    QCOMPARE(c.id->AsInteger(), 1);
    c.table.SetRecNo(3);
    QCOMPARE(c.id->AsInteger(), 3);
    c.table.Last();
    QVERIFY(c.table.Eof());
    QCOMPARE(c.id->AsInteger(), 5);

    // EmptyDataSet leaves Eof and Bof both true with RecNo 0, and even with cached updates on it
    // logs no deletes.
    c.table.EmptyDataSet();
    QVERIFY(c.table.Eof() && c.table.Bof() && c.table.IsEmpty());
    QCOMPARE(c.table.RecNo(), 0);
    QCOMPARE(c.table.ChangeCount(), 0);
}

void TestMemTable::closedTableReadsNothing()
{
    // The field is only defined here; the field object is first looked up after Open.
    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("A"), ftInteger);
    // A table never opened is at its end, so "does it hold a row" checks pass without errors.
    QVERIFY(t.Eof());
    QCOMPARE(t.RecordCount(), 0);
    // Eof and RecordCount answer on a closed table, but moving the cursor raises.
    QVERIFY_THROWS_EXCEPTION(EFDException, t.Next());
    t.Open();
    // The lower-case name finds field "A", so field lookup ignores case; the reference is kept
    // only to show the lookup succeeds.
    TField& a = t.FieldByName(QStringLiteral("a"));
    t.Close();
    QVERIFY(t.Eof());
    // Closing brings Eof back, and Edit on a closed table raises as Next did.
    QVERIFY_THROWS_EXCEPTION(EFDException, t.Edit());
    try {
        t.FieldByName(QStringLiteral("MISSING"));
        QFAIL("no exception");
    } catch (const EFDException& e) {
        // The message text is compared exactly, so rewording it breaks this case.
        QCOMPARE(e.Message(), QStringLiteral("Field 'MISSING' not found"));
    }
    Q_UNUSED(a);
}

// One row per field type; each is read through every As accessor while null.
void TestMemTable::nullReadsAsEmptyZeroFalse_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("integer") << int(ftInteger);
    QTest::newRow("largeint") << int(ftLargeint);
    QTest::newRow("float") << int(ftFloat);
    QTest::newRow("bcd") << int(ftBCD);
    QTest::newRow("string") << int(ftString);
    QTest::newRow("memo") << int(ftWideMemo);
    QTest::newRow("boolean") << int(ftBoolean);
    QTest::newRow("date") << int(ftDate);
    QTest::newRow("time stamp") << int(ftTimeStamp);
    QTest::newRow("blob") << int(ftBlob);
}

void TestMemTable::nullReadsAsEmptyZeroFalse()
{
    QFETCH(int, type);
    TFDMemTable t;
    // A size of 10 is passed for every type; AddField accepts it for the non-text types too.
    TField& f = t.AddField(QStringLiteral("F"), TFieldType(type), 10);
    t.Open();
    // On an empty table and on a row that holds a null alike.
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY(f.IsNull());
        QCOMPARE(f.AsString(), QString());
        QCOMPARE(f.AsInteger(), 0);
        QCOMPARE(f.AsLargeInt(), qint64(0));
        QCOMPARE(f.AsFloat(), 0.0);
        QCOMPARE(f.AsBoolean(), false);
        // A null date reads as 1899-12-30 at midnight UTC, the same day calculatedFields sees for
        // a row with no saved date.
        QCOMPARE(f.AsDateTime(), QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC));
        QCOMPARE(f.AsBytes(), QByteArray());
        t.Append();
        t.Post();
    }
}

// Each row writes one value through SetValue into a fresh field, posts, then checks Value and
// AsString. Texts that depend on the region are built with QLocale at run time, so the rows hold
// under any default locale.
void TestMemTable::writesConvertToTheFieldType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("text");

    const QDate d(2023, 3, 5);
    QTest::newRow("integer from text") << int(ftInteger) << 0 << QVariant(QStringLiteral("48120"))
                                       << QVariant(48120) << QStringLiteral("48120");
    // 2.6 becomes 3, so a float is rounded, not cut to 2.
    QTest::newRow("integer from float rounds")
        << int(ftInteger) << 0 << QVariant(2.6) << QVariant(3) << QStringLiteral("3");
    // An empty string stores a null, whose Value is an invalid QVariant and whose text is empty.
    QTest::newRow("empty text is null")
        << int(ftInteger) << 0 << QVariant(QString()) << QVariant() << QString();
    QTest::newRow("largeint") << int(ftLargeint) << 0 << QVariant(QStringLiteral("9000000000"))
                              << QVariant(qint64(9000000000)) << QStringLiteral("9000000000");
    QTest::newRow("float from text") << int(ftFloat) << 0 << QVariant(QStringLiteral("43.5"))
                                     << QVariant(43.5)
                                     << QLocale().toString(43.5); // written with the region's separator
    // The text "true" is accepted and AsString gives the capitalised "True"; false reads back as
    // "False".
    QTest::newRow("boolean from text") << int(ftBoolean) << 0 << QVariant(QStringLiteral("true"))
                                       << QVariant(true) << QStringLiteral("True");
    QTest::newRow("boolean false") << int(ftBoolean) << 0 << QVariant(false) << QVariant(false)
                                   << QStringLiteral("False");
    // With size 5 an eight-character text keeps its first five characters; in
    // assignDataTakesTheRowsAsStored a text too long for the target makes AssignData raise
    // instead.
    QTest::newRow("sized text is cut") << int(ftString) << 5 << QVariant(QStringLiteral("abcdefgh"))
                                       << QVariant(QStringLiteral("abcde")) << QStringLiteral("abcde");
    QTest::newRow("number into text")
        << int(ftString) << 10 << QVariant(42) << QVariant(QStringLiteral("42")) << QStringLiteral("42");
    // A memo given size 0 keeps all 300 characters.
    QTest::newRow("memo is not cut") << int(ftMemo) << 0 << QVariant(QString(300, QLatin1Char('x')))
                                     << QVariant(QString(300, QLatin1Char('x')))
                                     << QString(300, QLatin1Char('x'));
    QTest::newRow("date from short date text")
        << int(ftDate) << 0 << QVariant(QLocale().toString(d, QLocale::ShortFormat)) << QVariant(d)
        << QLocale().toString(d, QLocale::ShortFormat);
    // A local date-time goes in and the stored value compares equal to 14:07 with a UTC spec, so
    // the wall-clock reading is kept as written rather than shifted by the local offset.
    QTest::newRow("date time keeps the time")
        << int(ftTimeStamp) << 0 << QVariant(QDateTime(d, QTime(14, 7)))
        << QVariant(QDateTime(d, QTime(14, 7), Qt::UTC)) << FDValue::ToText(QDateTime(d, QTime(14, 7)));
    // The expected text is produced by decoding the two bytes as UTF-8, the same way AsString is
    // expected to, instead of being written out.
    QTest::newRow("blob") << int(ftBlob) << 0 << QVariant(QByteArray("\x00\xFF", 2))
                          << QVariant(QByteArray("\x00\xFF", 2))
                          << QString::fromUtf8(QByteArray("\x00\xFF", 2));
}

void TestMemTable::writesConvertToTheFieldType()
{
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(QVariant, written);
    QFETCH(QVariant, stored);
    QFETCH(QString, text);
    TFDMemTable t;
    TField& f = t.AddField(QStringLiteral("F"), TFieldType(type), size);
    t.Open();
    t.Append();
    // Post comes before the checks so that Value and AsString read the posted row, not only the
    // edit buffer.
    f.SetValue(written);
    t.Post();
    QCOMPARE(f.Value(), stored);
    QCOMPARE(f.AsString(), text);
}

// Checklist leaves the table browsing on id 1. Writing a field or calling Post without Edit raises
// EFDException and leaves "L" in place; once editing, a text that does not convert raises
// EConvertError instead, so the two failures differ by type.
void TestMemTable::writingOutsideEditRaises()
{
    Checklist c;
    QVERIFY_THROWS_EXCEPTION(EFDException, c.recType->SetAsString(QStringLiteral("F")));
    QVERIFY_THROWS_EXCEPTION(EFDException, c.table.Post());
    QCOMPARE(c.recType->AsString(), QStringLiteral("L"));
    c.table.Edit();
    // A text that is no number does not reach an integer field.
    QVERIFY_THROWS_EXCEPTION(EConvertError, c.mileage->SetAsString(QStringLiteral("48k")));
    QVERIFY(c.mileage->IsNull());
    QVERIFY_THROWS_EXCEPTION(EConvertError, c.status->SetAsString(QStringLiteral("maybe")));
}

// Values each field type cannot hold. 1 << 31 is 2147483648, one above the largest 32-bit integer;
// 1e300 written out needs 301 digits; "12.5 kg" is no number at all.
void TestMemTable::valuesBeyondTheTypeRaise_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("single") << int(ftSingle) << QVariant(1e300);
    QTest::newRow("currency") << int(ftCurrency) << QVariant(1e305);
    QTest::newRow("integer") << int(ftInteger) << QVariant(qint64(1) << 31);
    QTest::newRow("decimal of 301 digits") << int(ftBCD) << QVariant(1e300);
    QTest::newRow("decimal text") << int(ftFMTBcd) << QVariant(QStringLiteral("12.5 kg"));
}

// A value that the field's type cannot hold raises and leaves the field as it was; none becomes an
// infinity that no document could carry.
void TestMemTable::valuesBeyondTheTypeRaise()
{
    QFETCH(int, type);
    QFETCH(QVariant, value);
    TFDMemTable t;
    TField& f = t.AddField(QStringLiteral("F"), TFieldType(type));
    t.Open();
    t.Append();
    // A known value first, so the check after the failed write can show the field kept 7 rather
    // than turning null.
    f.SetAsInteger(7);
    QVERIFY_THROWS_EXCEPTION(EConvertError, f.SetValue(value));
    QCOMPARE(f.AsInteger(), 7);
}

// Edit with no row to edit switches to dsInsert instead of raising. The posted row has a null
// REC_TYPE, so it fails the 'X' filter, yet ChangeCount shows it logged as one insert.
void TestMemTable::editOnEmptyViewAppends()
{
    Checklist c;
    c.table.SetFilter(QStringLiteral("REC_TYPE = 'X' "));
    c.table.SetFiltered(true);
    QVERIFY(c.table.IsEmpty());
    c.table.Edit();
    QCOMPARE(c.table.State(), dsInsert);
    c.mileage->SetAsInteger(48500);
    c.table.Post();
    QCOMPARE(c.table.ChangeCount(), 1);
    // The new row has no kind, so the view still hides it, but the change is logged.
    QVERIFY(c.table.IsEmpty());
    c.table.SetFiltered(false);
    // With no index the new row sits at the end of the unfiltered view, so Last reaches it.
    c.table.Last();
    QCOMPARE(c.mileage->AsInteger(), 48500);
    QCOMPARE(c.table.UpdateStatus(), usInserted);
}

// Row 3 starts with a null comment. A second Edit while editing is ignored; Cancel restores the
// null and logs nothing.
void TestMemTable::editCancelPostAndOldValue()
{
    Checklist c;
    c.table.SetRecNo(3);
    c.table.Edit();
    c.table.Edit(); // already editing: nothing happens
    QCOMPARE(c.table.State(), dsEdit);
    c.comment->SetAsString(QStringLiteral("first"));
    QCOMPARE(c.comment->AsString(), QStringLiteral("first"));
    QVERIFY(c.comment->OldValue().isNull());
    c.table.Cancel();
    QCOMPARE(c.table.State(), dsBrowse);
    QVERIFY(c.comment->IsNull());
    QCOMPARE(c.table.ChangeCount(), 0);

    // Two edits of one row: "F" to "I", posted, then to "A". OldValue stays at the committed "F"
    // across both and ChangeCount counts the row once; CommitUpdates then makes "A" the old value.
    c.table.Edit();
    c.recType->SetAsString(QStringLiteral("I"));
    c.table.Post();
    c.table.Edit();
    c.recType->SetAsString(QStringLiteral("A"));
    // The old value is the loaded one, not the one of the previous edit.
    QCOMPARE(c.recType->OldValue(), QVariant(QStringLiteral("F")));
    c.table.Post();
    QCOMPARE(c.recType->AsString(), QStringLiteral("A"));
    QCOMPARE(c.table.ChangeCount(), 1);
    c.table.CommitUpdates();
    QCOMPARE(c.recType->OldValue(), QVariant(QStringLiteral("A")));

    // A post without a changed value still marks the row: the edit was meant.
    c.table.Edit();
    // An explicit Post with no changed value logs the row as modified, whereas
    // scrollingPostsAPendingEdit shows a move away from an unchanged edit dropping it.
    c.table.Post();
    QCOMPARE(c.table.UpdateStatus(), usModified);
}

void TestMemTable::scrollingPostsAPendingEdit()
{
    Checklist c;
    c.table.Edit();
    // Row 1 was loaded with status true, so false is a real change; Next while editing posts it,
    // leaving the table browsing with one logged change.
    c.status->SetAsBoolean(false);
    c.table.Next();
    QCOMPARE(c.table.State(), dsBrowse);
    QCOMPARE(c.table.ChangeCount(), 1);
    c.table.First();
    QCOMPARE(c.status->AsBoolean(), false);
    // An edit that changed nothing is dropped by a move.
    c.table.Edit();
    c.table.Next();
    QCOMPARE(c.table.ChangeCount(), 1);
}

// Expected ids under each filter for the rows 1 L true, 2 L null, 3 F false, 4 A true, 5 L false.
// For "DEFAULT_STATUS <> 1", rows 1 and 4 fail as true and row 2 fails because its null compares
// with nothing, leaving 3 and 5.
void TestMemTable::filters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QList<int>>("ids");
    QTest::newRow("text with trailing blank") << QStringLiteral("REC_TYPE = 'L' ") << QList<int>{1, 2, 5};
    // Field names and the OR keyword match in lower case.
    QTest::newRow("lower-case keywords")
        << QStringLiteral("rec_type = 'F' or rec_type = 'A'") << QList<int>{3, 4};
    // A boolean field compares with 0 and 1 as false and true.
    QTest::newRow("boolean against number") << QStringLiteral("DEFAULT_STATUS=0") << QList<int>{3, 5};
    QTest::newRow("boolean against one") << QStringLiteral("DEFAULT_STATUS=1") << QList<int>{1, 4};
    QTest::newRow("boolean literal") << QStringLiteral("DEFAULT_STATUS = True AND REC_TYPE <> 'A'")
                                     << QList<int>{1};
    QTest::newRow("null never compares") << QStringLiteral("DEFAULT_STATUS <> 1") << QList<int>{3, 5};
    QTest::newRow("is null") << QStringLiteral("DEFAULT_STATUS IS NULL") << QList<int>{2};
    QTest::newRow("numbers") << QStringLiteral("SITE_HAZARD_CNTL_ID >= 2 AND SITE_HAZARD_CNTL_ID < 5")
                             << QList<int>{2, 3, 4};
    QTest::newRow("parentheses and not")
        << QStringLiteral("NOT (REC_TYPE = 'L') AND (SITE_HAZARD_CNTL_ID = 3 OR SITE_HAZARD_CNTL_ID = 4)")
        << QList<int>{3, 4};
    // A filter of blanks only lets every row through.
    QTest::newRow("empty lets all through") << QStringLiteral("  ") << QList<int>{1, 2, 3, 4, 5};
}

// Filtered is switched on before the text is set, so the view must refilter when the text changes,
// not only when Filtered flips. The cursor lands on the first row of the new view, and switching
// off brings back all five rows.
void TestMemTable::filters()
{
    QFETCH(QString, filter);
    QFETCH(QList<int>, ids);
    Checklist c;
    c.table.SetFiltered(true);
    c.table.SetFilter(filter);
    QCOMPARE(c.ids(), ids);
    QCOMPARE(c.table.RecordCount(), ids.size());
    QCOMPARE(c.table.RecNo(), 1);
    c.table.SetFiltered(false);
    QCOMPARE(c.table.RecordCount(), 5);
}

// Each text fails for its own reason: an unsupported operator, a field the table lacks, an
// unterminated string, text compared with an integer field, a missing operand, a function call, a
// trailing AND, and a field with no comparison.
void TestMemTable::badFilterRaisesAndKeepsTheOldOne_data()
{
    QTest::addColumn<QString>("filter");
    QTest::newRow("like") << QStringLiteral("REC_TYPE LIKE 'L%'");
    QTest::newRow("unknown field") << QStringLiteral("KIND = 'L'");
    QTest::newRow("open text") << QStringLiteral("REC_TYPE = 'L");
    QTest::newRow("text for a number") << QStringLiteral("CURRENT_MILEAGE = 'many'");
    QTest::newRow("missing operand") << QStringLiteral("REC_TYPE =");
    QTest::newRow("function") << QStringLiteral("UPPER(REC_TYPE) = 'L'");
    QTest::newRow("dangling and") << QStringLiteral("REC_TYPE = 'L' AND");
    QTest::newRow("bare field") << QStringLiteral("DEFAULT_STATUS");
}

// A rejected SetFilter raises and leaves the previous text and the previous view of 1, 2 and 5 in
// force.
void TestMemTable::badFilterRaisesAndKeepsTheOldOne()
{
    QFETCH(QString, filter);
    Checklist c;
    c.table.SetFilter(QStringLiteral("REC_TYPE = 'L' "));
    c.table.SetFiltered(true);
    QVERIFY_THROWS_EXCEPTION(EFDException, c.table.SetFilter(filter));
    QCOMPARE(c.table.Filter(), QStringLiteral("REC_TYPE = 'L' "));
    QCOMPARE(c.ids(), QList<int>({1, 2, 5}));

    // Set while closed, the fault shows when the table opens.
    TFDMemTable t;
    t.FieldDefs().Add(QStringLiteral("REC_TYPE"), ftString, 1);
    t.FieldDefs().Add(QStringLiteral("CURRENT_MILEAGE"), ftInteger);
    t.FieldDefs().Add(QStringLiteral("DEFAULT_STATUS"), ftBoolean);
    t.SetFilter(filter);
    t.SetFiltered(true);
    QVERIFY_THROWS_EXCEPTION(EFDException, t.Open());
    QVERIFY(!t.Active());
}

void TestMemTable::dateFilterInTheShortDateFormat_data()
{
    // The US format writes two-digit years, the UK format puts the day first, and the third row
    // takes whatever the machine uses.
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("two-digit years") << QLocale(QLocale::English, QLocale::UnitedStates);
    QTest::newRow("day first") << QLocale(QLocale::English, QLocale::UnitedKingdom);
    QTest::newRow("system") << QLocale::system();
}

void TestMemTable::dateFilterInTheShortDateFormat()
{
    QFETCH(QLocale, locale);
    // The current default, put back at the end; QLocale::setDefault changes what every later
    // QLocale() returns in the process.
    const QLocale saved;
    QLocale::setDefault(locale);
    TFDMemTable t;
    TField& day = t.AddField(QStringLiteral("SCHEDULE_DATE"), ftTimeStamp);
    TField& so = t.AddField(QStringLiteral("SO_NO"), ftInteger);
    t.Open();
    const QDate d(2022, 6, 14);
    // Rows 1 and 3 fall on the chosen day and row 2 on the next. Row 4 is the same day a century
    // earlier, which a two-digit-year text alone cannot tell apart, yet the filter must not match
    // it. All times are midnight.
    const struct
    {
        QDate date;
        QTime time;
        int so;
    } rows[] = {{d, QTime(0, 0), 1},
                {d.addDays(1), QTime(0, 0), 2},
                {d, QTime(0, 0), 3},
                {d.addYears(-100), QTime(0, 0), 4}};
    for (const auto& r : rows) {
        t.Append();
        day.SetAsDateTime(QDateTime(r.date, r.time));
        so.SetAsInteger(r.so);
        t.Post();
    }
    // As the door shop board writes it: the date part of the chosen day in the short date format.
    t.SetFiltered(true);
    t.SetFilter(QStringLiteral("SCHEDULE_DATE = '") + QLocale().toString(d, QLocale::ShortFormat) +
                QLatin1Char('\''));
    QList<int> shown;
    for (int row = 0; row < t.RecordCount(); ++row)
        shown << t.ViewValue(row, so.Index()).toInt();
    // The default is restored before the comparison because a failed QCOMPARE returns from the
    // function and would leave the locale changed for the cases that follow.
    QLocale::setDefault(saved);
    QCOMPARE(shown, QList<int>({1, 3}));
}

// The L view is 1, 2, 5 and the cursor goes to id 2. Changing its kind to F and posting removes
// it: one RowRemoved carries its zero-based view row 1, and the cursor moves to id 5, which took
// that row.
void TestMemTable::postedRowLeavesAFilteredView()
{
    Checklist c;
    c.table.SetFilter(QStringLiteral("REC_TYPE = 'L' "));
    c.table.SetFiltered(true);
    QSignalSpy removed(&c.table, &TFDMemTable::RowRemoved);
    c.table.SetRecNo(2);
    c.table.Edit();
    c.recType->SetAsString(QStringLiteral("F"));
    c.table.Post();
    QCOMPARE(c.ids(), QList<int>({1, 5}));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toInt(), 1);
    // The cursor takes the next row of the view.
    QCOMPARE(c.id->AsInteger(), 5);
}

// Rows go in as (day+1, 7), (day, 9), (null, 5), (day, 3), (day, 3). By date then number: the null
// first, then day with 3, 3, 9, then day+1 with 7. The cursor on SO 9 moves from RecNo 2 to RecNo
// 4 with its row.
void TestMemTable::indexFieldNamesSort()
{
    TFDMemTable t;
    TField& date = t.AddField(QStringLiteral("SCHEDULE_DATE"), ftTimeStamp);
    TField& so = t.AddField(QStringLiteral("SO_NO"), ftInteger);
    t.Open();
    const QDate d(2022, 6, 14);
    const struct
    {
        QVariant day;
        int so;
    } rows[] = {{QDateTime(d.addDays(1), QTime(0, 0)), 7},
                {QDateTime(d, QTime(0, 0)), 9},
                {QVariant(), 5},
                {QDateTime(d, QTime(0, 0)), 3},
                {QDateTime(d, QTime(0, 0)), 3}};
    for (const auto& r : rows) {
        t.Append();
        date.SetValue(r.day);
        so.SetAsInteger(r.so);
        t.Post();
    }
    t.SetRecNo(2); // SO 9
    t.SetIndexFieldNames(QStringLiteral("SCHEDULE_DATE;SO_NO"));
    QList<int> order;
    for (int row = 0; row < t.RecordCount(); ++row)
        order << t.ViewValue(row, so.Index()).toInt();
    // Nulls first; equal keys keep their order.
    QCOMPARE(order, QList<int>({5, 3, 3, 9, 7}));
    QCOMPARE(so.AsInteger(), 9); // the cursor stays on its row
    QCOMPARE(t.RecNo(), 4);

    // A new row takes its place in the order.
    t.Append();
    date.SetValue(QDateTime(d, QTime(0, 0)));
    so.SetAsInteger(4);
    t.Post();
    QCOMPARE(t.RecNo(), 4);
    // The time of day counts before the second field.
    for (const auto& [time, number] : {std::pair{QTime(10, 0), 1}, std::pair{QTime(9, 30), 2}}) {
        t.Append();
        date.SetValue(QDateTime(d.addDays(2), time));
        so.SetAsInteger(number);
        t.Post();
    }
    QCOMPARE(t.ViewValue(t.RecordCount() - 2, so.Index()).toInt(), 2);
    QCOMPARE(t.ViewValue(t.RecordCount() - 1, so.Index()).toInt(), 1);
    // An unknown field in the index raises and the previous index stays.
    QVERIFY_THROWS_EXCEPTION(EFDException, t.SetIndexFieldNames(QStringLiteral("NOPE")));
    QCOMPARE(t.IndexFieldNames(), QStringLiteral("SCHEDULE_DATE;SO_NO"));
}

// A schedule of thousands of rows: filters pick from rows kept in index order. Every view must be what
// sorting the filtered rows gives, through edits that move rows, inserts, deletes and reverts.
void TestMemTable::largeTableFiltersKeepIndexOrder()
{
    // The table comes from the adapter helper and its fields are added afterwards; no Open
    // follows, so the test reads the view right after LoadFromDocument and relies on the load to
    // fill and open it.
    TFDSchemaAdapter schema;
    TFDTableAdapter* adapter = nullptr;
    TFDMemTable& t = *NewAdaptedTable(&schema, QStringLiteral("FDMTDoorShop"), &schema, adapter,
                                      QStringLiteral("FDTADoorShop"), QStringLiteral("qryDoorShop"));
    TField& id = t.AddField(QStringLiteral("ID"), ftInteger);
    TField& day = t.AddField(QStringLiteral("SCHEDULE_DATE"), ftTimeStamp);
    TField& so = t.AddField(QStringLiteral("SO_NO"), ftInteger);
    TField& kind = t.AddField(QStringLiteral("KIND"), ftString, 2);
    // The index is set before the load, so the loaded rows must come in index order; Filtered is
    // on with an empty filter until check() sets one.
    t.SetIndexFieldNames(QStringLiteral("SCHEDULE_DATE;SO_NO"));
    t.SetFiltered(true);
    const QDate first(2022, 6, 1);
    // Some rows without a day; equal keys, to be kept in the order of the document.
    const auto dayOf = [first](int i) {
        return i % 97 != 0 ? QVariant(QDateTime(first.addDays((i * 7) % 30), QTime(0, 0))) : QVariant();
    };
    // Kinds rotate "A " with a trailing blank, "A", "B"; that blank is what the KIND filter below
    // must ignore.
    const auto kindOf = [](int i) {
        return i % 3 == 0 ? QStringLiteral("A ") : i % 3 == 1 ? QStringLiteral("A") : QStringLiteral("B");
    };
    // Each row carries ID, SO_NO = 13i mod 50, KIND and, when it has one, SCHEDULE_DATE in the
    // format yyyyMMddThhmmss; rows without a day leave the key out rather than writing null.
    QByteArray document =
        R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"class":"Table","Name":"qryDoorShop","RowList":[)";
    for (int i = 0; i < 6000; ++i) {
        document +=
            (i > 0 ? "," : "") + QStringLiteral(R"({"RowID":%1,"Original":{"ID":%1,"SO_NO":%2,"KIND":"%3")")
                                     .arg(i)
                                     .arg((i * 13) % 50)
                                     .arg(kindOf(i))
                                     .toUtf8();
        if (!dayOf(i).isNull())
            document +=
                R"(,"SCHEDULE_DATE":")" + dayOf(i).toDateTime().toString("yyyyMMddThhmmss").toUtf8() + '"';
        document += "}}";
    }
    document += "]}]}}}";
    schema.LoadFromDocument(document);

    // What the view should hold: the stored rows the test accepts, sorted by day (nulls first), then
    // number, then the order they were added in.
    struct Row
    {
        int id;
        QVariant day;
        int so;
        QString kind;
        bool deleted = false;
    };
    QList<Row> rows;
    for (int i = 0; i < 6000; ++i)
        rows.append({i, dayOf(i), (i * 13) % 50, kindOf(i)});
    // Builds the expected view from the model: accepted rows, stable-sorted with null days first,
    // then by date-time, then by SO_NO. stable_sort keeps rows with equal keys in insertion order,
    // which the table must keep too.
    const auto expected = [&rows](const std::function<bool(const Row&)>& accept) {
        QList<Row> kept;
        for (const Row& r : rows)
            if (!r.deleted && accept(r)) kept.append(r);
        std::stable_sort(kept.begin(), kept.end(), [](const Row& a, const Row& b) {
            if (a.day.isNull() != b.day.isNull()) return a.day.isNull();
            if (!a.day.isNull() && a.day.toDateTime() != b.day.toDateTime())
                return a.day.toDateTime() < b.day.toDateTime();
            return a.so < b.so;
        });
        QList<int> ids;
        for (const Row& r : kept)
            ids << r.id;
        return ids;
    };
    const auto shown = [&] {
        QList<int> ids;
        for (int row = 0; row < t.RecordCount(); ++row)
            ids << t.ViewValue(row, id.Index()).toInt();
        return ids;
    };
    const QDateTime tenth(first.addDays(9), QTime(0, 0));
    const QString tenthText = QLocale().toString(first.addDays(9), QLocale::ShortFormat);
    // Runs five filters, each against the model, starting from an empty filter so every row is
    // visible. The RecordCount check keeps the tenth-day filter from passing on a near-empty view;
    // about 200 of the 6000 rows fall on that day.
    const auto check = [&] {
        t.SetFilter(QString());
        QCOMPARE(shown(), expected([](const Row&) { return true; }));
        t.SetFilter(QStringLiteral("SCHEDULE_DATE = '%1'").arg(tenthText));
        QCOMPARE(shown(), expected([&](const Row& r) { return r.day == QVariant(tenth); }));
        QVERIFY(t.RecordCount() > 100);
        t.SetFilter(QStringLiteral("SO_NO > 10 AND SCHEDULE_DATE = '%1'").arg(tenthText));
        QCOMPARE(shown(), expected([&](const Row& r) { return r.day == QVariant(tenth) && r.so > 10; }));
        t.SetFilter(QStringLiteral("SCHEDULE_DATE = '%1' OR SO_NO = 3").arg(tenthText));
        QCOMPARE(shown(), expected([&](const Row& r) { return r.day == QVariant(tenth) || r.so == 3; }));
        t.SetFilter(QStringLiteral("SCHEDULE_DATE IS NULL"));
        QCOMPARE(shown(), expected([](const Row& r) { return r.day.isNull(); }));
    };
    check();
    // Texts match without trailing blanks, so "A " is an "A".
    t.SetIndexFieldNames(QStringLiteral("KIND;ID"));
    t.SetFilter(QStringLiteral("KIND = 'A'"));
    QCOMPARE(t.RecordCount(), 4000);
    t.SetIndexFieldNames(QStringLiteral("SCHEDULE_DATE;SO_NO"));

    // An edit that moves a row, one that does not, a new row, a deleted one, and a reverted edit.
    t.SetFilter(QString());
    QVERIFY(t.Locate(QStringLiteral("ID"), 5));
    t.Edit();
    day.SetValue(tenth);
    t.Post();
    rows[5].day = tenth;
    check();
    t.SetFilter(QString());
    QVERIFY(t.Locate(QStringLiteral("ID"), 6));
    t.Edit();
    // A kind change keeps the row's place in date and number order; the model stays as it is
    // because check() never filters on KIND.
    kind.SetAsString(QStringLiteral("C"));
    t.Post();
    t.Append();
    id.SetAsInteger(6000);
    day.SetValue(tenth);
    so.SetAsInteger(0);
    t.Post();
    // Appended last in the model, the new row sorts after every stored row with the same day and
    // SO 0, so the table must place a new row after equal keys too.
    rows.append({6000, tenth, 0, QStringLiteral("C")});
    QVERIFY(t.Locate(QStringLiteral("ID"), 7));
    t.Delete();
    rows[7].deleted = true;
    check();
    t.SetFilter(QString());
    QVERIFY(t.Locate(QStringLiteral("ID"), 5));
    // Row 5's day came from the document, so reverting its edit puts back dayOf(5), the sixth of
    // June, and moves the row back among that day's rows.
    t.RevertRecord();
    rows[5].day = dayOf(5);
    check();
}

// Locate moves the cursor on a hit and leaves it on a miss. Matching is case-sensitive unless
// loCaseInsensitive is given, and several fields take a semicolon list with one value each.
void TestMemTable::locate()
{
    Checklist c;
    c.table.SetRecNo(2);
    QVERIFY(c.table.Locate(QStringLiteral("SITE_HAZARD_CNTL_ID"), 4));
    QCOMPARE(c.recType->AsString(), QStringLiteral("A"));
    QVERIFY(!c.table.Locate(QStringLiteral("SITE_HAZARD_CNTL_ID"), 42));
    QCOMPARE(c.id->AsInteger(), 4); // a miss leaves the cursor
    QVERIFY(!c.table.Locate(QStringLiteral("REC_TYPE"), QStringLiteral("f")));
    QVERIFY(c.table.Locate(QStringLiteral("REC_TYPE"), QStringLiteral("f"), loCaseInsensitive));
    QCOMPARE(c.id->AsInteger(), 3);
    // The first L row whose status is false: row 1 is true and row 2 null, so row 5.
    QVERIFY(
        c.table.Locate(QStringLiteral("REC_TYPE;DEFAULT_STATUS"), QVariantList{QStringLiteral("L"), false}));
    QCOMPARE(c.id->AsInteger(), 5);
    // Locate for a null value finds the null on row 2, whereas a filter comparison never matches a
    // null.
    QVERIFY(c.table.Locate(QStringLiteral("DEFAULT_STATUS"), QVariant()));
    QCOMPARE(c.id->AsInteger(), 2);

    c.table.Edit();
    c.comment->SetAsString(QStringLiteral("Ladder missing rung"));
    c.table.Post();
    // loPartialKey matches a leading part of the text, so "ladder" with case ignored finds "Ladder
    // missing rung".
    QVERIFY(c.table.Locate(QStringLiteral("COMMENT"), QStringLiteral("ladder"),
                           loCaseInsensitive | loPartialKey));
    QCOMPARE(c.id->AsInteger(), 2);
}

// Detail rows (SO, doors, additional): (10,2,no), (20,1,no), (10,3,no), (10,9,yes), (30,4,yes).
// The filter keeps non-additional lines, so order 10 shows two rows with 2 + 3 = 5 doors, order 20
// one row with 1, and order 30 none, where the sum is null.
void TestMemTable::masterDetail()
{
    TFDMemTable orders;
    TField& soId = orders.AddField(QStringLiteral("SO_ID"), ftInteger);
    orders.Open();
    for (int id : {10, 20, 30}) {
        orders.Append();
        soId.SetAsInteger(id);
        orders.Post();
    }
    TDataSource dsOrders;
    dsOrders.SetDataSet(&orders);

    TFDMemTable lines;
    TField& lineSo = lines.AddField(QStringLiteral("SO_ID"), ftInteger);
    TField& doors = lines.AddField(QStringLiteral("NoOfDoors"), ftInteger);
    TField& additional = lines.AddField(QStringLiteral("Additional"), ftBoolean);
    lines.SetIndexFieldNames(QStringLiteral("SO_ID"));
    lines.SetFilter(QStringLiteral("Additional=0"));
    lines.SetFiltered(true);
    lines.AddAggregate(QStringLiteral("TotalDoors"), QStringLiteral("sum(NoOfDoors)"));
    lines.SetAggregatesActive(true);
    lines.Open();
    const struct
    {
        int so;
        int doors;
        bool additional;
    } rows[] = {{10, 2, false}, {20, 1, false}, {10, 3, false}, {10, 9, true}, {30, 4, true}};
    for (const auto& r : rows) {
        lines.Append();
        lineSo.SetAsInteger(r.so);
        doors.SetAsInteger(r.doors);
        additional.SetAsBoolean(r.additional);
        lines.Post();
    }
    // The link is set after the rows are posted, so linking must group rows already stored; the
    // master's First then puts order 10 in charge.
    lines.SetMasterFields(QStringLiteral("SO_ID"));
    lines.SetMasterSource(&dsOrders);
    orders.First();
    QCOMPARE(lines.RecordCount(), 2);
    QCOMPARE(lines.AggregateByName(QStringLiteral("TotalDoors")).Value().toInt(), 5);

    QSignalSpy reset(&lines, &TFDMemTable::ViewReset);
    // The detail cursor is first moved to its second row; the master's move to order 20 resets the
    // detail view once and puts its cursor back on RecNo 1.
    lines.Next();
    orders.Next();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(lines.RecordCount(), 1);
    QCOMPARE(lines.RecNo(), 1);
    QCOMPARE(lineSo.AsInteger(), 20);
    QCOMPARE(lines.AggregateByName(QStringLiteral("TotalDoors")).Value().toInt(), 1);

    // Only additional lines for the third order: the filter and the link both apply.
    orders.Next();
    QVERIFY(lines.IsEmpty());
    QVERIFY(lines.AggregateByName(QStringLiteral("TotalDoors")).Value().isNull());

    // A new detail row belongs to the current master row.
    orders.First();
    // Append on the detail fills SO_ID from the current master row, 10; the new 6 doors raise the
    // sum from 5 to 11.
    lines.Append();
    QCOMPARE(lineSo.AsInteger(), 10);
    doors.SetAsInteger(6);
    additional.SetAsBoolean(false);
    lines.Post();
    QCOMPARE(lines.RecordCount(), 3);
    QCOMPARE(lines.AggregateByName(QStringLiteral("TotalDoors")).Value().toInt(), 11);

    // Scrolling the master within the same key leaves the detail alone; a master without rows empties it.
    reset.clear();
    // First while already on order 10 keeps the same key, so no ViewReset; emptying the master
    // leaves no current master row and so an empty detail view.
    orders.First();
    QCOMPARE(reset.count(), 0);
    orders.EmptyDataSet();
    QVERIFY(lines.IsEmpty());
}

// The detail rows of a master row are looked up by their link value; every way of changing the rows
// must show up in the next master move.
void TestMemTable::detailRowsFollowEveryChange()
{
    TFDMemTable orders;
    TField& soId = orders.AddField(QStringLiteral("SO_ID"), ftInteger);
    orders.Open();
    for (int id : {1, 2}) {
        orders.Append();
        soId.SetAsInteger(id);
        orders.Post();
    }
    TDataSource dsOrders;
    dsOrders.SetDataSet(&orders);
    TFDMemTable lines;
    TField& lineSo = lines.AddField(QStringLiteral("SO_ID"), ftInteger);
    TField& name = lines.AddField(QStringLiteral("NAME"), ftString, 10);
    // Cached updates on, and here MasterSource is set before MasterFields and both before Open,
    // the reverse of masterDetail's order.
    lines.SetCachedUpdates(true);
    lines.SetMasterSource(&dsOrders);
    lines.SetMasterFields(QStringLiteral("SO_ID"));
    lines.Open();
    const auto add = [&](int so, const char* text) {
        lines.Append();
        lineSo.SetAsInteger(so);
        name.SetAsString(QString::fromLatin1(text));
        lines.Post();
    };
    // Moves the master to the order, then reads the detail view; a failed Locate returns a marker
    // list that cannot equal any expected names.
    const auto namesOf = [&](int so) {
        QStringList out;
        if (!orders.Locate(QStringLiteral("SO_ID"), so)) return QStringList{"no such order"};
        for (int row = 0; row < lines.RecordCount(); ++row)
            out << lines.ViewValue(row, name.Index()).toString();
        return out;
    };
    orders.First();
    add(1, "a");
    add(1, "b");
    orders.Next();
    add(2, "c");
    lines.CommitUpdates();
    QCOMPARE(namesOf(1), (QStringList{"a", "b"}));
    QCOMPARE(namesOf(2), (QStringList{"c"}));

    // A line moved to the other order.
    namesOf(1);
    lines.First();
    lines.Edit();
    // Changing the link value moves "a" to order 2, where it shows before "c", in the order the
    // two were added.
    lineSo.SetAsInteger(2);
    lines.Post();
    QCOMPARE(namesOf(1), (QStringList{"b"}));
    QCOMPARE(namesOf(2), (QStringList{"a", "c"}));
    // Cancelled, deleted, reverted, committed.
    lines.CancelUpdates();
    QCOMPARE(namesOf(1), (QStringList{"a", "b"}));
    QCOMPARE(namesOf(2), (QStringList{"c"}));
    add(2, "d");
    lines.CommitUpdates();
    // With cached updates off, the delete of "c" below is applied directly and not logged.
    lines.SetCachedUpdates(false);
    namesOf(2);
    lines.First();
    lines.Delete();
    QCOMPARE(namesOf(2), (QStringList{"d"}));
    // Back on, the edit of "d", current after the delete, to order 1 is logged, so RevertRecord
    // later sends it back to order 2.
    lines.SetCachedUpdates(true);
    lines.Edit();
    lineSo.SetAsInteger(1);
    lines.Post();
    QCOMPARE(namesOf(1), (QStringList{"a", "b", "d"}));
    // The master is on order 1 after namesOf, so Last is "d", the row just moved.
    lines.Last();
    lines.RevertRecord();
    QCOMPARE(namesOf(1), (QStringList{"a", "b"}));
    QCOMPARE(namesOf(2), (QStringList{"d"}));
    // EmptyDataSet removes every line, so order 1 shows none.
    lines.EmptyDataSet();
    QVERIFY(namesOf(1).isEmpty());
}

// A document read away from the tables, its rows given to a second table too, then installed: every
// table shows what a plain load would show, a detail table's rows for any master row among them.
void TestMemTable::documentReadAsideThenInstalled()
{
    TFDMemTable orders;
    TField& soId = orders.AddField(QStringLiteral("SO_ID"), ftInteger);
    orders.Open();
    for (int id = 1; id <= 40; ++id) {
        orders.Append();
        soId.SetAsInteger(id);
        orders.Post();
    }
    TDataSource dsOrders;
    dsOrders.SetDataSet(&orders);

    TFDSchemaAdapter schema;
    TFDTableAdapter* adapter = nullptr;
    // The table attached to the schema is the one the document fills; a second, plain table takes
    // the same rows through AlsoFill.
    TFDMemTable& lines =
        *NewAdaptedTable(&schema, QStringLiteral("FDMTConfigurator"), &schema, adapter,
                         QStringLiteral("FDTAConfigurator"), QStringLiteral("qryConfigurator"));
    TFDMemTable additional;
    additional.SetCachedUpdates(true);
    // Both tables get the same three fields and the same link to orders but opposite filters, so
    // each line shows in one of them.
    for (TFDMemTable* t : {&lines, &additional}) {
        t->AddField(QStringLiteral("SO_ID"), ftInteger);
        t->AddField(QStringLiteral("LINE"), ftInteger);
        t->AddField(QStringLiteral("Additional"), ftBoolean);
        t->SetFilter(t == &lines ? QStringLiteral("Additional=0") : QStringLiteral("Additional=1"));
        t->SetFiltered(true);
        t->SetMasterSource(&dsOrders);
        t->SetMasterFields(QStringLiteral("SO_ID"));
    }
    // Added only to the adapted table, so the two tables do not share one field layout.
    lines.AddField(QStringLiteral("FLAG"), ftBoolean); // the second table has no such field
    QSignalSpy opened(&lines, &TFDMemTable::AfterOpen);

    // 3000 lines: most orders' lines together, some spread over the document.
    QByteArray document =
        R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"class":"Table","Name":"qryConfigurator","RowList":[)";
    // Expected lines per order, in document order, split by kind.
    QHash<int, QList<int>> doorLines, additionalLines;
    for (int line = 0; line < 3000; ++line) {
        const int so = line < 2400 ? 1 + line / 80 : 31 + line % 10;
        const bool extra = line % 7 == 0;
        (extra ? additionalLines : doorLines)[so] << line;
        document += (line > 0 ? "," : "") +
                    QStringLiteral(R"({"RowID":%1,"Original":{"SO_ID":%2,"LINE":%1,"Additional":%3}})")
                        .arg(line)
                        .arg(so)
                        .arg(extra ? "true" : "false")
                        .toUtf8();
    }
    document += "]}]}}}";

    std::shared_ptr<TFDDocumentRead> read;
    // The document is read and the second table filled on another thread; join waits for it, and
    // both tables stay closed until InstallDocument on this thread installs the rows, with one
    // AfterOpen for the adapted table.
    std::thread reader([&] {
        read = schema.ReadDocument(document);
        read->AlsoFill(&additional, &lines);
    });
    reader.join();
    QVERIFY(!lines.Active() && !additional.Active());
    TFDSchemaAdapter::InstallDocument(*read);
    QCOMPARE(opened.count(), 1);

    const auto shown = [](TFDMemTable& t) {
        QList<int> ids;
        for (int row = 0; row < t.RecordCount(); ++row)
            ids << t.ViewValue(row, t.FieldByName(QStringLiteral("LINE")).Index()).toInt();
        return ids;
    };
    // Orders 1, 17 and 30 have their lines in one run; 31, 36 and 40 have them spread across the
    // document.
    for (int so : {1, 17, 30, 31, 36, 40}) {
        QVERIFY(orders.Locate(QStringLiteral("SO_ID"), so));
        QCOMPARE(shown(lines), doorLines.value(so));
        QCOMPARE(shown(additional), additionalLines.value(so));
    }
    // A line moved to another order shows there, and no longer here.
    QVERIFY(orders.Locate(QStringLiteral("SO_ID"), 36));
    // The first line shown for order 36 is moved to order 1, where it must come after order 1's
    // own lines.
    lines.First();
    const int moved = lines.FieldByName(QStringLiteral("LINE")).AsInteger();
    lines.Edit();
    lines.FieldByName(QStringLiteral("SO_ID")).SetAsInteger(1);
    lines.Post();
    doorLines[36].removeOne(moved);
    QCOMPARE(shown(lines), doorLines.value(36));
    QVERIFY(orders.Locate(QStringLiteral("SO_ID"), 1));
    QCOMPARE(shown(lines), doorLines.value(1) << moved);
    // The rows AlsoFill gave the second table are not logged as changes there, even with its
    // cached updates on.
    QCOMPARE(additional.ChangeCount(), 0);

    // A document that does not read changes nothing.
    QVERIFY_THROWS_EXCEPTION(EFDException, schema.ReadDocument("{\"FDBS\":"));
    QCOMPARE(shown(lines), doorLines.value(1) << moved);
}

void TestMemTable::aggregates()
{
    Checklist c;
    TFDMemTable& t = c.table;
    // Aggregates are added while closed; reopening also drops the Checklist rows, as Close and
    // Open do in cachedUpdatesChangeLog, so only the three rows below count.
    t.Close();
    t.AddAggregate(QStringLiteral("Miles"), QStringLiteral("SUM(CURRENT_MILEAGE)"));
    t.AddAggregate(QStringLiteral("Rows"), QStringLiteral("count(*)"));
    t.AddAggregate(QStringLiteral("Valued"), QStringLiteral("count(CURRENT_MILEAGE)"));
    // A field name in square brackets is accepted as well.
    t.AddAggregate(QStringLiteral("Low"), QStringLiteral("min([CURRENT_MILEAGE])"));
    t.AddAggregate(QStringLiteral("High"), QStringLiteral("max(CURRENT_MILEAGE)"));
    t.AddAggregate(QStringLiteral("Mean"), QStringLiteral("avg(CURRENT_MILEAGE)"));
    // The third argument false adds this aggregate inactive, so it stays null after the table's
    // aggregates are switched on.
    t.AddAggregate(QStringLiteral("Off"), QStringLiteral("sum(CURRENT_MILEAGE)"), false);
    t.Open();
    // Mileages 100, null and 300: the sum is 400, count(*) counts all 3 rows, the field count
    // skips the null for 2, and avg divides 400 by those 2 for 200.
    for (QVariant miles : {QVariant(100), QVariant(), QVariant(300)}) {
        t.Append();
        c.mileage->SetValue(miles);
        t.Post();
    }
    auto value = [&](const char* name) { return t.AggregateByName(QString::fromLatin1(name)).Value(); };
    QVERIFY(value("Miles").isNull()); // aggregates of the table are not active yet
    t.SetAggregatesActive(true);
    QCOMPARE(value("Miles").toInt(), 400);
    QCOMPARE(value("Rows").toInt(), 3);
    QCOMPARE(value("Valued").toInt(), 2);
    QCOMPARE(value("Low").toInt(), 100);
    QCOMPARE(value("High").toInt(), 300);
    QCOMPARE(value("Mean").toDouble(), 200.0);
    QVERIFY(value("Off").isNull());

    // Deleting the 100 row drops the sum to 300; the null row then becomes current and gets 50,
    // which counts only after Post, giving 350.
    t.First();
    t.Delete();
    QCOMPARE(value("Miles").toInt(), 300);
    t.Edit();
    c.mileage->SetAsInteger(50);
    QCOMPARE(value("Miles").toInt(), 300); // the row in edit counts once posted
    t.Post();
    QCOMPARE(value("Miles").toInt(), 350);
}

void TestMemTable::badAggregateRaises()
{
    // Expressions other than one known function over a field or * raise when added, before the
    // table has any field; a well-formed sum over an unknown field is accepted and raises only
    // when its value is read on the open table.
    TFDMemTable t;
    QVERIFY_THROWS_EXCEPTION(EFDException,
                             t.AddAggregate(QStringLiteral("A"), QStringLiteral("sum(NoOfDoors) * 2")));
    QVERIFY_THROWS_EXCEPTION(EFDException,
                             t.AddAggregate(QStringLiteral("B"), QStringLiteral("median(NoOfDoors)")));
    QVERIFY_THROWS_EXCEPTION(EFDException, t.AddAggregate(QStringLiteral("C"), QStringLiteral("sum(*)")));
    TField& f = t.AddField(QStringLiteral("NoOfDoors"), ftInteger);
    Q_UNUSED(f);
    TFDAggregate& missing = t.AddAggregate(QStringLiteral("D"), QStringLiteral("sum(NoDoors)"));
    t.SetAggregatesActive(true);
    t.Open();
    QVERIFY_THROWS_EXCEPTION(EFDException, missing.Value());
}

void TestMemTable::calculatedFields()
{
    TFDMemTable t;
    TField& saved = t.AddField(QStringLiteral("DATE_SAVED"), ftTimeStamp);
    TField& reading = t.AddField(QStringLiteral("ODOMETER_READING"), ftInteger);
    // fkCalculated makes a field filled by OnCalcFields, with no stored slot (DataSlot -1) and no
    // writes allowed outside the handler.
    TField& description = t.AddField(QStringLiteral("Description"), ftString, 50, fkCalculated);
    int runs = 0;
    // The handler runs in dsCalcFields state, where writing the calculated field is allowed; runs
    // counts calls so the test can show values are kept between reads.
    t.OnCalcFields = [&](TFDMemTable* ds) {
        ++runs;
        QCOMPARE(ds->State(), dsCalcFields);
        ds->FieldByName(QStringLiteral("Description"))
            .SetAsString(ds->FieldByName(QStringLiteral("DATE_SAVED"))
                             .AsDateTime()
                             .toString(QStringLiteral("yyyy-MM-dd")) +
                         QStringLiteral("; Mileage: ") +
                         QString::number(ds->FieldByName(QStringLiteral("ODOMETER_READING")).AsInteger()));
    };
    t.Open();
    t.Append();
    saved.SetAsDateTime(QDateTime(QDate(2023, 3, 5), QTime(14, 7)));
    reading.SetAsInteger(48120);
    // The row in edit is calculated as its values change.
    QCOMPARE(description.AsString(), QStringLiteral("2023-03-05; Mileage: 48120"));
    t.Post();
    // A second row with nothing set: its null date reads as 1899-12-30 and its null reading as 0,
    // giving the text checked below, while row 0 keeps its own text in the view.
    t.Append();
    t.Post();
    QCOMPARE(t.State(), dsBrowse);
    QCOMPARE(description.AsString(), QStringLiteral("1899-12-30; Mileage: 0"));
    QCOMPARE(t.ViewValue(0, description.Index()).toString(), QStringLiteral("2023-03-05; Mileage: 48120"));
    // Rows are calculated once until they change; a calculated field is no data field.
    const int before = runs;
    QCOMPARE(description.AsString(), QStringLiteral("1899-12-30; Mileage: 0"));
    QCOMPARE(runs, before);
    QVERIFY_THROWS_EXCEPTION(EFDException, description.SetAsString(QStringLiteral("x")));
    t.Edit();
    QVERIFY_THROWS_EXCEPTION(EFDException, description.SetAsString(QStringLiteral("x")));
    t.Cancel();
    QCOMPARE(description.DataSlot(), -1);
    QCOMPARE(t.State(), dsBrowse);
}

void TestMemTable::cachedUpdatesChangeLog()
{
    // Changes: status of row 2, a new row 6, a new row 7 deleted again, and row 1 deleted; the
    // count is 3 since row 7 left nothing.
    Checklist c;
    TFDMemTable& t = c.table;
    t.SetRecNo(2);
    t.Edit();
    c.status->SetAsBoolean(true);
    t.Post();
    t.Append();
    c.id->SetAsInteger(6);
    t.Post();
    t.Append();
    c.id->SetAsInteger(7);
    t.Post();
    t.Delete(); // an inserted row that is deleted leaves no trace
    t.First();
    t.Delete();
    QCOMPARE(t.ChangeCount(), 3);
    QCOMPARE(c.ids(), QList<int>({2, 3, 4, 5, 6}));

    // CancelUpdates undoes all three: row 1 comes back, row 6 goes, and row 2's status is null
    // again.
    t.CancelUpdates();
    QCOMPARE(t.ChangeCount(), 0);
    QCOMPARE(c.ids(), QList<int>({1, 2, 3, 4, 5}));
    QVERIFY(t.Locate(QStringLiteral("SITE_HAZARD_CNTL_ID"), 2));
    QVERIFY(c.status->IsNull());

    // Locate left the cursor on row 2; deleting it and committing removes it for good, and a later
    // CancelUpdates has nothing to undo.
    t.Delete();
    QCOMPARE(t.ChangeCount(), 1);
    t.CommitUpdates();
    QCOMPARE(t.ChangeCount(), 0);
    QCOMPARE(c.ids(), QList<int>({1, 3, 4, 5}));
    t.CancelUpdates(); // nothing left to undo
    QCOMPARE(c.ids(), QList<int>({1, 3, 4, 5}));
    // Close and Open leave the table empty, so the rows last only while the table is open.
    t.Close();
    t.Open();
    QVERIFY(t.IsEmpty());
}

void TestMemTable::editStoredRowOutsideTheView()
{
    Checklist c;
    TFDMemTable& t = c.table;
    t.SetFilter(QStringLiteral("REC_TYPE = 'L'"));
    t.SetFiltered(true);
    t.SetRecNo(2); // row 2 of 1, 2, 5
    // Records the hooks EditStoredRow fires. It looks rows up by key among the stored rows, hidden
    // ones included, makes the row current for the handlers, edits and posts it, then puts the
    // cursor back where it was.
    QStringList heard;
    QObject::connect(&t, &TFDMemTable::AfterEdit, [&] { heard << QStringLiteral("edit"); });
    QObject::connect(&t, &TFDMemTable::BeforePost, [&] {
        // Handlers read the row being edited, old values included.
        heard << QStringLiteral("post %1 %2").arg(c.id->AsInteger()).arg(c.comment->OldValue().isNull());
    });
    QSignalSpy updated(&t, &TFDMemTable::RowUpdated);
    QSignalSpy removed(&t, &TFDMemTable::RowRemoved);
    QSignalSpy reset(&t, &TFDMemTable::ViewReset);

    // A row the filter hides.
    QVERIFY(t.EditStoredRow(QStringLiteral("SITE_HAZARD_CNTL_ID"), 4,
                            [&] { c.comment->SetAsString(QStringLiteral("hidden")); }));
    // The hidden row 4 gets AfterEdit then BeforePost, with its id current and its comment's old
    // value null (the "1"), and no row notification since the view does not show it; the cursor is
    // back on id 2.
    QCOMPARE(heard, (QStringList{"edit", "post 4 1"}));
    QCOMPARE(t.RecNo(), 2);
    QCOMPARE(c.id->AsInteger(), 2);
    QCOMPARE(t.ChangeCount(), 1);
    QCOMPARE(updated.count() + removed.count() + reset.count(), 0);
    t.SetFiltered(false);
    QVERIFY(t.Locate(QStringLiteral("SITE_HAZARD_CNTL_ID"), 4));
    QCOMPARE(c.comment->AsString(), QStringLiteral("hidden"));
    QCOMPARE(t.UpdateStatus(), usModified);

    // A row the view shows, not the current one: the cursor stays.
    t.SetRecNo(1);
    QVERIFY(t.EditStoredRow(QStringLiteral("SITE_HAZARD_CNTL_ID"), QStringLiteral("3"),
                            [&] { c.mileage->SetAsInteger(7); }));
    // The key is given as text "3" for an integer field and still matches. Row 3 is view row 2 of
    // the unfiltered view, which the one RowUpdated carries while the cursor stays on id 1.
    QCOMPARE(c.id->AsInteger(), 1);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.at(0).at(0).toInt(), 2);
    QCOMPARE(t.ViewValue(2, c.mileage->Index()).toInt(), 7);

    // Nothing set: cancelled, the row stays unchanged; no such row: nothing happens.
    QVERIFY(t.EditStoredRow(QStringLiteral("SITE_HAZARD_CNTL_ID"), 5, [] {}));
    // An edit that sets nothing is cancelled, yet the call returns true because the row exists.
    QCOMPARE(t.ChangeCount(), 2);
    // An unknown key returns false without calling the function.
    QVERIFY(!t.EditStoredRow(QStringLiteral("SITE_HAZARD_CNTL_ID"), 99, [] { QFAIL("no row"); }));
    QCOMPARE(t.State(), dsBrowse);

    // A failing handler leaves the row as it was, the table browsing.
    QObject::connect(&t, &TFDMemTable::BeforePost, [] { throw EFDException(QStringLiteral("refused")); });
    // A BeforePost handler that throws makes EditStoredRow raise; the edit is dropped, the table
    // browses and the cursor is back on id 1 with ChangeCount still 2.
    QVERIFY_THROWS_EXCEPTION(EFDException, t.EditStoredRow(QStringLiteral("SITE_HAZARD_CNTL_ID"), 5, [&] {
        c.comment->SetAsString(QStringLiteral("never"));
    }));
    QCOMPARE(t.State(), dsBrowse);
    QCOMPARE(c.id->AsInteger(), 1);
    QCOMPARE(t.ChangeCount(), 2);
}

void TestMemTable::assignDataTakesTheRowsAsStored()
{
    // Source changes: comment on row 2, new row 6, row 3 deleted, three logged changes.
    Checklist c;
    TFDMemTable& source = c.table;
    source.SetRecNo(2);
    source.Edit();
    c.comment->SetAsString(QStringLiteral("edited"));
    source.Post();
    source.Append();
    c.id->SetAsInteger(6);
    source.Post();
    source.SetRecNo(3);
    source.Delete();

    // Fewer fields, in another order, one the source lacks, one of another type.
    TFDMemTable target;
    // The target has two source fields named in another case and order, a field the source lacks
    // and an id of a 64-bit type; fields match by name, ignoring case.
    target.SetCachedUpdates(true);
    TField& comment = target.AddField(QStringLiteral("comment"), ftMemo);
    TField& id = target.AddField(QStringLiteral("SITE_HAZARD_CNTL_ID"), ftLargeint);
    TField& extra = target.AddField(QStringLiteral("EXTRA"), ftString, 5);
    target.SetFilter(QStringLiteral("SITE_HAZARD_CNTL_ID > 1"));
    target.SetFiltered(true);
    QSignalSpy opened(&target, &TFDMemTable::AfterOpen);
    // AssignData opens the target (one AfterOpen) and copies the stored rows with their change
    // log. Under the target's filter the view is 2, 4, 5, 6: row 1 fails the filter and row 3 is
    // deleted.
    target.AssignData(source);
    QCOMPARE(opened.count(), 1);
    QList<qint64> ids;
    for (int row = 0; row < target.RecordCount(); ++row)
        ids << target.ViewValue(row, id.Index()).toLongLong();
    QCOMPARE(ids, (QList<qint64>{2, 4, 5, 6}));
    QCOMPARE(target.ChangeCount(), source.ChangeCount());
    QCOMPARE(target.ChangeCount(), 3);
    QVERIFY(target.Locate(QStringLiteral("SITE_HAZARD_CNTL_ID"), 2));
    QCOMPARE(comment.AsString(), QStringLiteral("edited"));
    // Row 2 keeps its logged state: edited comment, null old value, modified; EXTRA has no source
    // and stays null.
    QVERIFY(comment.OldValue().isNull());
    QCOMPARE(target.UpdateStatus(), usModified);
    QVERIFY(extra.IsNull());
    QVERIFY(target.Locate(QStringLiteral("SITE_HAZARD_CNTL_ID"), 6));
    QCOMPARE(target.UpdateStatus(), usInserted);
    // The copies are the target's own.
    target.Edit();
    // Editing the copy of row 6 leaves the source's row 6 untouched.
    comment.SetAsString(QStringLiteral("target only"));
    target.Post();
    QVERIFY(source.Locate(QStringLiteral("SITE_HAZARD_CNTL_ID"), 6));
    QVERIFY(c.comment->IsNull());

    // A value that does not fit leaves the target as it was.
    TFDMemTable texts;
    texts.AddField(QStringLiteral("COMMENT"), ftString, 3);
    texts.Open();
    source.Edit();
    c.comment->SetAsString(QStringLiteral("too long"));
    source.Post();
    // Unlike SetValue, which cuts a text to the field size, AssignData raises on a text too long
    // for the target and copies nothing.
    QVERIFY_THROWS_EXCEPTION(EFDException, texts.AssignData(source));
    QCOMPARE(texts.RecordCount(), 0);

    // Without persistent fields, the source's columns come along.
    TFDMemTable plain;
    // A target with no fields takes the source's five in source order, DEFAULT_STATUS third, and
    // every row.
    plain.AssignData(source);
    QCOMPARE(plain.FieldCount(), 5);
    QCOMPARE(plain.Fields(2).FieldName(), QStringLiteral("DEFAULT_STATUS"));
    QCOMPARE(plain.RecordCount(), source.RecordCount());
}

// Many rows are copied in slices side by side: every row lands in its place, edits and all, and one
// value that does not fit, wherever it is, still refuses the whole copy.
void TestMemTable::assignDataCopiesManyRowsInOrder()
{
    // 20001 rows, committed, then the last one edited, so the log holds one change whose old text
    // is 20000 mod 1000, "0".
    constexpr int rows = 20001; // a few slices and a short last one
    TFDMemTable source;
    source.SetCachedUpdates(true);
    TField& id = source.AddField(QStringLiteral("ID"), ftInteger);
    TField& text = source.AddField(QStringLiteral("TEXT"), ftString, 20);
    source.Open();
    for (int i = 0; i < rows; ++i) {
        source.Append();
        id.SetAsInteger(i);
        text.SetAsString(QString::number(i % 1000));
        source.Post();
    }
    source.CommitUpdates();
    source.SetRecNo(rows);
    source.Edit();
    text.SetAsString(QStringLiteral("edited"));
    source.Post();

    TFDMemTable target;
    target.SetCachedUpdates(true);
    // Fields in the reverse order of the source, matched by name.
    TField& copiedText = target.AddField(QStringLiteral("TEXT"), ftString, 20);
    TField& copiedId = target.AddField(QStringLiteral("ID"), ftInteger);
    target.AssignData(source);
    QCOMPARE(target.RecordCount(), rows);
    for (int row = 0; row < rows; ++row) {
        QCOMPARE(target.ViewValue(row, copiedId.Index()).toInt(), row);
        // The last row is skipped here since its text was edited.
        if (row < rows - 1)
            QCOMPARE(target.ViewValue(row, copiedText.Index()).toString(), QString::number(row % 1000));
    }
    QCOMPARE(target.ChangeCount(), 1);
    target.SetRecNo(rows);
    QCOMPARE(copiedText.AsString(), QStringLiteral("edited"));
    QCOMPARE(copiedText.OldValue().toString(), QString::number((rows - 1) % 1000));

    TFDMemTable narrow;
    narrow.AddField(QStringLiteral("TEXT"), ftString, 5);
    narrow.Open();
    // at is a zero-based row while SetRecNo counts from 1. Row 12305 lies well inside, row 19999
    // near the end; each time the narrow table raises and stays empty, and the first bad row stays
    // bad in the second round.
    for (const int at : {4096 * 3 + 17, rows - 2}) {
        source.SetRecNo(at + 1);
        source.Edit();
        text.SetAsString(QStringLiteral("far too long"));
        source.Post();
        QVERIFY_THROWS_EXCEPTION(EFDException, narrow.AssignData(source));
        QCOMPARE(narrow.RecordCount(), 0);
    }
}

void TestMemTable::revertRecordUndoesOneRow()
{
    // The L view is 1, 2, 5. Row 1 gets a comment, row 2 leaves the view as F, and row 6 is
    // appended as L, three changes in all.
    Checklist c;
    TFDMemTable& t = c.table;
    t.SetFilter(QStringLiteral("REC_TYPE = 'L'"));
    t.SetFiltered(true);
    t.First();
    t.Edit();
    c.comment->SetAsString(QStringLiteral("first"));
    t.Post();
    t.Next();
    t.Edit();
    c.recType->SetAsString(QStringLiteral("F")); // leaves the view
    t.Post();
    QCOMPARE(c.ids(), QList<int>({1, 5}));
    t.Append();
    c.id->SetAsInteger(6);
    c.recType->SetAsString(QStringLiteral("L"));
    t.Post();
    QCOMPARE(t.ChangeCount(), 3);

    // The cursor is still on the posted row 6, and reverting an insert removes the row.
    t.RevertRecord(); // the new row goes
    QCOMPARE(c.ids(), QList<int>({1, 5}));
    t.First();
    t.Edit();
    c.comment->SetAsString(QStringLiteral("typed, not posted"));
    // RevertRecord during an edit drops the typed value and the posted comment on row 1 together.
    t.RevertRecord(); // the pending edit and the posted change both go
    QCOMPARE(t.State(), dsBrowse);
    QVERIFY(c.comment->IsNull());
    QCOMPARE(t.UpdateStatus(), usUnmodified);
    QCOMPARE(t.ChangeCount(), 1); // the other row keeps its change
    t.SetFiltered(false);
    QVERIFY(t.Locate(QStringLiteral("SITE_HAZARD_CNTL_ID"), 2));
    QCOMPARE(c.recType->AsString(), QStringLiteral("F"));
    // Row 2, hidden by the filter until now, gets its L back and the log empties.
    t.RevertRecord();
    QCOMPARE(c.recType->AsString(), QStringLiteral("L"));
    QCOMPARE(t.ChangeCount(), 0);
    t.RevertRecord(); // nothing left to undo
    QCOMPARE(t.ChangeCount(), 0);
}

void TestMemTable::withoutCachedUpdatesNothingIsLogged()
{
    Checklist c;
    // Switched off after the Checklist's commit: the edit of row 1 and the delete of row 2 are
    // applied but not logged.
    c.table.SetCachedUpdates(false);
    c.table.Edit();
    c.comment->SetAsString(QStringLiteral("x"));
    c.table.Post();
    c.table.Next();
    c.table.Delete();
    QCOMPARE(c.table.ChangeCount(), 0);
    QCOMPARE(c.ids(), QList<int>({1, 3, 4, 5}));
}

void TestMemTable::hooksFollowEdits()
{
    // Comment flags worked out before post from the old values, as the door shop lines do.
    TFDMemTable t;
    TField& hdr = t.AddField(QStringLiteral("HdrComment"), ftWideMemo);
    TField& detail = t.AddField(QStringLiteral("DetailComment"), ftWideMemo);
    TField& hdrUpdated = t.AddField(QStringLiteral("HdrCommentUpdated"), ftBoolean);
    TField& detailUpdated = t.AddField(QStringLiteral("DetailCommentUpdated"), ftBoolean);
    TField& status = t.AddField(QStringLiteral("Status"), ftString, 20);
    t.SetCachedUpdates(true);
    int afterEdit = 0;
    // AfterEdit counts Edit calls; OnNewRecord fills Status on each Append; BeforePost sets each
    // flag when the value differs from its old value or the old value is null.
    connect(&t, &TFDMemTable::AfterEdit, &t, [&](TFDMemTable*) { ++afterEdit; });
    connect(&t, &TFDMemTable::OnNewRecord, &t, [&](TFDMemTable* ds) {
        ds->FieldByName(QStringLiteral("Status")).SetAsString(QStringLiteral("New"));
    });
    connect(&t, &TFDMemTable::BeforePost, &t, [&](TFDMemTable*) {
        // With the || a field whose old value is null counts as updated even while still null, as
        // the header comment shows below.
        hdrUpdated.SetAsBoolean(hdr.Value() != hdr.OldValue() || hdr.OldValue().isNull());
        detailUpdated.SetAsBoolean(detail.Value() != detail.OldValue() || detail.OldValue().isNull());
    });
    t.Open();
    // Append fires OnNewRecord, so Status reads "New" before any write.
    t.Append();
    QCOMPARE(status.AsString(), QStringLiteral("New"));
    detail.SetAsString(QStringLiteral("as loaded"));
    t.Post();
    // The commit makes "as loaded" the detail comment's old value and leaves the header's old
    // value null.
    t.CommitUpdates();

    QSignalSpy data(&t, &TFDMemTable::DataChanged);
    QSignalSpy state(&t, &TFDMemTable::StateChanged);
    // Edit then Cancel gives AfterEdit once and two StateChanged, into edit and back to browse.
    t.Edit();
    t.Cancel();
    QCOMPARE(afterEdit, 1); // the notice comes even when the edit is dropped
    QCOMPARE(state.count(), 2);

    t.Edit();
    data.clear();
    // Writing the value the field already has still sends one DataChanged naming that field.
    detail.SetAsString(QStringLiteral("as loaded"));
    QCOMPARE(data.count(), 1);
    QCOMPARE(data.at(0).at(0).value<TField*>(), &detail);
    t.Post();
    QCOMPARE(hdrUpdated.AsBoolean(), true); // a header comment loaded as null counts as changed
    QCOMPARE(detailUpdated.AsBoolean(), false);
    // The last notice after Post names no field, meaning the whole row changed.
    QVERIFY(data.last().at(0).value<TField*>() == nullptr);

    data.clear();
    t.First();
    // First, even on the only row it is already on, sends one row-wide DataChanged.
    QCOMPARE(data.count(), 1);
    QVERIFY(data.at(0).at(0).value<TField*>() == nullptr);
}

void TestMemTable::beforePostCanStopThePost()
{
    Checklist c;
    // Throwing from BeforePost makes Post raise and keeps the table in dsInsert with the typed
    // values, so the row can be completed and posted again.
    connect(&c.table, &TFDMemTable::BeforePost, &c.table, [](TFDMemTable* ds) {
        if (ds->FieldByName(QStringLiteral("REC_TYPE")).AsString().isEmpty())
            throw EFDException(QStringLiteral("** Kind required"));
    });
    c.table.Append();
    QVERIFY_THROWS_EXCEPTION(EFDException, c.table.Post());
    QCOMPARE(c.table.State(), dsInsert);
    c.recType->SetAsString(QStringLiteral("L"));
    c.table.Post();
    QCOMPARE(c.table.RecordCount(), 6);
}

void TestMemTable::modelNotifications()
{
    // Row notifications carry zero-based view rows.
    Checklist c;
    TFDMemTable& t = c.table;
    QSignalSpy inserted(&t, &TFDMemTable::RowInserted);
    QSignalSpy removed(&t, &TFDMemTable::RowRemoved);
    QSignalSpy updated(&t, &TFDMemTable::RowUpdated);
    QSignalSpy reset(&t, &TFDMemTable::ViewReset);
    QSignalSpy scrolled(&t, &TFDMemTable::AfterScroll);

    t.SetRecNo(2);
    QCOMPARE(scrolled.count(), 1);
    // Insert puts the new row before the current one, id 2 at RecNo 2, so it lands at view row 1
    // and stays current for the edit below.
    t.Insert();
    c.id->SetAsInteger(9);
    t.Post();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(0).toInt(), 1); // inserted before the row it was on
    QCOMPARE(c.ids(), QList<int>({1, 9, 2, 3, 4, 5}));

    t.Edit();
    c.comment->SetAsString(QStringLiteral("x"));
    t.Post();
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.at(0).at(0).toInt(), 1);

    // Deleting the current row 9 removes view row 1 and the cursor takes id 2, which moved up.
    t.Delete();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toInt(), 1);
    QCOMPARE(c.id->AsInteger(), 2);

    // Each of the three calls changes the view and sends one ViewReset.
    t.SetIndexFieldNames(QStringLiteral("REC_TYPE"));
    t.SetFiltered(true);
    t.SetFilter(QStringLiteral("REC_TYPE = 'L'"));
    QCOMPARE(reset.count(), 3);
}

void TestMemTable::exactDecimals_data()
{
    // Columns: text written, digits held, display text under "0.00" written with '.' and '-', and
    // AsLargeInt.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QString>("shown"); // display format "0.00"
    QTest::addColumn<qint64>("rounded");
    QTest::newRow("18 digits") << "123456789012345678" << QByteArray("123456789012345678")
                               << "123456789012345678.00" << qint64(123456789012345678);
    // 1.005 shows as 1.01: the half cent rounds up because the digits are held exactly.
    QTest::newRow("half a cent up") << "1.005" << QByteArray("1.005") << "1.01" << qint64(1);
    // -2.5 rounds away from zero to -3.
    QTest::newRow("negative half away from zero") << "-2.5" << QByteArray("-2.5") << "-2.50" << qint64(-3);
    // 99.995 rounds its last digit up and carries through to 100.00.
    QTest::newRow("rounding carries") << "99.995" << QByteArray("99.995") << "100.00" << qint64(100);
    // Leading zeros go; the trailing zero of 7.10 stays in the held digits.
    QTest::newRow("leading zeros dropped") << "007.10" << QByteArray("7.10") << "7.10" << qint64(7);
    // The exponent is applied, so 1.25E2 is held as 125.
    QTest::newRow("exponent") << "1.25E2" << QByteArray("125") << "125.00" << qint64(125);
}

// BCD fields hold the decimal digits themselves; display formats and conversions round as decimals.
void TestMemTable::exactDecimals()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, held);
    QFETCH(QString, shown);
    QFETCH(qint64, rounded);
    TFDMemTable t;
    TField& f = t.AddField(QStringLiteral("QTY_ORDERED"), ftBCD);
    f.SetDisplayFormat(QStringLiteral("0.00"));
    t.Open();
    t.Append();
    f.SetAsString(typed);
    t.Post();
    QCOMPARE(f.Value().value<TBcd>().Text(), held);
    const QLocale locale;
    // The expected display is mapped to the current locale's decimal point and negative sign.
    QCOMPARE(f.DisplayText(), QString(shown)
                                  .replace(QLatin1Char('.'), locale.decimalPoint())
                                  .replace(QLatin1Char('-'), locale.negativeSign()));
    QCOMPARE(f.AsLargeInt(), rounded);
    // AsFloat equals the held text parsed as a double.
    QCOMPARE(f.AsFloat(), held.toDouble());
    QCOMPARE(f.AsString(), FDValue::ToText(f.Value()));
    // Written as a float, a value keeps what the float says.
    t.Edit();
    // 0.1 becomes the digits "0.1", not a longer expansion of the double.
    f.SetAsFloat(0.1);
    QCOMPARE(f.Value().value<TBcd>().Text(), QByteArray("0.1"));
    t.Cancel();
}

// Amounts that a double cannot tell apart: filters, index order and Locate still do.
void TestMemTable::exactDecimalsCompareExactly()
{
    TFDMemTable t;
    TField& id = t.AddField(QStringLiteral("ID"), ftInteger);
    TField& amount = t.AddField(QStringLiteral("AMOUNT"), ftFMTBcd);
    t.AddAggregate(QStringLiteral("Top"), QStringLiteral("max(AMOUNT)"));
    t.AddAggregate(QStringLiteral("Total"), QStringLiteral("sum(AMOUNT)"));
    t.SetAggregatesActive(true);
    t.Open();
    const struct
    {
        int id;
        const char* amount;
    } rows[] = {{1, "12345678901234567.89"}, {2, "12345678901234567.88"}, {3, "12345678901234567.90"}};
    for (const auto& r : rows) {
        t.Append();
        id.SetAsInteger(r.id);
        amount.SetAsString(QString::fromLatin1(r.amount));
        t.Post();
    }
    auto ids = [&] {
        QList<int> out;
        for (int row = 0; row < t.RecordCount(); ++row)
            out << t.ViewValue(row, id.Index()).toInt();
        return out;
    };
    // Index order 2, 1, 3 follows the cents .88, .89, .90.
    t.SetIndexFieldNames(QStringLiteral("AMOUNT"));
    QCOMPARE(ids(), QList<int>({2, 1, 3}));
    // The literal is compared as a decimal, so .88 itself is excluded and rows 1 and 3 remain.
    t.SetFilter(QStringLiteral("AMOUNT > 12345678901234567.88"));
    t.SetFiltered(true);
    QCOMPARE(ids(), QList<int>({1, 3}));
    t.SetFiltered(false);
    QVERIFY(t.Locate(QStringLiteral("AMOUNT"), QStringLiteral("12345678901234567.89")));
    QCOMPARE(id.AsInteger(), 1);
    QCOMPARE(t.AggregateByName(QStringLiteral("Top")).Value().value<TBcd>().Text(),
             QByteArray("12345678901234567.90"));
    // The cents add to .88 + .89 + .90 = 2.67 = 3 × .89, so the exact total is three times row 1's
    // amount; the comparison is made after conversion to double.
    QCOMPARE(t.AggregateByName(QStringLiteral("Total")).Value().toDouble(), 3 * 12345678901234567.89);
}

// Runs the cases with a QCoreApplication and no GUI; the moc include supplies the meta-object code
// for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestMemTable)
#include "tst_memtable.moc"
