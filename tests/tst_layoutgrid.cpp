// The layout grid: the live panel on the current row, other rows painted from their values, taps on
// painted panels, and the notice when the focus leaves the grid.
#include "TestMain.h"
#include "data/FDMemTable.h"
#include "ui/Bindings.h"
#include "ui/DBGrid.h"
#include "ui/LayoutGrid.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>

// Tests a grid that keeps one live panel widget on the current record of a six-row in-memory table
// and draws every other row from its own field values. initTestCase builds the table, binds the
// quantity edit to QTY through the bind source, and installs a draw hook that paints positive
// quantities red. The tests then move the table cursor, sample screen pixels, click painted rows
// and watch the exit signal. All slots share one table, window and grid, so a slot that depends on
// which record is current first calls table.First().
class TestLayoutGrid : public QObject
{
    Q_OBJECT
    TFDMemTable table;
    TBindSourceDB source;
    QWidget* window = nullptr;
    TLayoutGrid* grid = nullptr;
    QLineEdit* quantity = nullptr;
    QPushButton* outside = nullptr;

    QColor pixel(const QPoint& viewportPos) const
    {
        // The point is in viewport coordinates but grab() covers the whole grid, so it is first
        // mapped into the grid.
        const QPoint at = grid->viewport()->mapTo(grid, viewportPos);
        // grab() returns an image in device pixels, so the logical point is scaled: at a ratio of
        // 2, point (10, 10) reads pixel (20, 20).
        return grid->grab().toImage().pixelColor(at * grid->devicePixelRatioF());
    }
    QPoint quantityIn(int row) const
    {
        // The result is a viewport point inside the edit of the given row: that row's panel origin
        // plus the edit's offset within the panel, inset by 4 so it misses the edit's edge.
        return grid->PanelRect(row).topLeft() + quantity->mapTo(grid->Panel(), QPoint(4, 4));
    }

private Q_SLOTS:
    void initTestCase()
    {
        table.AddField("LINE", ftInteger);
        table.AddField("QTY", ftInteger);
        table.Open();
        for (int i = 1; i <= 6; ++i) {
            table.Append();
            table.FieldByName("LINE").SetAsInteger(i);
            // Odd lines keep their number as quantity and even lines get 0, so rows 0, 2 and 4 are
            // marked red and rows 1, 3 and 5 are not.
            table.FieldByName("QTY").SetAsInteger(i % 2 == 0 ? 0 : i);
            table.Post();
        }
        table.First();
        source.SetDataSet(&table);

        window = new QWidget;
        auto* layout = new QHBoxLayout(window);
        grid = new TLayoutGrid(window);
        outside = new QPushButton("outside", window);
        outside->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(grid);
        layout->addWidget(outside);
        auto* panel = new QWidget;
        auto* row = new QHBoxLayout(panel);
        row->setContentsMargins(0, 0, 0, 0);
        quantity = new QLineEdit(panel);
        quantity->setFrame(false);
        quantity->setFixedWidth(60);
        row->addWidget(quantity);
        row->addStretch();
        // Keeps the live edit's text in step with QTY of whichever record is current.
        new TLinkControlToField(&source, "QTY", quantity, false, window);
        grid->SetPanel(panel);
        grid->SetPanelHeight(40);
        grid->AddControlField(quantity, "QTY");
        grid->SetDataSource(&source);
        // Lines with a quantity are marked, live or painted.
        grid->OnCustomDrawControl = [this](TLayoutGridDrawControlArgs& a) {
            // Only the quantity edit is recoloured, and only for a positive value; a quantity of 0
            // keeps the default background.
            if (a.Control == quantity && a.FieldValue("QTY").toInt() > 0) a.Background = Qt::red;
        };
        // 130 pixels leaves room for at most three 40-pixel rows, so the last of the six rows
        // starts out below the fold.
        window->resize(400, 130);
        window->show();
        QApplication::setActiveWindow(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanupTestCase() { delete window; }

    void livePanelSitsOnTheCurrentRow()
    {
        table.First();
        QCOMPARE(grid->RowCount(), 6);
        QCOMPARE(grid->Panel()->geometry(), grid->PanelRect(0));
        QCOMPARE(quantity->text(), QStringLiteral("1"));
        table.Next();
        // The second record moves the live panel down by exactly one panel height.
        QCOMPARE(grid->Panel()->geometry().top(), 40);
        QCOMPARE(quantity->text(), QStringLiteral("0"));
        // A row below the fold scrolls into view.
        table.Last();
        QVERIFY(grid->verticalScrollBar()->value() > 0);
        QVERIFY(grid->viewport()->rect().contains(grid->Panel()->geometry()));
        table.First();
        QCOMPARE(grid->verticalScrollBar()->value(), 0);
    }

    void rowsArePaintedWithTheirOwnLook()
    {
        table.First();
        // Lets pending repaints run before the pixels are grabbed.
        QApplication::processEvents();
        QCOMPARE(pixel(quantityIn(0)), QColor(Qt::red));  // live, quantity 1
        QVERIFY(pixel(quantityIn(1)) != QColor(Qt::red)); // painted, quantity 0
        QCOMPARE(pixel(quantityIn(2)), QColor(Qt::red));  // painted, quantity 3
        // A painted row shows its value once its own edit changes.
        table.SetRecNo(2);
        table.Edit();
        table.FieldByName("QTY").SetAsInteger(5);
        table.Post();
        table.First();
        QApplication::processEvents();
        QCOMPARE(pixel(quantityIn(1)), QColor(Qt::red));
    }

    void tapOnAPaintedPanel()
    {
        table.First();
        // A click on painted row 2 moves the table to that record, brings the live panel there and
        // focuses its edit.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, quantityIn(2));
        QCOMPARE(table.RecNo(), 3);
        QCOMPARE(quantity->text(), QStringLiteral("3"));
        QVERIFY(quantity->hasFocus());
    }

    void exitWhenTheFocusLeaves()
    {
        QSignalSpy exits(grid, &TLayoutGrid::OnExit);
        quantity->setFocus();
        // Focus moving from the panel's edit to the grid itself stays within the grid, so no exit
        // is reported.
        grid->setFocus(); // still inside
        QCOMPARE(exits.count(), 0);
        quantity->setFocus();
        outside->setFocus();
        QCOMPARE(exits.count(), 1);
        // Focusing the widget that already has focus is no new exit, so the count stays at 1.
        outside->setFocus();
        QCOMPARE(exits.count(), 1);
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestLayoutGrid)
#include "tst_layoutgrid.moc"
