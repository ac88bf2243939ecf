// Links between a binding source's current row and controls: edits and memos, component properties
// with their value hook, and the drop-down list filled from a table.
#include "TestMain.h"
#include "data/FDMemTable.h"
#include "ui/Bindings.h"
#include "ui/DBGrid.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {
struct Resources
{
    TFDMemTable table;
    TBindSourceDB source;

    Resources()
    {
        table.AddField("RESOURCE_ID", ftInteger);
        table.AddField("DESCRIPTION", ftString, 30);
        table.AddField("NOTE", ftMemo);
        table.SetCachedUpdates(true);
        table.Open();
        const QList<QPair<int, const char*>> rows{
            {11, "Door machining"}, {12, "Pre-hang"}, {13, "Finishing"}};
        for (const auto& [id, name] : rows) {
            table.Append();
            table.FieldByName("RESOURCE_ID").SetAsInteger(id);
            table.FieldByName("DESCRIPTION").SetAsString(name);
            table.Post();
        }
        table.CommitUpdates();
        table.First();
        source.SetDataSet(&table);
    }
};
} // namespace

class TestBindings : public QObject
{
    Q_OBJECT
    QWidget* window = nullptr;

    // A window with the controls under test and a button to take the focus away.
    template <class T> T* control()
    {
        delete window;
        window = new QWidget;
        auto* layout = new QVBoxLayout(window);
        auto* c = new T(window);
        auto* other = new QPushButton("other", window);
        other->setObjectName("other");
        other->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(c);
        layout->addWidget(other);
        window->show();
        QApplication::setActiveWindow(window);
        return c;
    }
    void leave() { window->findChild<QPushButton*>("other")->setFocus(); }

private Q_SLOTS:
    void cleanupTestCase() { delete window; }

    void editWritesWhenLeftAndFollowsTheRow()
    {
        Resources r;
        auto* edit = control<QLineEdit>();
        TLinkControlToField link(&r.source, "DESCRIPTION", edit);
        QCOMPARE(edit->text(), QStringLiteral("Door machining"));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, " 2");
        QCOMPARE(r.table.State(), dsBrowse); // typing alone writes nothing
        leave();
        QCOMPARE(r.table.State(), dsEdit);
        QCOMPARE(r.table.FieldByName("DESCRIPTION").AsString(), QStringLiteral("Door machining 2"));
        r.table.Cancel();
        QCOMPARE(edit->text(), QStringLiteral("Door machining"));
        r.table.Next();
        QCOMPARE(edit->text(), QStringLiteral("Pre-hang"));
        // Leaving without typing writes nothing; Return writes at once.
        edit->setFocus();
        leave();
        QCOMPARE(r.table.State(), dsBrowse);
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, "!");
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(r.table.FieldByName("DESCRIPTION").AsString(), QStringLiteral("Pre-hang!"));
        r.table.Post();
        QCOMPARE(r.table.ChangeCount(), 1);
    }

    void memoWithTrackingWritesEveryChange()
    {
        Resources r;
        auto* memo = control<QPlainTextEdit>();
        TLinkControlToField link(&r.source, "NOTE", memo, true);
        QVERIFY(memo->toPlainText().isEmpty());
        QTest::keyClicks(memo, "ab");
        QCOMPARE(r.table.State(), dsEdit);
        QCOMPARE(r.table.FieldByName("NOTE").AsString(), QStringLiteral("ab"));
    }

    void nothingToWriteInto()
    {
        Resources r;
        r.table.EmptyDataSet();
        auto* edit = control<QLineEdit>();
        TLinkControlToField link(&r.source, "DESCRIPTION", edit);
        QVERIFY(edit->isReadOnly());
        edit->setText("typed anyway");
        Q_EMIT edit->textEdited(edit->text());
        link.Commit();
        QCOMPARE(r.table.RecordCount(), 0); // no row appended
        QCOMPARE(r.table.State(), dsBrowse);

        // A control designed read-only never writes.
        Resources s;
        auto* fixed = control<QLineEdit>();
        fixed->setReadOnly(true);
        TLinkControlToField readOnly(&s.source, "DESCRIPTION", fixed);
        Q_EMIT fixed->textEdited("x");
        readOnly.Commit();
        QCOMPARE(s.table.State(), dsBrowse);
        QVERIFY(fixed->isReadOnly());
    }

    void propertyLinkAndItsHook()
    {
        Resources r;
        QLabel label;
        QPushButton button;
        TLinkPropertyToField tag(&r.source, "RESOURCE_ID", &button, "Tag");
        TLinkPropertyToField text(&r.source, "NOTE", &label, "Text");
        QStringList handed;
        text.OnAssigningValue = [&handed](QVariant& value, bool&) {
            handed << value.toString();
            if (!value.toString().isEmpty()) value = "Note: " + value.toString();
        };
        QCOMPARE(button.property("Tag").toInt(), 11);
        r.table.Next();
        QCOMPARE(button.property("Tag").toInt(), 12);
        QCOMPARE(label.text(), QString()); // a null note hands over an empty text, left as it is
        r.table.Edit();
        r.table.FieldByName("NOTE").SetAsString("rush");
        QCOMPARE(label.text(), QStringLiteral("Note: rush"));
        QCOMPARE(handed, (QStringList{"", "rush"}));
        r.table.Cancel();
        r.table.EmptyDataSet();
        QCOMPARE(button.property("Tag").toInt(), 0);
    }

    void fillLinkListsTheTableAndMovesIt()
    {
        Resources r;
        auto* list = control<QComboBox>();
        TLinkFillControlToField link(&r.source, "RESOURCE_ID", list, "RESOURCE_ID", "DESCRIPTION");
        QStringList filled;
        link.OnFillingListItem = [&filled](QStandardItem* item) { filled << item->text(); };
        link.FillList();
        QCOMPARE(filled, (QStringList{"Door machining", "Pre-hang", "Finishing"}));
        QCOMPARE(list->itemData(2).toInt(), 13);
        QCOMPARE(list->currentIndex(), 0);
        r.table.Last();
        QCOMPARE(list->currentIndex(), 2);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(r.table.FieldByName("RESOURCE_ID").AsInteger(), 12);
        // A reload fills the list again.
        r.table.Append();
        r.table.FieldByName("RESOURCE_ID").SetAsInteger(14);
        r.table.FieldByName("DESCRIPTION").SetAsString("Shipping");
        r.table.Post();
        r.table.SetFilter("RESOURCE_ID > 11");
        r.table.SetFiltered(true);
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->itemText(2), QStringLiteral("Shipping"));
        QCOMPARE(list->currentIndex(), 0);
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestBindings)
#include "tst_bindings.moc"
