// The data grid on a checklist table: it shows the table's view and follows every change of it,
// ticks and edits go through the table, the selected row is the table's cursor, and errors raised
// while posting reach the application's handler.
#include "SysUtils.h"
#include "TestMain.h"
#include "data/FDMemTable.h"
#include "ui/DBGrid.h"

#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <functional>
#include <stdexcept>

namespace {

// Column positions in the grid's model, in the order Checklist adds its columns: 0 is the
// DEFAULT_STATUS tick box, 1 SHORT_DESCRIPTION, 2 DESCRIPTION, 3 COMMENT and 4 SEVERITY.
enum Col { Status, Short, Description, Comment, Severity };

// A schema document for the adapter's qrySiteHazards table with two rows. It declares only four of
// the seven fields the checklist table has. Row 22 has no DEFAULT_STATUS, so it comes back null
// and shows unticked.
const char kReload[] =
    R"({"FDBS":{"Version":15,"Manager":{"TableList":[{"class":"Table","Name":"qrySiteHazards",
 "ColumnList":[{"class":"Column","Name":"SITE_HAZARD_CNTL_ID","DataType":"Int32"},
  {"class":"Column","Name":"REC_TYPE","DataType":"AnsiString","Size":1},
  {"class":"Column","Name":"DEFAULT_STATUS","DataType":"Boolean"},
  {"class":"Column","Name":"SHORT_DESCRIPTION","DataType":"AnsiString","Size":40}],
 "RowList":[{"RowID":0,"Original":{"SITE_HAZARD_CNTL_ID":21,"REC_TYPE":"L","DEFAULT_STATUS":true,
   "SHORT_DESCRIPTION":"Reloaded one"}},
  {"RowID":1,"Original":{"SITE_HAZARD_CNTL_ID":22,"REC_TYPE":"A","SHORT_DESCRIPTION":"Reloaded two"}}]}]}}})";

// The site-hazard checklist and its grid as the capture frame lays them out, plus an editable
// comment and an editable number.
struct Checklist
{
    // Together with the adapter, this ties the memory table to a named table in a schema, so
    // schema.LoadFromDocument can refill the table as a whole.
    TFDSchemaAdapter schema;
    TFDTableAdapter adapter;
    TFDMemTable table;
    TBindSourceDB source;
    TDBGrid grid;
    // Checks every signal the grid's model sends against the item model rules for as long as the
    // fixture lives. It is declared last, so it is destroyed first, before the grid and its model.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Builds the table, fills five committed rows, binds the grid through the source, and shows
    // it. Each case starts with the cursor on record 1 and ChangeCount() at 0.
    Checklist()
    {
        table.setObjectName(QStringLiteral("FDMTSiteHazards"));
        // Links the table to the schema's qrySiteHazards table, which is the table kReload
        // refills.
        adapter.SetSchemaAdapter(&schema);
        adapter.SetDatSTableName(QStringLiteral("qrySiteHazards"));
        table.SetAdapter(&adapter);
        table.AddField(QStringLiteral("SITE_HAZARD_CNTL_ID"), ftInteger);
        table.AddField(QStringLiteral("REC_TYPE"), ftString, 1);
        table.AddField(QStringLiteral("DEFAULT_STATUS"), ftBoolean);
        table.AddField(QStringLiteral("SHORT_DESCRIPTION"), ftString, 40);
        // DESCRIPTION, COMMENT and SEVERITY exist only here and are not in kReload. COMMENT and
        // SEVERITY give the cases an editable text column and an editable number column.
        table.AddField(QStringLiteral("DESCRIPTION"), ftString, 100);
        table.AddField(QStringLiteral("COMMENT"), ftMemo);
        table.AddField(QStringLiteral("SEVERITY"), ftInteger);
        // With cached updates the table keeps a change log. CommitUpdates, CancelUpdates,
        // ChangeCount and UpdateStatus all read that log.
        table.SetCachedUpdates(true);
        table.Open();
        // Row 2 is left null rather than false, for the never-ticked case. Kinds L (rows 1, 2, 4),
        // F (row 3) and A (row 5) give the filter cases known results.
        const struct
        {
            int id;
            const char* kind;
            QVariant ticked;
            const char* text;
        } rows[] = {{1, "L", true, "Ladders secured"},
                    {2, "L", QVariant(), "Clear access"},
                    {3, "F", false, "Power off"},
                    {4, "L", false, "Barriers up"},
                    {5, "A", true, "Brakes"}};
        for (const auto& r : rows) {
            table.Append();
            f("SITE_HAZARD_CNTL_ID").SetAsInteger(r.id);
            f("REC_TYPE").SetAsString(QString::fromLatin1(r.kind));
            f("DEFAULT_STATUS").SetValue(r.ticked);
            f("SHORT_DESCRIPTION").SetAsString(QString::fromLatin1(r.text));
            f("DESCRIPTION").SetAsString(QStringLiteral("Long text of ") + QString::fromLatin1(r.text));
            table.Post();
        }
        // Empties the change log, so changes the cases make are the only ones counted. A single
        // click then gives usModified and a ChangeCount of 1.
        table.CommitUpdates();
        // Record 1 current, so the grid's current row starts at 0.
        table.First();

        source.SetDataSet(&table);
        // The fifth argument marks a column read-only and the sixth makes it a tick box. This
        // matches how Short refuses edits while Comment accepts them in the cases below.
        grid.AddColumn(QStringLiteral("dbgSiteHazardsDEFAULT_STATUS"), QStringLiteral("DEFAULT_STATUS"),
                       QStringLiteral("Status"), 60, false, true);
        grid.AddColumn(QStringLiteral("dbgSiteHazardsSHORT_DESCRIPTION"), QStringLiteral("SHORT_DESCRIPTION"),
                       QStringLiteral("Description"), 200, true);
        grid.AddColumn(QStringLiteral("dbgSiteHazardsDESCRIPTION"), QStringLiteral("DESCRIPTION"),
                       QStringLiteral("Description"), 300, true);
        grid.AddColumn(QStringLiteral("dbgComment"), QStringLiteral("COMMENT"), QStringLiteral("Comment"),
                       150);
        grid.AddColumn(QStringLiteral("dbgSeverity"), QStringLiteral("SEVERITY"), QStringLiteral("Severity"),
                       80);
        // Only the data cells take size 20; showsTheColumnsAsLaidOut checks that the titles keep
        // their own size.
        grid.SetDataFontSize(20);
        grid.SetDataSource(&source);
        // Created once the grid has a model, so the checks cover everything the cases do to the
        // table afterwards.
        tester = std::make_unique<QAbstractItemModelTester>(
            grid.Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Clicks and grabs need real geometry. If the window never shows, this only warns and the
        // case goes on.
        grid.resize(900, 420);
        grid.show();
        if (!QTest::qWaitForWindowExposed(&grid)) qWarning("grid not exposed");
    }

    // A field of the table's current record, looked up by name.
    TField& f(const char* name) { return table.FieldByName(QString::fromLatin1(name)); }
    TFDMemTableModel* model() { return grid.Model(); }
    // A model index; rows count from 0, so model row 1 is table record 2.
    QModelIndex at(int row, int column) { return model()->index(row, column); }

    // The grid's rows as "text:tick", to compare with what the table's view holds.
    QStringList shown()
    {
        QStringList out;
        for (int row = 0; row < model()->rowCount(); ++row)
            out << at(row, Short).data().toString() + QLatin1Char(':') +
                       (at(row, Status).data(Qt::CheckStateRole).toInt() == Qt::Checked ? "x" : "-");
        return out;
    }
    // Reads the table's view row by row through ViewValue, so filter and sort order count but the
    // cursor does not. toBool() turns null into false, so null and false both give "-", as in
    // shown().
    QStringList inTable()
    {
        QStringList out;
        const int text = f("SHORT_DESCRIPTION").Index(), tick = f("DEFAULT_STATUS").Index();
        for (int row = 0; row < table.RecordCount(); ++row)
            out << table.ViewValue(row, text).toString() + QLatin1Char(':') +
                       (table.ViewValue(row, tick).toBool() ? "x" : "-");
        return out;
    }

    // The centre of a status cell, where its tick box is; clicking away from it only selects the
    // row.
    QPoint boxOf(int row) { return grid.visualRect(at(row, Status)).center(); }
    void clickBox(int row) { QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, boxOf(row)); }
};

// What a grid shows: the whole grid, and the pictures of one cell or one title cut from it.
struct Shot
{
    // A reference to the grid, so a Shot must not outlive the grid it was taken from.
    const TDBGrid& grid;
    QImage image;

    // Asks for a repaint of both the data area and the titles, then renders the whole grid into
    // one image.
    explicit Shot(TDBGrid& g) : grid(g)
    {
        g.viewport()->update();
        g.horizontalHeader()->viewport()->update();
        image = g.grab().toImage();
    }
    // Rectangles are in logical pixels and the image is in device pixels. Example: at ratio 2,
    // QRect(10,20,30,40) copies QRect(20,40,60,80).
    QImage part(const QRect& r) const
    {
        const qreal ratio = image.devicePixelRatio();
        return image.copy(QRect((r.topLeft() * ratio), r.size() * ratio));
    }
    // visualRect is relative to the viewport, so it is moved by the viewport's offset inside the
    // grid to match the grab.
    QRect cellRect(int row, int column) const
    {
        return grid.visualRect(grid.model()->index(row, column)).translated(grid.viewport()->pos());
    }
    QImage cell(int row, int column) const { return part(cellRect(row, column)); }
    // A title's position is relative to the header's viewport. It is moved by the header's
    // position inside the grid and spans the full header height.
    QImage title(int column) const
    {
        const QHeaderView* h = grid.horizontalHeader();
        return part(QRect(h->sectionViewportPosition(column), 0, h->sectionSize(column), h->height())
                        .translated(h->pos()));
    }
    // Takes a point in logical pixels, like the rectangles above.
    QColor at(const QPoint& p) const { return image.pixelColor(p * image.devicePixelRatio()); }
};

// Pixels of text: the style writes black on light cells and titles.
int darkPixels(const QImage& image)
{
    // Lightness below 100 on a 0–255 scale counts as written text on the light cells and titles.
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += image.pixelColor(x, y).lightness() < 100;
    return dark;
}

// True when every pixel matches the top-left one. An empty image also counts as uniform, because
// the loop never reads a pixel.
bool uniform(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(0, 0)) return false;
    return true;
}

} // namespace

class TestDBGrid : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after every case. It takes the fixture's message box text, so no case leaves a message
    // for the next.
    void cleanup() { Fixture::TakeMessageBoxText(); }

    void showsTheColumnsAsLaidOut()
    {
        Checklist c;
        // Columns are found by the object names given to AddColumn; this one is the third added,
        // so its index is 2.
        QCOMPARE(c.grid.findChild<TDBGridColumn*>(QStringLiteral("dbgSiteHazardsDESCRIPTION"))->Index(), 2);
        c.grid.findChild<TDBGridColumn*>(QStringLiteral("dbgSiteHazardsDESCRIPTION"))->SetVisible(false);
        QVERIFY(c.grid.isColumnHidden(Description));
        QCOMPARE(c.model()->headerData(Status, Qt::Horizontal).toString(), QStringLiteral("Status"));
        QCOMPARE(c.grid.columnWidth(Short), 200);
        QCOMPARE(c.shown(), (QStringList{"Ladders secured:x", "Clear access:-", "Power off:-",
                                         "Barriers up:-", "Brakes:x"}));
        // The Status column gives no display value, only a check state.
        QVERIFY(!c.at(0, Status).data().isValid()); // a tick box, no "True" beside it
        QCOMPARE(c.grid.font().pointSize(), 20);
        // Rows must grow to fit the larger data font.
        QVERIFY(c.grid.rowHeight(0) > QFontMetrics(c.grid.font()).height());
        QVERIFY(c.grid.horizontalHeader()->font().pointSize() != 20);
        // A whole reload replaces the rows but keeps the layout.
        c.schema.LoadFromDocument(kReload);
        QVERIFY(c.grid.isColumnHidden(Description));
        QCOMPARE(c.grid.columnWidth(Short), 200);
    }

    void followsTheTable_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change :
             {"append", "insert", "delete", "delete last", "edit", "edit moves row", "edit leaves filter",
              "filter", "unfilter", "sort", "empty", "close", "reopen", "reload", "cancel updates"})
            QTest::newRow(change) << QString::fromLatin1(change);
    }
    // Applies one named change to the table, then checks the grid's rows against the table's view.
    // RecNo() counts from 1 and grid rows from 0, so record 3 must be row 2. The cursor check is
    // skipped when the table is closed or has no current record.
    void followsTheTable()
    {
        QFETCH(QString, change);
        Checklist c;
        // changes.at throws std::out_of_range for a name with no entry here, so every data row
        // name must match a key exactly.
        const std::map<QString, std::function<void()>> changes = {
            {"append",
             [&] {
                 c.table.Append();
                 c.f("SHORT_DESCRIPTION").SetAsString(QStringLiteral("New"));
                 c.table.Post();
             }},
            {"insert",
             [&] {
                 c.table.SetRecNo(2);
                 c.table.Insert();
                 c.f("SHORT_DESCRIPTION").SetAsString(QStringLiteral("Between"));
                 c.f("DEFAULT_STATUS").SetAsBoolean(true);
                 c.table.Post();
             }},
            {"delete",
             [&] {
                 c.table.SetRecNo(2);
                 c.table.Delete();
             }},
            {"delete last",
             [&] {
                 c.table.Last();
                 c.table.Delete();
             }},
            {"edit",
             [&] {
                 c.table.SetRecNo(3);
                 c.table.Edit();
                 c.f("DEFAULT_STATUS").SetAsBoolean(true);
                 c.table.Post();
             }},
            {"edit moves row",
             [&] {
                 // Sorted by text, the first row is "Barriers up". Renaming it to "Zebra crossing"
                 // moves it to wherever that text sorts, and the grid must follow the move.
                 c.table.SetIndexFieldNames(QStringLiteral("SHORT_DESCRIPTION"));
                 c.table.First();
                 c.table.Edit();
                 c.f("SHORT_DESCRIPTION").SetAsString(QStringLiteral("Zebra crossing"));
                 c.table.Post();
             }},
            {"edit leaves filter",
             [&] {
                 // Filtered to kind L, the view is Ladders secured, Clear access and Barriers up.
                 // Record 2 is Clear access; turned into kind F, it drops out of the view while
                 // the grid is showing it.
                 c.table.SetFilter(QStringLiteral("REC_TYPE = 'L' "));
                 c.table.SetFiltered(true);
                 c.table.SetRecNo(2);
                 c.table.Edit();
                 c.f("REC_TYPE").SetAsString(QStringLiteral("F"));
                 c.table.Post();
             }},
            {"filter",
             [&] {
                 // Changes the filter while filtering is on; only Brakes has kind A.
                 c.table.SetFilter(QStringLiteral("REC_TYPE = 'L' "));
                 c.table.SetFiltered(true);
                 c.table.SetFilter(QStringLiteral("REC_TYPE = 'A' "));
             }},
            {"unfilter",
             [&] {
                 c.table.SetFilter(QStringLiteral("REC_TYPE = 'F' "));
                 c.table.SetFiltered(true);
                 c.table.SetFiltered(false);
             }},
            {"sort", [&] { c.table.SetIndexFieldNames(QStringLiteral("DEFAULT_STATUS;SHORT_DESCRIPTION")); }},
            {"empty", [&] { c.table.EmptyDataSet(); }},
            {"close", [&] { c.table.Close(); }},
            {"reopen",
             [&] {
                 c.table.Close();
                 c.table.Open();
             }},
            {"reload", [&] { c.schema.LoadFromDocument(kReload); }},
            {"cancel updates",
             [&] {
                 // The delete and the append both fall after the fixture's CommitUpdates, so
                 // CancelUpdates takes both back.
                 c.table.Last();
                 c.table.Delete();
                 c.table.Append();
                 c.f("SHORT_DESCRIPTION").SetAsString(QStringLiteral("Gone again"));
                 c.table.Post();
                 c.table.CancelUpdates();
             }},
        };
        changes.at(change)();
        QCOMPARE(c.shown(), c.inTable());
        // Grid rows count from 0 and records from 1; a closed table or one with no current record
        // has nothing to compare.
        if (c.table.Active() && c.table.RecNo() > 0)
            QCOMPARE(c.grid.currentIndex().row(), c.table.RecNo() - 1);
    }

    // The grid shows the edit buffer before Post. After Cancel it shows the stored value again;
    // record 2 is model row 1.
    void rowInEditShowsTheTypedValue()
    {
        Checklist c;
        c.table.SetRecNo(2);
        c.table.Edit();
        c.f("SHORT_DESCRIPTION").SetAsString(QStringLiteral("Typed"));
        QCOMPARE(c.at(1, Short).data().toString(), QStringLiteral("Typed"));
        c.table.Cancel();
        QCOMPARE(c.at(1, Short).data().toString(), QStringLiteral("Clear access"));
    }

    // Row 0 goes from true, row 1 from null, and row 3 from false while the cursor is still on row
    // 0.
    void clickOnTheBoxTicksAndPosts_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("ticked to unticked") << 0 << false;
        QTest::newRow("never ticked (null) to ticked") << 1 << true;
        QTest::newRow("unticked, on another row than the cursor") << 3 << true;
    }
    void clickOnTheBoxTicksAndPosts()
    {
        QFETCH(int, row);
        QFETCH(bool, ticked);
        Checklist c;
        QSignalSpy dataChange(&c.source, &TBindSourceDB::OnDataChange);
        QSignalSpy done(&c.grid, &TDBGrid::OnEditingDone);
        c.clickBox(row);
        // A click posts at once instead of leaving the record in edit.
        QCOMPARE(c.table.State(), dsBrowse);
        QCOMPARE(c.table.RecNo(), row + 1);
        QCOMPARE(c.f("DEFAULT_STATUS").IsNull(), false);
        QCOMPARE(c.f("DEFAULT_STATUS").AsBoolean(), ticked);
        // usModified comes from this click alone, since the fixture committed its rows.
        QCOMPARE(c.table.UpdateStatus(), usModified);
        QCOMPARE(c.at(row, Status).data(Qt::CheckStateRole).toInt(),
                 int(ticked ? Qt::Checked : Qt::Unchecked));
        // The frame takes a tick as a change of DEFAULT_STATUS.
        bool statusChanged = false;
        // The first signal argument is the changed field, and it may be null. At least one
        // emission must name DEFAULT_STATUS.
        for (const QList<QVariant>& args : dataChange) {
            auto* field = args.first().value<TField*>();
            statusChanged |= field && field->FieldName() == QLatin1String("DEFAULT_STATUS");
        }
        QVERIFY(statusChanged);
        // One OnEditingDone, carrying the column and the model row that was ticked.
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).value<TDBGridColumn*>()->objectName(),
                 QStringLiteral("dbgSiteHazardsDEFAULT_STATUS"));
        QCOMPARE(done.first().at(1).toInt(), row);

        // A second click takes it back.
        c.clickBox(row);
        QCOMPARE(c.f("DEFAULT_STATUS").AsBoolean(), !ticked);
    }

    // A click two pixels in from the cell's corner misses the box. It moves the cursor to record 3
    // and leaves the change log empty.
    void clickBesideTheBoxOnlySelects()
    {
        Checklist c;
        const QRect cell = c.grid.visualRect(c.at(2, Status));
        QTest::mouseClick(c.grid.viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 2, cell.top() + 2));
        QCOMPARE(c.table.RecNo(), 3);
        QCOMPARE(c.table.ChangeCount(), 0);
        QCOMPARE(c.f("DEFAULT_STATUS").AsBoolean(), false);
    }

    // Space acts on the grid's current row: model row 3 is record 4, which was false.
    void spaceTicksTheCurrentRow()
    {
        Checklist c;
        c.grid.setFocus();
        c.grid.setCurrentIndex(c.at(3, Status));
        QTest::keyClick(&c.grid, Qt::Key_Space);
        QCOMPARE(c.table.RecNo(), 4);
        QVERIFY(c.f("DEFAULT_STATUS").AsBoolean());
    }

    // Short is read-only. Neither setData, F2 nor typing may change it or open an editor.
    void readOnlyColumnsRefuseEdits()
    {
        Checklist c;
        QVERIFY(!(c.model()->flags(c.at(0, Short)) & Qt::ItemIsEditable));
        QVERIFY(!c.model()->setData(c.at(0, Short), QStringLiteral("Changed")));
        c.grid.setCurrentIndex(c.at(0, Short));
        QTest::keyClick(&c.grid, Qt::Key_F2);
        QTest::keyClicks(&c.grid, QStringLiteral("abc"));
        QVERIFY(!c.grid.viewport()->findChild<QLineEdit*>()); // no editor opened
        QCOMPARE(c.f("SHORT_DESCRIPTION").AsString(), QStringLiteral("Ladders secured"));
        QCOMPARE(c.table.ChangeCount(), 0);
        // Nor does the model tick a text column or write text into a tick box.
        QVERIFY(!c.model()->setData(c.at(0, Comment), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(!c.model()->setData(c.at(0, Status), QStringLiteral("x"), Qt::DisplayRole));
        QCOMPARE(c.table.ChangeCount(), 0);
    }

    // F2 opens a line editor in the viewport. Return commits later, from the event loop, so the
    // field is polled with QTRY_COMPARE.
    void textCellEditsThroughTheTable()
    {
        Checklist c;
        QSignalSpy done(&c.grid, &TDBGrid::OnEditingDone);
        c.grid.setFocus();
        c.grid.setCurrentIndex(c.at(2, Comment));
        QTest::keyClick(&c.grid, Qt::Key_F2);
        auto* editor = c.grid.viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("Cable across the drive"));
        QTest::keyClick(editor, Qt::Key_Return); // the view commits from its event loop
        QTRY_COMPARE(c.f("COMMENT").AsString(), QStringLiteral("Cable across the drive"));
        QCOMPARE(c.table.State(), dsBrowse);
        QCOMPARE(c.table.RecNo(), 3);
        QCOMPARE(c.table.ChangeCount(), 1);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).value<TDBGridColumn*>()->FieldName(), QStringLiteral("COMMENT"));
        // The same text again changes nothing.
        QVERIFY(c.model()->setData(c.at(2, Comment), QStringLiteral("Cable across the drive")));
        QCOMPARE(done.count(), 1);
    }

    // Clicking model row 3 selects record 4 and Up goes back to record 3. Then Last, Locate and a
    // filter move the table, and the grid's current row must follow each time.
    void cursorFollowsBothWays()
    {
        Checklist c;
        QCOMPARE(c.grid.currentIndex().row(), 0);
        QTest::mouseClick(c.grid.viewport(), Qt::LeftButton, {}, c.grid.visualRect(c.at(3, Short)).center());
        QCOMPARE(c.table.RecNo(), 4);
        c.grid.setFocus();
        QTest::keyClick(&c.grid, Qt::Key_Up);
        QCOMPARE(c.table.RecNo(), 3);

        c.table.Last();
        QCOMPARE(c.grid.currentIndex().row(), 4);
        QVERIFY(c.grid.selectionModel()->isRowSelected(4, QModelIndex()));
        QVERIFY(c.table.Locate(QStringLiteral("SITE_HAZARD_CNTL_ID"), 2));
        QCOMPARE(c.grid.currentIndex().row(), 1);
        c.table.SetFilter(QStringLiteral("REC_TYPE = 'F' "));
        c.table.SetFiltered(true);
        // Only Power off has kind F, so the filtered view has one row.
        QCOMPARE(c.grid.currentIndex().row(), 0);
    }

    // A click gives one OnTap. A double-click on the editable Comment column gives one OnDblClick,
    // moves the cursor to that row, and opens no editor.
    void tapAndDoubleClick()
    {
        Checklist c;
        QSignalSpy tap(&c.grid, &TDBGrid::OnTap);
        QSignalSpy dbl(&c.grid, &TDBGrid::OnDblClick);
        const QPoint cell = c.grid.visualRect(c.at(2, Comment)).center();
        QTest::mouseClick(c.grid.viewport(), Qt::LeftButton, {}, cell);
        QCOMPARE(tap.count(), 1);
        QTest::mouseDClick(c.grid.viewport(), Qt::LeftButton, {}, cell);
        QCOMPARE(dbl.count(), 1);
        QCOMPARE(c.table.RecNo(), 3);                         // the handler finds the row under the cursor
        QVERIFY(!c.grid.viewport()->findChild<QLineEdit*>()); // no editor opened
    }

    // Rebinding the source moves the grid to another table, to none, or to a table that is later
    // deleted. The columns stay, and cells for fields the table lacks have no value.
    void rebindingTheSource()
    {
        Checklist c;
        TFDMemTable other;
        other.AddField(QStringLiteral("DEFAULT_STATUS"), ftBoolean);
        other.AddField(QStringLiteral("SHORT_DESCRIPTION"), ftString, 40);
        other.Open();
        other.Append();
        other.FieldByName(QStringLiteral("SHORT_DESCRIPTION")).SetAsString(QStringLiteral("Other"));
        other.Post();

        c.source.SetDataSet(&other);
        QCOMPARE(c.shown(), QStringList{"Other:-"});
        QVERIFY(!c.at(0, Description).data().isValid()); // no such field there
        // The grid now follows only the other table, so emptying the first one leaves one row.
        c.table.EmptyDataSet();                          // the old table no longer counts
        QCOMPARE(c.model()->rowCount(), 1);
        c.clickBox(0);
        QVERIFY(other.FieldByName(QStringLiteral("DEFAULT_STATUS")).AsBoolean());

        c.source.SetDataSet(nullptr);
        QCOMPARE(c.model()->rowCount(), 0);
        c.source.SetDataSet(&c.table);
        // c.table was emptied above, so binding it again shows no rows.
        QCOMPARE(c.model()->rowCount(), 0);
        {
            auto* gone = new TFDMemTable;
            gone->AddField(QStringLiteral("SHORT_DESCRIPTION"), ftString, 10);
            gone->Open();
            gone->Append();
            gone->Post();
            c.source.SetDataSet(gone);
            QCOMPARE(c.model()->rowCount(), 1);
            // Deleting the bound table while the grid shows it must leave an empty grid.
            delete gone;
        }
        QCOMPARE(c.model()->rowCount(), 0);
        c.grid.grab(); // paints without the table
    }

    // A grid bound to a source that has no dataset shows no rows, and picks up the rows once the
    // source gets one.
    void sourceBoundLater()
    {
        TFDMemTable table;
        table.AddField(QStringLiteral("SHORT_DESCRIPTION"), ftString, 10);
        table.Open();
        table.Append();
        table.Post();
        TBindSourceDB source;
        TDBGrid grid;
        grid.AddColumn(QStringLiteral("c"), QStringLiteral("SHORT_DESCRIPTION"), QStringLiteral("D"), 100,
                       true);
        grid.SetDataSource(&source);
        QCOMPARE(grid.Model()->rowCount(), 0);
        source.SetDataSet(&table);
        QCOMPARE(grid.Model()->rowCount(), 1);
    }

    // A BeforePost handler that throws stops the post. The message reaches the application's
    // MessageShown signal and the edit is dropped. Because the connection's context is the table,
    // the handler lives only as long as the table.
    void errorWhilePostingReachesTheHandler()
    {
        Checklist c;
        QSignalSpy shown(qobject_cast<TApplication*>(qApp), &TApplication::MessageShown);
        auto refuse = QObject::connect(&c.table, &TFDMemTable::BeforePost, &c.table, [](TFDMemTable*) {
            throw EFDException(QStringLiteral("Checklist is locked"));
        });
        c.clickBox(1);
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().first().toString(), QStringLiteral("Checklist is locked"));
        QCOMPARE(c.table.State(), dsBrowse);
        // The failed tick leaves the field null and the box unticked.
        QVERIFY(c.f("DEFAULT_STATUS").IsNull());
        QCOMPARE(c.at(1, Status).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));

        // A value that does not convert is refused the same way.
        QVERIFY(!c.model()->setData(c.at(1, Severity), QStringLiteral("high")));
        QCOMPARE(shown.count(), 2);
        QCOMPARE(c.table.State(), dsBrowse);

        // The program goes on: once posting works again, so does the tick.
        QObject::disconnect(refuse);
        c.clickBox(1);
        QVERIFY(c.f("DEFAULT_STATUS").AsBoolean());
        QCOMPARE(shown.count(), 2);
    }

    // A form's drawing handlers reach the screen, in cells and titles; whatever they leave alone, or
    // fail on, is drawn exactly as without them.
    void customDrawing()
    {
        Checklist c;
        // Puts the cursor on record 5, so model rows 0 to 3 are not selected.
        c.table.Last(); // the rows looked at are not selected
        const Shot plain(c.grid);
        const QColor magenta(0xFF, 0, 0xFF), cyan(0, 0xFF, 0xFF), blue(0, 0, 0xFF);
        QSignalSpy shown(qobject_cast<TApplication*>(qApp), &TApplication::MessageShown);
        QList<TwwCustomDrawCellArgs> seen;
        // Records what it is told for rows 1 and 4 and for every title. Then, by row and field, it
        // colours a cell, stops the default drawing, or colours and throws. Row 3's throw must
        // leave that cell as plain drawing would.
        c.grid.OnCustomDrawCell = [&](TwwCustomDrawCellArgs& a) {
            if (a.Row == 1 || a.Row == 4 || a.CellType == TwwCellType::Title) seen << a;
            if (a.CellType == TwwCellType::Title) {
                if (a.FieldName == QLatin1String("SEVERITY")) a.Color = cyan;
                if (a.FieldName == QLatin1String("DESCRIPTION")) a.DefaultDrawing = false;
                return;
            }
            if (a.FieldName != QLatin1String("SHORT_DESCRIPTION")) return;
            if (a.Row == 1) a.Color = magenta;
            if (a.Row == 2) a.DefaultDrawing = false;
            if (a.Row == 3) {
                a.Color = magenta;
                throw std::runtime_error("no such value");
            }
        };
        // Runs after the cell is drawn; it puts a 6x6 blue square at the top-left of DESCRIPTION
        // in model row 1.
        c.grid.OnCustomAfterDrawCell = [&](TwwCustomDrawCellArgs& a) {
            if (a.FieldName == QLatin1String("DESCRIPTION") && a.Row == 1)
                a.Canvas->fillRect(QRect(a.Rect.topLeft(), QSize(6, 6)), blue);
        };
        const Shot drawn(c.grid);

        // Coloured, its text still written.
        const QRect coloured = drawn.cellRect(1, Short);
        // Sampled 3 pixels in from the cell's right edge at mid-height.
        QCOMPARE(drawn.at(QPoint(coloured.right() - 3, coloured.center().y())), magenta);
        QVERIFY(darkPixels(drawn.cell(1, Short)) > 0);
        // No default drawing: the cell's background only.
        QVERIFY(darkPixels(plain.cell(2, Short)) > 0);
        // Without default drawing, row 2 keeps only a background the same colour as plain drawing
        // gives.
        QVERIFY(uniform(drawn.cell(2, Short)));
        QCOMPARE(drawn.cell(2, Short).pixel(0, 0), plain.cell(2, Short).pixel(0, 0));
        // Drawn over afterwards.
        QCOMPARE(drawn.at(drawn.cellRect(1, Description).topLeft() + QPoint(2, 2)), blue);
        // Left alone, or failed on without a word: as without handlers, tick boxes and the selected row too.
        for (const auto& [row, column] :
             {std::pair{0, Short}, {3, Short}, {2, Description}, {1, Status}, {4, Status}, {4, Short}})
            QVERIFY2(drawn.cell(row, column) == plain.cell(row, column),
                     qPrintable(QStringLiteral("row %1, column %2").arg(row).arg(column)));
        // An exception from a drawing handler shows no message.
        QCOMPARE(shown.count(), 0);

        // Titles: coloured with the title still written, one without its text, the others as they were.
        const QHeaderView* titles = c.grid.horizontalHeader();
        // 3 pixels into the Severity title, moved by the header's offset inside the grid.
        const QPoint severityTitle = titles->pos() + QPoint(titles->sectionViewportPosition(Severity) + 3, 3);
        QCOMPARE(drawn.at(severityTitle), cyan);
        QVERIFY(darkPixels(drawn.title(Severity)) > 0);
        QVERIFY(darkPixels(plain.title(Description)) > 0);
        // DefaultDrawing off on a title removes its text entirely.
        QCOMPARE(darkPixels(drawn.title(Description)), 0);
        QVERIFY(drawn.title(Comment) == plain.title(Comment));

        // What the handler was told of a cell and of a title.
        const auto find = [&](TwwCellType type, const char* field, int row) {
            for (const TwwCustomDrawCellArgs& a : seen)
                if (a.CellType == type && a.FieldName == QLatin1String(field) && a.Row == row) return a;
            return TwwCustomDrawCellArgs();
        };
        const TwwCustomDrawCellArgs cell = find(TwwCellType::Data, "SHORT_DESCRIPTION", 1);
        // Args for model row 1: its column, its viewport rectangle, a painter, and its value.
        // FieldValue reads another field of the same row, so SITE_HAZARD_CNTL_ID is 2 there.
        QCOMPARE(cell.Column, c.grid.Columns(Short));
        QCOMPARE(cell.Rect, c.grid.visualRect(c.at(1, Short)));
        QVERIFY(cell.Canvas);
        QVERIFY(!cell.Selected);
        QCOMPARE(cell.CellValue.toString(), QStringLiteral("Clear access"));
        QCOMPARE(cell.FieldValue(QStringLiteral("SITE_HAZARD_CNTL_ID")).toInt(), 2);
        // Row 4 is the cursor's row, so its cells are drawn as selected.
        QVERIFY(find(TwwCellType::Data, "SHORT_DESCRIPTION", 4).Selected);
        const TwwCustomDrawCellArgs title = find(TwwCellType::Title, "SEVERITY", -1);
        QCOMPARE(title.Column, c.grid.Columns(Severity));
        QVERIFY(title.Canvas);
        // A title has no row, so both its cell value and its field values are null.
        QVERIFY(title.CellValue.isNull());
        QVERIFY(title.FieldValue(QStringLiteral("SITE_HAZARD_CNTL_ID")).isNull());
    }

    // A column's control is drawn and clicked in the rows the handler leaves it in; a column's date
    // format is what its cells show.
    void controlAndDateColumns()
    {
        TFDMemTable table;
        table.AddField(QStringLiteral("ID"), ftInteger);
        table.AddField(QStringLiteral("DUE"), ftDateTime);
        table.AddField(QStringLiteral("SHOWN"), ftString, 20);
        table.Open();
        const struct
        {
            int id;
            QVariant due;
            const char* shown;
        } rows[] = {{1, QDateTime(QDate(2022, 6, 14), QTime(8, 30)), "06/14/2022"},
                    {0, QVariant(), ""},
                    {3, QDateTime(QDate(2028, 12, 31), QTime(23, 59)), "12/31/2028"}};
        for (const auto& r : rows) {
            table.Append();
            table.FieldByName(QStringLiteral("ID")).SetAsInteger(r.id);
            table.FieldByName(QStringLiteral("DUE")).SetValue(r.due);
            table.FieldByName(QStringLiteral("SHOWN")).SetAsString(QString::fromLatin1(r.shown));
            table.Post();
        }
        table.First();
        TBindSourceDB source;
        source.SetDataSet(&table);
        TDBGrid grid;
        QPushButton go(QStringLiteral("Go"), &grid);
        // Hidden itself; it is the grid that draws it in each cell and passes clicks on to it.
        go.hide();
        grid.AddColumn(QStringLiteral("gridGo"), QStringLiteral("Go"), QString(), 80, true)->SetControl(&go);
        grid.AddColumn(QStringLiteral("gridDue"), QStringLiteral("DUE"), QStringLiteral("Due"), 150, true)
            ->SetDateFormat(QStringLiteral("MM/dd/yyyy"));
        grid.AddColumn(QStringLiteral("gridShown"), QStringLiteral("SHOWN"), QStringLiteral("Due"), 150,
                       true);
        grid.OnCustomDrawCell = [](TwwCustomDrawCellArgs& a) {
            if (a.FieldName == QLatin1String("Go") && a.FieldValue(QStringLiteral("ID")).toInt() == 0)
                a.DefaultDrawing = false;
        };
        grid.SetDataSource(&source);
        grid.resize(500, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        const Shot shot(grid);
        // Both columns sit at the same width and font, so each formatted date cell must look
        // exactly like the cell holding the expected text.
        for (int row = 0; row < 3; ++row)
            QVERIFY2(shot.cell(row, 1) == shot.cell(row, 2), qPrintable(QString::number(row)));
        // Row 2 shows the button with its caption. Row 1 has ID 0, so the handler leaves an empty
        // cell there.
        QVERIFY(darkPixels(shot.cell(2, 0)) > 0);
        QVERIFY(uniform(shot.cell(1, 0)));

        QSignalSpy clicks(&go, &QPushButton::clicked);
        const auto click = [&](int row) {
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                              grid.visualRect(grid.model()->index(row, 0)).center());
        };
        // A click on the drawn button clicks it once and moves the cursor to record 3.
        click(2);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(table.RecNo(), 3);
        // No button is drawn in row 1, so a click there must not reach it.
        click(1);
        QCOMPARE(clicks.count(), 1);
    }

    // The cursor sits on record 2 with an unposted comment. A click on model row 4 makes the table
    // post, BeforePost throws, and the cursor must stay put.
    void rowThatWillNotPostKeepsTheCursor()
    {
        Checklist c;
        QSignalSpy shown(qobject_cast<TApplication*>(qApp), &TApplication::MessageShown);
        c.table.SetRecNo(2);
        c.table.Edit();
        c.f("COMMENT").SetAsString(QStringLiteral("pending"));
        QObject::connect(&c.table, &TFDMemTable::BeforePost, &c.table,
                         [](TFDMemTable*) { throw EFDException(QStringLiteral("Comment too rude")); });
        QTest::mouseClick(c.grid.viewport(), Qt::LeftButton, {}, c.grid.visualRect(c.at(4, Short)).center());
        QCOMPARE(shown.count(), 1);
        // The record stays in edit with its pending value, so nothing typed is lost.
        QCOMPARE(c.table.State(), dsEdit);
        QCOMPARE(c.table.RecNo(), 2);
        // The grid's current row is restored to model row 1 after the click moved it, so it is
        // polled.
        QTRY_COMPARE(c.grid.currentIndex().row(), 1);
    }
};

// Entry point that runs the TestDBGrid cases.
BRINDLE_PLATFORM_TEST_MAIN(TestDBGrid)
#include "tst_dbgrid.moc"
